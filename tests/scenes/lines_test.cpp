/*
 * Drives scene_lines at chosen ticks, pace counts and palette stages, and checks its two separate
 * effects: a burst of random lines in the back buffer and a cross-fade of the palette. Each case
 * sets the shared state first (buffer, palette_stage, clock and pace), then calls the scene once
 * and reads back pixels, counters or palette. The burst tests replay rand() from a known seed to
 * predict what the scene draws.
 */
#include "scene_test_support.h"
#include "scenes.h"

#include <cstdlib>

namespace {

using LinesTest = SceneTest;

TEST_F(LinesTest, BurstNeedsItsWindowAndPaceAboveNineteen) {
  struct Case { int32_t tick; int16_t pace; bool fires; };
  const Case cases[] = {{1200, 500, false}, {1201, 20, true}, {1201, 19, false}, {2000, 32000, true},
                        {3199, 20, true},   {3200, 500, false}, {5000, 500, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    // A burst draws eight random numbers, no more.
    srand(7);
    int next_unused = 0;
    // Runs one step past the numbers a burst uses, so next_unused is the ninth number after the
    // seed, or the first when nothing fires; the scene must leave rand() exactly there.
    for (int i = 0; i <= (c.fires ? 8 : 0); ++i) next_unused = rand();
    // Line colours are taken modulo 128, so 200 can't be mistaken for a drawn pixel.
    fill_back_buffer(200);
    // Stage 3 keeps the cross-fade out of the cases past tick 2800.
    palette_stage = 3;
    at(c.tick, c.pace);
    srand(7);
    scene_lines();
    EXPECT_EQ(pace_counter(0), c.fires ? 0 : c.pace);
    EXPECT_EQ(!buffer_is_all(200), c.fires);
    EXPECT_EQ(rand(), next_unused);
  }
}

// Colour before coordinate, in the order left, right, top, bottom; the right and bottom lines
// aim one beyond the last column and row.
TEST_F(LinesTest, BurstDrawsRandomNumbersInItsOrder) {
  for (unsigned seed : {1u, 2u, 99u}) {
    SCOPED_TRACE(seed);
    srand(seed);
    int numbers[8];
    for (int &n : numbers) n = rand();
    int left_colour = numbers[0] % 128, left_y = numbers[1] % 240;
    int right_colour = numbers[2] % 128, right_y = numbers[3] % 240;
    int top_colour = numbers[4] % 128, top_x = numbers[5] % 320;
    int bottom_colour = numbers[6] % 128, bottom_x = numbers[7] % 320;

    fill_back_buffer(200);
    palette_stage = 3;
    at(1500, 20);
    srand(seed);
    scene_lines();
    EXPECT_EQ(pixel(0, left_y), left_colour);
    EXPECT_EQ(pixel(top_x, 0), top_colour);
    // Aimed at column 320 / row 240, the clipped line's last pixel is within a step of the aim.
    bool right_seen = false, bottom_seen = false;
    for (int d = -1; d <= 1; ++d) {
      // Aims at row 0 or 239 have a neighbour outside the buffer, hence the bounds checks before
      // reading.
      int y = right_y + d, x = bottom_x + d;
      if (y >= 0 && y < 240 && pixel(319, y) == right_colour) right_seen = true;
      if (x >= 0 && x < 320 && pixel(x, 239) == bottom_colour) bottom_seen = true;
    }
    EXPECT_TRUE(right_seen);
    EXPECT_TRUE(bottom_seen);
  }
}

TEST_F(LinesTest, CrossFadeFromEntry3ToEntry14ThenStageThree) {
  struct Case { int32_t tick; int position; };  // position 65 stands for entry 14 set whole
  // Positions follow (tick - 2800) / 6 rounded down: 3000 gives 200 / 6 = 33, and 3190 gives 65,
  // past the last blend. Tick 9000 shows that a late call still finishes the fade.
  const Case cases[] = {{2801, 0}, {2805, 0}, {2806, 1}, {3000, 33}, {3189, 64}, {3190, 65}, {9000, 65}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    install_offline_display();
    // Set anew for each case, since a finished fade leaves stage 3 behind.
    palette_stage = 2;
    at(c.tick);
    scene_lines();
    EXPECT_EQ(offline_display().palette_writes, 1);
    if (c.position > 64) {
      EXPECT_EQ(palette_stage, 3);
      EXPECT_EQ(shown_palette(), palette_of(data_palette(14)));
    } else {
      EXPECT_EQ(palette_stage, 2);
      EXPECT_EQ(shown_palette(), faded(data_palette(3), data_palette(14), c.position));
    }
  }
}

TEST_F(LinesTest, NoCrossFadeAtTick2800OrOutsideStageTwo) {
  struct Case { int32_t tick; int16_t stage; };
  // Each case breaks one condition only: the first the tick, the others the stage.
  for (const Case c : {Case{2800, 2}, Case{3000, 0}, Case{3000, 3}, Case{3100, 4}}) {
    SCOPED_TRACE(c.tick);
    install_offline_display();
    palette_stage = c.stage;
    at(c.tick);
    scene_lines();
    EXPECT_EQ(offline_display().palette_writes, 0);
    EXPECT_EQ(palette_stage, c.stage);
  }
}

}  // namespace
