#include "live_screen.h"

#include "demo_state.h"
#include "scaled_copy.h"

#include <allegro.h>

#include <algorithm>

namespace {

// What a window manager's frame and a desktop's panels take from the desktop, in pixels along
// each side, when the window's factor is chosen to fit.
constexpr int window_frame_room = 64;

BITMAP *enlarged_picture = nullptr;  // factor·320 × factor·240, or null when shown as it is
int picture_factor = 1;              // 1..8
int picture_x = 0;                   // the picture's top-left corner on the screen
int picture_y = 0;

int largest_factor_within(int width, int height) {
  int factor = std::min(width / screen_w, height / screen_h);
  return std::clamp(factor, 1, largest_copy_factor);
}

}  // namespace

int set_demo_gfx_mode(const DemoSettings &settings) {
  int desktop_w = 0, desktop_h = 0;
  bool desktop_known = get_desktop_resolution(&desktop_w, &desktop_h) == 0;
  set_window_title("Quillor");
  if (settings.screen == ScreenKind::window) {
    int factor = settings.scale;
    if (factor == 0)
      factor = desktop_known
                   ? largest_factor_within(desktop_w - window_frame_room, desktop_h - window_frame_room)
                   : 1;
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_w * factor, screen_h * factor, 0, 0) == 0) return 0;
  } else if (desktop_known) {
    if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, desktop_w, desktop_h, 0, 0) == 0) return 0;
  }
  return set_gfx_mode(GFX_AUTODETECT, screen_w, screen_h, 0, 0);
}

void prepare_demo_picture(const DemoSettings &settings) {
  picture_factor = largest_factor_within(SCREEN_W, SCREEN_H);
  if (settings.scale != 0) picture_factor = std::min(picture_factor, settings.scale);
  if (picture_factor > 1) {
    enlarged_picture = create_bitmap(screen_w * picture_factor, screen_h * picture_factor);
    if (!enlarged_picture) picture_factor = 1;
  }
  picture_x = (SCREEN_W - screen_w * picture_factor) / 2;
  picture_y = (SCREEN_H - screen_h * picture_factor) / 2;
  clear_bitmap(screen);
}

void show_back_buffer() {
  if (!enlarged_picture) {
    blit(back_buffer, screen, 0, 0, picture_x, picture_y, screen_w, screen_h);
    return;
  }
  scaled_copy(back_buffer, enlarged_picture, picture_factor);
  blit(enlarged_picture, screen, 0, 0, picture_x, picture_y, enlarged_picture->w, enlarged_picture->h);
}

void release_demo_picture() {
  if (enlarged_picture) destroy_bitmap(enlarged_picture);
  enlarged_picture = nullptr;
}
