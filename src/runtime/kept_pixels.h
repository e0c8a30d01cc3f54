// A copy of a corner of an 8-bit bitmap, kept to tell on a later pass whether the bitmap still
// holds those pixels: what a scene works out once from a picture of the data file is worked out
// again only when the picture differs from the one it came from.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <vector>

class KeptPixels {
 public:
  // True when the top-left w × h pixels of `bitmap` are the ones kept.
  bool same_as(BITMAP *bitmap, int w, int h) const;
  // Keeps the top-left w × h pixels of `bitmap`.
  void keep(BITMAP *bitmap, int w, int h);

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> pixels_;  // row by row
};
