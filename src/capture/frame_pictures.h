// The back buffer as a viewer sees it: each palette index through the palette in force, as
// 8-bit RGB for pictures, or enlarged by a whole factor into the Y'CbCr 4:2:0 planes a video
// encoder takes.
#pragma once

#include "scaled_copy.h"

#include <allegro.h>

#include <cstdint>
#include <vector>

// A palette component, 0..63, as 8 bits, the way Allegro shows it on a true-colour screen.
uint8_t component_8bit(unsigned char component);

// Writes the 320 x 240 back buffer as RGB triples, row by row, into `rgb` (230,400 bytes).
void frame_rgb(const BITMAP *buffer, const RGB *palette, uint8_t *rgb);

// The frame enlarged `scale` times (every source pixel a scale x scale square), as the planes
// of yuv420p: Y', and then Cb and Cr at half the width and height, in BT.709 studio range,
// each chroma sample the mean of the four pixels it covers.
class ScaledFrame {
 public:
  static constexpr int min_scale = 1;
  static constexpr int max_scale = largest_copy_factor;

  explicit ScaledFrame(int scale);  // scale: min_scale..max_scale; Allegro must be installed
  ScaledFrame(const ScaledFrame &) = delete;
  ScaledFrame &operator=(const ScaledFrame &) = delete;
  ~ScaledFrame();

  void convert(const BITMAP *buffer, const RGB *palette);
  int width() const { return width_; }
  int height() const { return height_; }
  // The Y' plane, width × height bytes row after row (Allegro lays a memory bitmap's rows one
  // after another), and the Cb and Cr planes after each other.
  const uint8_t *luma() const { return luma_plane_->line[0]; }
  size_t luma_size() const { return size_t(width_) * height_; }
  const uint8_t *chroma() const { return chroma_planes_.data(); }
  size_t chroma_size() const { return chroma_planes_.size(); }

 private:
  void make_tables(const RGB *palette);

  int scale_;
  int width_, height_;
  BITMAP *luma_source_;  // screen_w × screen_h: the frame's Y', enlarged into luma_plane_
  BITMAP *luma_plane_;
  std::vector<uint8_t> chroma_planes_;
  // The two source columns and rows each chroma sample covers.
  std::vector<int> chroma_columns_, chroma_rows_;
  // Each colour's Y', and its Cb and Cr side by side in one word (Cb in the low half), for the
  // palette they were made from.
  uint8_t luma_[256] = {};
  uint32_t chroma_[256] = {};
  PALETTE tables_palette_;
  bool tables_made_ = false;
  // Cb and Cr summed, in the same halves, per chroma column for every source row: one row's
  // share of the 2 x 2 means.
  std::vector<uint32_t> row_sums_;
};
