/*
 * Checks what scene_plane draws and records at chosen ticks: a textured plane, mirrored about the
 * middle of the screen, that fades in, splits and gives way to black, and the triangles and
 * squares kept in shape_slots. Each test sets the clock and pace counters with at(), runs a pass,
 * then reads back_buffer, pace_counter or shape_slots. row_shows compares a screen row with the
 * texture, and triangle_corners repeats the outline's arithmetic. The texture is shared between
 * tests, so an edit to it must be undone.
 */
#include "scene_test_support.h"
#include "scenes.h"

#include <algorithm>
#include <cmath>

namespace {

using PlaneTest = SceneTest;

uint8_t texel(int row, int column) { return data_bitmap(4)->line[row][column]; }
// A C++ remainder takes the sign of v, so 50 is added to bring columns left of the centre into
// 0..49: -1 becomes 49.
int wrap(int v) { return ((v % 50) + 50) % 50; }

// A screen row shows plane row i when it equals texture row v sampled every `scale` columns.
bool row_shows(int screen_row, int v, int scale) {
  // Column 160 shows texture column 0 at every scale; at scale 9, screen column 0 reads
  // wrap(-1440) = 10.
  for (int x = 0; x < screen_w; ++x) {
    if (pixel(x, screen_row) != texel(v, wrap((x - 160) * scale))) return false;
  }
  return true;
}

// Counts the starting rows at or below i, so a starting row already has its new scale: 37 gives 1,
// 38 gives 2, 119 gives 9.
int scale_of_plane_row(int i) {
  const int first_rows[] = {0, 38, 62, 79, 91, 100, 107, 112, 117};  // where scales 1..9 begin
  return static_cast<int>(std::upper_bound(std::begin(first_rows), std::end(first_rows), i) - std::begin(first_rows));
}

TEST_F(PlaneTest, FullPhaseRowsFollowDepthScaleAndScroll) {
  struct Row { int i; int depth; };
  // These depths fix the scroll exactly: at tick 11000, plane row 0 shows texture row wrap(119 +
  // 22000) = 19.
  const Row known[] = {{0, 119}, {38, 169}, {119, 553}};
  for (int32_t tick : {11000, 11001, 11333, 11599}) {
    SCOPED_TRACE(tick);
    at(tick);
    scene_plane();
    for (const Row &row : known) {
      int v = wrap(row.depth + 2 * tick);
      EXPECT_TRUE(row_shows(row.i, v, scale_of_plane_row(row.i))) << "plane row " << row.i;
      EXPECT_TRUE(row_shows(screen_h - 1 - row.i, v, scale_of_plane_row(row.i))) << "plane row " << row.i;
    }
    // Every other row: some texture row at the tabled scale, the same on both halves.
    for (int i = 0; i < 120; ++i) {
      bool matched = false;
      for (int v = 0; v < 50 && !matched; ++v) matched = row_shows(i, v, scale_of_plane_row(i));
      EXPECT_TRUE(matched) << "plane row " << i;
      EXPECT_TRUE(std::equal(back_buffer->line[i], back_buffer->line[i] + screen_w, back_buffer->line[screen_h - 1 - i]));
    }
  }
}

// The texture scrolls 2 rows a tick, so a full-phase tick 25k later shows the same rows.
TEST_F(PlaneTest, FadeInIsTheFullPlaneTimesASinglePrecisionFactor) {
  BITMAP *full = create_bitmap(screen_w, screen_h);
  // At 10115 and 10148 a double-precision factor would truncate some texels (100, 200, 240)
  // to another value.
  for (int32_t tick : {9801, 10000, 10115, 10148, 10400, 10999}) {
    SCOPED_TRACE(tick);
    // Rounds the distance to tick 11000 up to a multiple of 25, since 25 ticks scroll 50 rows, one
    // whole texture. Tick 9801 gives 11001 and 10999 gives 11024, both ahead of the split at
    // 11600.
    int32_t same_rows_tick = tick + 25 * ((11000 - tick + 24) / 25);
    at(same_rows_tick);
    scene_plane();
    blit(back_buffer, full, 0, 0, 0, 0, screen_w, screen_h);
    at(tick);
    scene_plane();
    float d = static_cast<float>((tick - 9800) / 1200.0);
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x)
        ASSERT_EQ(pixel(x, y), static_cast<int>(full->line[y][x] * d)) << x << "," << y;
  }
  destroy_bitmap(full);
  at(9801);
  scene_plane();
  EXPECT_TRUE(buffer_is_all(0)) << "d = 1/1200 truncates every texel to 0";
  // Texture column 0 is all 255 and lands on screen column 160 on every row.
  at(10999);
  scene_plane();
  // 255 * 1199 / 1200 is 254.79, which truncates to 254.
  for (int y = 0; y < screen_h; ++y) ASSERT_EQ(pixel(160, y), 254) << y;
}

