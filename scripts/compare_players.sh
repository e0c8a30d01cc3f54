#!/usr/bin/env bash
# The faithfulness table: every corpus module rendered for 60 s by quillor-play, by openmpt123
# and by libxmp, each scored against openmpt123 with modsim.py. Prints module, ours, libxmp;
# the libxmp column is how far two good players differ on that module. Then, for each format,
# the mean of each column and on how many modules ours scores at least as high as libxmp's.
# modsim.py hears the two sides together; a song whose channels all play in surround (the right
# side the left turned over) cancels out there, so such a song is scored by its left side alone.
#
#   scripts/compare_players.sh [BUILD_DIR] [MODULE...]
#
# BUILD_DIR holds quillor-play (default: build). Skips (status 0) when the shared corpus, modsim.py,
# openmpt123 or numpy is missing. Environment: QUILLOR_SHARED (default: the repository's ../shared),
# SECONDS_RENDERED (default 60), KEEP=DIR keeps the renders there, TIMING (tracker or timer, the
# way quillor-play spaces ticks; default tracker, as the peers count), INTERPOLATION (ours;
# default linear, as both peers render here, so that the table weighs the playing rules alone),
# CHANNELS=1 adds, for every module below libxmp - 0.02, each channel played alone by us and by
# libxmp, scored against each other: the channels that score low are where to look for the
# effect at fault.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ $# -gt 0 ]] && shift
shared=${QUILLOR_SHARED:-$root/../shared}
seconds=${SECONDS_RENDERED:-60}

skip() { echo "compare_players: skipped: $*"; exit 0; }
[[ -d $shared/corpus && -f $shared/tools/modsim.py ]] || skip "no corpus or modsim.py under $shared"
command -v openmpt123 >/dev/null || skip "openmpt123 is not installed"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || skip "python3-numpy is not installed"
play=$build/quillor-play
[[ -x $play ]] || { echo "compare_players: no $play; build the quillor-play target first" >&2; exit 1; }

work=${KEEP:-$(mktemp -d)}
mkdir -p "$work"
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT

source "$root/scripts/xmprender.sh"
xmprender=$(built_xmprender "$work" "$shared")

