#include "scene_test_support.h"
#include "scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using SpritesTest = SceneTest;

// The fixture's sprites carry their body value plus 100 in their top-left pixel.
std::vector<std::pair<int, int>> corners_of(int body) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x)
      if (back_buffer->line[y][x] >= body + 100) found.emplace_back(x, y);
  return found;
}

double radians(double degrees) { return degrees / 360 * 6.283185307179586; }

TEST_F(SpritesTest, StageStepsAndCrossFades) {
  enum class Shown { nothing, first_fade, entry_11, second_fade, entry_13 };
  struct Case { int32_t tick; int16_t stage_before; int16_t stage_after; Shown shown; int position; bool cleared; };
  const Case cases[] = {
      {3200, 3, 3, Shown::nothing, 0, false},     {3201, 3, 4, Shown::first_fade, 0, true},
      {3201, 4, 4, Shown::first_fade, 0, false},  {3201, 0, 0, Shown::first_fade, 0, false},  {3300, 4, 4, Shown::first_fade, 16, false},
      {3589, 4, 4, Shown::first_fade, 64, false}, {3590, 4, 5, Shown::entry_11, 0, false},
      {4000, 3, 5, Shown::entry_11, 0, true},     {5000, 5, 5, Shown::nothing, 0, false},
      {5001, 5, 5, Shown::second_fade, 0, false}, {5055, 5, 5, Shown::second_fade, 1, false},
      {8520, 5, 5, Shown::second_fade, 64, false}, {8574, 5, 5, Shown::second_fade, 64, false},
      {8575, 5, 6, Shown::entry_13, 0, false},    {9999, 5, 6, Shown::entry_13, 0, false},
      {10000, 5, 5, Shown::nothing, 0, false},    {9000, 6, 6, Shown::nothing, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    install_offline_display();
    fill_back_buffer(50);
    palette_stage = c.stage_before;
    at(c.tick);
    scene_sprites();
    EXPECT_EQ(palette_stage, c.stage_after);
    EXPECT_EQ(offline_display().palette_writes, c.shown == Shown::nothing ? 0 : 1);
    switch (c.shown) {
      case Shown::nothing: break;
      case Shown::first_fade: EXPECT_EQ(shown_palette(), faded(data_palette(14), data_palette(11), c.position)); break;
      case Shown::entry_11: EXPECT_EQ(shown_palette(), palette_of(data_palette(11))); break;
      case Shown::second_fade: EXPECT_EQ(shown_palette(), faded(data_palette(11), data_palette(13), c.position)); break;
      case Shown::entry_13: EXPECT_EQ(shown_palette(), palette_of(data_palette(13))); break;
    }
    bool in_window = c.tick > 3200 && c.tick <= 9999;
    EXPECT_TRUE(buffer_is_all(c.cleared ? 0 : in_window ? 48 : 50));
  }
}

// Each gate tests its own counter above its threshold, inside its own window; in 3801..3899
// the ellipse is tested first and its reset starves the scatter.
TEST_F(SpritesTest, PacedStepsFireOnTheirThresholdsAndWindows) {
  struct Case { int32_t tick; int16_t pace0; int16_t pace1; int drops; int ellipses; int scatters; int orbit_body; };
  const Case cases[] = {
      {3500, 101, 0, 1, 0, 0, 0},  {3500, 100, 0, 0, 0, 0, 0},  {3999, 101, 0, 1, 0, 0, 0},
      {4000, 101, 0, 0, 0, 0, 0},  {3220, 0, 21, 0, 1, 0, 0},   {3220, 0, 20, 0, 0, 0, 0},
      {3790, 0, 21, 0, 1, 0, 0},   {3899, 0, 21, 0, 1, 0, 0},   {3900, 0, 21, 0, 0, 1, 0},   {3850, 0, 15, 0, 0, 1, 0},
      {3850, 0, 25, 0, 1, 0, 0},   {3800, 0, 15, 0, 0, 0, 0},   {4899, 0, 11, 0, 0, 1, 0},
      {4900, 0, 11, 0, 0, 0, 0},   {5001, 0, 15, 0, 0, 0, 10},  {5001, 0, 10, 0, 0, 0, 0},
      {6499, 0, 15, 0, 0, 0, 10},  {6500, 0, 15, 0, 0, 0, 0},   {6501, 0, 15, 0, 0, 0, 7},
      {8000, 0, 15, 0, 0, 0, 0},   {8001, 0, 15, 0, 0, 0, 12},  {9499, 0, 15, 0, 0, 0, 12},
      {9500, 0, 15, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.tick << " pace " << c.pace0 << "/" << c.pace1);
    clear_bitmap(back_buffer);
    palette_stage = 6;
    at(c.tick, c.pace0, c.pace1);
    scene_sprites();
    EXPECT_EQ(pace_counter(0), c.drops ? 0 : c.pace0);
    EXPECT_EQ(pace_counter(1), c.ellipses + c.scatters || c.orbit_body ? 0 : c.pace1);
    EXPECT_EQ(count_pixels(8) > 0, c.drops > 0);
    // The ellipse and the orbits may fall wholly off the screen; then only the reset shows them.
    if (c.tick != 3899) {
      EXPECT_EQ(count_pixels(9) > 0, c.ellipses > 0);
    }
    EXPECT_EQ(count_pixels(3) > 0, c.scatters > 0);
    for (int body : {7, 10, 12}) {
      if (body != c.orbit_body) {
        EXPECT_EQ(count_pixels(body), 0) << body;
      }
    }
  }
}

TEST_F(SpritesTest, OrbitCornersSitOnTheShrinkingCircle) {
  struct Case { int32_t tick; int32_t base; int body; };
  const Case cases[] = {{5001, 5000, 10}, {5100, 5000, 10}, {5500, 5000, 10}, {6000, 5000, 10},
                        {7000, 6500, 7},  {9499, 8000, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    clear_bitmap(back_buffer);
    palette_stage = 6;
    at(c.tick, 0, 15);
    scene_sprites();
    int radius = 280 - (c.tick - c.base) / 3;
    std::vector<std::pair<int, int>> expected;
    for (int k = 0; k < 360; k += 90) {
      int x = static_cast<int>(std::sin(radians(c.tick + k)) * radius + 160 - 25);
      int y = static_cast<int>(-std::cos(radians(c.tick + k)) * radius + 120 - 25);
      if (x >= 0 && x < screen_w && y >= 0 && y < screen_h) expected.emplace_back(x, y);
    }
    std::vector<std::pair<int, int>> found = corners_of(c.body);
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(found, expected);
  }
}

TEST_F(SpritesTest, OrbitThroughTheCentrePilesAllFourCopies) {
  palette_stage = 6;
  at(5841, 0, 15);
  scene_sprites();
  EXPECT_EQ(pixel(135, 95), 255);  // four corners of 110 saturate
  EXPECT_EQ(pixel(136, 96), 40);
  EXPECT_EQ(pixel(184, 144), 40);
  EXPECT_EQ(pixel(185, 145), 0);
}

TEST_F(SpritesTest, DropEllipseAndScatterPositions) {
  palette_stage = 6;
  // The drop draws x's number first; its corner lies up to 65 pixels off the top-left. With
  // glibc's rand() seed 1 puts the corner on the screen at (38, 101), seed 11 left of it at
  // (-2, 69), seed 19 above it at (24, -9) and seed 8 beyond both at (-9, -41).
  bool clipped_left = false, clipped_top = false;
  for (unsigned seed : {1u, 8u, 11u, 19u}) {
    SCOPED_TRACE(seed);
    srand(seed);
    int x = rand() % 320 - 65;
    int y = rand() % 240 - 65;
    clipped_left |= x < 0;
    clipped_top |= y < 0;
    clear_bitmap(back_buffer);
    at(3500, 101, 0);
    srand(seed);
    scene_sprites();
    int seen_x = std::max(x, 0), seen_y = std::max(y, 0);
    EXPECT_EQ(pixel(seen_x, seen_y), x >= 0 && y >= 0 ? 108 : 8);
    if (seen_x > 0) {
      EXPECT_EQ(pixel(seen_x - 1, seen_y), 0);
    }
    if (seen_y > 0) {
      EXPECT_EQ(pixel(seen_x, seen_y - 1), 0);
    }
  }
  EXPECT_TRUE(clipped_left && clipped_top) << "the seeds no longer clip a drop at both edges";
  // The ellipse's corner runs on half-axes 200 and 100 about the top-left corner of the screen:
  // at (68, 93) on tick 3201 and (103, 85) on 3899, wholly on the screen; at (-17, 99) on 3251,
  // past the left edge, and (196, -17) on 3760, past the top; wholly off at (-196, 17) on 3400
  // and (0, -100) on 3600.
  for (int32_t tick : {3201, 3251, 3400, 3600, 3760, 3899}) {
    SCOPED_TRACE(tick);
    clear_bitmap(back_buffer);
    at(tick, 0, 21);
    scene_sprites();
    int h = tick / 2;
    int x = static_cast<int>(std::sin(radians(h)) * 200);
    int y = static_cast<int>(-std::cos(radians(h)) * 100);
    if (x <= -40 || y <= -30) {  // the 40 x 30 bitmap lies wholly off the screen
      EXPECT_TRUE(buffer_is_all(0));
      continue;
    }
    int seen_x = std::max(x, 0), seen_y = std::max(y, 0);
    EXPECT_EQ(pixel(seen_x, seen_y), x >= 0 && y >= 0 ? 109 : 9);
  }
  // The scatter is centred on its random point: 21 x 11 minus half of each, truncated.
  srand(3);
  int x = rand() % 320 - 10;
  int y = rand() % 240 - 5;
  clear_bitmap(back_buffer);
  at(4000, 0, 11);
  srand(3);
  scene_sprites();
  if (x >= 0 && y >= 0) {
    EXPECT_EQ(pixel(x, y), 3);
  }
  if (x > 0) {
    EXPECT_EQ(pixel(x - 1, std::max(y, 0)), 0);
  }
  if (y > 0) {
    EXPECT_EQ(pixel(std::max(x, 0), y - 1), 0);
  }
}

TEST_F(SpritesTest, FadesDownTwicePerPassInItsWindowOnly) {
  struct Case { int32_t tick; int value_before; int value_after; };
  for (const Case c : {Case{3200, 9, 9}, Case{3201, 9, 7}, Case{9600, 1, 0}, Case{9999, 2, 0}, Case{10000, 9, 9}}) {
    SCOPED_TRACE(c.tick);
    fill_back_buffer(static_cast<uint8_t>(c.value_before));
    palette_stage = 6;
    at(c.tick);
    scene_sprites();
    EXPECT_TRUE(buffer_is_all(static_cast<uint8_t>(c.value_after)));
  }
}

}  // namespace
