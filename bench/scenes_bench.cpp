// One pass of the heaviest scenes, and of the whole pass at its heaviest ticks, each as a multiple
// of a memcpy of the back buffer timed in the same run; a whole pass is bound to 8 of them. The
// data file is built in memory with the sizes the scenes read, so the figures do not depend on
// the artwork, but for the logo's pixels of 255, which are laid out as the real logo's.
#include "demo_state.h"
#include "memcpy_bound.h"
#include "offline_display.h"
#include "scenes.h"
#include "shape_slots.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>

namespace {

BITMAP *patterned(int w, int h, int seed) {
  BITMAP *picture = create_bitmap_ex(8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture->line[y][x] = static_cast<uint8_t>((x * 7 + y * 13 + seed) % 3 ? (x + y * 3 + seed) % 256 : 0);
  return picture;
}

RGB *palette(int seed) {
  RGB *colours = new RGB[256];
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<unsigned char>((i + seed) % 64), static_cast<unsigned char>((i * 3) % 64), static_cast<unsigned char>((i * 5 + seed) % 64), 0};
  return colours;
}

// The opening draws only the logo's pixels of 255, so its cost follows how many there are and how
// they lie: like the real logo's, eight letters of strokes and bars and a line of small print,
// each fourth row left out, a third of the 320 x 74 pixels in all.
BITMAP *logo() {
  BITMAP *picture = create_bitmap_ex(8, 320, 74);
  for (int y = 0; y < 74; ++y)
    for (int x = 0; x < 320; ++x) {
      const int u = x % 40;
      bool lit = false;
      if (y < 52) {
        lit = (u >= 4 && u < 13) || ((y < 9 || y >= 44) && u >= 4 && u < 34) || (y >= 20 && y < 30 && u >= 4 && u < 28);
      } else {
        lit = y >= 58 && y < 72 && u % 6 < 3 && (x * 7 + y * 3) % 5 != 0;
      }
      picture->line[y][x] = lit && y % 4 != 1 ? 255 : 0;
    }
  return picture;
}

// Sizes as the real data file's: the 320 x 74 logo, the 3500 x 80 strip, a 50 x 50 texture,
// 130-pixel drops and 50-pixel orbit bitmaps.
struct SceneData {
  SceneData() {
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (!installed) std::abort();
    set_color_depth(8);
    void *objects[15] = {logo(),                nullptr,          patterned(3500, 80, 2), palette(3),
                         patterned(50, 50, 4),  patterned(64, 64, 5), nullptr,          patterned(50, 50, 7),
                         patterned(130, 130, 8), patterned(40, 40, 9), patterned(50, 50, 10), palette(11),
                         patterned(50, 50, 12), palette(13),          palette(14)};
    for (int i = 0; i < 15; ++i) records[i] = {objects[i], DAT_DATA, 0, nullptr};
    records[15] = {nullptr, DAT_END, 0, nullptr};
    demo_data = records;
    back_buffer = create_bitmap_ex(8, screen_w, screen_h);
    install_offline_display();
  }
  DATAFILE records[16];
};

SceneData &scene_data() {
  static SceneData data;
  return data;
}

// Puts the timeline at a tick with its pace gates open and ten shapes alive, as in the
// busiest stretch of the plane scene.
void set_timeline(int32_t tick, int16_t stage) {
  scene_data();
  demo_ticks.store(tick);
  pace_counters[0].store(15);
  pace_counters[1].store(25);
  palette_stage = stage;
  for (int i = 0; i < shape_slot_count; ++i) shape_slots[i] = {0, 0};
  if (tick > 9900 && tick <= 14999) {
    // Ages 0 .. 711, as shapes started 79 ticks apart would have.
    for (int i = 0; i < 10; ++i) shape_slots[i] = {tick <= 11999 ? 1 : 2, tick - 79 * i};
  }
}

void reopen_gates() {
  pace_counters[0].store(15);
  pace_counters[1].store(25);
}

constexpr size_t back_buffer_bytes = screen_w * screen_h;
constexpr double whole_pass_bound = 8;  // memcpys of the back buffer

int16_t stage_at(int32_t tick) {
  if (tick > 15700) return 7;
  if (tick >= 8575) return 6;
  if (tick >= 3590) return 5;
  if (tick > 3200) return 4;
  return tick >= 3190 ? 3 : tick > 750 ? 2 : 0;
}

void BM_ScenePlaneFullPhase(benchmark::State &state) {
  set_timeline(11300, 6);
  time_against_memcpy(state, back_buffer_bytes, 0, [] { scene_plane(); });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_ScenePlaneFullPhase);

void BM_SceneSpritesOrbit(benchmark::State &state) {
  set_timeline(5600, 5);  // orbits firing, the second cross-fade running
  time_against_memcpy(state, back_buffer_bytes, 0, [] {
    reopen_gates();
    scene_sprites();
  });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_SceneSpritesOrbit);

void BM_SceneFinaleWithFade(benchmark::State &state) {
  set_timeline(19800, 7);  // swinging bitmaps, bands, strip and the final fade
  time_against_memcpy(state, back_buffer_bytes, 0, [] {
    reopen_gates();
    scene_finale();
  });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_SceneFinaleWithFade);

// The seven scenes of one pass, without the blit, at the ticks where most scenes overlap.
void BM_WholePass(benchmark::State &state) {
  int32_t tick = static_cast<int32_t>(state.range(0));
  set_timeline(tick, stage_at(tick));
  time_against_memcpy(state, back_buffer_bytes, whole_pass_bound, [] {
    reopen_gates();
    draw_scene_pass();
  });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_WholePass)->ArgName("tick")->Arg(100)->Arg(1000)->Arg(3300)->Arg(5600)->Arg(9950)->Arg(11300)->Arg(13500)->Arg(15750)->Arg(19800);

}  // namespace
