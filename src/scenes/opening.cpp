// The opening: the logo in one cyan that fades in, holds and fades out, every column lifted
// or lowered by a cosine wave that runs along it.
#include "scenes.h"

#include "demo_state.h"
#include "display_port.h"
#include "draw_helpers.h"
#include "kept_pixels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Column i's phase is (i × 10 / 360 + q) × 6: the cosine of a sum, cos 6a·cos 6q − sin 6a·sin 6q
// with a = i × 10 / 360, takes two calls a pass instead of one a column. It is within 2e-10 of
// the cosine of the phase as computed, times the amplitude (the phase's roundings move it by
// less than 5e-13, the amplitude is at most 398), so it truncates to the same offset unless it
// lies within 1e-8 of a whole number; only there is the phase's own cosine taken.
struct ColumnAngles {
  double cos_of[screen_w], sin_of[screen_w];  // of 6 × (i × 10 / 360)
  ColumnAngles() {
    for (int i = 0; i < screen_w; ++i) {
      cos_of[i] = std::cos(i * 10 / 360.0 * 6);
      sin_of[i] = std::sin(i * 10 / 360.0 * 6);
    }
  }
};

void wave_offsets(int32_t t, int16_t amplitude, int columns, int16_t *offset) {
  static const ColumnAngles angles;
  const int32_t half_ticks = t / 2;
  const double cos_q = std::cos(half_ticks * 6.0), sin_q = std::sin(half_ticks * 6.0);
  for (int i = 0; i < columns; ++i) {
    double shift = (angles.cos_of[i] * cos_q - angles.sin_of[i] * sin_q) * amplitude;
    const double past_whole = std::fabs(shift - static_cast<int>(shift));  // 0..1
    if (past_whole < 1e-8 || past_whole > 1 - 1e-8) shift = std::cos((i * 10 / 360.0 + half_ticks) * 6) * amplitude;
    offset[i] = static_cast<int16_t>(shift);
  }
}

// The logo's pixels of 255, column by column, as the distances in bytes of their rows from logo
// row 0 on a bitmap whose rows lie `pitch` bytes apart, found again whenever the logo or the
// pitch differs from what they were found for: a pass then writes those pixels and tests no other.
struct LitPixels {
  KeptPixels logo;          // the logo they were found in
  ptrdiff_t pitch = 0;
  std::vector<int> first;   // column i's pixels are at[first[i]] .. at[first[i + 1] - 1]
  std::vector<int32_t> at;  // ascending within a column
};

const LitPixels &lit_pixels_of(BITMAP *logo, int columns, ptrdiff_t pitch) {
  static LitPixels lit;
  if (lit.pitch == pitch && lit.logo.same_as(logo, columns, logo->h)) return lit;
  lit.logo.keep(logo, columns, logo->h);
  lit.pitch = pitch;
  lit.first.assign(1, 0);
  lit.at.clear();
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < logo->h; ++j)
      if (logo->line[j][i] == logo_colour) lit.at.push_back(static_cast<int32_t>(j * pitch));
    lit.first.push_back(static_cast<int>(lit.at.size()));
  }
  return lit;
}

// Every logo pixel of 255 moves on its own, down its column by the column's offset, and lands on
// rows 1..239 only (row 0 stays empty: the test is strictly above 0). Allegro keeps a bitmap's
// rows a fixed distance apart.
void draw_logo(BITMAP *logo, int columns, const int16_t *offset) {
  uint8_t *const top_row = back_buffer->line[0];
  const ptrdiff_t pitch = back_buffer->line[1] - top_row;
  const LitPixels &lit = lit_pixels_of(logo, columns, pitch);
  for (int i = 0; i < columns; ++i) {
    const ptrdiff_t shift = (offset[i] + logo_top) * pitch;  // where the column's row 0 lands
    const int32_t *from = lit.at.data() + lit.first[i], *to = lit.at.data() + lit.first[i + 1];
    while (from < to && shift + *from < pitch) ++from;
    while (from < to && shift + to[-1] >= screen_h * pitch) --to;
    uint8_t *const column = top_row + i;
    for (; to - from >= 4; from += 4) {
      column[shift + from[0]] = logo_colour;
      column[shift + from[1]] = logo_colour;
      column[shift + from[2]] = logo_colour;
      column[shift + from[3]] = logo_colour;
    }
    for (; from < to; ++from) column[shift + *from] = logo_colour;
  }
}

}  // namespace

void scene_opening() {
  if (current_tick() >= opening_end) return;
  clear_back_buffer();

  int32_t level_tick = current_tick();
  int level = logo_level(level_tick);
  RGB colour = {0, static_cast<unsigned char>(level), static_cast<unsigned char>(level), 0};
  display_vsync();
  display_set_color(logo_colour, &colour);

  int32_t t = current_tick();
  BITMAP *logo = data_bitmap(0);
  int columns = logo->w < screen_w ? logo->w : screen_w;
  int16_t offset[screen_w];
  wave_offsets(t, wave_amplitude(t), columns, offset);
  draw_logo(logo, columns, offset);
}
