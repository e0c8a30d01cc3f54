// The two spinning fans of four blades. Neither clears the back buffer: the fade-down after
// the blades turns what earlier passes drew into fading trails.
#include "scenes.h"

#include "demo_state.h"
#include "display_port.h"
#include "draw_helpers.h"

#include <cstdint>

namespace {

struct FanShape {
  int32_t outer_radius;  // 300 or 900: distance of the tip, before the divisor
  int32_t inner_radius;  // 30 or 300: distance of the two inner corners, before the divisor
  int colour;            // 127 or 250: palette index
};

constexpr FanShape early_fan = {300, 30, 127};
constexpr FanShape late_fan = {900, 300, 250};

// Blade k points at t + 90k degrees; its inner edge spans 50 degrees behind the tip.
void draw_fan(int32_t t, int32_t divisor, const FanShape &fan) {
  float d = static_cast<float>(divisor);
  for (int k = 0; k < 4; ++k) {
    int32_t a = t + 90 * k;
    int tip_x = 160 + orbit_x(a, fan.outer_radius, d);
    int tip_y = 120 + orbit_y(a, fan.outer_radius, d);
    int lead_x = 160 + orbit_x(a, fan.inner_radius, d);
    int lead_y = 120 + orbit_y(a, fan.inner_radius, d);
    int trail_x = 160 + orbit_x(a + 50, fan.inner_radius, d);
    int trail_y = 120 + orbit_y(a + 50, fan.inner_radius, d);
    triangle(back_buffer, tip_x, tip_y, lead_x, lead_y, trail_x, trail_y, fan.colour);
  }
}

// `passes` fade-down passes over the whole back buffer, in one sweep.
void fade_whole_buffer(uint8_t passes) { decay_area_by(0, 0, screen_w, screen_h, passes); }

}  // namespace

void scene_triangles_1() {
  int32_t t = current_tick();
  if (t < 751 || t > 2299) return;
  if (palette_stage <= 1) {
    clear_bitmap(back_buffer);
    palette_stage = 2;
    display_set_palette(data_palette(3));
  }
  int32_t divisor = 50 - (t - 750) / 15;
  if (divisor > 0) draw_fan(t, divisor, early_fan);
  fade_whole_buffer(1);
}

void scene_triangles_2() {
  int32_t t = current_tick();
  if (t >= 13001 && t <= 15899) {
    // Before tick 13800 the quotient is negative, so the fan starts smaller than at 50.
    int32_t divisor = 50 - (t - 13800) / 30;
    if (divisor > 0) draw_fan(t, divisor, late_fan);
  }
  t = current_tick();
  if (t >= 12001 && t <= 15999) fade_whole_buffer(2);
}
