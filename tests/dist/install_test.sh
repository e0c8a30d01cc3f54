#!/usr/bin/env bash
# `cmake --install` as a user or a package build runs it, and the installed programs run from
# another working directory, as a user who installed them runs them.
#   install_test.sh CASE BUILD_DIR SOURCE_DIR WORK_DIR
# install: installs the build twice under WORK_DIR, as a package does (DESTDIR=WORK_DIR/destdir,
#          prefix /usr) and as a user does (prefix WORK_DIR/prefix); the other cases use them.
# layout, tools, demo: check the trees and run their programs.
set -uo pipefail
case_name=$1 build_dir=$2 source_dir=$3 work_dir=$4
destdir_tree=$work_dir/destdir/usr
prefix_tree=$work_dir/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every file an installation holds, below its prefix, as the install rules promise it.
expected_files() {
  local tool size
  echo games/quillor
  for tool in quillor-play quillor-modconv quillor-capture; do
    echo "bin/$tool"
    echo "share/man/man1/$tool.1"
    echo "share/bash-completion/completions/$tool"
  done
  # quillor-play's --allegro player, a module of its own under the build's library directory.
  echo "$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")/quillor/quillor-play-allegro.so"
  echo share/man/man6/quillor.6
  echo share/games/quillor/quillor.dat
  echo share/applications/quillor.desktop
  for size in 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/quillor.png"
  done
  echo share/doc/quillor/README.md
  echo share/doc/quillor/LICENSE
  echo share/doc/quillor/docs/contact-sheet.png
}

check_layout() {
  local tree=$1 program width height directory
  diff <(expected_files | sort) <(cd "$tree" && find . -type f -printf '%P\n' | sort) >"$work_dir/layout.diff" ||
    fail "$tree holds other files than the install rules promise (< promised, > found):
$(cat "$work_dir/layout.diff")"
  for program in games/quillor bin/quillor-play bin/quillor-modconv bin/quillor-capture; do
    [[ -x $tree/$program ]] || fail "$tree/$program is not executable"
  done
  cmp -s "$tree/share/games/quillor/quillor.dat" "$build_dir/quillor.dat" || fail "the installed quillor.dat is not the built one"
  # An icon's directory names its size: the PNG's width and height, bytes 16 to 23 of its header.
  for png in "$tree"/share/icons/hicolor/*/apps/quillor.png; do
    directory=$(basename "$(dirname "$(dirname "$png")")")
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [[ ${width}x$height == "$directory" ]] || fail "$png is ${width}x$height, in $directory"
  done
  desktop-file-validate "$tree/share/applications/quillor.desktop" || fail "the desktop entry is not valid"
  echo "$tree: $(expected_files | wc -l) files, as promised"
}

case "$case_name" in
  install)
    rm -rf "$work_dir"
    mkdir -p "$work_dir"
    DESTDIR="$work_dir/destdir" cmake --install "$build_dir" --prefix /usr >"$work_dir/install.log" ||
      fail "cmake --install with DESTDIR failed: $(tail -n 5 "$work_dir/install.log")"
    cmake --install "$build_dir" --prefix "$prefix_tree" >>"$work_dir/install.log" ||
      fail "cmake --install --prefix failed: $(tail -n 5 "$work_dir/install.log")"
    ;;
  layout)
    check_layout "$destdir_tree"
    check_layout "$prefix_tree"
    ;;
  tools)
    # Each tool from a directory that holds only the song's source, once for each tree.
    # A directory of nothing but what the test puts there, far from the build and the trees.
    run=$(mktemp -d "${TMPDIR:-/tmp}/quillor-installed.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    for tree in "$destdir_tree" "$prefix_tree"; do
      rm -rf "${run:?}"/*
      cd "$run" || fail "cannot enter $run"
      cp "$source_dir/assets/music/quillor.xm" song.xm
      for tool in quillor-play quillor-modconv quillor-capture; do
        "$tree/bin/$tool" --version >version || fail "$tool --version failed"
        [[ $(cat version) == "$tool "[0-9]* ]] || fail "$tool --version says [$(cat version)]"
      done
      # The demo answers --help and --version without a display to start on.
      (unset DISPLAY && "$tree/games/quillor" --help >usage) || fail "quillor --help failed"
      [[ $(head -n 1 usage) == "usage: quillor "* ]] || fail "quillor --help says [$(head -n 1 usage)]"
      (unset DISPLAY && "$tree/games/quillor" --version >version) || fail "quillor --version failed"
      [[ $(cat version) == "quillor "[0-9]* ]] || fail "quillor --version says [$(cat version)]"
      "$tree/bin/quillor-modconv" song.xm song.mus || fail "the installed quillor-modconv could not convert the song"
      "$tree/bin/quillor-play" --info song.mus >info || fail "the installed quillor-play could not tell the song"
      grep -qx 'title: Quillor' info || fail "quillor-play --info: $(head -n 3 info)"
      "$tree/bin/quillor-play" song.mus --render song.wav --seconds 1 || fail "the installed quillor-play could not render"
      # --allegro finds its player where it was installed: without a display, Allegro refuses.
      (unset DISPLAY && "$tree/bin/quillor-play" song.mus --allegro 2>allegro.err)
      grep -q "cannot start Allegro" allegro.err || fail "the installed quillor-play --allegro: $(cat allegro.err)"
      # The capture finds the installed quillor.dat by itself; a tenth of a second of sound.
      "$tree/bin/quillor-capture" --wav music.wav --to 10 2>capture.err ||
        fail "the installed quillor-capture failed from $run: $(cat capture.err)"
      [[ -s music.wav ]] || fail "the installed quillor-capture wrote no sound"
      echo "$tree: the tools ran from another directory"
    done
    ;;
  demo)
    source "$source_dir/tests/demo/harness.sh"
    harness_start
    run_dir="$HARNESS_DIR/run"
    mkdir -p "$run_dir"
    harness_demo_start "$destdir_tree/games/quillor" "$run_dir"
    sleep 4
    harness_demo_running || harness_fail "the installed demo ended before Escape"
    harness_tap_escape
    harness_demo_wait 15 "Escape tapped"
    harness_expect_equal "$demo_status" 0 "exit status"
    harness_expect_equal "$(head -n 1 "$HARNESS_DIR/stdout")" '########################################' "the banner's first line"
    ! grep -q quillor.dat "$HARNESS_DIR/stderr" || harness_fail "the demo complained of its data: $(cat "$HARNESS_DIR/stderr")"
    echo "the installed demo found its data from $run_dir and ended on Escape"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
