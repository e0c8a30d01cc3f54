// The enlarged copies of the back buffer against a memcpy of the picture they fill: a 1280x960
// picture from the 320x240 one (factor 4, the full-screen picture on a 1920x1080 desktop), in
// 8-bit palette indices as the capture's video takes it, and in the 32-bit colours of a live
// screen, with every pixel changed since the last picture.
#include "colour_picture.h"
#include "demo_state.h"
#include "memcpy_bound.h"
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

BITMAP *back_buffer_picture() {
  BITMAP *from = create_bitmap_ex(8, screen_w, screen_h);
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) from->line[y][x] = static_cast<uint8_t>(x * 7 + y * 13);
  return from;
}

void BM_ScaledCopyBackBufferBy4(benchmark::State &state) {
  ensure_allegro();
  BITMAP *from = back_buffer_picture();
  BITMAP *to = create_bitmap_ex(8, picture_w, picture_h);
  time_against_memcpy(state, picture_w * picture_h, 0, [&] { scaled_copy(from, to, factor); });
  state.SetBytesProcessed(state.iterations() * picture_w * picture_h);
  destroy_bitmap(to);
  destroy_bitmap(from);
}
BENCHMARK(BM_ScaledCopyBackBufferBy4);

void BM_ColourPictureBy4(benchmark::State &state) {
  ensure_allegro();
  BITMAP *from = back_buffer_picture();
  BITMAP *to = create_bitmap_ex(32, picture_w, picture_h);
  PALETTE palette;
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<unsigned char>(i / 4), 0, static_cast<unsigned char>(63 - i / 4), 0};
  uint32_t colours[256];
  convert_palette(palette, 32, colours);
  std::vector<uint8_t> shown(screen_w * screen_h);
  time_against_memcpy(state, picture_w * picture_h * 4, 0, [&] {
    enlarge_changes_in_colour(from, shown.data(), true, colours, 32, factor, [&](int y) { return to->line[y]; });
  });
  state.SetBytesProcessed(state.iterations() * picture_w * picture_h * 4);
  destroy_bitmap(to);
  destroy_bitmap(from);
}
BENCHMARK(BM_ColourPictureBy4);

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
