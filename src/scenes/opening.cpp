// The opening: the logo in one cyan that fades in, holds and fades out, every column lifted
// or lowered by a cosine wave that runs along it.
#include "scenes.h"

#include "demo_state.h"
#include "display_port.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t opening_end = 700;  // first tick the scene leaves alone
constexpr int logo_top = 100;         // back-buffer row of logo row 0 before the wave
constexpr uint8_t logo_colour = 255;  // the only palette entry the opening animates

int logo_level(int32_t t) {  // 0..63
  if (t < 200) return 63 * t / 200;
  if (t <= 500) return 63;
  return 63 * (opening_end - t) / 200;
}

int16_t wave_amplitude(int32_t t) {  // 2..398 pixels
  if (t < 200) return static_cast<int16_t>(202 - t);
  if (t <= 500) return 2;
  return static_cast<int16_t>(2 * t - 1000);
}

}  // namespace

void scene_opening() {
  if (current_tick() >= opening_end) return;
  clear_bitmap(back_buffer);

  int32_t level_tick = current_tick();
  int level = logo_level(level_tick);
  RGB colour = {0, static_cast<unsigned char>(level), static_cast<unsigned char>(level), 0};
  display_vsync();
  display_set_color(logo_colour, &colour);

  int32_t t = current_tick();
  int16_t amplitude = wave_amplitude(t);
  int32_t half_ticks = t / 2;
  BITMAP *logo = data_bitmap(0);
  int columns = logo->w < screen_w ? logo->w : screen_w;
  int16_t offset[screen_w];
  for (int i = 0; i < columns; ++i) {
    double phase = (i * 10 / 360.0 + half_ticks) * 6;
    offset[i] = static_cast<int16_t>(std::cos(phase) * amplitude);
  }
  // Every logo pixel moves on its own, so the logo is scanned row by row, in memory order.
  for (int j = 0; j < logo->h; ++j) {
    const uint8_t *logo_row = logo->line[j];
    for (int i = 0; i < columns; ++i) {
      if (logo_row[i] != logo_colour) continue;
      int y = offset[i] + j + logo_top;
      // Row 0 stays empty: the test is strictly above 0.
      if (y > 0 && y < screen_h) back_buffer->line[y][i] = logo_colour;
    }
  }
}
