#include "demo_state.h"
#include "draw_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>

namespace {

constexpr int margin = 8;
constexpr uint8_t margin_value = 99;  // never produced by the cases below

// Where the back buffer's rows lie: apart, with a margin on either side of each, or following
// each other in memory as in a bitmap of its own, where the helpers may take them as one span.
enum class Rows { apart, following };

void PrintTo(Rows rows, std::ostream *out) { *out << (rows == Rows::apart ? "rows apart" : "rows following each other"); }

// back_buffer is carved out of a larger bitmap: a write past any edge of the screen lands in
// the margin around it, or in a neighbouring row, where the test sees it, instead of going
// unnoticed.
class DrawHelpers : public ::testing::TestWithParam<Rows> {
 protected:
  static void SetUpTestSuite() {
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
  }

  void SetUp() override {
    side_margin_ = GetParam() == Rows::apart ? margin : 0;
    frame_ = create_bitmap_ex(8, screen_w + 2 * side_margin_, screen_h + 2 * margin);
    clear_to_color(frame_, margin_value);
    back_buffer = create_sub_bitmap(frame_, side_margin_, margin, screen_w, screen_h);
  }

  void TearDown() override {
    destroy_bitmap(back_buffer);
    back_buffer = nullptr;
    destroy_bitmap(frame_);
  }

  void fill_screen(uint8_t value) { clear_to_color(back_buffer, value); }
  int pixel(int x, int y) const { return back_buffer->line[y][x]; }

  void expect_margin_untouched() const {
    for (int y = 0; y < frame_->h; ++y)
      for (int x = 0; x < frame_->w; ++x) {
        bool inside = x >= side_margin_ && x < side_margin_ + screen_w && y >= margin && y < margin + screen_h;
        if (!inside && frame_->line[y][x] != margin_value) {
          ADD_FAILURE() << "wrote outside the back buffer at frame pixel (" << x << ", " << y << ")";
          return;
        }
      }
  }

  BITMAP *frame_ = nullptr;
  int side_margin_ = 0;
};

struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct DecayCase {
  const char *what;
  int16_t x1, y1, x2, y2;
  Rect touched;
};

TEST_P(DrawHelpers, DecayAreaTouchesExactlyTheClippedRectangle) {
  const DecayCase cases[] = {
      {"whole screen", 0, 0, screen_w, screen_h, {0, 0, screen_w, screen_h}},
      {"clipped on all four sides", -5, -5, 400, 300, {0, 0, screen_w, screen_h}},
      {"finale top band", 0, 0, screen_w, 80, {0, 0, screen_w, 80}},
      {"finale bottom band", 0, 160, screen_w, screen_h, {0, 160, screen_w, screen_h}},
      {"inner rectangle", 10, 20, 30, 25, {10, 20, 30, 25}},
      {"left beyond right is empty", 100, 0, 50, screen_h, {0, 0, 0, 0}},
      {"starting past the right edge is empty", 330, 0, 400, screen_h, {0, 0, 0, 0}},
      {"ending above the top is empty", 0, -40, screen_w, -10, {0, 0, 0, 0}},
  };
  for (const DecayCase &c : cases) {
    SCOPED_TRACE(c.what);
    fill_screen(10);
    decay_area(c.x1, c.y1, c.x2, c.y2);
    int wrong = 0;
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) wrong += pixel(x, y) != (c.touched.contains(x, y) ? 9 : 10);
    EXPECT_EQ(wrong, 0);
    expect_margin_untouched();
  }
}

TEST_P(DrawHelpers, DecayAreaLowersByOneAndStopsAtZero) {
  const struct {
    uint8_t before, after_one, after_two;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 2, 1}, {128, 127, 126}, {255, 254, 253}};
  // Whole rows, a band of them, and rectangles whose width is no multiple of a vector or less
  // than one: every way through.
  const Rect areas[] = {{0, 0, screen_w, screen_h}, {0, 160, screen_w, screen_h}, {3, 7, 40, 9}, {5, 100, 234, 103}};
  for (const auto &c : cases)
    for (const Rect &area : areas) {
      SCOPED_TRACE(testing::Message() << int(c.before) << " over " << area.right - area.left << " x "
                                      << area.bottom - area.top << " at (" << area.left << ", " << area.top << ")");
      fill_screen(c.before);
      decay_area(area.left, area.top, area.right, area.bottom);
      EXPECT_EQ(pixel(area.left, area.top), c.after_one);
      EXPECT_EQ(pixel(area.right - 1, area.bottom - 1), c.after_one);
      decay_area(area.left, area.top, area.right, area.bottom);
      EXPECT_EQ(pixel(area.right - 2, area.top), c.after_two);
      if (area.right < screen_w) {
        EXPECT_EQ(pixel(area.right, area.top), c.before);
      }
      // Two fade-down passes in one sweep give the picture of two sweeps.
      fill_screen(c.before);
      decay_area_by(area.left, area.top, area.right, area.bottom, 2);
      int wrong = 0;
      for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) wrong += pixel(x, y) != (area.contains(x, y) ? c.after_two : c.before);
      EXPECT_EQ(wrong, 0);
      expect_margin_untouched();
    }
}

