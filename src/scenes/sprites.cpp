// The middle of the timeline: bitmaps added with saturation at paced moments (random drops,
// an ellipse, a scatter, then three shrinking orbits) over a field that fades two steps per
// pass, beside the cross-fades from entry 14 to 11 and from 11 to 13.
#include "scenes.h"

#include "degrees.h"
#include "demo_state.h"
#include "display_port.h"
#include "draw_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

struct OrbitWindow {
  int32_t base;  // 5000, 6500 or 8000: the window holds ticks base + 1 .. last
  int32_t last;  // 6499, 7999 or 9499
  int bitmap;    // demo_data position 7, 10 or 12
};

constexpr OrbitWindow orbit_windows[] = {{5000, 6499, 10}, {6500, 7999, 7}, {8000, 9499, 12}};

void cross_fade(int from, int to, int position) {
  PALETTE blend;
  fade_interpolate(data_palette(from), data_palette(to), blend, position, 0, 255);
  display_set_palette(blend);
}

void first_cross_fade() {
  int32_t t = current_tick();
  if (t <= 3200 || palette_stage > 4) return;
  if (palette_stage == 3) {
    palette_stage = 4;
    clear_bitmap(back_buffer);
  }
  int position = (t - 3200) / 6;
  if (position > 64) {
    palette_stage = 5;
    display_set_palette(data_palette(11));
  } else {
    cross_fade(14, 11, position);
  }
}

void random_drop() {
  if (pace_counter(0) <= 100 || current_tick() > 3999) return;
  reset_pace_counter(0);
  int x = rand() % 320 - 65;
  int y = rand() % 240 - 65;
  add_bitmap(data_bitmap(8), static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void ellipse_step() {
  int32_t t = current_tick();
  if (pace_counter(1) <= 20 || t <= 3200 || t > 3899) return;
  reset_pace_counter(1);
  double h = degrees_to_radians(t / 2);
  int x = static_cast<int>(std::sin(h) * 200);
  int y = static_cast<int>(-std::cos(h) * 100);
  add_bitmap(data_bitmap(9), static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void scatter_step() {
  int32_t t = current_tick();
  if (pace_counter(1) <= 10 || t <= 3800 || t > 4899) return;
  reset_pace_counter(1);
  BITMAP *scatter = data_bitmap(5);
  int x = rand() % 320 - scatter->w / 2;
  int y = rand() % 240 - scatter->h / 2;
  add_bitmap(scatter, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void second_cross_fade() {
  int32_t t = current_tick();
  if (t <= 5000 || palette_stage > 5) return;
  int position = (t - 5000) / 55;
  if (position > 64) {
    palette_stage = 6;
    display_set_palette(data_palette(13));
  } else {
    cross_fade(11, 13, position);
  }
}

// Four copies a quarter turn apart on a circle whose radius passes through 0 and turns
// negative, which carries every copy over to the opposite side.
void orbit_step(const OrbitWindow &window) {
  int32_t t = current_tick();
  if (pace_counter(1) <= 10 || t <= window.base || t > window.last) return;
  reset_pace_counter(1);
  int32_t radius = 280 - (t - window.base) / 3;
  BITMAP *sprite = data_bitmap(window.bitmap);
  for (int k = 0; k < 360; k += 90) {
    double angle = degrees_to_radians(t + k);
    int x = static_cast<int>(std::sin(angle) * radius + 160 - 25);
    int y = static_cast<int>(-std::cos(angle) * radius + 120 - 25);
    add_bitmap(sprite, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
}

}  // namespace

void scene_sprites() {
  first_cross_fade();

  int32_t t = current_tick();
  if (t <= 3200 || t > 9999) return;
  // Two fade-down passes, in one sweep.
  decay_area_by(0, 0, screen_w, screen_h, 2);

  random_drop();
  ellipse_step();
  scatter_step();
  second_cross_fade();
  for (const OrbitWindow &window : orbit_windows) orbit_step(window);
}
