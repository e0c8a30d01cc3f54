/*
 * Rows are packed without gaps, row y starting at y × w, and compared one at a time through the
 * bitmap's line pointers.
 */
#include "kept_pixels.h"

#include <cstring>

bool KeptPixels::same_as(BITMAP *bitmap, int w, int h) const {
  // Before the first keep() nothing matches, not even a 0 × 0 area.
  if (w != w_ || h != h_ || pixels_.empty()) return false;
  for (int y = 0; y < h; ++y)
    if (std::memcmp(&pixels_[static_cast<size_t>(y) * w], bitmap->line[y], w) != 0) return false;
  return true;
}

void KeptPixels::keep(BITMAP *bitmap, int w, int h) {
  w_ = w;
  h_ = h;
  pixels_.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&pixels_[static_cast<size_t>(y) * w], bitmap->line[y], w);
}
