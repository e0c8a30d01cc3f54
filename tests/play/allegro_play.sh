#!/usr/bin/env bash
# quillor-play --allegro plays through Allegro's digital voices, as the demo does, on a private
# display with ALSA's default device writing what it plays to a WAV file: a FILE, and without one
# the demo's own song; Ctrl-C ends it.
#   allegro_play.sh QUILLOR_PLAY
set -uo pipefail
play=$(realpath "$1")
source "$(dirname "$0")/../demo/harness.sh"
harness_start
export HARNESS_ALSA_WAV="$HARNESS_DIR/played.wav"
harness_write_asoundrc

# Four orders of a looped square wave on channel 0: half a minute of music.
/usr/bin/python3 - "$HARNESS_DIR/song.mod" <<'PY'
import struct, sys
head = b"allegro".ljust(20, b"\0")
for i in range(31):
    head += (b"square" if i == 0 else b"").ljust(22, b"\0") + struct.pack(">HBBHH", 32 if i == 0 else 0, 0, 64, 0, 32 if i == 0 else 1)
head += bytes([4, 127]) + bytes(range(4)) + bytes(124) + b"M.K."
pattern = bytes([0x01, 0xAC, 0x10, 0]) + bytes(64 * 16 - 4)
open(sys.argv[1], "wb").write(head + pattern * 4 + bytes([0x60] * 32 + [0xA0] * 32))
PY

# Plays with the arguments given from the directory given, started as a terminal starts it (a
# script's background job would ignore SIGINT) and signalled alone, not with the sink that takes
# what ALSA plays; Ctrl-C after 3 s must end it with 130 and leave over 1.5 s of sound.
play_and_measure() {
  local what=$1 directory=$2
  shift 2
  rm -f "$HARNESS_ALSA_WAV"
  (cd "$directory" && exec env --default-signal=INT,TERM,HUP "$play" "$@" --allegro \
     >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr" </dev/null) &
  harness_demo_pid=$!
  sleep 3
  harness_demo_signal INT
  harness_demo_wait 10 "Ctrl-C"
  harness_expect_equal "$demo_status" 130 "$what: exit status after Ctrl-C"
  [[ -s $HARNESS_ALSA_WAV ]] || harness_fail "$what: ALSA's file plugin captured nothing"
  # Allegro's ALSA driver may write unsigned samples under a signed header: the sound moves
  # around an offset of its own, so measure how far it strays from its mean.
  loud=$(/usr/bin/python3 - "$HARNESS_ALSA_WAV" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(b"data")
values = struct.unpack("<%dh" % ((len(data) - at - 8) // 2), data[at + 8:at + 8 + (len(data) - at - 8) // 2 * 2])
window, loud = 4410 * 2, 0
for start in range(0, len(values) - window + 1, window):
    part = [(v + 32768) % 65536 for v in values[start:start + window]]
    mean = sum(part) / window
    loud += (sum((v - mean) ** 2 for v in part) / window) ** 0.5 > 300
print(loud)
PY
  ) || harness_fail "$what: cannot read the capture"
  (( loud >= 15 )) || harness_fail "$what: only $loud tenths of a second of sound in the capture"
  echo "PASS: $what: $loud tenths of a second of music through Allegro's voices"
}

play_and_measure "a MOD" "$HARNESS_DIR" "$HARNESS_DIR/song.mod"
# Without a FILE, the demo's own song from quillor.dat where the demo finds it: from an empty
# directory, that is the build's, beside the program.
mkdir "$HARNESS_DIR/empty"
play_and_measure "the demo's song" "$HARNESS_DIR/empty"
# The status line names the data file and the song's title, without the blanks that pad the
# module's name to 20 characters.
grep -q "/quillor.dat  Quillor  order " "$HARNESS_DIR/stderr" ||
  harness_fail "the status line names no quillor.dat and title Quillor: $(tail -n 1 "$HARNESS_DIR/stderr")"
