// The textured floor and ceiling (fade-in, full, split, black) and the expanding outlines
// that start at the centre every 81 ticks or more.
#include "scenes.h"

#include "degrees.h"
#include "demo_state.h"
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

// Screen column x of plane row i samples texture column ((x - 160) * scale(i)) mod 50, which
// repeats every 50 columns. So a pass first maps one 50-pixel period per plane row, through
// a value table (the texel itself, or its faded value), and then repeats the periods across
// the screen rows. Keeping the two sweeps apart means no wide copy reads bytes that were
// stored an instant before, which the processor cannot forward and would stall on.
using PlanePeriods = uint8_t[plane_rows][texture_size];

void map_plane_periods(int32_t t, const uint8_t *value_of, int first_row, PlanePeriods &periods) {
  // The texture columns of one period depend only on the scale (1..9); listing them first
  // leaves the per-row loop with independent look-ups.
  uint8_t columns_of_scale[10][texture_size];
  for (int scale = 1; scale <= 9; ++scale) {
    for (int x = 0; x < texture_size; ++x) columns_of_scale[scale][x] = static_cast<uint8_t>(wrap_texture((x - 160) * scale));
  }
  BITMAP *texture = data_bitmap(4);
  for (int i = first_row; i < plane_rows; ++i) {
    int depth = static_cast<int>(std::tan(degrees_to_radians(i / 4.0 + 50)) * 100);
    int scale = (depth - 119) / 50 + 1;
    const uint8_t *texels = texture->line[wrap_texture(depth + 2 * t)];
    const uint8_t *columns = columns_of_scale[scale];
    uint8_t *period = periods[i];
    for (int x = 0; x < texture_size; ++x) period[x] = value_of[texels[columns[x]]];
  }
}

void repeat_period(const uint8_t *period, uint8_t *screen_row) {
  static_assert(screen_w == 6 * texture_size + 20, "a row is six periods and 20 columns");
  for (int x = 0; x < 6 * texture_size; x += texture_size) std::memcpy(screen_row + x, period, texture_size);
  std::memcpy(screen_row + 6 * texture_size, period, 20);
}

void draw_plane(int32_t t, const uint8_t *value_of) {
  PlanePeriods periods;
  map_plane_periods(t, value_of, 0, periods);
  for (int i = 0; i < plane_rows; ++i) {
    repeat_period(periods[i], back_buffer->line[screen_h - 1 - i]);
    repeat_period(periods[i], back_buffer->line[i]);
  }
}

void draw_split_plane(int32_t t, const uint8_t *value_of) {
  int e = (t - 11600) / 2;
  rectfill(back_buffer, 0, 120 - e, screen_w, 120 + e, 0);
  PlanePeriods periods;
  map_plane_periods(t, value_of, e, periods);
  for (int i = e; i < plane_rows; ++i) {
    repeat_period(periods[i], back_buffer->line[i - e]);
    repeat_period(periods[i], back_buffer->line[screen_h - 1 - (i - e)]);
  }
}

void plane_phase() {
  int32_t t = current_tick();
  if (t <= 9800 || t > 11999) return;
  uint8_t value_of[256];
  if (t <= 10999) {
    float d = static_cast<float>((t - 9800) / 1200.0);
    for (int texel = 0; texel < 256; ++texel) value_of[texel] = static_cast<uint8_t>(texel * d);
  } else {
    for (int texel = 0; texel < 256; ++texel) value_of[texel] = static_cast<uint8_t>(texel);
  }
  if (t <= 11599) {
    draw_plane(t, value_of);
  } else if (t <= 11839) {
    draw_split_plane(t, value_of);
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

void draw_triangle_outline(int32_t t, const ShapeSlot &slot, int q) {
  float r = static_cast<float>(250.0 / (100 - q));
  int32_t a = 2 * t - slot.start_tick;
  int x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    double angle = (a + 120 * k) / 360.0 * two_pi_single;
    x[k] = static_cast<int>(std::sin(angle) * r + 160);
    y[k] = static_cast<int>(-std::cos(angle) * r + 120);
  }
  line(back_buffer, x[0], y[0], x[1], y[1], 100);
  line(back_buffer, x[1], y[1], x[2], y[2], 100);
  line(back_buffer, x[2], y[2], x[0], y[0], 100);
}

void draw_nested_squares(int q) {
  float r = static_cast<float>(500.0 / (100 - q));
  for (int inset = 0; inset < 3; ++inset) {
    int colour = 100 + 50 * inset;
    rect(back_buffer, static_cast<int>(160 + inset - r), static_cast<int>(120 + inset - r),
         static_cast<int>(160 + r - inset), static_cast<int>(120 + r - inset), colour);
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
