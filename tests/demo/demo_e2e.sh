#!/usr/bin/env bash
# Runs the real demo as a user would, on a private display and sound device, and checks what
# the user sees: the lines printed, the exit status and the screen.
#   demo_e2e.sh CASE QUILLOR QUILLOR_DAT FIXTURE_TOOL CAPTURE_TOOL
set -uo pipefail
case_name=$1 quillor=$2 quillor_dat=$3 fixture_tool=$4 capture_tool=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"

banner_line_1='########################################'
# A desktop of today; the full-screen picture on it is the 320x240 one four times over, 1280x960.
desktop=1920x1080x24
desktop_factor=4
# The longest the demo may take to end once asked: the Escape fade runs 65 palette steps.
end_limit=15

start_case() {
  harness_start "${1:-}"
  run_dir="$HARNESS_DIR/run"
  mkdir -p "$run_dir"
}

start_demo() {
  harness_demo_start "$quillor" "$run_dir"
  demo_started=$EPOCHREALTIME
}

# Sleeps until the demo has run the given seconds (fractions allowed) since start_demo.
sleep_until() {
  local left
  left=$(awk -v started="$demo_started" -v now="$EPOCHREALTIME" -v at="$1" 'BEGIN { d = started + at - now; print (d > 0 ? d : 0) }')
  sleep "$left"
}

expect_running() {
  harness_demo_running || harness_fail "the demo ended before $1"
}

# The one line on standard output, and, when given, a line of standard error that tells more.
expect_startup_failure() {
  local line=$1 told=${2:-}
  start_demo
  harness_demo_wait 60 "its start"
  harness_expect_equal "$demo_status" 1 "exit status"
  printf '%s\n' "$line" | cmp -s - "$HARNESS_DIR/stdout" ||
    harness_fail "standard output: expected the one line [$line], got [$(cat "$HARNESS_DIR/stdout")]"
  [[ -z $told ]] || grep -qFx -- "$told" "$HARNESS_DIR/stderr" ||
    harness_fail "standard error: expected the line [$told], got [$(cat "$HARNESS_DIR/stderr")]"
}

no_data="Error! No data to load!!!! :("
not_a_data_file="damaged: not a data file, or one of another password"
cut_data_file="damaged: an object runs past the end of the file or is of a kind Allegro cannot load"

# Runs a copy of the demo alone in a directory of its own, so that the working directory is the
# one place that may hold quillor.dat: beside the copy and its tree's data directory stand empty.
isolate_demo() {
  local alone
  alone=$(realpath "$HARNESS_DIR")/alone
  mkdir -p "$alone/games"
  cp "$quillor" "$alone/games/quillor"
  quillor="$alone/games/quillor"
  other_places="$alone/games/quillor.dat: missing; $alone/share/games/quillor/quillor.dat: missing"
}

# The line of standard error that names the places looked in, the working directory's quillor.dat
# failing as given, the other two missing.
no_data_line() {
  echo "quillor: no quillor.dat to load: $(realpath "$run_dir")/quillor.dat: $1; $other_places"
}

