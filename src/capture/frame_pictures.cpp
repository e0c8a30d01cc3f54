/*
 * Turns the 8-bit back buffer and its palette into RGB for pictures, or into enlarged BT.709 luma
 * and half-size chroma planes for the video. ScaledFrame does the colour arithmetic once per
 * palette entry, so a pixel costs only table lookups. Its constructor fixes the sizes and the map
 * from output to source pixels; each convert then overwrites the same planes, so a frame must be
 * used before the next one is converted.
 */
#include "frame_pictures.h"

#include "demo_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint8_t component_8bit(unsigned char component) {
  // Allegro's table has 64 entries, so a larger component is held at 63, which gives 255, instead
  // of reading past the end.
  return static_cast<uint8_t>(_rgb_scale_6[std::min<int>(component, 63)]);
}

void frame_rgb(const BITMAP *buffer, const RGB *palette, uint8_t *rgb) {
  uint8_t colours[256][3];
  for (int i = 0; i < 256; ++i) {
    colours[i][0] = component_8bit(palette[i].r);
    colours[i][1] = component_8bit(palette[i].g);
    colours[i][2] = component_8bit(palette[i].b);
  }
  for (int y = 0; y < screen_h; ++y) {
    const uint8_t *row = buffer->line[y];
    for (int x = 0; x < screen_w; ++x, rgb += 3) std::memcpy(rgb, colours[row[x]], 3);
  }
}

ScaledFrame::ScaledFrame(int scale)
    : scale_(std::clamp(scale, min_scale, max_scale)),
      width_(screen_w * scale_),
      height_(screen_h * scale_),
      luma_source_(create_bitmap_ex(8, screen_w, screen_h)),
      luma_plane_(create_bitmap_ex(8, width_, height_)),
      chroma_planes_(size_t(width_ / 2) * (height_ / 2) * 2),
      chroma_columns_(width_),
      chroma_rows_(height_),
      row_sums_(size_t(screen_h) * (width_ / 2)) {
  for (int c = 0; c < width_ / 2; ++c) {
    // Each chroma sample covers two output columns, which may come from different source pixels:
    // at scale 3, sample 0 reads source columns 0 and 0, sample 1 reads 0 and 1.
    chroma_columns_[2 * c] = 2 * c / scale_;
    chroma_columns_[2 * c + 1] = (2 * c + 1) / scale_;
  }
  for (int r = 0; r < height_ / 2; ++r) {
    chroma_rows_[2 * r] = 2 * r / scale_;
    chroma_rows_[2 * r + 1] = (2 * r + 1) / scale_;
  }
}

ScaledFrame::~ScaledFrame() {
  destroy_bitmap(luma_plane_);
  destroy_bitmap(luma_source_);
}

void ScaledFrame::convert(const BITMAP *buffer, const RGB *palette) {
  // The colour tables change only with the palette, which most passes leave alone.
  if (!tables_made_ || std::memcmp(palette, tables_palette_, sizeof tables_palette_) != 0) {
    make_tables(palette);
    // A copy is kept because the caller's palette can change in place, which a stored pointer
    // would not reveal.
    std::memcpy(tables_palette_, palette, sizeof tables_palette_);
    tables_made_ = true;
  }

  for (int y = 0; y < screen_h; ++y) {
    const uint8_t *source = buffer->line[y];
    uint8_t *luma = luma_source_->line[y];
    for (int x = 0; x < screen_w; ++x) luma[x] = luma_[source[x]];
  }
  scaled_copy(luma_source_, luma_plane_, scale_);

  const int chroma_width = width_ / 2;
  for (int sy = 0; sy < screen_h; ++sy) {
    const uint8_t *source = buffer->line[sy];
    uint32_t *sums = row_sums_.data() + size_t(sy) * chroma_width;
    for (int c = 0; c < chroma_width; ++c) {
      // Cb sits in the low 16 bits and Cr in the high ones, so one addition sums both. Four
      // samples of at most 240 make 960, so Cb never carries into Cr.
      sums[c] = chroma_[source[chroma_columns_[2 * c]]] + chroma_[source[chroma_columns_[2 * c + 1]]];
    }
  }
  uint8_t *cb_plane = chroma_planes_.data();
  uint8_t *cr_plane = cb_plane + chroma_planes_.size() / 2;
  for (int r = 0; r < height_ / 2; ++r) {
    // The horizontal sums are made once per source row and reused here by every output row that
    // the enlargement draws from it.
    const uint32_t *upper = row_sums_.data() + size_t(chroma_rows_[2 * r]) * chroma_width;
    const uint32_t *lower = row_sums_.data() + size_t(chroma_rows_[2 * r + 1]) * chroma_width;
    uint8_t *cb = cb_plane + size_t(r) * chroma_width;
    uint8_t *cr = cr_plane + size_t(r) * chroma_width;
    for (int c = 0; c < chroma_width; ++c) {
      const uint32_t four = upper[c] + lower[c];
      // Adding 2 before the shift rounds the mean to the nearest: 128, 128, 128 and 131 sum to 515
      // and give 129.
      cb[c] = static_cast<uint8_t>(((four & 0xFFFF) + 2) >> 2);
      cr[c] = static_cast<uint8_t>(((four >> 16) + 2) >> 2);
    }
  }
}

void ScaledFrame::make_tables(const RGB *palette) {
  // BT.709: Y' = 0.2126 R' + 0.7152 G' + 0.0722 B', Cb and Cr the scaled blue and red
  // differences; studio range puts Y' on 16..235 and Cb, Cr on 16..240 around 128.
  for (int i = 0; i < 256; ++i) {
    const double r = component_8bit(palette[i].r), g = component_8bit(palette[i].g), b = component_8bit(palette[i].b);
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // White gives 16 + 219 = 235 with both chroma values at 128; pure blue gives luma 32 and Cb
    // 240, the top of its range.
    luma_[i] = static_cast<uint8_t>(std::lround(16 + y * 219 / 255));
    const long cb = std::lround(128 + (b - y) / 1.8556 * 224 / 255);
    const long cr = std::lround(128 + (r - y) / 1.5748 * 224 / 255);
    chroma_[i] = uint32_t(cb) | uint32_t(cr) << 16;
  }
}
