# Brings up what the real programs need to run here, a display and a sound device, and tears
# them down when the sourcing script exits, whatever way it exits. Source it, then call
# harness_start. After that DISPLAY names a private Xvfb, HOME a private directory whose
# .asoundrc makes ALSA's default device a null sink (or, with HARNESS_ALSA_WAV=/path.wav set
# before harness_start, a WAV file that receives what is played), and HARNESS_DIR is a
# scratch directory removed at exit.
#
#   harness_start                 start Xvfb and write the ALSA configuration
#   harness_without_sound         make ALSA's default device one that cannot be opened
#   harness_press_escape          hold Escape long enough for a polled keyboard to see it
#   harness_expect_equal A B WHAT fail the test unless A equals B

harness_xvfb_pid=""
HARNESS_DIR=""

harness_cleanup() {
  if [[ -n "$harness_xvfb_pid" ]]; then
    kill "$harness_xvfb_pid" 2>/dev/null
    wait "$harness_xvfb_pid" 2>/dev/null
    harness_xvfb_pid=""
  fi
  if [[ -n "$HARNESS_DIR" ]]; then
    rm -rf "$HARNESS_DIR"
    HARNESS_DIR=""
  fi
}

harness_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

harness_write_asoundrc() {
  if [[ -n "${HARNESS_ALSA_WAV:-}" ]]; then
    cat >"$HOME/.asoundrc" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "$HARNESS_ALSA_WAV"
  format "wav"
}
ALSA
  else
    printf 'pcm.!default {\n  type null\n}\n' >"$HOME/.asoundrc"
  fi
}

harness_start() {
  command -v Xvfb >/dev/null || harness_fail "Xvfb is not installed (bash scripts/setup.sh --test)"
  HARNESS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillor-e2e.XXXXXX")
  trap harness_cleanup EXIT
  trap 'exit 130' INT TERM
  export HOME="$HARNESS_DIR/home"
  mkdir -p "$HOME"
  harness_write_asoundrc
  # Xvfb picks a free display number itself and reports it, so parallel tests never collide.
  local display_file="$HARNESS_DIR/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" 2>"$HARNESS_DIR/xvfb.log" &
  harness_xvfb_pid=$!
  local waited=0
  while [[ ! -s "$display_file" ]]; do
    kill -0 "$harness_xvfb_pid" 2>/dev/null || harness_fail "Xvfb did not start: $(cat "$HARNESS_DIR/xvfb.log")"
    ((waited++ < 100)) || harness_fail "Xvfb gave no display number"
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$display_file")"
}

harness_without_sound() {
  printf 'pcm.!default {\n  type hw\n  card 99\n}\n' >"$HOME/.asoundrc"
}

harness_press_escape() {
  # The key goes to the window under the pointer; the demo's window sits at the top left.
  xdotool mousemove 10 10
  xdotool keydown Escape
  sleep 0.3
  xdotool keyup Escape
}

harness_expect_equal() {
  [[ "$1" == "$2" ]] || harness_fail "$3: expected [$2], got [$1]"
}
