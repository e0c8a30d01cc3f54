#!/usr/bin/env bash
# The whole demo captured to a video as a user makes it (60 passes a second, scale 3, MP4 with
# its sound), timed against the demo's own running time, several times over, with the capture's
# own account of where the time went: scenes, palette conversion and scaling, mixing, and the
# frames handed to ffmpeg, which encodes them meanwhile on other cores.
#
#   scripts/bench_capture.sh [BUILD_DIR]
#
# Environment: RUNS (default 3). The target is under a quarter of the running time (51 s).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-3}
running_time=203.5
capture=$build/quillor-capture
[[ -x $capture ]] || { echo "bench_capture: no $capture; build the quillor-capture target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench_capture: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  (cd "$build" && ./quillor-capture --video "$work/demo-$run.mp4") 2>"$work/log"
  end=$(date +%s.%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
  times+=("$seconds")
  echo "run $run: $seconds s, $(awk -v t="$seconds" -v r="$running_time" 'BEGIN { printf "%.3f", t / r }') of the running time," \
       "$(stat -c %s "$work/demo-$run.mp4") bytes"
  grep -o 'scenes.*' "$work/log" | sed 's/^/  /'
  rm -f "$work/demo-$run.mp4"
done
printf '%s\n' "${times[@]}" | sort -n | awk -v r="$running_time" '
  { t[NR] = $1 } END { printf "best %.1f s (%.3f), median %.1f s; target under %.1f s\n", t[1], t[1] / r, t[int((NR + 1) / 2)], r / 4 }'
