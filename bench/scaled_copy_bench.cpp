// The enlarged copy of the back buffer against its bound: filling a 1280x960 picture from the
// 320x240 one (factor 4, the full-screen picture on a 1920x1080 desktop) should cost about what
// copying 1280x960 bytes costs.
#include "demo_state.h"
#include "scaled_copy.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int factor = 4;
constexpr int picture_w = screen_w * factor;
constexpr int picture_h = screen_h * factor;

void ensure_allegro() {
  static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
  if (!installed) std::abort();
}

void BM_ScaledCopyBackBufferBy4(benchmark::State &state) {
  ensure_allegro();
  BITMAP *from = create_bitmap_ex(8, screen_w, screen_h);
  BITMAP *to = create_bitmap_ex(8, picture_w, picture_h);
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) from->line[y][x] = static_cast<uint8_t>(x * 7 + y * 13);
  for (auto _ : state) {
    scaled_copy(from, to, factor);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * picture_w * picture_h);
  destroy_bitmap(to);
  destroy_bitmap(from);
}
BENCHMARK(BM_ScaledCopyBackBufferBy4);

void BM_MemcpyScaledPicture(benchmark::State &state) {
  std::vector<uint8_t> from(picture_w * picture_h, 7), to(picture_w * picture_h);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * picture_w * picture_h);
}
BENCHMARK(BM_MemcpyScaledPicture);

}  // namespace
