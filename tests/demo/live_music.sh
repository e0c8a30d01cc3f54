#!/usr/bin/env bash
# The real demo, on a private display with ALSA's default device writing what it plays to a
# WAV file, must make music: the capture holds seconds of sound, not silence.
#   live_music.sh QUILLOR QUILLOR_DAT
set -uo pipefail
quillor=$(realpath "$1") quillor_dat=$2
[[ -f $quillor_dat ]] || { echo "SKIP: no $quillor_dat"; exit 77; }
source "$(dirname "$0")/harness.sh"
harness_start
export HARNESS_ALSA_WAV="$HARNESS_DIR/played.wav"
harness_write_asoundrc

run_dir="$HARNESS_DIR/run"
mkdir -p "$run_dir"
cp "$quillor_dat" "$run_dir/quillor.dat"
(cd "$run_dir" && exec timeout -s KILL 60 "$quillor" >"$HARNESS_DIR/stdout" 2>"$HARNESS_DIR/stderr") &
demo=$!
sleep 6
harness_press_escape
wait "$demo"
status=$?
harness_expect_equal "$status" 0 "exit status after Escape"
[[ -s $HARNESS_ALSA_WAV ]] || harness_fail "ALSA's file plugin captured nothing"

# Counts the tenths of a second whose sound stands clearly above silence.
loud_tenths=$(/usr/bin/python3 - "$HARNESS_ALSA_WAV" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
# The RIFF header may still say 0 bytes if the stream was not closed; read chunk by chunk.
channels, rate, bits, pos, samples = 2, 44100, 16, 12, b""
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
    if tag == b"data":
        samples = data[pos + 8:] if size in (0, 0xFFFFFFFF) or pos + 8 + size > len(data) else data[pos + 8:pos + 8 + size]
        break
    pos += 8 + size + (size & 1)
if bits == 16:
    values = struct.unpack("<%dh" % (len(samples) // 2), samples[:len(samples) // 2 * 2])
elif bits == 8:
    values = [(b - 128) * 256 for b in samples]
else:
    sys.exit("unexpected sample width %d" % bits)
# Allegro's ALSA driver may write unsigned samples under a header that says signed: their values
# then crowd the ends of the signed range instead of 0, and silence is a constant -32768.
magnitudes = sorted(abs(v) for v in values[::97])
if magnitudes and magnitudes[len(magnitudes) // 2] > 16384:
    values = [(v + 32768) % 65536 - 32768 for v in values]
# Measure how much the signal moves around its own mean, whatever its offset.
window = rate * channels // 10
loud = 0
for start in range(0, len(values) - window + 1, window):
    part = values[start:start + window]
    mean = sum(part) / window
    variance = sum((v - mean) ** 2 for v in part) / window
    if variance ** 0.5 > 300:
        loud += 1
print(loud)
PY
) || harness_fail "cannot read the capture"
# The music starts half a second before the timeline and the demo ran about six seconds.
(( loud_tenths >= 30 )) || harness_fail "only $loud_tenths tenths of a second of sound in the capture"
echo "PASS: $loud_tenths tenths of a second of music captured"
