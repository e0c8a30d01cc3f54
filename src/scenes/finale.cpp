// The finale: two bitmaps swinging in the outer bands over fading trails, a scrolling
// stencil strip in the middle band, the fade to black and silence, and the end.
#include "scenes.h"

#include "degrees.h"
#include "demo_state.h"
#include "display_port.h"
#include "draw_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int strip_width_read = 3500;  // columns of entry 2 the strip may read
constexpr int stencil_columns = 256;    // screen columns painted with their own index
constexpr int strip_rows = 80;
constexpr int middle_band_top = 80;

void final_fade() {
  int32_t t = current_tick();
  if (t <= 19700 || palette_stage > 7) return;
  int k = (t - 19700) / 10;
  if (k > 64) shutdown_demo();
  display_set_volume(static_cast<int>(255 - k / 64.0 * 255), -1);
  PALETTE blend;
  fade_interpolate(data_palette(13), black_palette, blend, k, 0, 255);
  display_set_palette(blend);
}

int swing_x(int32_t angle) { return static_cast<int>(std::sin(degrees_to_radians(angle)) * 130 + 160 - 25); }

void swinging_bitmaps(int32_t t) {
  if (pace_counter(0) <= 10) return;
  reset_pace_counter(0);
  add_bitmap(data_bitmap(10), static_cast<int16_t>(swing_x(t)), 15);
  add_bitmap(data_bitmap(12), static_cast<int16_t>(swing_x(t + 180)), 175);
}

using bytes16 = uint8_t __attribute__((vector_size(16)));

// One row of the stencil, 16 columns at a time: a lit strip pixel writes its screen column,
// an unlit one keeps what the back buffer holds.
void stencil_row(const uint8_t *source, uint8_t *target) {
  bytes16 column = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const bytes16 step = bytes16{} + 16;
  for (int c = 0; c < stencil_columns; c += 16, column += step) {
    bytes16 strip_pixels, screen_pixels;
    std::memcpy(&strip_pixels, source + c, sizeof strip_pixels);
    std::memcpy(&screen_pixels, target + c, sizeof screen_pixels);
    bytes16 lit = reinterpret_cast<bytes16>(strip_pixels != 0);
    screen_pixels = (column & lit) | (screen_pixels & ~lit);
    std::memcpy(target + c, &screen_pixels, sizeof screen_pixels);
  }
}

// The strip is a stencil: a lit pixel takes its screen column as colour, and the column just
// past the visible ones is stretched over the rest of the row in colour 128.
void scroll_strip(int32_t t) {
  double s = (t - 15700) / 1.5;
  if (!(s + stencil_columns < strip_width_read)) return;
  int o = static_cast<int>(s);
  BITMAP *strip = data_bitmap(2);
  for (int r = 0; r < strip_rows; ++r) stencil_row(strip->line[r] + o, back_buffer->line[middle_band_top + r]);
  for (int r = 0; r < strip_rows; ++r) {
    if (strip->line[r][o + stencil_columns] != 0) {
      hline(back_buffer, stencil_columns, middle_band_top + r, screen_w, 128);
    }
  }
}

}  // namespace

void scene_finale() {
  final_fade();

  if (current_tick() <= 15700) return;
  if (palette_stage <= 6) {
    palette_stage = 7;
    clear_bitmap(back_buffer);
  }
  swinging_bitmaps(current_tick());
  decay_area(0, 0, screen_w, 80);
  decay_area(0, 160, screen_w, screen_h);
  rectfill(back_buffer, 0, 80, screen_w, 160, 0);
  scroll_strip(current_tick());
}
