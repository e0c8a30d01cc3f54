#!/usr/bin/env bash
# Offline render speed as a multiple of real time: quillor-play --render in each interpolation
# next to openmpt123 and libxmp rendering the same modules (the first 60 s of each, or the whole
# song when shorter) to 16-bit WAV files at their linear interpolation, one after another on
# one core, the file writing included, the best of RUNS rounds in which each renders once.
# Prints each speed, and for each of our interpolations
# ours ÷ the faster peer's; the default's figure is then given as a share of its bound (at least
# TARGET times the faster peer's), below 1 marked. With REFERENCE=PATH to another quillor-play
# (a build of an earlier tree), the start-up of both is timed side by side, --version and --info
# of a small module, and ours ÷ the reference's is given as a share of its bound (at most
# STARTUP of it).
#
#   scripts/bench_render.sh [BUILD_DIR] [MODULE...]
#
# Skips (status 0) without the shared corpus. A peer that is missing shows "-". Environment:
# QUILLOR_SHARED (default: the repository's ../shared), RUNS (rounds, default 10), TARGET
# (default 2.5), STARTUP (default 0.6), REFERENCE (none by default).
set -euo pipefail
export LC_ALL=C  # EPOCHREALTIME with a decimal point

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ $# -gt 0 ]] && shift
shared=${QUILLOR_SHARED:-$root/../shared}
runs=${RUNS:-10}
target=${TARGET:-2.5}
startup_bound=${STARTUP:-0.6}
reference=${REFERENCE:-}
seconds=60
modes=(nearest linear cubic sinc)
default_mode=cubic

