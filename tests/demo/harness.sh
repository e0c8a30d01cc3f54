# Brings up what the real programs need to run here, a display and a sound device, and tears
# them down when the sourcing script exits, whatever way it exits. Source it, then call
# harness_start. After that DISPLAY names a private Xvfb, HOME a private directory whose
# .asoundrc makes ALSA's default device a null sink (or, with HARNESS_ALSA_WAV=/path.wav set
# before harness_start, a WAV file that receives what is played, taken no faster than a sound
# card takes it), and HARNESS_DIR is a scratch directory removed at exit.
#
#   harness_start [WxHxD]          start Xvfb (640x480x24 unless given) and write the ALSA configuration
#   harness_start_window_manager   run openbox on the display, for a window's frame and close button
#   harness_without_sound          make ALSA's default device one that cannot be opened
#   harness_write_settings LINE... write the [quillor] section of Allegro's configuration file
#   harness_demo_start QUILLOR DIR start the demo in DIR, its output in $HARNESS_DIR/stdout and stderr
#   harness_demo_running           true while the demo started last runs
#   harness_demo_signal SIGNAL     send it a signal
#   harness_demo_wait SECONDS WHAT wait for it to end, at most SECONDS; its status in $demo_status
#   harness_press_escape           hold Escape long enough for a polled keyboard to see it
#   harness_tap_escape             press and release Escape at once, as a quick finger does
#   harness_screenshot FILE        the whole display as an xwd file
#   harness_expect_equal A B WHAT  fail the test unless A equals B
#   harness_fail MESSAGE           fail the test, showing the tail of what the demo printed

harness_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
harness_xvfb_pid=""
harness_wm_pid=""
harness_demo_pid=""
HARNESS_DIR=""
demo_status=""

harness_cleanup() {
  local pid
  for pid in "$harness_demo_pid" "$harness_wm_pid" "$harness_xvfb_pid"; do
    [[ -n "$pid" ]] || continue
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  harness_demo_pid="" harness_wm_pid="" harness_xvfb_pid=""
  if [[ -n "$HARNESS_DIR" ]]; then
    rm -rf "$HARNESS_DIR"
    HARNESS_DIR=""
  fi
}

harness_fail() {
  echo "FAIL: $*" >&2
  local stream
  for stream in stdout stderr; do
    [[ -n "$HARNESS_DIR" && -s "$HARNESS_DIR/$stream" ]] || continue
    echo "--- demo $stream:" >&2
    tail -n 20 "$HARNESS_DIR/$stream" >&2
  done
  exit 1
}

harness_write_asoundrc() {
  if [[ -n "${HARNESS_ALSA_WAV:-}" ]]; then
    # ALSA's null device takes sound as fast as it comes; the pipe's reader takes it at the
    # device's rate, so the WAV keeps the music's time.
    cat >"$HOME/.asoundrc" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "|/usr/bin/python3 $harness_source_dir/paced_sink.py $HARNESS_ALSA_WAV"
  format "wav"
}
ALSA
  else
    printf 'pcm.!default {\n  type null\n}\n' >"$HOME/.asoundrc"
  fi
}

harness_start() {
  local screen=${1:-640x480x24}
  command -v Xvfb >/dev/null || harness_fail "Xvfb is not installed (bash scripts/setup.sh --test)"
  HARNESS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillor-e2e.XXXXXX")
  trap harness_cleanup EXIT
  trap 'exit 130' INT TERM
  export HOME="$HARNESS_DIR/home"
  # Allegro reads its configuration from $ALLEGRO before HOME; the tests' own must be the one read.
  unset ALLEGRO
  mkdir -p "$HOME"
  harness_write_asoundrc
  # Xvfb picks a free display number itself and reports it, so parallel tests never collide.
  local display_file="$HARNESS_DIR/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$display_file" 2>"$HARNESS_DIR/xvfb.log" &
  harness_xvfb_pid=$!
  local waited=0
  while [[ ! -s "$display_file" ]]; do
    kill -0 "$harness_xvfb_pid" 2>/dev/null || harness_fail "Xvfb did not start: $(cat "$HARNESS_DIR/xvfb.log")"
    ((waited++ < 100)) || harness_fail "Xvfb gave no display number"
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
}

harness_start_window_manager() {
  command -v openbox >/dev/null || harness_fail "openbox is not installed (bash scripts/setup.sh --test)"
  openbox --sm-disable >"$HARNESS_DIR/openbox.log" 2>&1 &
  harness_wm_pid=$!
  local waited=0
  until wmctrl -m >/dev/null 2>&1; do
    kill -0 "$harness_wm_pid" 2>/dev/null || harness_fail "openbox did not start: $(cat "$HARNESS_DIR/openbox.log")"
    ((waited++ < 100)) || harness_fail "openbox did not take the display within 10 s"
    sleep 0.1
  done
}

harness_without_sound() {
  printf 'pcm.!default {\n  type hw\n  card 99\n}\n' >"$HOME/.asoundrc"
}

# Allegro reads ~/allegro.cfg when there is none beside the program or in $ALLEGRO.
harness_write_settings() {
  { echo "[quillor]"; printf '%s\n' "$@"; } >"$HOME/allegro.cfg"
}

harness_demo_start() {
  local quillor run_dir=$2
  quillor=$(realpath "$1")
  # A script's background job starts with SIGINT ignored, and the demo keeps a signal ignored at
  # its start; the tests start it as a terminal would, unless HARNESS_DEMO_SIGNALS holds other
  # options of env for them.
  local signals=${HARNESS_DEMO_SIGNALS:---default-signal=INT,TERM,HUP}
  # shellcheck disable=SC2086 # the options are words of their own
  (cd "$run_dir" && exec env $signals "$quillor" >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr") &
  harness_demo_pid=$!
}

harness_demo_running() {
  [[ -n "$harness_demo_pid" ]] && kill -0 "$harness_demo_pid" 2>/dev/null
}

harness_demo_signal() {
  kill -s "$1" "$harness_demo_pid" || harness_fail "could not send SIG$1 to the demo"
}

harness_demo_wait() {
  local limit=$1 what=$2 tenths=0
  while harness_demo_running && ((tenths < limit * 10)); do
    sleep 0.1
    ((tenths++))
  done
  if harness_demo_running; then
    kill -KILL "$harness_demo_pid" 2>/dev/null
    wait "$harness_demo_pid" 2>/dev/null
    harness_demo_pid=""
    harness_fail "the demo did not end within $limit s of $what"
  fi
  wait "$harness_demo_pid"
  demo_status=$?
  harness_demo_pid=""
}

harness_press_escape() {
  # Without a window manager the key goes to the window under the pointer; the demo's covers
  # the screen or sits at the top left.
  xdotool mousemove 10 10
  xdotool keydown Escape
  sleep 0.3
  xdotool keyup Escape
}

harness_tap_escape() {
  xdotool mousemove 10 10
  xdotool key Escape
}

harness_screenshot() {
  xwd -root -silent -out "$1" || harness_fail "xwd could not read the display"
}

harness_expect_equal() {
  [[ "$1" == "$2" ]] || harness_fail "$3: expected [$2], got [$1]"
}
