#!/usr/bin/env bash
# Where the programs find quillor.dat when none is named: the working directory, then beside the
# program, then the installed data directory, ../share/games/quillor from the program's own.
# Copies of the programs stand in a tree laid out as an installation, and each row of the table
# puts a file (or none) in each of the three places:
#   good        the built quillor.dat
#   damaged     its first 200 bytes
#   unreadable  a directory of that name, which no one can read as a file, root included
#   missing     nothing
# The first good place wins. Before it, a damaged or unreadable file is named on standard error
# with its reason and skipped; without one, every place is named with its reason.
#   data_lookup_test.sh capture|demo QUILLOR_CAPTURE QUILLOR QUILLOR_DAT
set -uo pipefail
case_name=$1 capture_tool=$2 demo_program=$3 quillor_dat=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../demo/harness.sh"
harness_start
tree="$HARNESS_DIR/tree"
run_dir="$HARNESS_DIR/run"
mkdir -p "$tree/bin" "$tree/games" "$tree/share/games/quillor" "$run_dir"
cp "$capture_tool" "$tree/bin/quillor-capture"
cp "$demo_program" "$tree/games/quillor"
head -c 200 "$quillor_dat" >"$HARNESS_DIR/damaged.dat"

# The three places, for a program in the directory given.
places_for() {
  printf '%s\n' "$run_dir/quillor.dat" "$1/quillor.dat" "$tree/share/games/quillor/quillor.dat"
}

lay() {
  local place=$1 state=$2
  rm -rf "$place"
  case $state in
    good) cp "$quillor_dat" "$place" ;;
    damaged) cp "$HARNESS_DIR/damaged.dat" "$place" ;;
    unreadable) mkdir "$place" ;;
    missing) ;;
  esac
}

# Lays out a row for the program in the directory given; sets $winner to the first good place's
# index (or none) and $named to the "PATH: REASON" texts standard error must hold, one a line.
lay_row() {
  local directory=$1 i
  shift
  local -a places states=("$@")
  mapfile -t places < <(places_for "$directory")
  winner=none named=""
  for i in 0 1 2; do
    lay "${places[i]}" "${states[i]}"
    [[ $winner == none && ${states[i]} == good ]] && winner=$i
  done
  for i in 0 1 2; do
    [[ $winner != none ]] && ((i >= winner)) && break
    # Before a good place a missing file is no news; without one, every place is.
    [[ $winner != none && ${states[i]} == missing ]] && continue
    named+="${places[i]}: ${states[i]}"$'\n'
  done
}

# Fails unless standard error names each expected place with its reason, and no place else.
check_named() {
  local stderr=$1 line what=$2 place
  while IFS= read -r line; do
    [[ -n $line ]] || continue
    grep -qF -- "$line" "$stderr" || harness_fail "$what: standard error does not say [$line]: $(cat "$stderr")"
  done <<<"$named"
  while IFS= read -r place; do
    if ! grep -qF -- "$place:" <<<"$named"; then
      ! grep -qF -- "$place:" "$stderr" || harness_fail "$what: standard error names $place, which it had no cause to: $(cat "$stderr")"
    fi
  done < <(places_for "$tree/bin"; places_for "$tree/games")
}

case "$case_name" in
  capture)
    # The capture is quick without a display: a tenth of a second of sound tells whether it loaded.
    while read -r cwd beside installed; do
      what="capture with $cwd, $beside, $installed"
      lay_row "$tree/bin" "$cwd" "$beside" "$installed"
      rm -f "$run_dir/out.wav"
      (cd "$run_dir" && "$tree/bin/quillor-capture" --wav out.wav --to 10 >/dev/null 2>"$HARNESS_DIR/stderr")
      status=$?
      if [[ $winner == none ]]; then
        harness_expect_equal "$status" 1 "$what: exit status"
      else
        harness_expect_equal "$status" 0 "$what: exit status"
        [[ -s $run_dir/out.wav ]] || harness_fail "$what: no sound written"
      fi
      check_named "$HARNESS_DIR/stderr" "$what"
      echo "ok: $what"
    done <<'ROWS'
good damaged damaged
missing good damaged
missing missing good
damaged missing good
unreadable good missing
damaged unreadable good
damaged damaged damaged
missing missing missing
missing unreadable damaged
ROWS
    # --data names the one file to read, and no place is looked in.
    lay_row "$tree/bin" good good good
    (cd "$run_dir" && "$tree/bin/quillor-capture" --data "$HARNESS_DIR/damaged.dat" --wav out2.wav --to 10 \
       >/dev/null 2>"$HARNESS_DIR/stderr")
    harness_expect_equal "$?" 1 "--data with a damaged file: exit status"
    grep -qF "$HARNESS_DIR/damaged.dat" "$HARNESS_DIR/stderr" || harness_fail "--data: the file is not named: $(cat "$HARNESS_DIR/stderr")"
    echo "ok: --data wins over the places"
    ;;
  demo)
    # No data anywhere: the one line on standard output as ever, the places on standard error.
    lay_row "$tree/games" missing missing missing
    harness_demo_start "$tree/games/quillor" "$run_dir"
    harness_demo_wait 60 "its start"
    harness_expect_equal "$demo_status" 1 "exit status without data"
    harness_expect_equal "$(cat "$HARNESS_DIR/stdout")" "Error! No data to load!!!! :(" "standard output without data"
    check_named "$HARNESS_DIR/stderr" "the demo without data"
    echo "ok: the demo without data names the three places"
    # A damaged file in the working directory is named, and the installed one plays.
    lay_row "$tree/games" damaged missing good
    harness_demo_start "$tree/games/quillor" "$run_dir"
    sleep 3
    harness_demo_running || harness_fail "the demo ended before Escape, with a damaged quillor.dat in the working directory"
    harness_tap_escape
    harness_demo_wait 15 "Escape tapped"
    harness_expect_equal "$demo_status" 0 "exit status"
    check_named "$HARNESS_DIR/stderr" "the demo with a damaged file in the working directory"
    echo "ok: the demo skips a damaged file, named, for the installed one"
    ;;
esac
