// One pass of the heaviest scenes, and of the whole pass at its heaviest ticks, next to the
// memcpy bound of the back buffer (BM_MemcpyBackBuffer). The data file is built in memory
// with the sizes the scenes read, so the figures do not depend on the artwork.
#include "demo_state.h"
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

// Sizes as the real data file's: a 300-wide logo, the 3500 x 80 strip, a 50 x 50 texture,
// 130-pixel drops and 50-pixel orbit bitmaps.
struct SceneData {
  SceneData() {
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (!installed) std::abort();
    set_color_depth(8);
    void *objects[15] = {patterned(300, 60, 0), nullptr,          patterned(3500, 80, 2), palette(3),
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

int16_t stage_at(int32_t tick) {
  if (tick > 15700) return 7;
  if (tick >= 8575) return 6;
  if (tick >= 3590) return 5;
  if (tick > 3200) return 4;
  return tick >= 3190 ? 3 : tick > 750 ? 2 : 0;
}

void BM_ScenePlaneFullPhase(benchmark::State &state) {
  set_timeline(11300, 6);
  for (auto _ : state) {
    scene_plane();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_ScenePlaneFullPhase);

void BM_SceneSpritesOrbit(benchmark::State &state) {
  set_timeline(5600, 5);  // orbits firing, the second cross-fade running
  for (auto _ : state) {
    reopen_gates();
    scene_sprites();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_SceneSpritesOrbit);

void BM_SceneFinaleWithFade(benchmark::State &state) {
  set_timeline(19800, 7);  // swinging bitmaps, bands, strip and the final fade
  for (auto _ : state) {
    reopen_gates();
    scene_finale();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_SceneFinaleWithFade);

// The seven scenes of one pass, without the blit, at the ticks where most scenes overlap.
void BM_WholePass(benchmark::State &state) {
  int32_t tick = static_cast<int32_t>(state.range(0));
  set_timeline(tick, stage_at(tick));
  for (auto _ : state) {
    reopen_gates();
    draw_scene_pass();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_WholePass)->ArgName("tick")->Arg(100)->Arg(1000)->Arg(3300)->Arg(5600)->Arg(9950)->Arg(11300)->Arg(13500)->Arg(15750)->Arg(19800);

}  // namespace