[[ -d $shared/corpus ]] || { echo "bench_render: skipped: no corpus under $shared"; exit 0; }
play=$build/quillor-play
[[ -x $play ]] || { echo "bench_render: no $play; build the quillor-play target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/xmprender.sh"
xmprender=$(built_xmprender "$work" "$shared")
openmpt=$(command -v openmpt123 || true)

if [[ $# -gt 0 ]]; then modules=("$@"); else
  modules=()
  for f in "$shared"/corpus/*; do
    case ${f,,} in *.mod|*.s3m|*.xm|*.it) modules+=("$f") ;; esac
  done
fi

# Seconds of sound in a 16-bit stereo WAV, from its size: the header is 44 bytes.
audio_seconds() {
  local bytes
  bytes=$(stat -c %s "$1" 2>/dev/null || echo 44)
  awk -v b="$bytes" 'BEGIN { printf "%.6f", (b - 44) / 4 / 44100 }'
}

# The speed of one render of $in by PLAYER (one of our interpolations, openmpt or libxmp) into
# a fresh $work/out.wav, as a first render writes it, or - when it fails or writes nothing. The
# clock is bash's own, so that starting a clock program is not timed with the render.
render_speed() {
  local player=$1 in=$2 t0 t1 failed=
  rm -f "$work/out.wav"
  t0=$EPOCHREALTIME
  case $player in
    openmpt) "$openmpt" -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0 \
               --end-time "$seconds" --force -o "$work/out.wav" "$in" ;;
    libxmp) "$xmprender" -s "$seconds" "$in" "$work/out.wav" ;;
    *) "$play" "$in" --render "$work/out.wav" --seconds "$seconds" --interpolation "$player" ;;
  esac >/dev/null 2>&1 || failed=1
  t1=$EPOCHREALTIME
  [[ -z $failed && -s $work/out.wav ]] || { echo -; return; }
  awk -v a="$(audio_seconds "$work/out.wav")" -v s="$t0" -v e="$t1" 'BEGIN { d = e - s; if (d <= 0) d = 1e-6; printf "%.0f", a / d }'
}

# The time of one run of the command, in milliseconds.
run_time() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v s="$t0" -v e="$t1" 'BEGIN { printf "%.3f", (e - s) * 1000 }'
}

# The lesser of two times, or the first when there is no second.
shorter() {
  if [[ -z $2 ]] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; then echo "$1"; else echo "$2"; fi
}

ratio() { [[ $1 == - || $2 == - || $2 == 0 ]] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if [[ -n $reference ]]; then
  small=${modules[0]}
  echo "start-up, the shortest of $((4 * runs)) runs each, ours and the reference's in turns:"
  printf '%-28s %12s %12s %10s %14s\n' what ours reference ours/ref "of bound $startup_bound"
  for what in version info; do
    if [[ $what == version ]]; then args=(--version); else args=("$small" --info); fi
    # Ours and the reference's in turns, so that a burst of load elsewhere falls on both alike.
    ours= theirs=
    for ((r = 0; r < 4 * runs; r++)); do
      ours=$(shorter "$(run_time "$play" "${args[@]}")" "$ours")
      theirs=$(shorter "$(run_time "$reference" "${args[@]}")" "$theirs")
    done
    share=$(ratio "$ours" "$theirs")
    # A share of the bound: at most startup_bound of the reference's time, so above 1 is within it.
    within=$(awk -v s="$share" -v b="$startup_bound" 'BEGIN { printf "%.2f", b / s }')
    flag=
    awk -v w="$within" 'BEGIN { exit !(w < 1) }' && flag="   over the bound"
    printf '%-28s %10s ms %10s ms %10s %14s%s\n' "--$what" "$ours" "$theirs" "$share" "$within" "$flag"
  done
  echo
fi

printf '%-34s' module
for mode in "${modes[@]}"; do printf ' %8s' "$mode"; done
printf ' %8s %8s' openmpt libxmp
for mode in "${modes[@]}"; do printf ' %9s' "$mode/best"; done
printf ' %10s\n' "of ${target}x"
short=0 compared=0 least=
for in in "${modules[@]}"; do
  # Rounds of one render by each player in turn, so that a burst of load elsewhere on the
  # machine falls on all of them alike; each keeps its best. A player that fails once is "-".
  players=("${modes[@]}")
  [[ -n $openmpt ]] && players+=(openmpt)
  [[ -n $xmprender ]] && players+=(libxmp)
  declare -A fastest=()
  for ((r = 0; r < runs; r++)); do
    for player in "${players[@]}"; do
      [[ ${fastest[$player]:-0} == - ]] && continue
      speed=$(render_speed "$player" "$in")
      if [[ $speed == - ]] || (( speed > ${fastest[$player]:-0} )); then fastest[$player]=$speed; fi
    done
  done
  declare -A ours=()
  for mode in "${modes[@]}"; do ours[$mode]=${fastest[$mode]:--}; done
  mpt=${fastest[openmpt]:--}
  xmp=${fastest[libxmp]:--}
  best=-
  for peer in "$mpt" "$xmp"; do
    [[ $peer != - ]] && { [[ $best == - ]] || (( peer > best )); } && best=$peer
  done
  printf '%-34s' "$(basename "$in")"
  for mode in "${modes[@]}"; do printf ' %7sx' "${ours[$mode]}"; done
  printf ' %7sx %7sx' "$mpt" "$xmp"
  for mode in "${modes[@]}"; do printf ' %9s' "$(ratio "${ours[$mode]}" "$best")"; done
  within=-
  flag=
  if [[ ${ours[$default_mode]} != - && $best != - ]]; then
    compared=$((compared + 1))
    # From the speeds themselves, so that a share just below 1 is not rounded up to it.
    within=$(awk -v o="${ours[$default_mode]}" -v b="$best" -v t="$target" 'BEGIN { printf "%.3f", o / b / t }')
    awk -v o="${ours[$default_mode]}" -v b="$best" -v t="$target" 'BEGIN { exit !(o / b < t) }' &&
      { flag="   below"; short=$((short + 1)); }
    [[ -z $least ]] || awk -v w="$within" -v l="$least" 'BEGIN { exit !(w < l) }' && least=$within
  fi
  printf ' %10s%s\n' "$within" "$flag"
done
echo "the default ($default_mode) at least ${target}x the faster peer: the least share of that bound is ${least:--};" \
  "$short of $compared modules below it"
