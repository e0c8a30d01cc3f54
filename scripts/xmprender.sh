# Sourced by the scripts that set quillor-play beside libxmp. built_xmprender WORK SHARED builds
# SHARED/tools/xmprender.c, a small renderer over libxmp, into WORK and prints its path; it
# prints nothing where there is no compiler, no source or no libxmp to build it with.
built_xmprender() {
  local work=$1 shared=$2
  if command -v cc >/dev/null && [[ -f $shared/tools/xmprender.c ]] &&
     cc -O2 -o "$work/xmprender" "$shared/tools/xmprender.c" -lxmp 2>/dev/null; then
    echo "$work/xmprender"
  fi
}