// A texture changed between two passes is shown as it is now, even at the same place in memory.
TEST_F(PlaneTest, ShowsTheTextureAsItIsOnEachPass) {
  at(11000);
  scene_plane();
  const int v = wrap(119 + 2 * 11000);  // the texture row plane row 0 shows
  const uint8_t before = texel(v, 0);
  ASSERT_EQ(pixel(160, 0), before);
  data_bitmap(4)->line[v][0] = static_cast<uint8_t>(before ^ 0x55);
  scene_plane();
  EXPECT_EQ(pixel(160, 0), before ^ 0x55);
  EXPECT_TRUE(row_shows(0, v, 1));
  // The data file is loaded once for all tests, so later ones would see the changed byte if it
  // stayed.
  data_bitmap(4)->line[v][0] = before;
  scene_plane();
  EXPECT_EQ(pixel(160, 0), before);
}

TEST_F(PlaneTest, ColumnOffsetMinusOneReadsTextureColumn49) {
  at(11000);
  scene_plane();
  int v = wrap(119 + 2 * 11000);
  EXPECT_EQ(pixel(159, 0), texel(v, 49));
  EXPECT_EQ(pixel(160, 0), texel(v, 0));
}

TEST_F(PlaneTest, SplitPushesHalvesOutAndBlackPhaseClears) {
  at(11599);
  scene_plane();
  BITMAP *full = create_bitmap(screen_w, screen_h);
  // e is half the ticks since 11600, rounded down, so 11601 still gives 0 and 11700 gives 50.
  // Plane row i moves up to screen row i - e, its mirror moves down as far, and rows below e leave
  // the screen.
  struct Case { int32_t tick; int e; };
  for (const Case c : {Case{11600, 0}, Case{11601, 0}, Case{11700, 50}, Case{11839, 119}}) {
    SCOPED_TRACE(c.tick);
    at(c.tick);
    scene_plane();
    blit(back_buffer, full, 0, 0, 0, 0, screen_w, screen_h);
    at(c.tick);
    for (int i = c.e; i < 120; ++i) {
      int v = 0;
      bool matched = false;
      for (; v < 50 && !matched; ++v) matched = row_shows(i - c.e, v, scale_of_plane_row(i));
      EXPECT_TRUE(matched) << "plane row " << i << " on screen row " << i - c.e;
      EXPECT_TRUE(std::equal(full->line[i - c.e], full->line[i - c.e] + screen_w, full->line[screen_h - 1 - (i - c.e)]));
    }
    // The gap is 2e rows about the middle: e = 50 blacks rows 70 to 169.
    for (int y = 120 - c.e; y < 120 + c.e; ++y) {
      for (int x = 0; x < screen_w; ++x) ASSERT_EQ(pixel(x, y), 0) << y;
    }
  }
  destroy_bitmap(full);
  // At e = 119 only plane row 119 is left, on the outermost rows.
  at(11839);
  scene_plane();
  EXPECT_TRUE(row_shows(0, wrap(553 + 2 * 11839), 9));
  EXPECT_TRUE(row_shows(239, wrap(553 + 2 * 11839), 9));

  for (int32_t tick : {11840, 11999}) {
    fill_back_buffer(33);
    at(tick);
    scene_plane();
    EXPECT_TRUE(buffer_is_all(0)) << tick;
  }
  for (int32_t tick : {9800, 12000}) {
    fill_back_buffer(33);
    at(tick);
    scene_plane();
    EXPECT_TRUE(buffer_is_all(33)) << tick;
  }
}

