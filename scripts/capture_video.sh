#!/usr/bin/env bash
# Captures the whole demo offline, as a machine drawing FPS passes a second would show it, and
# joins the frames and the music into a video with ffmpeg. Needs no display and no sound device.
#   scripts/capture_video.sh BUILD_DIR OUT.mp4 [FPS] [LAST_TICK]
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD_DIR OUT.mp4 [FPS (default 50)] [LAST_TICK (default the whole timeline)]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
out=$2
fps=${3:-50}
last_tick=${4:-20349}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
command -v ffmpeg >/dev/null || { echo "$0: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
[[ "$fps" =~ ^[1-9][0-9]?$|^100$ ]] || { echo "$0: FPS must be 1 to 100" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pass k of the capture's --fps schedule falls on this tick; dumping every pass's own tick gives
# one frame per pass, named by its tick, so the frames sort in time order.
ticks=$(awk -v fps="$fps" -v last="$last_tick" 'BEGIN {
  for (k = 0; ; k++) { t = int(k * 1193181 / 11930 / fps); if (t > last) break; printf "%s%d", (k ? "," : ""), t } }')
(cd "$build" && ./quillor-capture --fps "$fps" --to "$((last_tick + 1))" --dump "$work" --at "$ticks")
rm -f "$work"/*.raw "$work"/*.pal

# The music starts half a second before the timeline, and the finale fades it out from tick
# 19701 over 650 ticks (100.015 ticks a second).
seconds=$(awk -v last="$last_tick" 'BEGIN { printf "%.3f", 0.5 + (last + 1) / 100.015 + 1 }')
"$build/quillor-play" "$source_dir/assets/music/quillor.xm" --render "$work/music.wav" --loop --seconds "${seconds%.*}"
fade_start=$(awk 'BEGIN { printf "%.3f", 19701 / 100.015 }')

ffmpeg -loglevel error -y -framerate "$fps" -pattern_type glob -i "$work/*.png" \
  -ss 0.5 -i "$work/music.wav" \
  -af "afade=t=out:st=${fade_start}:d=6.5" -shortest \
  -vf "scale=640:480:flags=neighbor" -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a aac -b:a 192k "$out"
echo "$out"
