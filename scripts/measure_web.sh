#!/usr/bin/env bash
# Measures the web page: the size of its files as a static server would send them compressed
# (gzip -9, and brotli where it is installed), and the time of a pass in headless Chromium set
# against the native pass, both over the whole timeline at 60 passes a second, best of five.
# The native passes are the capture's (quillor-capture --dump at the last tick, less a capture
# of tick 0 alone, which loads the same data file); the page's are bench/web_pass.js's.
#   scripts/measure_web.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: scripts/measure_web.sh BUILD_DIR}")
root=$(cd "$(dirname "$0")/.." && pwd)
site="$build/web/site"
[[ -f $site/index.html ]] || { echo "measure_web: no page in $site (build with -DQUILLOR_WEB=ON)" >&2; exit 1; }
password=$(sed -n 's/^QUILLOR_DAT_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillor-measure-web.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Files of $site, in bytes:"
printf '  %-22s %10s %10s %10s\n' file plain gzip brotli
total_plain=0 total_gzip=0 total_brotli=0
for file in "$site"/*; do
  plain=$(stat -c %s "$file")
  gzipped=$(gzip -9c "$file" | wc -c)
  brotli_size=-
  if command -v brotli >/dev/null; then
    brotli_size=$(brotli -c -q 11 "$file" | wc -c)
    total_brotli=$((total_brotli + brotli_size))
  fi
  total_plain=$((total_plain + plain))
  total_gzip=$((total_gzip + gzipped))
  printf '  %-22s %10d %10d %10s\n' "$(basename "$file")" "$plain" "$gzipped" "$brotli_size"
done
command -v brotli >/dev/null || total_brotli=-
printf '  %-22s %10d %10d %10s\n' total "$total_plain" "$total_gzip" "$total_brotli"

# Seconds of the best of five runs of a command.
best_of_five() {
  local best="" run started
  for run in 1 2 3 4 5; do
    rm -rf "$work/dump"
    started=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    best=$(awk -v started="$started" -v now="$(date +%s.%N)" -v best="$best" \
               'BEGIN { elapsed = now - started; print (best == "" || elapsed < best) ? elapsed : best }')
  done
  echo "$best"
}
capture=("$build/quillor-capture" --data "$build/quillor.dat" --password "$password" --dump "$work/dump")
whole=$(best_of_five "${capture[@]}" --at 20349)
alone=$(best_of_five "${capture[@]}" --at 0 --to 0)

field() { sed "s/.*\"$1\":\([0-9.]*\).*/\1/" <<<"$web"; }
web=$(QUILLOR_WEB_SITE="$site" node "$root/bench/web_pass.js" 5)
awk -v passes="$(field passes)" -v scenes="$(field scenes_ms)" -v shown="$(field with_picture_ms)" \
    -v worst="$(field worst_pass_ms)" -v whole="$whole" -v alone="$alone" 'BEGIN {
  native = (whole - alone) * 1000 / passes
  printf "A pass, mean over the %d passes of the timeline at 60 a second (best of five):\n", passes
  printf "  native (the capture):               %8.4f ms\n", native
  printf "  headless Chromium, scenes:          %8.4f ms  (%.1f times the native pass)\n",
         scenes / passes, scenes / passes / native
  printf "  headless Chromium, with the canvas: %8.4f ms  (%.1f%% of a frame at 60 Hz; the slowest pass %.2f ms)\n",
         shown / passes, 100 * (shown / passes) / (1000 / 60), worst
}'
