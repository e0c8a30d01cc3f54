#include "scene_test_support.h"
#include "draw_helpers.h"
#include "scenes.h"

#include <algorithm>
#include <cstdlib>

namespace {

using TriangleFansTest = SceneTest;

enum class Expect { untouched, faded, blades };

struct FanCase {
  int32_t tick;
  Expect expect;
};

// On a back buffer of 5s: untouched stays 5, each fade-down lowers it by one, and blades
// show as their colour less the fade-downs of the same pass.
void check_fan_pass(void (*scene)(), const FanCase &c, int fades, int blade_colour) {
  SCOPED_TRACE(c.tick);
  clear_to_color(back_buffer, 5);
  palette_stage = 7;
  at(c.tick);
  scene();
  int on_background = c.expect == Expect::untouched ? 5 : 5 - fades;
  int background = 0, blade = 0, other = 0;
  for (int y = 0; y < screen_h; ++y) {
    for (int x = 0; x < screen_w; ++x) {
      int value = back_buffer->line[y][x];
      if (value == on_background) ++background;
      else if (value == blade_colour - fades) ++blade;
      else ++other;
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(blade > 0, c.expect == Expect::blades);
}

TEST_F(TriangleFansTest, FirstFanWindowBladesAndFadeDown) {
  const FanCase cases[] = {{750, Expect::untouched}, {751, Expect::blades},  {1000, Expect::blades},
                           {1499, Expect::blades},   {1500, Expect::faded},  {2299, Expect::faded},
                           {2300, Expect::untouched}};
  for (const FanCase &c : cases) check_fan_pass(scene_triangles_1, c, 1, 127);
}

TEST_F(TriangleFansTest, SecondFanWindowBladesAndDoubleFadeDown) {
  const FanCase cases[] = {{12000, Expect::untouched}, {12001, Expect::faded},  {13000, Expect::faded},
                           {13001, Expect::blades},    {13800, Expect::blades}, {15000, Expect::blades},
                           {15299, Expect::faded},
                           {15300, Expect::faded},     {15999, Expect::faded},  {16000, Expect::untouched}};
  for (const FanCase &c : cases) check_fan_pass(scene_triangles_2, c, 2, 250);
}

TEST_F(TriangleFansTest, FirstPassClearsAndSetsEntry3OnlyFromStageOneOrLess) {
  struct Case { int16_t stage; bool steps; };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{5, false}}) {
    SCOPED_TRACE(c.stage);
    install_offline_display();
    fill_back_buffer(90);
    palette_stage = c.stage;
    at(2000);  // past the blades, so only the clear and the fade-down act
    scene_triangles_1();
    EXPECT_EQ(palette_stage, c.steps ? 2 : c.stage);
    EXPECT_EQ(offline_display().palette_writes, c.steps ? 1 : 0);
    if (c.steps) {
      EXPECT_EQ(shown_palette(), palette_of(data_palette(3)));
    }
    EXPECT_TRUE(buffer_is_all(c.steps ? 0 : 89));
  }
}

// Divisor 50 puts the inner corners on the centre and the tips at most 6 pixels out; at
// divisor 1 the blades reach far past the edges and are clipped.
TEST_F(TriangleFansTest, BladesGrowFromSliversToBeyondTheScreen) {
  palette_stage = 2;
  at(751);
  scene_triangles_1();
  int lit = 0;
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x)
      if (pixel(x, y)) {
        ++lit;
        EXPECT_LE(std::abs(x - 160), 6);
        EXPECT_LE(std::abs(y - 120), 6);
      }
  EXPECT_GT(lit, 0);

  clear_bitmap(back_buffer);
  at(1499);
  scene_triangles_1();
  EXPECT_GT(count_pixels(126), 5000);
}

// The blades as their corners are worded: tip at the base angle and the outer radius, inner
// corners at the base angle and 50 degrees on, at the inner radius, all over the divisor.
TEST_F(TriangleFansTest, BladesHaveTheirCornersOnTheOrbits) {
  struct Case { void (*scene)(); int32_t tick; float divisor; int outer, inner, colour_shown; };
  const Case cases[] = {{scene_triangles_1, 1200, 20, 300, 30, 126}, {scene_triangles_1, 1450, 4, 300, 30, 126},
                        {scene_triangles_2, 14500, 27, 900, 300, 248}, {scene_triangles_2, 15000, 10, 900, 300, 248}};
  BITMAP *expected = create_bitmap(screen_w, screen_h);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    clear_bitmap(back_buffer);
    palette_stage = 7;
    at(c.tick);
    c.scene();
    clear_bitmap(expected);
    for (int k = 0; k < 4; ++k) {
      int a = c.tick + 90 * k;
      triangle(expected, 160 + orbit_x(a, c.outer, c.divisor), 120 + orbit_y(a, c.outer, c.divisor),
               160 + orbit_x(a, c.inner, c.divisor), 120 + orbit_y(a, c.inner, c.divisor),
               160 + orbit_x(a + 50, c.inner, c.divisor), 120 + orbit_y(a + 50, c.inner, c.divisor), c.colour_shown);
    }
    for (int y = 0; y < screen_h; ++y) {
      ASSERT_TRUE(std::equal(expected->line[y], expected->line[y] + screen_w, back_buffer->line[y])) << "row " << y;
    }
  }
  destroy_bitmap(expected);
}

}  // namespace
