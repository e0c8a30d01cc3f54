#!/usr/bin/env bash
# Measures the live demo on a private 1920x1080 Xvfb with ALSA's null device: the share of one
# core it takes at the default rate, over a stretch with a fixed palette and over one with a
# cross-fade on every pass, and the passes a second it reaches with rate = unlimited. Passes are
# counted by a small library preloaded into the demo that counts its blits to the screen, one a
# pass. Takes about two and a half minutes.
#   scripts/measure_live.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: scripts/measure_live.sh BUILD_DIR}")
for needed in Xvfb cc; do
  command -v "$needed" >/dev/null || { echo "measure_live: $needed is not installed" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quillor-measure.XXXXXX")
xvfb_pid=""
demo_pid=""
cleanup() {
  [[ -n $demo_pid ]] && kill -KILL "$demo_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/count_passes.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
/* Allegro's blit, counted: every second, the passes made in it on standard error. */
typedef struct BITMAP BITMAP;
static long passes, passes_at_mark;
static double started, mark;
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
void blit(BITMAP *from, BITMAP *to, int a, int b, int c, int d, int w, int h) {
  static void (*allegro_blit)(BITMAP *, BITMAP *, int, int, int, int, int, int);
  if (!allegro_blit) {
    allegro_blit = (void (*)(BITMAP *, BITMAP *, int, int, int, int, int, int))dlsym(RTLD_NEXT, "blit");
    started = mark = now();
  }
  ++passes;
  double t = now();
  if (t - mark >= 1.0) {
    fprintf(stderr, "passes %.0f %.1f\n", t - started, (passes - passes_at_mark) / (t - mark));
    mark = t;
    passes_at_mark = passes;
  }
  allegro_blit(from, to, a, b, c, d, w, h);
}
C
cc -O2 -shared -fPIC -o "$work/count_passes.so" "$work/count_passes.c" -ldl

mkdir -p "$work/home" "$work/run"
printf 'pcm.!default {\n  type null\n}\n' >"$work/home/.asoundrc"
cp "$build/quillor.dat" "$work/run/"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work/home"
unset ALLEGRO

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Starts the demo with the given [quillor] lines; passes counted into $work/passes.
start_demo() {
  { echo "[quillor]"; printf '%s\n' "$@"; } >"$HOME/allegro.cfg"
  (cd "$work/run" && exec env LD_PRELOAD="$work/count_passes.so" "$build/quillor" >/dev/null 2>"$work/passes") &
  demo_pid=$!
  demo_started=$SECONDS
}

stop_demo() {
  kill -TERM "$demo_pid"
  wait "$demo_pid" || true
  demo_pid=""
}

# The share of one core the demo takes from second $1 to second $2 after its start.
cpu_share() {
  local from=$1 to=$2 before after
  sleep "$((from - (SECONDS - demo_started)))"
  before=$(cpu_ticks "$demo_pid")
  sleep "$((to - from))"
  after=$(cpu_ticks "$demo_pid")
  awk -v t="$((after - before))" -v s="$((to - from))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f %%", 100 * t / hz / s }'
}

# The mean of the per-second pass counts from second $1 to second $2.
passes_between() {
  awk -v from="$1" -v to="$2" '$1 == "passes" && $2 > from && $2 <= to { sum += $3; n++ }
                               END { printf "%.0f", n ? sum / n : 0 }' "$work/passes"
}

echo "Live demo on a 1920x1080 Xvfb, the picture 1280x960:"
start_demo
fixed=$(cpu_share 38 50)    # ticks 3700 to 4900: palette entry 11 unchanged
fading=$(cpu_share 55 85)   # ticks 5400 to 8400: the cross-fade to entry 13 on every pass
echo "  default rate, $(passes_between 38 50) passes a second: $fixed of a core with a fixed palette, $fading during a cross-fade ($(passes_between 55 85) passes a second)"
stop_demo

start_demo "rate = unlimited"
sleep 50
echo "  rate = unlimited: $(passes_between 15 27) passes a second over the radiating lines (ticks 1430 to 2630),"
echo "    $(passes_between 38 50) over the drops (ticks 3700 to 4900)"
stop_demo
