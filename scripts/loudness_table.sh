#!/usr/bin/env bash
# The loudness table: every corpus module rendered for 60 s by quillor-play at its default level
# and by openmpt123, with the RMS of each (dB of full scale, both sides together), ours less
# openmpt123's, and how many of our samples stand at the ends of the 16-bit range.
#
#   scripts/loudness_table.sh [BUILD_DIR] [MODULE...]
#
# Skips (status 0) without the shared corpus, openmpt123 or numpy. Environment: QUILLOR_SHARED
# (default: the repository's ../shared), SECONDS_RENDERED (default 60), TOLERANCE (dB, default
# 1.5): modules further off, or with clipped samples, are marked.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ $# -gt 0 ]] && shift
shared=${QUILLOR_SHARED:-$root/../shared}
seconds=${SECONDS_RENDERED:-60}
tolerance=${TOLERANCE:-1.5}

skip() { echo "loudness_table: skipped: $*"; exit 0; }
[[ -d $shared/corpus ]] || skip "no corpus under $shared"
command -v openmpt123 >/dev/null || skip "openmpt123 is not installed"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || skip "python3-numpy is not installed"
play=$build/quillor-play
[[ -x $play ]] || { echo "loudness_table: no $play; build the quillor-play target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $# -gt 0 ]]; then modules=("$@"); else
  modules=()
  for f in "$shared"/corpus/*; do
    case ${f,,} in *.mod|*.s3m|*.xm|*.it) modules+=("$f") ;; esac
  done
fi

# One module: both renders, side by side in the work directory.
one() {
  local in=$1 base
  base=$work/$(basename "$in" | tr -c 'A-Za-z0-9._\n-' '_')
  openmpt123 -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0 \
    --end-time "$seconds" --force -o "$base.openmpt.wav" "$in" >/dev/null 2>&1 || true
  "$play" "$in" --render "$base.ours.wav" --seconds "$seconds" --force >/dev/null 2>&1 || true
}

jobs=$(nproc 2>/dev/null || echo 4)
for in in "${modules[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  one "$in" &
done
wait

for in in "${modules[@]}"; do
  base=$work/$(basename "$in" | tr -c 'A-Za-z0-9._\n-' '_')
  echo "$(basename "$in") $base.ours.wav $base.openmpt.wav"
done | /usr/bin/python3 -c '
import sys, wave, numpy as np
tolerance = float(sys.argv[1])
def samples(path):
    try:
        w = wave.open(path)
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    except (OSError, EOFError, wave.Error):
        return None
def db(a):
    return 10 * np.log10(max((a * a).mean(), 1e-12) / 32768 ** 2)
print("%-34s %9s %9s %7s %8s" % ("module", "ours dB", "mpt dB", "diff", "clipped"))
marked = total = 0
for line in sys.stdin:
    name, ours_path, mpt_path = line.split()
    ours, mpt = samples(ours_path), samples(mpt_path)
    if ours is None or mpt is None or not len(ours) or not len(mpt):
        print("%-34s %9s %9s %7s %8s" % (name, "-" if ours is None else "", "-" if mpt is None else "", "-", "-"))
        continue
    total += 1
    clipped = int(((ours >= 32767) | (ours <= -32768)).sum())
    diff = db(ours) - db(mpt)
    flag = "" if abs(diff) <= tolerance and clipped == 0 else "   off"
    marked += bool(flag)
    print("%-34s %9.2f %9.2f %+7.2f %8d%s" % (name, db(ours), db(mpt), diff, clipped, flag))
print("modules more than %.1f dB off openmpt123, or clipped: %d of %d" % (tolerance, marked, total))
' "$tolerance"