// Kind 0 stands for no start, which must leave the counter as it was. The counter has to exceed
// 400, and the tick picks the kind: 1 from 9901 to 11999, 2 from 12000 to 13699.
TEST_F(PlaneTest, ShapesStartInTheirWindowAbovePace400) {
  struct Case { int32_t tick; int16_t pace; int kind; };
  const Case cases[] = {{9900, 405, 0}, {9901, 400, 0}, {9901, 405, 1}, {11999, 405, 1},
                        {12000, 405, 2}, {13699, 32000, 2}, {13700, 405, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    reset_timeline();
    at(c.tick, c.pace);
    scene_plane();
    EXPECT_EQ(shape_slots[0].kind, c.kind);
    EXPECT_EQ(pace_counter(0), c.kind ? 0 : c.pace);
    if (c.kind) {
      EXPECT_EQ(shape_slots[0].start_tick, c.tick);
    }
  }
}

TEST_F(PlaneTest, ShapeTakesLowestFreeSlotAndAFullTableStillResetsPace) {
  at(12500, 405);
  // These shapes are 100 and 500 ticks old, short of the 800 at which a slot is freed.
  shape_slots[0] = {2, 12400};
  shape_slots[2] = {1, 12000};
  scene_plane();
  EXPECT_EQ(shape_slots[1].kind, 2);
  EXPECT_EQ(shape_slots[1].start_tick, 12500);
  EXPECT_EQ(shape_slots[3].kind, 0);

  // With no slot free the start is dropped: the counter is spent but no running shape is
  // overwritten.
  for (ShapeSlot &slot : shape_slots) slot = {2, 12400};
  at(12500, 405);
  scene_plane();
  EXPECT_EQ(pace_counter(0), 0);
  for (const ShapeSlot &slot : shape_slots) EXPECT_EQ(slot.start_tick, 12400);
}

TEST_F(PlaneTest, ShapesLiveEightHundredTicks) {
  struct Case { int kind; int age; bool alive; };
  for (const Case c : {Case{1, 0, true}, Case{1, 799, true}, Case{1, 800, false}, Case{2, 799, true}, Case{2, 800, false}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " age " << c.age);
    reset_timeline();
    shape_slots[5] = {c.kind, 13000};
    at(13000 + c.age);
    scene_plane();
    EXPECT_EQ(shape_slots[5].kind, c.alive ? c.kind : 0);
    // A triangle at radius 250 still crosses the screen; squares at 500 lie beyond it.
    bool drawn_visibly = c.alive && (c.kind == 1 || c.age < 700);
    EXPECT_EQ(!buffer_is_all(0), drawn_visibly);
  }
  reset_timeline();
  shape_slots[0] = {1, 14000};
  fill_back_buffer(3);
  at(15000);
  scene_plane();
  EXPECT_EQ(shape_slots[0].kind, 1) << "slots are left alone after tick 14999";
  EXPECT_TRUE(buffer_is_all(3));
}

TEST_F(PlaneTest, NewSquaresNestOnePixelApart) {
  at(12000, 405);
  scene_plane();
  // r = 500 / 100 = 5: outlines 155..165 (100), 156..164 (150), 157..163 (200).
  struct Corner { int x, y, colour; };
  for (const Corner c : {Corner{155, 115, 100}, Corner{165, 125, 100}, Corner{156, 116, 150},
                         Corner{164, 124, 150}, Corner{157, 117, 200}, Corner{163, 123, 200},
                         Corner{158, 118, 0}, Corner{154, 114, 0}}) {
    EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
  }
  // An outline 11 pixels wide covers 4 * 10 = 40 pixels; the inner ones, 9 and 7 wide, cover 32
  // and 24.
  EXPECT_EQ(count_pixels(100), 40);
  EXPECT_EQ(count_pixels(150), 32);
  EXPECT_EQ(count_pixels(200), 24);
}

TEST_F(PlaneTest, NewTriangleIsAnOutlineOfRadius2Point5) {
  at(11900, 405);  // the black phase, under which the first triangle shows alone
  scene_plane();
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x)
      if (pixel(x, y)) {
        EXPECT_EQ(pixel(x, y), 100);
        EXPECT_LE(std::abs(x - 160), 3);
        EXPECT_LE(std::abs(y - 120), 3);
      }
  EXPECT_GT(count_pixels(100), 0);
}

}  // namespace

