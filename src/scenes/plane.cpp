// The textured floor and ceiling (fade-in, full, split, black) and the expanding outlines
// that start at the centre every 81 ticks or more.
#include "scenes.h"

#include "degrees.h"
#include "demo_state.h"
#include "draw_helpers.h"
#include "kept_pixels.h"
#include "pixel_vectors.h"
#include "shape_slots.h"

#include <cmath>
#include <cstdint>
#include <cstring>

ShapeSlot shape_slots[shape_slot_count];

namespace {

constexpr int plane_rows = 120;    // plane row i lands on screen rows i and 239 - i
constexpr int texture_size = 50;   // texture coordinates wrap at 50 in both directions

// The outlines' 2 pi is the single-precision constant, unlike everywhere else.
constexpr double two_pi_single = static_cast<double>(6.283185307179586f);

int wrap_texture(int32_t v) {  // 0..49, also for negative v
  int r = v % texture_size;
  return r < 0 ? r + texture_size : r;
}

// Screen column x of plane row i samples texture column ((x - 160) * scale(i)) mod 50 of the
// texture row (depth(i) + 2t) mod 50, which repeats every 50 columns. So a pass first takes one
// period per plane row, fades it while the plane fades in, and then repeats the periods across
// the screen rows, 64 columns at a time: the 64 from column x are those of the period's 114 from
// x mod 50, a period and 64 columns more.
constexpr int vector_columns = 64;
using PlanePeriods = uint8_t[plane_rows][2 * vector_columns];  // 114 columns of each used

// What a plane row's mapping depends on besides the tick and the texture, the same on every
// pass: its depth and the scale it gives.
struct PlaneRows {
  int depth[plane_rows];      // tan(i / 4 + 50 degrees) × 100, truncated: 119..553
  uint8_t scale[plane_rows];  // (depth − 119) / 50 + 1: 1..9
  PlaneRows() {
    for (int i = 0; i < plane_rows; ++i) {
      depth[i] = static_cast<int>(std::tan(degrees_to_radians(i / 4.0 + 50)) * 100);
      scale[i] = static_cast<uint8_t>((depth[i] - 119) / 50 + 1);
    }
  }
};

// Every period a plane row may show, one for each texture row and scale, each as its first 64
// columns, found again whenever the texture's 50 x 50 texels differ from the ones they were
// found in.
struct TexturePeriods {
  KeptPixels texels;
  alignas(vector_columns) uint8_t period[texture_size][10][vector_columns];  // texture row, scale 1..9, column
};

const TexturePeriods &periods_of(BITMAP *texture) {
  static TexturePeriods periods;
  if (periods.texels.same_as(texture, texture_size, texture_size)) return periods;
  periods.texels.keep(texture, texture_size, texture_size);
  for (int v = 0; v < texture_size; ++v)
    for (int scale = 1; scale <= 9; ++scale)
      for (int x = 0; x < vector_columns; ++x) periods.period[v][scale][x] = texture->line[v][wrap_texture((x - 160) * scale)];
  return periods;
}

// Each plane row's period from its first 64 columns, faded by `fade` (0..1, single precision;
// each texel times it, truncated), and written twice, at column 0 and at column 50, which
// gives its 114. A product alone rounds the same in any vector width, so this loop takes the
// clones for wider vectors too. fade 1 leaves the texels as they are.
BYTE_LOOP_CLONES void fade_periods(const uint8_t *const (&texels)[plane_rows], float fade, int first_row, PlanePeriods &periods) {
  for (int i = first_row; i < plane_rows; ++i) {
    uint8_t faded[vector_columns];
    if (fade == 1) {
      std::memcpy(faded, texels[i], vector_columns);
    } else {
      for (int x = 0; x < vector_columns; ++x) faded[x] = static_cast<uint8_t>(texels[i][x] * fade);
    }
    std::memcpy(periods[i], faded, vector_columns);
    std::memcpy(periods[i] + texture_size, faded, vector_columns);
  }
}

void map_plane_periods(int32_t t, float fade, int first_row, PlanePeriods &periods) {
  static const PlaneRows rows;
  const TexturePeriods &texture = periods_of(data_bitmap(4));
  const uint8_t *texels[plane_rows];
  for (int i = first_row; i < plane_rows; ++i) texels[i] = texture.period[wrap_texture(rows.depth[i] + 2 * t)][rows.scale[i]];
  fade_periods(texels, fade, first_row, periods);
}

// Plane rows first..119 on screen rows 0.. and, mirrored, on the rows from 239 up, 64 columns
// at a time, read from periods written before the first of them: a wide read of bytes stored
// an instant before would wait for them, as the processor cannot forward them.
BYTE_LOOP_CLONES void draw_plane_rows(const PlanePeriods &periods, int first) {
  static_assert(screen_w % vector_columns == 0, "a row is whole vectors");
  for (int i = first; i < plane_rows; ++i) {
    uint8_t *top = back_buffer->line[i - first];
    uint8_t *bottom = back_buffer->line[screen_h - 1 - (i - first)];
    for (int x = 0; x < screen_w; x += vector_columns) {
      pixels64 pixels;
      std::memcpy(&pixels, periods[i] + x % texture_size, sizeof pixels);
      std::memcpy(top + x, &pixels, sizeof pixels);
      std::memcpy(bottom + x, &pixels, sizeof pixels);
    }
  }
}

void draw_plane(int32_t t, float fade) {
  PlanePeriods periods;
  map_plane_periods(t, fade, 0, periods);
  draw_plane_rows(periods, 0);
}

void draw_split_plane(int32_t t, float fade) {
  int e = (t - 11600) / 2;
  rectfill(back_buffer, 0, 120 - e, screen_w, 120 + e, 0);
  PlanePeriods periods;
  map_plane_periods(t, fade, e, periods);
  draw_plane_rows(periods, e);
}

// The plane fades in up to tick 10999; from 11000 on its texels are shown as they are.
void plane_phase() {
  int32_t t = current_tick();
  if (t <= 9800 || t > 11999) return;
  const float fade = t <= 10999 ? static_cast<float>((t - 9800) / 1200.0) : 1;
  if (t <= 11599) {
    draw_plane(t, fade);
  } else if (t <= 11839) {
    draw_split_plane(t, fade);
  } else {
    rectfill(back_buffer, 0, 0, screen_w, screen_h, 0);
  }
}

void start_shape() {
  int32_t t = current_tick();
  if (t <= 9900 || t > 13699 || pace_counter(0) <= 400) return;
  reset_pace_counter(0);
  for (ShapeSlot &slot : shape_slots) {
    if (slot.kind != 0) continue;
    slot.kind = t <= 11999 ? 1 : 2;
    slot.start_tick = t;
    return;
  }
}

// A coordinate truncated from `value`, or, where `value` lies within 1e-8 of a whole number and
// might truncate the other way, from `exact()`.
template <typename Exact>
int truncated(double value, Exact exact) {
  const double past_whole = std::fabs(value - static_cast<int>(value));  // 0..1
  return static_cast<int>(past_whole < 1e-8 || past_whole > 1 - 1e-8 ? exact() : value);
}

// The vertices lie a third of the single-precision 2 pi apart: the second's and the third's sine
// and cosine follow from the first's as those of a sum, two calls a triangle instead of six.
// For the angles of the demo's ticks (under 2000 radians) the roundings of the vertices' own
// angles move them by less than 1e-12, under 3e-10 once times the radius (at most 250), so they
// truncate to the same pixel unless within 1e-8 of a whole one; there the vertex's own sine or
// cosine is taken.
void draw_triangle_outline(int32_t t, const ShapeSlot &slot, int q) {
  static const double cos_third = std::cos(two_pi_single / 3), sin_third = std::sin(two_pi_single / 3);
  static const double cos_two_thirds = std::cos(two_pi_single * 2 / 3), sin_two_thirds = std::sin(two_pi_single * 2 / 3);
  float r = static_cast<float>(250.0 / (100 - q));
  int32_t a = 2 * t - slot.start_tick;
  auto angle_of = [a](int k) { return (a + 120 * k) / 360.0 * two_pi_single; };
  const double s0 = std::sin(angle_of(0)), c0 = std::cos(angle_of(0));
  const double sines[3] = {s0, s0 * cos_third + c0 * sin_third, s0 * cos_two_thirds + c0 * sin_two_thirds};
  const double cosines[3] = {c0, c0 * cos_third - s0 * sin_third, c0 * cos_two_thirds - s0 * sin_two_thirds};
  const bool sums_hold = std::abs(a) <= 100000;
  int x[3], y[3];
  x[0] = static_cast<int>(s0 * r + 160);
  y[0] = static_cast<int>(-c0 * r + 120);
  for (int k = 1; k < 3; ++k) {
    if (!sums_hold) {
      x[k] = static_cast<int>(std::sin(angle_of(k)) * r + 160);
      y[k] = static_cast<int>(-std::cos(angle_of(k)) * r + 120);
      continue;
    }
    x[k] = truncated(sines[k] * r + 160, [&] { return std::sin(angle_of(k)) * r + 160; });
    y[k] = truncated(-cosines[k] * r + 120, [&] { return -std::cos(angle_of(k)) * r + 120; });
  }
  draw_line(x[0], y[0], x[1], y[1], 100);
  draw_line(x[1], y[1], x[2], y[2], 100);
  draw_line(x[2], y[2], x[0], y[0], 100);
}

void draw_nested_squares(int q) {
  float r = static_cast<float>(500.0 / (100 - q));
  for (int inset = 0; inset < 3; ++inset) {
    int colour = 100 + 50 * inset;
    draw_rect(static_cast<int>(160 + inset - r), static_cast<int>(120 + inset - r), static_cast<int>(160 + r - inset),
              static_cast<int>(120 + r - inset), colour);
  }
}

void draw_shapes() {
  int32_t t = current_tick();
  if (t > 14999) return;
  for (ShapeSlot &slot : shape_slots) {
    if (slot.kind != 1 && slot.kind != 2) continue;
    int32_t age = t - slot.start_tick;
    if (age > 799) {
      slot.kind = 0;
      continue;
    }
    int q = age / 8;
    if (slot.kind == 1) {
      draw_triangle_outline(t, slot, q);
    } else {
      draw_nested_squares(q);
    }
  }
}

}  // namespace

void scene_plane() {
  plane_phase();
  start_shape();
  draw_shapes();
}
