#!/usr/bin/env bash
# Offline render speed as a multiple of real time: quillor-play --render next to openmpt123 and
# libxmp rendering the same modules (the first 60 s of each, or the whole song when shorter) to
# 16-bit WAV files, one after another on one core, the file writing included. Prints each
# speed, ours ÷ each peer's, and ours ÷ the faster peer's, marked when below the target.
#
#   scripts/bench_render.sh [BUILD_DIR] [MODULE...]
#
# Skips (status 0) without the shared corpus. A peer that is missing shows "-". Environment:
# QUILLOR_SHARED (default: the repository's ../shared), RUNS (best of, default 5), TARGET
# (default 2: ours at least twice as fast as the faster peer).
set -euo pipefail
export LC_ALL=C  # EPOCHREALTIME with a decimal point

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ $# -gt 0 ]] && shift
shared=${QUILLOR_SHARED:-$root/../shared}
runs=${RUNS:-5}
target=${TARGET:-2}
seconds=60

[[ -d $shared/corpus ]] || { echo "bench_render: skipped: no corpus under $shared"; exit 0; }
play=$build/quillor-play
[[ -x $play ]] || { echo "bench_render: no $play; build the quillor-play target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xmprender=
if command -v cc >/dev/null && [[ -f $shared/tools/xmprender.c ]] &&
   cc -O2 -o "$work/xmprender" "$shared/tools/xmprender.c" -lxmp 2>/dev/null; then
  xmprender=$work/xmprender
fi
openmpt=$(command -v openmpt123 || true)

if [[ $# -gt 0 ]]; then modules=("$@"); else
  modules=()
  for f in "$shared"/corpus/*; do
    case ${f,,} in *.mod|*.s3m|*.xm|*.it) modules+=("$f") ;; esac
  done
fi

# Seconds of sound in a 16-bit stereo WAV.
audio_seconds() {
  /usr/bin/python3 -c 'import sys, wave
w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$1" 2>/dev/null || echo 0
}

# Best speed over $runs runs of the command (the WAV it writes is $work/out.wav), each on a
# fresh file, as a first render writes it. The clock is bash's own, so that starting a clock
# program is not timed with the render.
speed() {
  local best=0 t0 t1 ratio
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/out.wav"
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo -; return; }
    t1=$EPOCHREALTIME
    [[ -s $work/out.wav ]] || { echo -; return; }
    ratio=$(awk -v a="$(audio_seconds "$work/out.wav")" -v s="$t0" -v e="$t1" 'BEGIN { d = e - s; if (d <= 0) d = 1e-6; printf "%.0f", a / d }')
    (( ratio > best )) && best=$ratio
  done
  echo "$best"
}

ratio() { [[ $1 == - || $2 == - || $2 == 0 ]] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-34s %8s %8s %8s %9s %9s %9s\n' module ours openmpt libxmp ours/mpt ours/xmp ours/best
short=0 compared=0
for in in "${modules[@]}"; do
  ours=$(speed "$play" "$in" --render "$work/out.wav" --seconds "$seconds")
  mpt=-
  [[ -n $openmpt ]] && mpt=$(speed "$openmpt" -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 \
    --repeat 0 --end-time "$seconds" --force -o "$work/out.wav" "$in")
  xmp=-
  [[ -n $xmprender ]] && xmp=$(speed "$xmprender" -s "$seconds" "$in" "$work/out.wav")
  best=-
  for peer in "$mpt" "$xmp"; do
    [[ $peer != - ]] && { [[ $best == - ]] || (( peer > best )); } && best=$peer
  done
  overall=$(ratio "$ours" "$best")
  flag=
  if [[ $overall != - ]]; then
    compared=$((compared + 1))
    awk -v r="$overall" -v t="$target" 'BEGIN { exit !(r < t) }' && { flag="   below ${target}x"; short=$((short + 1)); }
  fi
  printf '%-34s %7sx %7sx %7sx %9s %9s %9s%s\n' "$(basename "$in")" "$ours" "$mpt" "$xmp" "$(ratio "$ours" "$mpt")" \
    "$(ratio "$ours" "$xmp")" "$overall" "$flag"
done
echo "modules rendered less than ${target}x as fast as the faster peer: $short of $compared"
