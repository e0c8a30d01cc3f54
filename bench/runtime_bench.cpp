// The drawing helpers against their bound: a full-screen decay_area should cost at most 1.25
// times what copying the back buffer costs, and far less than walking it column by column.
#include "demo_state.h"
#include "draw_helpers.h"
#include "memcpy_bound.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void ensure_allegro() {
  static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
  if (!installed) std::abort();
}

// A back buffer with a typical trail picture: a spread of values, a quarter of them zero.
struct ScreenFixture {
  ScreenFixture() {
    ensure_allegro();
    back_buffer = create_bitmap_ex(8, screen_w, screen_h);
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) back_buffer->line[y][x] = static_cast<uint8_t>((x * 31 + y * 17) % 256 & ~3);
  }
  ~ScreenFixture() {
    destroy_bitmap(back_buffer);
    back_buffer = nullptr;
  }
};

// The fade-down pass in the order it is worded: column by column, each column top to bottom.
void decay_area_by_columns(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > screen_w) x2 = screen_w;
  if (y2 > screen_h) y2 = screen_h;
  for (int x = x1; x < x2; ++x)
    for (int y = y1; y < y2; ++y)
      if (back_buffer->line[y][x] != 0) back_buffer->line[y][x]--;
}

constexpr double decay_bound = 1.25;  // memcpys of the back buffer

void BM_DecayAreaFullScreen(benchmark::State &state) {
  ScreenFixture screen;
  time_against_memcpy(state, screen_w * screen_h, decay_bound, [] { decay_area(0, 0, screen_w, screen_h); });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_DecayAreaFullScreen);

// The sprites' and the second fans' two fade-down passes, in one sweep.
void BM_DecayAreaByTwoFullScreen(benchmark::State &state) {
  ScreenFixture screen;
  time_against_memcpy(state, screen_w * screen_h, decay_bound, [] { decay_area_by(0, 0, screen_w, screen_h, 2); });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_DecayAreaByTwoFullScreen);

void BM_DecayAreaByColumnsFullScreen(benchmark::State &state) {
  ScreenFixture screen;
  time_against_memcpy(state, screen_w * screen_h, 0, [] { decay_area_by_columns(0, 0, screen_w, screen_h); });
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_DecayAreaByColumnsFullScreen);

void BM_MemcpyBackBuffer(benchmark::State &state) {
  static uint8_t from[screen_w * screen_h], to[screen_w * screen_h];
  std::memset(from, 7, sizeof from);
  for (auto _ : state) {
    std::memcpy(to, from, sizeof to);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * screen_w * screen_h);
}
BENCHMARK(BM_MemcpyBackBuffer);

void BM_AddBitmap(benchmark::State &state) {
  ScreenFixture screen;
  int size = static_cast<int>(state.range(0));
  BITMAP *sprite = create_bitmap_ex(8, size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) sprite->line[y][x] = static_cast<uint8_t>((x ^ y) & 0x7f);
  for (auto _ : state) {
    add_bitmap(sprite, 100, 50);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size * size);
  destroy_bitmap(sprite);
}
BENCHMARK(BM_AddBitmap)->Arg(50)->Arg(130);

}  // namespace