TEST(OrbitHelpers, PointsOnTheCircleTruncatedTowardZeroWithTheFloatDivisorFloor) {
  const struct {
    const char *what;
    bool horizontal;
    int32_t angle, radius;
    float divisor;
    int32_t expected;
  } cases[] = {
      {"right of the centre at 90", true, 90, 30, 1, 30},
      {"above the centre at 0", false, 0, 30, 1, -30},
      {"below at 180, divided", false, 180, 300, 10, 30},
      {"left at 270, divided", true, 270, 300, 10, -30},
      {"45 degrees truncates down", true, 45, 100, 1, 70},
      {"-45 degrees truncates up, toward zero", true, -45, 100, 1, -70},
      {"a tiny negative offset truncates to 0, not -1", false, 90, 30, 1, 0},
      {"a tiny positive offset truncates to 0", true, 180, 30, 1, 0},
      {"divisor 0 becomes the float 0.1", true, 90, 30, 0.0f, 299},
      {"divisor below 0.1 becomes the float 0.1", true, 90, 30, 0.05f, 299},
      {"negative divisor becomes the float 0.1", true, 90, 30, -2.0f, 299},
      {"the float 0.1 itself is kept", true, 90, 30, 0.1f, 299},
      {"a divisor above the floor is kept", true, 90, 30, 0.2f, 149},
      {"divisor 50 shrinks the figure", false, 0, 500, 50, -10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t value = c.horizontal ? orbit_x(c.angle, c.radius, c.divisor) : orbit_y(c.angle, c.radius, c.divisor);
    EXPECT_EQ(value, c.expected);
  }
}

// Source pixel (c, r) of the test sprite: never 0, distinct enough to catch shifted reads.
uint8_t sprite_pixel(int c, int r) { return static_cast<uint8_t>(1 + (c * 7 + r * 13) % 120); }

struct AddCase {
  const char *what;
  int16_t x, y;
  Rect landed;  // back-buffer pixels the source lands on
};

TEST_P(DrawHelpers, AddBitmapClipsOnAllSidesAndReadsOnlyTheSource) {
  // The source, too, is carved out of a larger bitmap whose margin would show up if read.
  BITMAP *source_frame = create_bitmap_ex(8, 50 + 2 * margin, 50 + 2 * margin);
  clear_to_color(source_frame, margin_value);
  BITMAP *source = create_sub_bitmap(source_frame, margin, margin, 50, 50);
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 50; ++c) source->line[r][c] = sprite_pixel(c, r);

  const AddCase cases[] = {
      {"inside", 135, 95, {135, 95, 185, 145}},
      {"over the top-left corner", -25, -25, {0, 0, 25, 25}},
      {"over the bottom-right corner", 300, 230, {300, 230, screen_w, screen_h}},
      {"over the top-right corner", 290, -40, {290, 0, screen_w, 10}},
      {"over the bottom-left corner", -49, 239, {0, 239, 1, screen_h}},
      {"just past the right edge", screen_w, 0, {0, 0, 0, 0}},
      {"just past the left edge", -50, 0, {0, 0, 0, 0}},
      {"just past the bottom edge", 0, screen_h, {0, 0, 0, 0}},
      {"just past the top edge", 0, -50, {0, 0, 0, 0}},
      {"far off", -32768, 32767, {0, 0, 0, 0}},
  };
  for (const AddCase &c : cases) {
    SCOPED_TRACE(c.what);
    fill_screen(10);
    add_bitmap(source, c.x, c.y);
    int wrong = 0;
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) {
        int expected = c.landed.contains(x, y) ? 10 + sprite_pixel(x - c.x, y - c.y) : 10;
        wrong += pixel(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0);
    expect_margin_untouched();
  }
  destroy_bitmap(source);
  destroy_bitmap(source_frame);
}

TEST_P(DrawHelpers, AddBitmapSaturatesAndSkipsZero) {
  const struct {
    uint8_t destination, source, result;
  } cases[] = {{100, 200, 255}, {100, 155, 255}, {100, 154, 254}, {77, 0, 77}, {255, 0, 255}, {0, 255, 255},
               {0, 1, 1},       {255, 255, 255}};
  // 21 columns: a vector's worth and a remainder.
  BITMAP *source = create_bitmap_ex(8, 21, 2);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.destination) << " + " << int(c.source));
    fill_screen(c.destination);
    clear_to_color(source, c.source);
    add_bitmap(source, 40, 50);
    EXPECT_EQ(pixel(40, 50), c.result);
    EXPECT_EQ(pixel(60, 51), c.result);
    EXPECT_EQ(pixel(61, 51), c.destination);
  }
  destroy_bitmap(source);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DrawHelpers, ::testing::Values(Rows::apart, Rows::following),
                         [](const ::testing::TestParamInfo<Rows> &info) {
                           return info.param == Rows::apart ? "RowsApart" : "RowsFollowing";
                         });

}  // namespace
