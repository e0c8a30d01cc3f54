#include "live_screen.h"

#include "colour_picture.h"
#include "demo_state.h"
#include "scaled_copy.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

namespace {

// What a window manager's frame and a desktop's panels take from the desktop, in pixels along
// each side, when the window's factor is chosen to fit.
constexpr int window_frame_room = 64;

BITMAP *enlarged_picture = nullptr;  // on an 8-bit screen: factor·320 × factor·240, or null
int picture_factor = 1;              // 1..8
int picture_x = 0;                   // the picture's top-left corner on the screen
int picture_y = 0;

// On a screen of 15 to 32 bits the palette is the demo's own: the scenes' palette calls only
// change it here, and each picture shown looks its colours up in it.
bool colour_screen = false;
PALETTE shown_palette;
uint32_t shown_colours[PAL_SIZE];  // shown_palette in the screen's pixel format
bool colours_stale = true;         // shown_palette changed since the picture was last shown
uint8_t shown_indices[screen_w * screen_h];  // the back buffer as it was last shown
// As large as the picture, every pixel transparent. Null where the screen is not linear or the
// sprite could not be made: the picture's rows are then written through bmp_write_line.
RLE_SPRITE *nothing_over_picture = nullptr;

// The filler byte of an RGB is not part of its colour.
bool same_colour(const RGB &a, const RGB &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

int largest_factor_within(int width, int height) {
  int factor = std::min(width / screen_w, height / screen_h);
  return std::clamp(factor, 1, largest_copy_factor);
}

// The desktop's depth when the picture can be shown in it, else 8.
int colour_depth_of_desktop() {
  const int depth = desktop_color_depth();
  return depth == 15 || depth == 16 || depth == 24 || depth == 32 ? depth : 8;
}

int set_mode_of_settings(const DemoSettings &settings, bool desktop_known, int desktop_w, int desktop_h) {
  if (settings.screen == ScreenKind::window) {
    int factor = settings.scale;
    if (factor == 0)
      factor = desktop_known
                   ? largest_factor_within(desktop_w - window_frame_room, desktop_h - window_frame_room)
                   : 1;
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_w * factor, screen_h * factor, 0, 0);
  }
  if (!desktop_known) return -1;
  return set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, desktop_w, desktop_h, 0, 0);
}

RLE_SPRITE *transparent_sprite(int depth, int width, int height) {
  BITMAP *transparent = create_bitmap_ex(depth, width, height);
  if (!transparent) return nullptr;
  clear_to_color(transparent, bitmap_mask_color(transparent));
  RLE_SPRITE *sprite = get_rle_sprite(transparent);
  destroy_bitmap(transparent);
  return sprite;
}

void show_in_colour() {
  const int depth = bitmap_color_depth(screen);
  const bool everything = colours_stale;
  if (colours_stale) {
    convert_palette(shown_palette, depth, shown_colours);
    colours_stale = false;
  }
  const int left_bytes = picture_x * ((depth + 7) / 8);
  acquire_bitmap(screen);
  if (!nothing_over_picture) {
    enlarge_changes_in_colour(back_buffer, shown_indices, everything, shown_colours, depth, picture_factor, [=](int y) {
      return reinterpret_cast<uint8_t *>(bmp_write_line(screen, picture_y + y)) + left_bytes;
    });
    bmp_unwrite_line(screen);
    release_bitmap(screen);
    return;
  }
  const ChangedRows changed =
      enlarge_changes_in_colour(back_buffer, shown_indices, everything, shown_colours, depth, picture_factor,
                                [=](int y) { return screen->line[picture_y + y] + left_bytes; });
  release_bitmap(screen);
  if (changed.first == changed.end) return;
  // Allegro's X11 screen sends what a drawing call drew to the display when the call ends,
  // but what is written through bmp_write_line a line at a time, each line a request of its
  // own. Written through the line pointers, the rows that changed go to the display at once
  // when a sprite without an opaque pixel is drawn over them, clipped to those rows (and not
  // at the sides, which would have each row of it drawn the slow way).
  set_clip_rect(screen, 0, picture_y + changed.first * picture_factor, SCREEN_W - 1,
                picture_y + changed.end * picture_factor - 1);
  draw_rle_sprite(screen, nothing_over_picture, picture_x, picture_y);
  set_clip_rect(screen, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
}

}  // namespace

