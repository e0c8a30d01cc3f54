// Bursts of four lines from the centre to random points on the four edges, and the first
// palette cross-fade, from entry 3 to entry 14.
#include "scenes.h"

#include "demo_state.h"
#include "display_port.h"
#include "draw_helpers.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int centre_x = 160;
constexpr int centre_y = 120;

// Each colour is drawn before its end point; the draws are separate statements because the
// order of rand() calls decides the picture.
void draw_burst() {
  int colour = rand() % 128;
  int y = rand() % screen_h;
  draw_line(centre_x, centre_y, 0, y, colour);

  colour = rand() % 128;
  y = rand() % screen_h;
  draw_line(centre_x, centre_y, screen_w, y, colour);

  colour = rand() % 128;
  int x = rand() % screen_w;
  draw_line(centre_x, centre_y, x, 0, colour);

  colour = rand() % 128;
  x = rand() % screen_w;
  draw_line(centre_x, centre_y, x, screen_h, colour);
}

}  // namespace

void scene_lines() {
  int32_t t = current_tick();
  if (t >= 1201 && t <= 3199 && pace_counter(0) > 19) {
    reset_pace_counter(0);
    draw_burst();
  }

  t = current_tick();
  if (t > 2800 && palette_stage == 2) {
    int position = (t - 2800) / 6;
    if (position > 64) {
      palette_stage = 3;
      display_set_palette(data_palette(14));
    } else {
      PALETTE blend;
      fade_interpolate(data_palette(3), data_palette(14), blend, position, 0, 255);
      display_set_palette(blend);
    }
  }
}
