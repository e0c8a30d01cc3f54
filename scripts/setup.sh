#!/usr/bin/env bash
# Installs what building Quillor needs (and, with --test, what its test suite needs) from
# Debian's packages, as root or through sudo. Packages already present are left alone.
set -euo pipefail

packages=(cmake g++ make pkg-config liballegro4-dev libpng-dev zlib1g-dev libsndfile1-dev libasound2-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool libasound2 libasound2-plugins
             alsa-utils python3 python3-numpy)
  # The demo's own tests: screenshots (xwd) and a window manager to close its window.
  packages+=(x11-apps openbox wmctrl)
  # The capture's tests read its videos back with ffmpeg, which the build itself does not need.
  packages+=(ffmpeg)
  # The installation's tests: the manual pages formatted, the completion run, the desktop entry
  # checked, and the Debian package built (dpkg-buildpackage wants build-essential besides the
  # package's own build dependencies) and checked by lintian.
  packages+=(groff-base bash-completion desktop-file-utils git dpkg-dev build-essential debhelper lintian)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
