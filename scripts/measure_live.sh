#!/usr/bin/env bash
# Measures the live demo on a private 1920x1080 Xvfb with ALSA's null device: the share of one
# core it takes at the default rate over three stretches (the opening, whose every pass sets a
# colour; one with a fixed palette; one with a cross-fade on every pass), each as a ratio to its
# bound of 8 % of a core, and the passes a second it reaches with rate = unlimited. With a second
# build directory, that build's demo runs beside it at the same time, each on a display of its
# own, so both meet the same load on a shared machine, and each share is also given as a ratio
# to the other build's. Passes are counted by a small library preloaded into the demo that counts
# its looks at the keyboard's buffer, one a pass while no key is pressed. Takes about two and a
# half minutes.
#   scripts/measure_live.sh BUILD_DIR [REFERENCE_BUILD_DIR]
set -euo pipefail
usage="usage: scripts/measure_live.sh BUILD_DIR [REFERENCE_BUILD_DIR]"
builds=("$(realpath "${1:?$usage}")")
if [[ $# -ge 2 ]]; then builds+=("$(realpath "$2")"); fi
for needed in Xvfb cc; do
  command -v "$needed" >/dev/null || { echo "measure_live: $needed is not installed" >&2; exit 1; }
done
bound=8  # per cent of a core, at the default rate, on a 1920x1080 desktop
work=$(mktemp -d "${TMPDIR:-/tmp}/quillor-measure.XXXXXX")
xvfb_pids=()
demo_pids=()
cleanup() {
  local pid
  for pid in "${demo_pids[@]}"; do [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; done
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/count_passes.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
/* Allegro's keypressed, counted: every second, the passes made in it on standard error. */
static long passes, passes_at_mark;
static double started, mark;
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
int keypressed(void) {
  static int (*allegro_keypressed)(void);
  if (!allegro_keypressed) {
    allegro_keypressed = (int (*)(void))dlsym(RTLD_NEXT, "keypressed");
    started = mark = now();
  }
  ++passes;
  double t = now();
  if (t - mark >= 1.0) {
    fprintf(stderr, "passes %.0f %.1f\n", t - started, (passes - passes_at_mark) / (t - mark));
    mark = t;
    passes_at_mark = passes;
  }
  return allegro_keypressed();
}
C
cc -O2 -shared -fPIC -o "$work/count_passes.so" "$work/count_passes.c" -ldl

# Build i's demo runs in $work/i: its data file, its HOME with ALSA's null device, its display.
for i in "${!builds[@]}"; do
  mkdir -p "$work/$i/home" "$work/$i/run"
  printf 'pcm.!default {\n  type null\n}\n' >"$work/$i/home/.asoundrc"
  cp "${builds[i]}/quillor.dat" "$work/$i/run/"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/$i/display" 2>/dev/null &
  xvfb_pids+=($!)
done
for i in "${!builds[@]}"; do
  for _ in $(seq 100); do [[ -s $work/$i/display ]] && break; sleep 0.1; done
done
unset ALLEGRO

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Starts every build's demo at once with the given [quillor] lines; build i's passes are
# counted into $work/i/passes.
start_demos() {
  local i
  demo_pids=()
  for i in "${!builds[@]}"; do
    { echo "[quillor]"; printf '%s\n' "$@"; } >"$work/$i/home/allegro.cfg"
    (cd "$work/$i/run" && exec env DISPLAY=":$(head -n1 "$work/$i/display")" HOME="$work/$i/home" \
       LD_PRELOAD="$work/count_passes.so" "${builds[i]}/quillor" >/dev/null 2>"$work/$i/passes") &
    demo_pids+=($!)
  done
  demos_started=$SECONDS
}

stop_demos() {
  local pid
  for pid in "${demo_pids[@]}"; do
    kill -TERM "$pid"
    wait "$pid" || true
  done
  demo_pids=()
}

# The share of one core, in per cent, each demo takes from second $1 to second $2 after their
# start, into shares[i].
measure_shares() {
  local from=$1 to=$2 i before=() after=()
  sleep "$((from - (SECONDS - demos_started)))"
  for i in "${!builds[@]}"; do before+=("$(cpu_ticks "${demo_pids[i]}")"); done
  sleep "$((to - from))"
  for i in "${!builds[@]}"; do after+=("$(cpu_ticks "${demo_pids[i]}")"); done
  shares=()
  for i in "${!builds[@]}"; do
    shares+=("$(awk -v t="$((after[i] - before[i]))" -v s="$((to - from))" -v hz="$(getconf CLK_TCK)" \
                  'BEGIN { printf "%.1f", 100 * t / hz / s }')")
  done
}

# The mean of build $1's per-second pass counts from second $2 to second $3.
passes_between() {
  awk -v from="$2" -v to="$3" '$1 == "passes" && $2 > from && $2 <= to { sum += $3; n++ }
                               END { printf "%.0f", n ? sum / n : 0 }' "$work/$1/passes"
}

# One line per build for a stretch: the share, its ratio to the bound, and for the first build
# its ratio to the reference's.
report_shares() {
  local what=$1 from=$2 to=$3 i line
  for i in "${!builds[@]}"; do
    line=$(awk -v s="${shares[i]}" -v b="$bound" 'BEGIN { printf "%5.1f %% of a core, %.2f of the bound of %d %%", s, s / b, b }')
    if ((i == 0 && ${#builds[@]} > 1)); then
      line+=$(awk -v s="${shares[0]}" -v r="${shares[1]}" 'BEGIN { printf ", %.2f of the reference'"'"'s", (r > 0 ? s / r : 0) }')
    fi
    printf '  %-9s %-36s %s (%s passes a second)\n' "$([[ $i == 0 ]] && echo this || echo reference)" "$what" \
      "$line" "$(passes_between "$i" "$from" "$to")"
  done
}

echo "Live demo on a 1920x1080 Xvfb, the picture 1280x960, at the default rate:"
if [[ ${#builds[@]} -gt 1 ]]; then echo "  this build: ${builds[0]}; the reference, beside it: ${builds[1]}"; fi
start_demos
measure_shares 2 7    # ticks 100 to 600: the opening sets colour 255 on every pass
report_shares "opening (ticks 100 to 600):" 2 7
measure_shares 38 50  # ticks 3700 to 4900: palette entry 11 unchanged
report_shares "fixed palette (ticks 3700 to 4900):" 38 50
measure_shares 55 85  # ticks 5400 to 8400: the cross-fade to entry 13 on every pass
report_shares "cross-fade (ticks 5400 to 8400):" 55 85
stop_demos

echo "With rate = unlimited, passes a second:"
start_demos "rate = unlimited"
sleep 50
for i in "${!builds[@]}"; do
  printf '  %-9s %s over the radiating lines (ticks 1430 to 2630), %s over the drops (ticks 3700 to 4900)\n' \
    "$([[ $i == 0 ]] && echo this || echo reference)" "$(passes_between "$i" 15 27)" "$(passes_between "$i" 38 50)"
done
stop_demos
