#!/usr/bin/env bash
# Installs what building Quillor needs from Debian's packages, as root or through sudo. With
# --web, also what building its web page needs: emscripten, and Allegro's own source, which the
# page's build compiles for the browser. With --test, also what the test suite needs, the web
# page and its browser tests among them (Chromium, and the npm packages tests/web's lock file
# names). Packages already present are left alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
web=false
test=false
case "${1:-}" in
  "") ;;
  --web) web=true ;;
  --test) web=true test=true ;;
  *) echo "usage: scripts/setup.sh [--web | --test]" >&2; exit 2 ;;
esac

packages=(cmake g++ make pkg-config liballegro4-dev libpng-dev zlib1g-dev libsndfile1-dev libasound2-dev)
if $web; then
  packages+=(emscripten)
fi
if $test; then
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
  # The web page's tests drive Chromium from node. A node installed from elsewhere brings its
  # own npm, which Debian's npm package would fight.
  packages+=(chromium)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: need root or sudo for: $*" >&2
    exit 1
  fi
}

install_missing() {
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Where the installed version of a package came from, as apt-cache madison tells it
# ("PACKAGE | VERSION | URI SUITE/COMPONENT ARCH Packages"): "URI SUITE/COMPONENT ...".
package_origin() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$1")
  apt-cache madison "$1" | awk -F' [|] ' -v version="$version" '$2 == version { print $3; exit }'
}

# Allegro's source for the page's build, into deps/allegro4.4: the upstream tarball of the source
# package of the liballegro4-dev installed here, from the archive that version came from, which
# apt checks against that archive's signed index. Nothing of it needs root.
fetch_allegro_source() {
  local target="$root/deps/allegro4.4"
  [[ -f $target/src/allegro.c ]] && return 0
  local source_package source_version origin
  source_package=$(dpkg-query -W -f='${source:Package}' liballegro4-dev)
  source_version=$(dpkg-query -W -f='${source:Version}' liballegro4-dev)
  origin=$(package_origin liballegro4-dev)
  # apt's lists may be gone or old where everything was installed already.
  if [[ -z $origin ]]; then
    as_root apt-get update -qq
    origin=$(package_origin liballegro4-dev)
  fi
  if [[ -z $origin ]]; then
    echo "setup: liballegro4-dev $(dpkg-query -W -f='${Version}' liballegro4-dev) comes from no archive apt" \
         "knows, so its source cannot be fetched" >&2
    exit 1
  fi
  local uri suite_component
  read -r uri suite_component _ <<<"$origin"

  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
  echo "deb-src $uri ${suite_component%%/*} ${suite_component#*/}" >"$work/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
                     -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
                     -o "APT::Sandbox::User=$(id -un)")
  apt-get -qq "${apt_options[@]}" update
  # "'URI' NAME SIZE SHA256:HASH" for each file of the source package.
  local tarball quoted_uri name size hash
  tarball=$(apt-get -qq "${apt_options[@]}" --print-uris source "$source_package=$source_version" |
            grep "\.orig\.tar\.")
  read -r quoted_uri name size hash <<<"$tarball"
  /usr/lib/apt/apt-helper "${apt_options[@]}" download-file "${quoted_uri//\'/}" "$work/$name" "$hash"
  rm -rf "$target.partial"
  mkdir -p "$target.partial"
  tar -xf "$work/$name" -C "$target.partial" --strip-components=1
  mv "$target.partial" "$target"
  echo "setup: Allegro's source ($source_package $source_version, $size bytes) is in $target"
}

install_missing
if $web; then
  fetch_allegro_source
fi
if $test; then
  (cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
