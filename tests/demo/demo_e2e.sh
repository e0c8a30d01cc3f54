#!/usr/bin/env bash
# Runs the real demo as a user would, on a private display and sound device, and checks what
# the user sees: the lines printed and the exit status.
#   demo_e2e.sh CASE QUILLOR QUILLOR_DAT FIXTURE_TOOL
set -uo pipefail
case_name=$1 quillor=$2 quillor_dat=$3 fixture_tool=$4
source "$(dirname "$0")/harness.sh"
harness_start

# A failure shows what the demo printed, to tell a wrong line from a crash.
harness_fail() {
  echo "FAIL: $*" >&2
  for stream in stdout stderr; do
    [[ -s "$HARNESS_DIR/$stream" ]] && { echo "--- demo $stream:" >&2; tail -n 20 "$HARNESS_DIR/$stream" >&2; }
  done
  exit 1
}

banner_line_1='########################################'
run_dir="$HARNESS_DIR/run"
mkdir -p "$run_dir"

# Runs the demo from run_dir and leaves its standard output in $output and status in $status.
run_demo() {
  local limit=$1
  (cd "$run_dir" && timeout -s KILL "$limit" "$quillor" >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr")
  status=$?
  output=$(cat "$HARNESS_DIR/stdout")
}

expect_startup_failure() {
  local line=$1
  run_demo 60
  harness_expect_equal "$status" 1 "exit status"
  printf '%s\n' "$line" | cmp -s - "$HARNESS_DIR/stdout" ||
    harness_fail "standard output: expected the one line [$line], got [$output]"
}

expect_banner() {
  local lines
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

case "$case_name" in
  escape)
    cp "$quillor_dat" "$run_dir/quillor.dat"
    (cd "$run_dir" && exec "$quillor" >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr") &
    demo_pid=$!
    sleep 4
    kill -0 "$demo_pid" 2>/dev/null || harness_fail "the demo ended before Escape: $(cat "$HARNESS_DIR/stdout")"
    harness_press_escape
    for _ in $(seq 300); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$demo_pid" 2>/dev/null; then
      kill -KILL "$demo_pid"
      harness_fail "the demo did not end within 30 s of Escape"
    fi
    wait "$demo_pid"
    status=$?
    harness_expect_equal "$status" 0 "exit status"
    expect_banner
    ;;
  timeline-end)
    cp "$quillor_dat" "$run_dir/quillor.dat"
    started=$SECONDS
    run_demo 300
    elapsed=$((SECONDS - started))
    harness_expect_equal "$status" 0 "exit status"
    expect_banner
    # 203.5 s of timeline after about half a second of start-up.
    ((elapsed >= 202 && elapsed <= 240)) || harness_fail "the timeline took ${elapsed} s"
    ;;
  no-sound)
    cp "$quillor_dat" "$run_dir/quillor.dat"
    harness_without_sound
    expect_startup_failure "Error initializing sound (M)."
    ;;
  no-display)
    cp "$quillor_dat" "$run_dir/quillor.dat"
    unset DISPLAY
    expect_startup_failure "Error initializing Allegro (no display?)."
    ;;
  data-missing)
    expect_startup_failure "Error! No data to load!!!! :("
    ;;
  data-wrong-password)
    "$fixture_tool" "$run_dir/quillor.dat" meets-contract 137 || harness_fail "could not write the fixture"
    expect_startup_failure "Error! No data to load!!!! :("
    ;;
  data-truncated)
    size=$(stat -c %s "$quillor_dat")
    for length in 3 8 24 200 $((size / 2)) $((size - 1)); do
      head -c "$length" "$quillor_dat" >"$run_dir/quillor.dat"
      expect_startup_failure "Error! No data to load!!!! :("
    done
    ;;
  data-breaks-contract)
    "$fixture_tool" "$run_dir/quillor.dat" breaks-contract "$QUILLOR_DAT_PASSWORD" || harness_fail "could not write the fixture"
    expect_startup_failure "Error! No data to load!!!! :("
    # The same file with the contract met starts: the failure above is the contract's.
    "$fixture_tool" "$run_dir/quillor.dat" meets-contract "$QUILLOR_DAT_PASSWORD" || harness_fail "could not write the fixture"
    (cd "$run_dir" && exec "$quillor" >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr") &
    demo_pid=$!
    sleep 3
    kill -0 "$demo_pid" 2>/dev/null || harness_fail "a file meeting the contract did not start: $(cat "$HARNESS_DIR/stdout")"
    harness_press_escape
    wait "$demo_pid"
    harness_expect_equal "$?" 0 "exit status with a file meeting the contract"
    ;;
  *)
    harness_fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
