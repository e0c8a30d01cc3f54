#include "scaled_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint8_t untouched = 0xEE;  // no source pixel below has this value

class ScaledCopy : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
  }
};

// An odd-sized picture of distinct values into a destination with room to spare on the right
// and below: destination pixel (x, y) must come from source pixel (x / factor, y / factor), and
// nothing beyond factor·w × factor·h may change.
TEST_P(ScaledCopy, EveryPixelBecomesASquareAndNothingElseIsWritten) {
  const int factor = GetParam();
  const int w = 7, h = 5, spare = 3;
  BITMAP *from = create_bitmap_ex(8, w, h);
  BITMAP *to = create_bitmap_ex(8, w * factor + spare, h * factor + spare);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) from->line[y][x] = static_cast<uint8_t>(1 + x + 16 * y);
  clear_to_color(to, untouched);

  scaled_copy(from, to, factor);

  for (int y = 0; y < to->h; ++y)
    for (int x = 0; x < to->w; ++x) {
      bool inside = x < w * factor && y < h * factor;
      int expected = inside ? 1 + x / factor + 16 * (y / factor) : untouched;
      ASSERT_EQ(to->line[y][x], expected) << "destination pixel (" << x << ", " << y << ")";
    }
  destroy_bitmap(to);
  destroy_bitmap(from);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledCopy, ::testing::Range(1, largest_copy_factor + 1));

}  // namespace
