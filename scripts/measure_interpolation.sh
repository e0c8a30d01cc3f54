#!/usr/bin/env bash
# How much alias each interpolation leaves when a high sample is played high, beside what
# openmpt123 leaves at its default and libxmp at each of its own: in an XM, a 16-bit sine of 8
# frames a cycle played at B-5 (31574 frames a second into 44100, a sine of 3947 Hz whose images
# of the sample's frames fall at 16.5 and 8.6 kHz), and one of 16 frames a cycle played at B-7
# (126298 frames a second, well above the output's rate, so the images of a 7894 Hz sine fold
# back to 13.9 and 1.9 kHz). Prints, for each player and interpolation, the energy left outside
# the sine's own frequency as dB below the sine, and where ours stands against openmpt123's
# default. This is the measure quillor-play's default interpolation was chosen by, beside the
# speed scripts/bench_render.sh measures.
#
#   scripts/measure_interpolation.sh [BUILD_DIR]
#
# Skips (status 0) without openmpt123 or numpy; a missing libxmp shows "-".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shared=${QUILLOR_SHARED:-$root/../shared}
play=$build/quillor-play
[[ -x $play ]] || { echo "measure_interpolation: no $play; build the quillor-play target first" >&2; exit 1; }
command -v openmpt123 >/dev/null || { echo "measure_interpolation: skipped: openmpt123 is not installed"; exit 0; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "measure_interpolation: skipped: python3-numpy is not installed"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/xmprender.sh"
xmprender=$(built_xmprender "$work" "$shared")

/usr/bin/python3 - "$work" <<'PY'
import math, struct, sys
work = sys.argv[1]

# An XM of one instrument of one 16-bit sample, 256 frames of a sine looped whole, played at
# `note` on the linear table in the one pattern.
def xm(path, frames_per_cycle, note):
    frames = [int(round(20000 * math.sin(2 * math.pi * i / frames_per_cycle))) for i in range(256)]
    delta = b"".join(struct.pack("<h", ((frames[i] - (frames[i - 1] if i else 0) + 32768) % 65536) - 32768)
                     for i in range(256))
    data = b"Extended Module: " + b"sine high".ljust(20, b"\0") + b"\x1a" + b"FastTracker v2.00   "
    data += struct.pack("<H", 0x104) + struct.pack("<IHHHHHHHH", 276, 1, 0, 2, 1, 1, 1, 6, 125) + bytes(256)
    cells = bytes([note, 1, 0, 0, 0]) + bytes([0x80]) * (64 * 2 - 1)
    data += struct.pack("<IBHH", 9, 0, 64, len(cells)) + cells
    instrument = b"sine".ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40) + bytes(96 + 96 + 14 + 2 + 22)
    data += struct.pack("<I", 4 + len(instrument)) + instrument
    data += struct.pack("<IIIBbBBbB", 512, 0, 512, 64, 0, 0x11, 128, 0, 0) + b"sine".ljust(22, b"\0") + delta
    open(path, "wb").write(data)

xm(work + "/below.xm", 8, 72)   # B-5
xm(work + "/above.xm", 16, 96)  # B-7
PY

# dB of the energy outside the sine's frequency below the sine's, over 1.5 s of the left side
# from half a second in.
alias_db() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
import numpy as np
# 16-bit or float WAV (openmpt123 writes floats, undithered).
data = open(sys.argv[1], "rb").read()
at, rate, channels, kind = 12, 0, 0, None
while at + 8 <= len(data):
    tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if tag == b"fmt ":
        form, channels, rate = struct.unpack("<HHI", data[at + 8:at + 16])
        bits = struct.unpack("<H", data[at + 22:at + 24])[0]
        kind = "<f4" if form == 3 or (form == 0xFFFE and bits == 32) else "<i2"
    if tag == b"data":
        body = data[at + 8:at + 8 + size]
        break
    at += 8 + size + (size & 1)
x = np.frombuffer(body[:len(body) // (4 if kind == "<f4" else 2) * (4 if kind == "<f4" else 2)], kind).astype(float)
x = x.reshape(-1, channels)[:, 0]
n = 65536
x = x[rate // 2:rate // 2 + n]
if len(x) < n or not x.any():
    print("-")
    sys.exit()
spectrum = np.abs(np.fft.rfft((x - x.mean()) * np.hanning(n))) ** 2
peak = int(np.argmax(spectrum))
tone = spectrum[max(peak - 6, 0):peak + 7].sum()
rest = spectrum[8:].sum() - tone
print("%.1f" % (10 * np.log10(max(rest, 1e-30) / tone)))
PY
}

printf '%-28s %12s %12s\n' player "B-5, 8" "B-7, 16"
declare -A ours
row() {
  local name=$1 mod=$2 xm=$3
  printf '%-28s %10s dB %10s dB\n' "$name" "$mod" "$xm"
}
measure() {
  local name=$1
  shift
  local results=()
  for module in below.xm above.xm; do
    rm -f "$work/out.wav"
    if "$@" "$work/$module" "$work/out.wav" >/dev/null 2>&1 && [[ -s $work/out.wav ]]; then
      results+=("$(alias_db "$work/out.wav")")
    else
      results+=(-)
    fi
  done
  row "$name" "${results[@]}"
  ours[$name]="${results[*]}"
}
openmpt() { openmpt123 -q --batch --samplerate 44100 --end-time 3 --force -o "$2" "$1"; }
openmpt_taps() { local taps=$1; shift; openmpt123 -q --batch --samplerate 44100 --end-time 3 --filter "$taps" --force -o "$2" "$1"; }
quillor() { local mode=$1; shift; "$play" "$1" --render "$2" --seconds 3 --interpolation "$mode"; }
xmp() { local mode=$1; shift; "$xmprender" -s 3 -i "$mode" "$1" "$2"; }

measure "openmpt123 default" openmpt
for taps in 1 2 4; do measure "openmpt123 --filter $taps" openmpt_taps "$taps"; done
if [[ -n $xmprender ]]; then
  for mode in 0 1 2; do measure "libxmp $(echo nearest linear spline | cut -d' ' -f$((mode + 1)))" xmp "$mode"; done
fi
for mode in nearest linear cubic sinc; do measure "quillor-play $mode" quillor "$mode"; done

read -r mpt_mod mpt_xm <<<"${ours["openmpt123 default"]}"
echo
echo "against openmpt123's default (dB of alias more, below 0 less):"
for mode in nearest linear cubic sinc; do
  read -r mod xm <<<"${ours["quillor-play $mode"]}"
  printf '%-28s %10s dB %10s dB\n' "$mode" "$(awk -v a="$mod" -v b="$mpt_mod" 'BEGIN { printf "%+.1f", a - b }')" \
    "$(awk -v a="$xm" -v b="$mpt_xm" 'BEGIN { printf "%+.1f", a - b }')"
done
