/*
 * Collects labelled RGB copies of the back buffer while the passes run, then lays them out on a
 * grey grid and writes that as one PNG. Each moment is converted when it is added, because the
 * next pass draws over the same buffer and may change the palette. Moments keep the order in which
 * they were added, left to right and then downwards.
 */
#include "contact_sheet.h"

#include "demo_state.h"
#include "frame_files.h"
#include "frame_pictures.h"
#include "offline_display.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr double ticks_per_second = 1193181.0 / 11930;  // the demo timer's rate
constexpr uint8_t background = 24;                      // a dark grey around the frames

// Prints the moment's time into the frame's lower left corner, white on black, in Allegro's
// own 8-pixel font.
void label(uint8_t *rgb, int32_t tick) {
  char text[32];
  // Tick 250, for example, is 2.4996 seconds and prints as 2.5 s.
  std::snprintf(text, sizeof text, "%.1f s", tick / ticks_per_second);
  BITMAP *glyphs = create_bitmap_ex(8, text_length(font, text), text_height(font));
  if (!glyphs) return;
  clear_to_color(glyphs, 0);
  textout_ex(glyphs, font, text, 0, 0, 1, 0);
  constexpr int margin = 3;
  // The black box reaches margin pixels beyond the text on every side: its left edge falls on
  // column 0, and its bottom edge stays two margins, 6 rows, above the frame's.
  const int left = margin, top = screen_h - glyphs->h - 3 * margin;
  for (int y = top - margin; y < top + glyphs->h + margin; ++y) {
    for (int x = left - margin; x < left + glyphs->w + margin; ++x) {
      const bool lit = y >= top && y < top + glyphs->h && x >= left && x < left + glyphs->w &&
                       glyphs->line[y - top][x - left] != 0;
      std::memset(rgb + (size_t(y) * screen_w + x) * 3, lit ? 255 : 0, 3);
    }
  }
  destroy_bitmap(glyphs);
}

}  // namespace

void ContactSheet::add(int32_t tick) {
  Moment moment{tick, std::vector<uint8_t>(size_t(screen_w) * screen_h * 3)};
  frame_rgb(back_buffer, offline_display().palette, moment.rgb.data());
  label(moment.rgb.data(), tick);
  moments_.push_back(std::move(moment));
}

bool ContactSheet::write(OutputFile &file, std::string &error) const {
  // Six moments give 4 across and (6 + 3) / 4 = 2 down; the two cells left over keep the
  // background.
  const int across = std::min<int>(columns, int(moments_.size()));
  const int down = (int(moments_.size()) + columns - 1) / columns;
  const int width = across * (screen_w + gap) + gap;
  const int height = down * (screen_h + gap) + gap;
  std::vector<uint8_t> sheet(size_t(width) * height * 3, background);
  for (size_t i = 0; i < moments_.size(); ++i) {
    const int left = gap + int(i % columns) * (screen_w + gap);
    const int top = gap + int(i / columns) * (screen_h + gap);
    for (int y = 0; y < screen_h; ++y) {
      std::memcpy(sheet.data() + (size_t(top + y) * width + left) * 3, moments_[i].rgb.data() + size_t(y) * screen_w * 3,
                  size_t(screen_w) * 3);
    }
  }
  return write_png(file, width, height, sheet.data(), error);
}