namespace {

struct Corners {
  int x[3], y[3];
  bool operator!=(const Corners &other) const {
    for (int k = 0; k < 3; ++k)
      if (x[k] != other.x[k] || y[k] != other.y[k]) return true;
    return false;
  }
};

// The age t - start must stay below 800, where the divisor reaches 0. Its integer division makes
// the radius grow in steps of 8 ticks: 2.5 at age 0, 5 at age 400, 250 at age 799. The first
// corner stands t + age degrees clockwise from straight up, so the shape turns 2 degrees a tick.
Corners triangle_corners(int32_t t, int32_t start, double two_pi) {
  float r = static_cast<float>(250.0 / (100 - (t - start) / 8));
  Corners corners;
  for (int k = 0; k < 3; ++k) {
    double angle = (2 * t - start + 120 * k) / 360.0 * two_pi;
    corners.x[k] = static_cast<int>(std::sin(angle) * r + 160);
    corners.y[k] = static_cast<int>(-std::cos(angle) * r + 120);
  }
  return corners;
}

// The outlines take 2 pi in single precision. Over the black phase, find a shape whose
// corners land on other pixels with the double-precision 2 pi, and check the drawn outline.
TEST_F(PlaneTest, TriangleOutlineUsesTheSinglePrecisionTwoPi) {
  // Rounding to float before widening keeps an error of about 1.7e-7. At tick 11999 and age 799
  // the angle is 12798 / 360 = 35.55 turns, which shifts a corner at radius 250 by only 0.0015
  // pixel, so a shape whose corner crosses a pixel edge has to be searched for.
  const double single_two_pi = static_cast<double>(6.283185307179586f);
  int32_t tick = 0, start = 0;
  for (int32_t t = 11840; t <= 11999 && !tick; ++t) {
    // Covers ages 799 down to 0, at which a shape is still drawn; a nonzero tick ends both loops.
    for (int32_t s = t - 799; s <= t && !tick; ++s) {
      if (triangle_corners(t, s, single_two_pi) != triangle_corners(t, s, 6.283185307179586)) {
        tick = t;
        start = s;
      }
    }
  }
  ASSERT_NE(tick, 0) << "no shape tells the two constants apart";

  shape_slots[0] = {1, start};
  at(tick);
  scene_plane();
  BITMAP *expected = create_bitmap(screen_w, screen_h);
  clear_bitmap(expected);
  Corners c = triangle_corners(tick, start, single_two_pi);
  line(expected, c.x[0], c.y[0], c.x[1], c.y[1], 100);
  line(expected, c.x[1], c.y[1], c.x[2], c.y[2], 100);
  line(expected, c.x[2], c.y[2], c.x[0], c.y[0], 100);
  for (int y = 0; y < screen_h; ++y) {
    ASSERT_TRUE(std::equal(expected->line[y], expected->line[y] + screen_w, back_buffer->line[y]))
        << "tick " << tick << " start " << start << " row " << y;
  }
  destroy_bitmap(expected);
}

}  // namespace
