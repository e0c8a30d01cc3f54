// The 8-bit picture in a screen's own pixel format: the palette's colours converted once per
// palette change, looked up once per picture pixel, each pixel enlarged into a square in that
// format, and of each picture only what changed since the last one written, so that no library
// converts the enlarged picture pixel by pixel and little is written where little changed.
#pragma once

#include "demo_state.h"
#include "scaled_copy.h"

#include <allegro.h>

#include <cstdint>
#include <cstring>

// The 256 colours of `palette` as Allegro's blit gives an 8-bit picture's colours on a bitmap
// of `depth` bits (15, 16, 24 or 32): each 6-bit component widened to 8 bits by _rgb_scale_6,
// packed by makecol_depth in the pixel format of the graphics mode in use.
void convert_palette(const RGB *palette, int depth, uint32_t colours[256]);

// `count` 8-bit pixels in colour: each one's colour stored `factor` times in the pixel format
// of `depth` bits, in Allegro's byte order, from `to` on.
void widen_in_colour(const uint8_t *pixels, int count, const uint32_t colours[256], int depth, int factor,
                     uint8_t *to);

constexpr int compared_run = 8;  // pixels compared and rewritten together

struct ChangedRows {
  int first = 0;  // the rows of the 8-bit picture that were written: first..end - 1
  int end = 0;
};

// Writes the 8-bit `from`, each pixel a square of factor × factor pixels of its colour, to the
// rows row_at(0) up to row_at(factor·h − 1) of a target: row_at(y) gives the address of the
// picture's first pixel on the target's row y. Only the runs of eight pixels that differ from
// `shown` are written, unless `everything` is set; `shown` (w × h bytes, row by row) holds the
// picture written last and is made equal to `from`. `from` is at most screen_w wide, its width a
// multiple of eight; factor 1..largest_copy_factor. Each run is widened once into memory of its
// own and copied `factor` times, so the target is only written to, never read, and each row of
// the target from its start to its end.
template <typename RowAt>
ChangedRows enlarge_changes_in_colour(BITMAP *from, uint8_t *shown, bool everything, const uint32_t colours[256],
                                      int depth, int factor, RowAt row_at) {
  static uint8_t widened[screen_w * largest_copy_factor * 4];
  struct Run {
    int first, end;  // pixels first..end - 1 of the row
  };
  static Run runs[screen_w / compared_run];
  const int square_bytes = factor * ((depth + 7) / 8);  // one pixel's bytes on a row of the target
  const int width = from->w;
  auto differs = [&](const uint8_t *now, const uint8_t *before) {
    return everything || std::memcmp(now, before, compared_run) != 0;
  };
  ChangedRows changed{from->h, 0};
  for (int y = 0; y < from->h; ++y) {
    const uint8_t *pixels = from->line[y];
    uint8_t *before = shown + y * width;
    int count = 0;
    for (int x = 0; x < width;) {
      if (!differs(pixels + x, before + x)) {
        x += compared_run;
        continue;
      }
      int end = x + compared_run;
      while (end < width && differs(pixels + end, before + end)) end += compared_run;
      widen_in_colour(pixels + x, end - x, colours, depth, factor, widened + x * square_bytes);
      std::memcpy(before + x, pixels + x, end - x);
      runs[count++] = {x, end};
      x = end;
    }
    if (count == 0) continue;
    // Each row of the target written from its start to its end, the runs in order.
    for (int repeat = 0; repeat < factor; ++repeat) {
      uint8_t *row = row_at(y * factor + repeat);
      for (int k = 0; k < count; ++k)
        std::memcpy(row + runs[k].first * square_bytes, widened + runs[k].first * square_bytes,
                    static_cast<size_t>(runs[k].end - runs[k].first) * square_bytes);
    }
    if (changed.first > y) changed.first = y;
    changed.end = y + 1;
  }
  if (changed.end == 0) changed.first = 0;
  return changed;
}
