#!/usr/bin/env bash
# Builds the Debian package from this tree as Debian builds one (dpkg-buildpackage -us -uc -b,
# debhelper over the project's CMake build), checks it with lintian, which must report no
# error and no warning but those overridden with a reason, and runs the packaged programs from
# another directory.
#   scripts/build_package.sh [OUT_DIR]
# The package, quillor_VERSION_ARCH.deb, and lintian's report go to OUT_DIR (default: the
# current directory). The build works in a copy of the tree, so the tree itself stays clean;
# what it needs is installed by scripts/setup.sh --test.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out_dir=$(realpath "${1:-.}")
mkdir -p "$out_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillor-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files git tracks, and new ones it does not ignore: the tree as it stands, without builds.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree="$work/quillor-$version"
mkdir -p "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree")

echo "build_package: building quillor $version" >&2
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  echo "build_package: dpkg-buildpackage failed; the log's end is above" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb="$work/quillor_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "build_package: dpkg-buildpackage made no $(basename "$deb")" >&2; exit 1; }

# lintian's errors fail the build, and so do its warnings, but for one that stays for a reason:
# that one is overridden in debian/quillor.lintian-overrides with the reason, listed here too.
# (Shown with --show-overrides, an overridden warning would fail the build as well.)
lintian_status=0
lintian --fail-on error,warning --display-info "$work/quillor_${version}_${arch}.changes" >"$out_dir/lintian.txt" 2>&1 ||
  lintian_status=$?
{
  echo "Warnings overridden, each with its reason (debian/quillor.lintian-overrides):"
  sed 's/^/  /' "$source_dir/debian/quillor.lintian-overrides"
} >>"$out_dir/lintian.txt"
cat "$out_dir/lintian.txt" >&2
if ((lintian_status != 0)); then
  echo "build_package: lintian reports errors or warnings (above)" >&2
  exit 1
fi

# The packaged programs, unpacked, run from a directory of their own, where they find their data.
root="$work/root"
dpkg-deb -x "$deb" "$root"
run="$work/run"
mkdir -p "$run"
for program in usr/games/quillor usr/bin/quillor-play usr/bin/quillor-modconv usr/bin/quillor-capture; do
  (cd "$run" && "$root/$program" --version >/dev/null) ||
    { echo "build_package: the packaged $program --version failed" >&2; exit 1; }
done
# The capture finds the packaged quillor.dat from where it stands: a tenth of a second of sound.
(cd "$run" && "$root/usr/bin/quillor-capture" --wav music.wav --to 10) ||
  { echo "build_package: the packaged quillor-capture did not find its data" >&2; exit 1; }

cp "$deb" "$out_dir/"
echo "build_package: $out_dir/$(basename "$deb"), lintian's report in $out_dir/lintian.txt" >&2
