// The live picture on a screen of 15 to 32 bits: its colours are the ones Allegro's own
// conversion of an 8-bit picture gives, every pixel becomes a square, and after the first
// picture only the runs that changed are written.
#include "colour_picture.h"

#include <allegro.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Every 6-bit level in every component, each index a colour of its own.
void spread_palette(PALETTE palette) {
  for (int i = 0; i < 256; ++i) {
    palette[i].r = static_cast<unsigned char>(i & 63);
    palette[i].g = static_cast<unsigned char>((i * 7 + 3) & 63);
    palette[i].b = static_cast<unsigned char>((i * 13 + 5) & 63);
  }
}

// The picture in `depth` bits as Allegro's blit converts it through the palette.
BITMAP *allegro_conversion(BITMAP *picture, const RGB *palette, int depth) {
  BITMAP *converted = create_bitmap_ex(depth, picture->w, picture->h);
  select_palette(palette);
  blit(picture, converted, 0, 0, 0, 0, picture->w, picture->h);
  unselect_palette();
  return converted;
}

int bytes_per_pixel(int depth) { return (depth + 7) / 8; }

class ColourPicture : public ::testing::TestWithParam<int> {
 protected:
  // Allegro may be up already, for the settings' tests in the same program.
  static void SetUpTestSuite() {
    static const bool installed = system_driver || install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
  }
  void SetUp() override {
    spread_palette(palette_);
    convert_palette(palette_, GetParam(), colours_);
  }
  PALETTE palette_;
  uint32_t colours_[256];
};

TEST_P(ColourPicture, EveryIndexHasTheColourAllegrosConversionGives) {
  const int depth = GetParam();
  BITMAP *indices = create_bitmap_ex(8, 256, 1);
  for (int i = 0; i < 256; ++i) indices->line[0][i] = static_cast<uint8_t>(i);
  BITMAP *converted = allegro_conversion(indices, palette_, depth);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(colours_[i], static_cast<uint32_t>(getpixel(converted, i, 0))) << "index " << i << " at " << depth << " bits";
  destroy_bitmap(converted);
  destroy_bitmap(indices);
}

// A 16 x 5 picture of distinct indices, each factor, at an offset into a target with room all
// around: target pixel (left + x, top + y) must be Allegro's colour of picture pixel
// (x / factor, y / factor), and nothing else may change.
TEST_P(ColourPicture, EveryPixelBecomesASquareOfItsColourAndNothingElseIsWritten) {
  const int depth = GetParam();
  const int w = 16, h = 5, left = 3, top = 2;
  BITMAP *picture = create_bitmap_ex(8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture->line[y][x] = static_cast<uint8_t>(1 + x + 17 * y);
  BITMAP *expected = allegro_conversion(picture, palette_, depth);
  for (int factor : {1, 3, 4}) {
    SCOPED_TRACE(factor);
    BITMAP *target = create_bitmap_ex(depth, w * factor + 2 * left, h * factor + 2 * top);
    const int untouched = makecol_depth(depth, 1, 2, 3);  // no colour of the spread palette
    clear_to_color(target, untouched);
    std::vector<uint8_t> shown(w * h);
    const ChangedRows changed = enlarge_changes_in_colour(
        picture, shown.data(), true, colours_, depth, factor,
        [&](int y) { return target->line[top + y] + left * bytes_per_pixel(depth); });
    EXPECT_EQ(changed.first, 0);
    EXPECT_EQ(changed.end, h);
    for (int y = 0; y < target->h; ++y)
      for (int x = 0; x < target->w; ++x) {
        const int px = x - left, py = y - top;
        const bool inside = px >= 0 && px < w * factor && py >= 0 && py < h * factor;
        const int colour = inside ? getpixel(expected, px / factor, py / factor) : untouched;
        ASSERT_EQ(getpixel(target, x, y), colour) << "target pixel (" << x << ", " << y << ")";
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(shown[y * w + x], picture->line[y][x]) << "kept pixel (" << x << ", " << y << ")";
    destroy_bitmap(target);
  }
  destroy_bitmap(expected);
  destroy_bitmap(picture);
}

// After a first picture, a second that differs in pixel 3 and 12 of row 1 and pixel 9 of
// row 3: with eight-pixel runs, row 1's two runs and row 3's second run are written anew, in
// the second picture's colours, and nothing else; a third picture equal to the second writes
// nothing at all.
TEST_P(ColourPicture, OnlyTheRunsThatChangedAreWrittenAgain) {
  const int depth = GetParam();
  const int w = 16, h = 5, factor = 2;
  BITMAP *picture = create_bitmap_ex(8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture->line[y][x] = static_cast<uint8_t>(40 + x + 16 * y);
  BITMAP *target = create_bitmap_ex(depth, w * factor, h * factor);
  std::vector<uint8_t> shown(w * h);
  auto row_at = [&](int y) { return target->line[y]; };
  enlarge_changes_in_colour(picture, shown.data(), true, colours_, depth, factor, row_at);

  picture->line[1][3] = 7;
  picture->line[1][12] = 8;
  picture->line[3][9] = 9;
  const int untouched = makecol_depth(depth, 1, 2, 3);
  clear_to_color(target, untouched);
  const ChangedRows changed = enlarge_changes_in_colour(picture, shown.data(), false, colours_, depth, factor, row_at);
  EXPECT_EQ(changed.first, 1);
  EXPECT_EQ(changed.end, 4);
  BITMAP *expected = allegro_conversion(picture, palette_, depth);
  for (int y = 0; y < target->h; ++y)
    for (int x = 0; x < target->w; ++x) {
      const int px = x / factor, py = y / factor;
      const bool rewritten = py == 1 || (py == 3 && px >= 8);
      ASSERT_EQ(getpixel(target, x, y), rewritten ? getpixel(expected, px, py) : untouched)
          << "target pixel (" << x << ", " << y << ")";
    }

  const ChangedRows unchanged = enlarge_changes_in_colour(picture, shown.data(), false, colours_, depth, factor,
                                                          [&](int) -> uint8_t * {
                                                            ADD_FAILURE() << "a row was written";
                                                            return target->line[0];
                                                          });
  EXPECT_EQ(unchanged.first, unchanged.end);
  destroy_bitmap(expected);
  destroy_bitmap(target);
  destroy_bitmap(picture);
}

INSTANTIATE_TEST_SUITE_P(Depths, ColourPicture, ::testing::Values(15, 16, 24, 32));

}  // namespace