int set_demo_gfx_mode(const DemoSettings &settings) {
  int desktop_w = 0, desktop_h = 0;
  bool desktop_known = get_desktop_resolution(&desktop_w, &desktop_h) == 0;
  set_window_title("Quillor");
  // A screen in the desktop's own depth takes the picture as it is; an 8-bit one on a desktop
  // of more bits is converted by the display pixel by pixel, and wholly again on every palette
  // change. The scenes' bitmaps stay 8-bit whatever the screen's depth.
  const int colour_depth = colour_depth_of_desktop();
  int result = -1;
  if (colour_depth != 8) {
    set_color_depth(colour_depth);
    result = set_mode_of_settings(settings, desktop_known, desktop_w, desktop_h);
    set_color_depth(8);
  }
  if (result != 0) result = set_mode_of_settings(settings, desktop_known, desktop_w, desktop_h);
  if (result != 0) result = set_gfx_mode(GFX_AUTODETECT, screen_w, screen_h, 0, 0);
  return result;
}

void prepare_demo_picture(const DemoSettings &settings) {
  colour_screen = bitmap_color_depth(screen) != 8;
  std::memcpy(shown_palette, default_palette, sizeof(PALETTE));
  colours_stale = true;
  picture_factor = largest_factor_within(SCREEN_W, SCREEN_H);
  if (settings.scale != 0) picture_factor = std::min(picture_factor, settings.scale);
  if (colour_screen) {
    if (is_linear_bitmap(screen))
      nothing_over_picture =
          transparent_sprite(bitmap_color_depth(screen), screen_w * picture_factor, screen_h * picture_factor);
  } else if (picture_factor > 1) {
    enlarged_picture = create_bitmap(screen_w * picture_factor, screen_h * picture_factor);
    if (!enlarged_picture) picture_factor = 1;
  }
  picture_x = (SCREEN_W - screen_w * picture_factor) / 2;
  picture_y = (SCREEN_H - screen_h * picture_factor) / 2;
  clear_bitmap(screen);
}

void show_palette(const RGB *palette) {
  if (!colour_screen) {
    set_palette_range(palette, 0, PAL_SIZE - 1, FALSE);
    return;
  }
  if (std::equal(palette, palette + PAL_SIZE, shown_palette, same_colour)) return;
  std::memcpy(shown_palette, palette, sizeof(PALETTE));
  colours_stale = true;
}

void show_colour(int index, const RGB *colour) {
  if (!colour_screen) {
    set_color(index, colour);
    return;
  }
  if (same_colour(shown_palette[index], *colour)) return;
  shown_palette[index] = *colour;
  colours_stale = true;
}

void show_back_buffer() {
  if (colour_screen) {
    show_in_colour();
  } else if (enlarged_picture) {
    scaled_copy(back_buffer, enlarged_picture, picture_factor);
    blit(enlarged_picture, screen, 0, 0, picture_x, picture_y, enlarged_picture->w, enlarged_picture->h);
  } else {
    blit(back_buffer, screen, 0, 0, picture_x, picture_y, screen_w, screen_h);
  }
}

void fade_picture_out() {
  if (!colour_screen) {
    fade_out(1);
    return;
  }
  // As fade_out(1) goes on an 8-bit screen: a step of the 64 from the colours shown every two
  // retraces, then black; each step a picture of its own here.
  PALETTE from, step;
  std::memcpy(from, shown_palette, sizeof(PALETTE));
  for (int position = 0; position < 64; ++position) {
    fade_interpolate(from, black_palette, step, position, 0, PAL_SIZE - 1);
    show_palette(step);
    show_back_buffer();
    vsync();
    vsync();
  }
  show_palette(black_palette);
  show_back_buffer();
}

void release_demo_picture() {
  if (enlarged_picture) destroy_bitmap(enlarged_picture);
  enlarged_picture = nullptr;
  if (nothing_over_picture) destroy_rle_sprite(nothing_over_picture);
  nothing_over_picture = nullptr;
}