expect_banner() {
  local lines line
  mapfile -t lines <"$HARNESS_DIR/stdout"
  harness_expect_equal "${#lines[@]}" 5 "banner line count"
  [[ $(tail -c 1 "$HARNESS_DIR/stdout" | od -An -c | tr -d ' ') == '\n' ]] || harness_fail "banner must end with a line feed"
  for line in "${lines[@]}"; do
    harness_expect_equal "${#line}" 40 "length of banner line [$line]"
    [[ $line == \#*\# ]] || harness_fail "banner line not framed by #: [$line]"
  done
  harness_expect_equal "${lines[0]}" "$banner_line_1" "banner line 1"
  harness_expect_equal "${lines[4]}" "$banner_line_1" "banner line 5"
  [[ ${lines[1]:0:12} == '# Quillor - ' && ${lines[1]:12:1} != ' ' ]] || harness_fail "banner line 2: [${lines[1]}]"
  [[ ${lines[2]:0:3} == '#  ' && ${lines[2]:3:1} != ' ' ]] || harness_fail "banner line 3: [${lines[2]}]"
  [[ ${lines[3]:0:5} == '#    ' && ${lines[3]:5:1} != ' ' ]] || harness_fail "banner line 4: [${lines[3]}]"
  for line in "${lines[@]:1:3}"; do
    harness_expect_equal "${line:38:1}" ' ' "column 39 of [$line]"
  done
}

# An end asked for by the user: the given status, the banner, and no word of Allegro's own
# emergency exit.
expect_clean_end() {
  harness_expect_equal "$demo_status" "$1" "exit status"
  expect_banner
  ! grep -q 'Shutting down Allegro' "$HARNESS_DIR/stderr" || harness_fail "Allegro's signal handler ran"
}

# Dumps the capture's frames, 60 passes a second, for the ticks a screenshot taken at the given
# second of the demo may fall on: the timer starts about 0.7 s after the program, at 100.015 ticks
# a second, and a tick either way of a second is allowed for.
capture_frames_at() {
  local second=$1 directory="$HARNESS_DIR/capture-$1" tick
  tick=$(awk -v s="$second" 'BEGIN { printf "%d", (s - 0.7) * 100.015 }')
  mkdir -p "$directory"
  "$capture_tool" --data "$quillor_dat" --password "$QUILLOR_DAT_PASSWORD" --fps 60 --seed 1 --dump "$directory" \
    --at "$((tick - 100)),$tick,$((tick + 100))" >/dev/null || harness_fail "quillor-capture failed"
  captured="$directory"
}

check_screen() {
  local shot=$1
  shift
  /usr/bin/python3 "$here/screen_check.py" "$shot" "$@" >"$HARNESS_DIR/check" || harness_fail "$(basename "$shot"): $(cat "$HARNESS_DIR/check")"
  echo "$(basename "$shot"): $(cat "$HARNESS_DIR/check")"
}

case "$case_name" in
  escape)
    start_case
    cp "$quillor_dat" "$run_dir/quillor.dat"
    start_demo
    sleep_until 4
    expect_running "Escape"
    harness_press_escape
    harness_demo_wait "$end_limit" "Escape held"
    expect_clean_end 0
    ;;
  escape-taps)
    # A tap falls between two looks at the key's state; the keyboard's buffer keeps it. Taps
    # during the start-up's half-second rest, the opening and the first fan.
    start_case "$desktop"
    cp "$quillor_dat" "$run_dir/quillor.dat"
    for moment in 1.5 4 9; do
      start_demo
      sleep_until "$moment"
      expect_running "Escape was tapped at $moment s"
      harness_tap_escape
      harness_demo_wait "$end_limit" "Escape tapped at $moment s"
      expect_clean_end 0
    done
    ;;
  signals)
    # Each row: the signal sent 3 s in, the exit status, and how the demo's signals are set when
    # it starts; a signal ignored at start (nohup) stays ignored, and Escape ends the demo.
    start_case "$desktop"
    cp "$quillor_dat" "$run_dir/quillor.dat"
    while read -r signal status signals; do
      HARNESS_DEMO_SIGNALS=$signals start_demo
      sleep_until 3
      expect_running "SIG$signal"
      harness_demo_signal "$signal"
      if [[ $status == running ]]; then
        sleep 1
        expect_running "Escape, with SIG$signal ignored"
        harness_press_escape
        status=0
      fi
      harness_demo_wait "$end_limit" "SIG$signal"
      expect_clean_end "$status"
    done <<'ROWS'
INT  130     --default-signal=INT,TERM,HUP
TERM 143     --default-signal=INT,TERM,HUP
HUP  129     --default-signal=INT,TERM,HUP
HUP  running --default-signal=INT,TERM --ignore-signal=HUP
ROWS
    ;;
  fullscreen-picture)
    # The radiating lines at 22 s and the drops at 45 s: the picture fills the middle of the
    # screen four times over, keeps the trails the capture shows at 60 passes a second and has
    # its palette's colours; half a second after Escape it shows them part way faded to black.
    start_case "$desktop"
    cp "$quillor_dat" "$run_dir/quillor.dat"
    start_demo
    for second in 22 45; do
      capture_frames_at "$second"
      sleep_until "$second"
      expect_running "the screenshot at $second s"
      harness_screenshot "$HARNESS_DIR/at-$second.xwd"
      edges=()
      [[ $second == 22 ]] && edges=(--reaches-edges)
      check_screen "$HARNESS_DIR/at-$second.xwd" --factor "$desktop_factor" "${edges[@]}" --like "$captured"
    done
    harness_tap_escape
    sleep 0.5
    expect_running "the screenshot of the fade"
    harness_screenshot "$HARNESS_DIR/fading.xwd"
    check_screen "$HARNESS_DIR/fading.xwd" --factor "$desktop_factor" --fading "$captured"
    harness_demo_wait "$end_limit" "Escape"
    expect_clean_end 0
    ;;
  bad-settings)
    # Every setting with a value it does not take: one warning each, and the defaults, a full
    # screen picture at the largest factor that fits, 60 passes a second.
    start_case "$desktop"
    cp "$quillor_dat" "$run_dir/quillor.dat"
    harness_write_settings "screen = tv" "scale = 9" "rate = 20"
    capture_frames_at 22
    start_demo
    sleep_until 22
    expect_running "the screenshot at 22 s"
    harness_screenshot "$HARNESS_DIR/at-22.xwd"
    check_screen "$HARNESS_DIR/at-22.xwd" --factor "$desktop_factor" --like "$captured"
    harness_tap_escape
    harness_demo_wait "$end_limit" "Escape"
    expect_clean_end 0
    grep '^quillor:' "$HARNESS_DIR/stderr" >"$HARNESS_DIR/warnings"
    diff - "$HARNESS_DIR/warnings" >&2 <<'WARNINGS' || harness_fail "the warnings differ (above: - expected, + printed)"
