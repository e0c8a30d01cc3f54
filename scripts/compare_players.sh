#!/usr/bin/env bash
# The faithfulness table: every corpus module rendered for 60 s by quillor-play, by openmpt123
# and by libxmp, each scored against openmpt123 with modsim.py. Prints module, ours, libxmp;
# the libxmp column is how far two good players differ on that module.
#
#   scripts/compare_players.sh [BUILD_DIR] [MODULE...]
#
# BUILD_DIR holds quillor-play (default: build). Skips (status 0) when the shared corpus, modsim.py,
# openmpt123 or numpy is missing. Environment: QUILLOR_SHARED (default: the repository's ../shared),
# SECONDS_RENDERED (default 60), KEEP=DIR keeps the renders there, TIMING (tracker or timer, the
# way quillor-play spaces ticks; default tracker, as the peers count), CHANNELS=1 adds, for every
# module below libxmp - 0.02, each channel played alone by us and by libxmp, scored against each
# other: the channels that score low are where to look for the effect at fault.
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

# One module: renders the three and writes "name ours libxmp" to its result file.
one() {
  local in=$1 name base
  name=$(basename "$in")
  base=$work/${name//[^A-Za-z0-9._-]/_}
  openmpt123 -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0 \
    --end-time "$seconds" --force -o "$base.openmpt.wav" "$in" >/dev/null 2>&1 || true
  "$play" "$in" --render "$base.ours.wav" --force --seconds "$seconds" --timing "${TIMING:-tracker}" 2>/dev/null || true
  local ours=- xmp=-
  if [[ -s $base.openmpt.wav ]]; then
    [[ -s $base.ours.wav ]] && ours=$(score "$base.openmpt.wav" "$base.ours.wav")
    if [[ -n $xmprender ]]; then
      "$xmprender" -s "$seconds" "$in" "$base.xmp.wav" >/dev/null 2>&1 || true
      [[ -s $base.xmp.wav ]] && xmp=$(score "$base.openmpt.wav" "$base.xmp.wav")
    fi
  fi
  echo "$name ${ours:--} ${xmp:--}" > "$base.result"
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
  { printf "%-40s %7s %7s", $1, $2, $3
    if ($2 != "-" && $3 != "-") {
      n++; ours += $2; xmp += $3
      if ($2 < $3 - 0.02) { printf "   below libxmp - 0.02"; short++ }
    }
    printf "\n" }
  END { if (n) printf "%-40s %7.4f %7.4f   (%d of %d modules below libxmp - 0.02)\n", "mean", ours / n, xmp / n, short, n }'

[[ ${CHANNELS:-0} == 1 && -n $xmprender ]] || exit 0

# One channel of one module alone, ours against libxmp's.
one_channel() {
  local in=$1 channel=$2 channels=$3 base=$4 mute=()
  for ((c = 0; c < channels; c++)); do [[ $c != "$channel" ]] && mute+=(-x "$c"); done
  "$play" "$in" --render "$base.ours.$channel.wav" --force --seconds "$seconds" --timing "${TIMING:-tracker}" --solo "$channel" \
    2>/dev/null || true
  "$xmprender" -s "$seconds" "${mute[@]}" "$in" "$base.xmp.$channel.wav" >/dev/null 2>&1 || true
  local result=-
  [[ -s $base.ours.$channel.wav && -s $base.xmp.$channel.wav ]] && result=$(score "$base.xmp.$channel.wav" "$base.ours.$channel.wav")
  echo "$channel $result" > "$base.channel.$channel"
}

echo
echo "channels alone, ours against libxmp, for the modules below libxmp - 0.02:"
while read -r name ours xmp; do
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