if [[ $# -gt 0 ]]; then modules=("$@"); else
  modules=()
  for f in "$shared"/corpus/*; do
    case ${f,,} in *.mod|*.s3m|*.xm|*.it) modules+=("$f") ;; esac
  done
fi

score() { /usr/bin/python3 "$shared/tools/modsim.py" "$1" "$2" 2>/dev/null | tail -n 1; }

# When the reference's two sides cancel (its mono sum 30 dB below its sides), writes each
# render's left side alone to NAME.left.wav and says "surround".
left_sides_if_surround() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, wave
import numpy as np
def read(path):
    with wave.open(path) as w:
        return w.getparams(), np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
_, ref = read(sys.argv[1])
x = ref.astype(np.float64)
mid, side = ((x[:, 0] + x[:, 1]) / 2) ** 2, ((x[:, 0] - x[:, 1]) / 2) ** 2
if mid.mean() * 1000 > side.mean():
    sys.exit(0)
for path in sys.argv[1:]:
    try:
        params, frames = read(path)
    except (OSError, EOFError, wave.Error):
        continue
    with wave.open(path[:-4] + ".left.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(params.framerate)
        w.writeframes(np.ascontiguousarray(frames[:, 0]).tobytes())
print("surround")
PY
}

# One module: renders the three and writes "name ours libxmp" to its result file.
one() {
  local in=$1 name base
  name=$(basename "$in")
  base=$work/${name//[^A-Za-z0-9._-]/_}
  openmpt123 -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0 \
    --end-time "$seconds" --force -o "$base.openmpt.wav" "$in" >/dev/null 2>&1 || true
  "$play" "$in" --render "$base.ours.wav" --force --seconds "$seconds" --timing "${TIMING:-tracker}" \
    --interpolation "${INTERPOLATION:-linear}" 2>/dev/null || true
  local ours=- xmp=- side= note=
  if [[ -s $base.openmpt.wav ]]; then
    [[ -n $xmprender ]] && { "$xmprender" -s "$seconds" "$in" "$base.xmp.wav" >/dev/null 2>&1 || true; }
    if [[ $(left_sides_if_surround "$base.openmpt.wav" "$base.ours.wav" "$base.xmp.wav") == surround ]]; then
      side=.left note=" (left side: in surround)"
    fi
    [[ -s $base.ours.wav ]] && ours=$(score "$base.openmpt$side.wav" "$base.ours$side.wav")
    [[ -s $base.xmp.wav ]] && xmp=$(score "$base.openmpt$side.wav" "$base.xmp$side.wav")
  fi
  echo "$name ${ours:--} ${xmp:--}$note" > "$base.result"
}

jobs=$(nproc 2>/dev/null || echo 4)
for in in "${modules[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  one "$in" &
done
wait

printf '%-40s %7s %7s\n' module ours libxmp
for in in "${modules[@]}"; do
  name=$(basename "$in")
  cat "$work/${name//[^A-Za-z0-9._-]/_}.result"
done | tee "$work/table" | awk '
  { format = toupper($1); sub(/.*\./, "", format)
    note = ""; for (i = 4; i <= NF; i++) note = note " " $i
    printf "%-40s %7s %7s", $1, $2, $3
    if ($2 != "-" && $3 != "-") {
      if (!(format in n)) formats[++kinds] = format
      n[format]++; ours[format] += $2; xmp[format] += $3
      if ($2 >= $3) level[format]++
      if ($2 < $3) printf "   below libxmp"
    }
    printf "%s\n", note }
  END {
    printf "\n%-8s %8s %7s %7s  %s\n", "format", "modules", "ours", "libxmp", "ours at least as close as libxmp"
    for (k = 1; k <= kinds; k++) {
      f = formats[k]
      printf "%-8s %8d %7.4f %7.4f  %d of %d\n", f, n[f], ours[f] / n[f], xmp[f] / n[f], level[f], n[f]
      all += n[f]; all_ours += ours[f]; all_xmp += xmp[f]; all_level += level[f]
    }
    if (all) printf "%-8s %8d %7.4f %7.4f  %d of %d\n", "all", all, all_ours / all, all_xmp / all, all_level, all }'

[[ ${CHANNELS:-0} == 1 && -n $xmprender ]] || exit 0

# One channel of one module alone, ours against libxmp's.
one_channel() {
  local in=$1 channel=$2 channels=$3 base=$4 mute=()
  for ((c = 0; c < channels; c++)); do [[ $c != "$channel" ]] && mute+=(-x "$c"); done
  "$play" "$in" --render "$base.ours.$channel.wav" --force --seconds "$seconds" --timing "${TIMING:-tracker}" --solo "$channel" \
    --interpolation "${INTERPOLATION:-linear}" 2>/dev/null || true
  "$xmprender" -s "$seconds" "${mute[@]}" "$in" "$base.xmp.$channel.wav" >/dev/null 2>&1 || true
  local result=-
  [[ -s $base.ours.$channel.wav && -s $base.xmp.$channel.wav ]] && result=$(score "$base.xmp.$channel.wav" "$base.ours.$channel.wav")
  echo "$channel $result" > "$base.channel.$channel"
}

echo
echo "channels alone, ours against libxmp, for the modules below libxmp - 0.02:"
while read -r name ours xmp _; do
  [[ $ours == - || $xmp == - ]] && continue
  awk -v a="$ours" -v b="$xmp" 'BEGIN { exit !(a < b - 0.02) }' || continue
  in=
  for m in "${modules[@]}"; do [[ $(basename "$m") == "$name" ]] && in=$m; done
  base=$work/${name//[^A-Za-z0-9._-]/_}
  channels=$("$play" "$in" --render "$base.probe.wav" --force --seconds 0.01 2>&1 | sed -n 's/.*: \([0-9]*\) channels, .*/\1/p' | head -n 1)
  [[ -n $channels ]] || continue
  for ((c = 0; c < channels; c++)); do
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
    one_channel "$in" "$c" "$channels" "$base" &
  done
  wait
  printf '%s:' "$name"
  for ((c = 0; c < channels; c++)); do printf ' %s' "$(cut -d' ' -f2 "$base.channel.$c")"; done
  printf '\n'
done < "$work/table"