quillor: [quillor] screen = tv is not allowed: screen takes fullscreen or window; using fullscreen
quillor: [quillor] scale = 9 is not allowed: scale takes fit or 1 to 8; using fit
quillor: [quillor] rate = 20 is not allowed: rate takes 60, 30 to 240 or unlimited; using 60
WARNINGS
    ;;
  window)
    # Each row: the scale setting and the window it gives on a 1920x1080 desktop; fit leaves
    # room for the frame, so 4 and not 5 or more. Closing the window ends the demo as Escape does.
    start_case "$desktop"
    harness_start_window_manager
    cp "$quillor_dat" "$run_dir/quillor.dat"
    while read -r scale size; do
      harness_write_settings "screen = window" "scale = $scale"
      start_demo
      geometry=""
      for _ in $(seq 100); do
        geometry=$(wmctrl -l -G | awk '$NF == "Quillor" { print $5 "x" $6 }')
        [[ -n $geometry ]] && break
        expect_running "its window appeared"
        sleep 0.1
      done
      harness_expect_equal "$geometry" "$size" "size of the window titled Quillor with scale = $scale"
      sleep_until 3
      wmctrl -c Quillor || harness_fail "wmctrl could not close the window"
      harness_demo_wait "$end_limit" "closing the window"
      expect_clean_end 0
    done <<'ROWS'
2   640x480
fit 1280x960
ROWS
    ;;
  timeline-end)
    start_case
    cp "$quillor_dat" "$run_dir/quillor.dat"
    started=$SECONDS
    start_demo
    harness_demo_wait 300 "its start"
    elapsed=$((SECONDS - started))
    harness_expect_equal "$demo_status" 0 "exit status"
    expect_banner
    # 203.5 s of timeline after about half a second of start-up.
    ((elapsed >= 202 && elapsed <= 240)) || harness_fail "the timeline took ${elapsed} s"
    ;;
  no-sound)
    start_case
    cp "$quillor_dat" "$run_dir/quillor.dat"
    harness_without_sound
    expect_startup_failure "Error initializing sound (M)."
    ;;
  no-display)
    start_case
    cp "$quillor_dat" "$run_dir/quillor.dat"
    unset DISPLAY
    expect_startup_failure "Error initializing Allegro (no display?)."
    ;;
  data-missing)
    start_case
    isolate_demo
    expect_startup_failure "$no_data" "$(no_data_line missing)"
    # Something stands there that cannot be read as a file.
    mkdir "$run_dir/quillor.dat"
    expect_startup_failure "$no_data" "$(no_data_line "unreadable: Is a directory")"
    ;;
  data-wrong-password)
    start_case
    isolate_demo
    "$fixture_tool" "$run_dir/quillor.dat" meets-contract 137 || harness_fail "could not write the fixture"
    expect_startup_failure "$no_data" "$(no_data_line "$not_a_data_file")"
    ;;
  data-truncated)
    start_case
    isolate_demo
    size=$(stat -c %s "$quillor_dat")
    # Cut inside the packfile's four-byte header, it is no data file; past it, the objects run off its end.
    head -c 3 "$quillor_dat" >"$run_dir/quillor.dat"
    expect_startup_failure "$no_data" "$(no_data_line "$not_a_data_file")"
    for length in 8 24 200 $((size / 2)) $((size - 1)); do
      head -c "$length" "$quillor_dat" >"$run_dir/quillor.dat"
      expect_startup_failure "$no_data" "$(no_data_line "$cut_data_file")"
    done
    ;;
  data-breaks-contract)
    start_case
    isolate_demo
    "$fixture_tool" "$run_dir/quillor.dat" breaks-contract "$QUILLOR_DAT_PASSWORD" || harness_fail "could not write the fixture"
    expect_startup_failure "$no_data" \
      "$(no_data_line "damaged: not the demo's data: entry 2 is not an 8-bit bitmap of at least 3500x80 pixels")"
    # The same file with the contract met starts: the failure above is the contract's.
    "$fixture_tool" "$run_dir/quillor.dat" meets-contract "$QUILLOR_DAT_PASSWORD" || harness_fail "could not write the fixture"
    start_demo
    sleep_until 3
    expect_running "Escape, with a file meeting the contract"
    harness_press_escape
    harness_demo_wait "$end_limit" "Escape"
    harness_expect_equal "$demo_status" 0 "exit status with a file meeting the contract"
    ;;
  *)
    harness_fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
