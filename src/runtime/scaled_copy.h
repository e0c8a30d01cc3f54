// Enlarges an 8-bit picture by a whole factor, every pixel a square of factor × factor pixels:
// how the 320x240 back buffer fills a screen, a window or a frame file many times its size.
#pragma once

#include <allegro.h>

constexpr int largest_copy_factor = 8;

// Copies `from` into the top-left factor·w × factor·h pixels of `to`, nearest neighbour; the
// rest of `to` is left alone. Both bitmaps are 8-bit memory bitmaps, `to` at least that large,
// factor 1..largest_copy_factor.
void scaled_copy(BITMAP *from, BITMAP *to, int factor);
