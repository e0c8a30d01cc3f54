#include "demo_state.h"
#include "draw_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>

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

// A clip rectangle inside the bitmap, where a pixel drawn past it still lands in the picture, and
// the back buffer's own, the whole bitmap.
const Rect clips[] = {{17, 9, 251, 201}, {0, 0, screen_w, screen_h}};

void clip_to(BITMAP *bitmap, const Rect &clip) { set_clip_rect(bitmap, clip.left, clip.top, clip.right - 1, clip.bottom - 1); }

// Every pixel of the bitmap to 0, outside its clip rectangle too, which clear_to_color keeps.
void clear_whole(BITMAP *bitmap) {
  for (int y = 0; y < bitmap->h; ++y) std::memset(bitmap->line[y], 0, bitmap->w);
}

// Where the ends of the random lines and rectangles lie: anywhere around the picture and far
// beyond it, near the clip rectangle's edges, where a line leaves it, and close to each other
// (points, rows, columns and diagonals among them), across the picture or at those edges.
struct EndsAtRandom {
  const char *what;
  int beyond;       // how far outside the picture the first end may lie, each way
  bool near_edges;  // whether the first end's coordinates lie within 4 of the clip's edges instead
  int reach;        // how far the second end lies from the first on each axis, at most; 0: as the first
};

const EndsAtRandom ends_at_random[] = {
    {"around the picture and far off", 700, false, 0},
    {"a long way out", 30000, false, 0},
    {"near the clip's edges", 0, true, 0},
    {"close together", 3, false, 5},
    {"close together at the clip's edges", 0, true, 5},
};

// Allegro's own line or rect, `peer`, drawn into a bitmap of the back buffer's size with the same
// clip rectangle, against ours in the back buffer, on many random ends: each must give the same
// picture.
template <typename Ours, typename Peer>
void expect_drawn_as_allegro_draws(Ours ours, Peer peer) {
  BITMAP *expected = create_bitmap_ex(8, screen_w, screen_h);
  std::mt19937 random(22);
  auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const Rect &clip : clips)
    for (const EndsAtRandom &ends : ends_at_random) {
      clip_to(expected, clip);
      clip_to(back_buffer, clip);
      // A coordinate within 4 of the first or the last the clip keeps, `first` and `end` - 1.
      auto near_edge = [&](int first, int end) { return (between(0, 1) ? first : end - 1) + between(-4, 4); };
      auto column = [&] { return ends.near_edges ? near_edge(clip.left, clip.right) : between(-ends.beyond, screen_w + ends.beyond); };
      auto row = [&] { return ends.near_edges ? near_edge(clip.top, clip.bottom) : between(-ends.beyond, screen_h + ends.beyond); };
      for (int n = 0; n < 3000; ++n) {
        const int x1 = column(), y1 = row();
        const int x2 = ends.reach ? x1 + between(-ends.reach, ends.reach) : column();
        const int y2 = ends.reach ? y1 + between(-ends.reach, ends.reach) : row();
        const int c = between(1, 255);
        clear_whole(expected);
        clear_whole(back_buffer);
        peer(expected, x1, y1, x2, y2, c);
        ours(x1, y1, x2, y2, c);
        for (int y = 0; y < screen_h; ++y)
          if (std::memcmp(expected->line[y], back_buffer->line[y], screen_w) != 0) {
            int x = 0;
            while (expected->line[y][x] == back_buffer->line[y][x]) ++x;
            ADD_FAILURE() << "ends " << ends.what << ", clipped to [" << clip.left << ", " << clip.right << ") x ["
                          << clip.top << ", " << clip.bottom << "): (" << x1 << ", " << y1 << ") to (" << x2 << ", "
                          << y2 << ") in " << c << " gives " << int(back_buffer->line[y][x]) << " at (" << x << ", "
                          << y << "), Allegro " << int(expected->line[y][x]);
            destroy_bitmap(expected);
            return;
          }
      }
    }
  destroy_bitmap(expected);
}

TEST_P(DrawHelpers, LineDrawsTheVeryPixelsOfAllegrosLine) {
  expect_drawn_as_allegro_draws(draw_line, [](BITMAP *bitmap, int x1, int y1, int x2, int y2, int c) {
    line(bitmap, x1, y1, x2, y2, c);
  });
  expect_margin_untouched();
}

TEST_P(DrawHelpers, RectDrawsTheVeryPixelsOfAllegrosRect) {
  expect_drawn_as_allegro_draws(draw_rect, [](BITMAP *bitmap, int x1, int y1, int x2, int y2, int c) {
    rect(bitmap, x1, y1, x2, y2, c);
  });
  expect_margin_untouched();
}

TEST_P(DrawHelpers, ClearSetsThePixelsAllegrosClearBitmapSets) {
  BITMAP *expected = create_bitmap_ex(8, screen_w, screen_h);
  for (const Rect &clip : clips) {
    SCOPED_TRACE(testing::Message() << "clipped to [" << clip.left << ", " << clip.right << ") x [" << clip.top << ", "
                                    << clip.bottom << ")");
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) expected->line[y][x] = back_buffer->line[y][x] = static_cast<uint8_t>(1 + (x + 3 * y) % 200);
    clip_to(expected, clip);
    clip_to(back_buffer, clip);
    clear_bitmap(expected);
    clear_back_buffer();
    int wrong = 0;
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) wrong += back_buffer->line[y][x] != expected->line[y][x];
    EXPECT_EQ(wrong, 0);
  }
  destroy_bitmap(expected);
  expect_margin_untouched();
}

INSTANTIATE_TEST_SUITE_P(Layouts, DrawHelpers, ::testing::Values(Rows::apart, Rows::following),
                         [](const ::testing::TestParamInfo<Rows> &info) {
                           return info.param == Rows::apart ? "RowsApart" : "RowsFollowing";
                         });

}  // namespace
