#include "scene_test_support.h"
#include "scenes.h"

#include <cmath>

namespace {

using FinaleTest = SceneTest;

bool strip_lit(int column, int row) { return data_bitmap(2)->line[row][column] != 0; }

TEST_F(FinaleTest, FirstPassClearsOnceAndStepsToStage7) {
  fill_back_buffer(60);
  palette_stage = 6;
  at(15700, 100);
  scene_finale();
  EXPECT_TRUE(buffer_is_all(60));
  EXPECT_EQ(palette_stage, 6);

  at(15701, 0);
  scene_finale();
  EXPECT_EQ(palette_stage, 7);
  EXPECT_EQ(pixel(5, 5), 0);
  EXPECT_EQ(pixel(5, 200), 0);

  fill_back_buffer(60);
  at(15702, 0);
  scene_finale();
  EXPECT_EQ(pixel(5, 5), 59) << "later passes only fade the outer bands";
  EXPECT_EQ(pixel(5, 160), 0);
  EXPECT_EQ(pixel(5, 161), 59);
}

// Columns 0..255 take their own index where the strip is lit; 256..319 copy the strip's next
// column in colour 128; rows 80..160 hold nothing else.
TEST_F(FinaleTest, StencilPaintsColumnIndicesAndStretchesTheNextColumn) {
  struct Case { int32_t tick; int offset; };
  const Case cases[] = {{15701, 0}, {15702, 1}, {15703, 2}, {15704, 2}, {17000, 866}, {20349, 3099}, {20565, 3243}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    // Past tick 20349 only a stage beyond 7 keeps the end of the timeline out of the way.
    palette_stage = c.tick < timeline_end_tick ? 7 : 8;
    fill_back_buffer(60);
    at(c.tick, 0);
    scene_finale();
    for (int r = 0; r < 80; ++r) {
      for (int x = 0; x < 256; ++x) ASSERT_EQ(pixel(x, 80 + r), strip_lit(x + c.offset, r) ? x : 0) << x << "," << r;
      for (int x = 256; x < screen_w; ++x) ASSERT_EQ(pixel(x, 80 + r), strip_lit(256 + c.offset, r) ? 128 : 0) << x;
    }
    for (int x = 0; x < screen_w; ++x) ASSERT_EQ(pixel(x, 160), 0);
  }
}

TEST_F(FinaleTest, StripStopsOnceItWouldReadColumn3500) {
  palette_stage = 8;  // keeps the final fade and its end out of the way
  fill_back_buffer(60);
  at(20566, 0);
  scene_finale();
  for (int y = 80; y <= 160; ++y)
    for (int x = 0; x < screen_w; ++x) ASSERT_EQ(pixel(x, y), 0);
}

TEST_F(FinaleTest, SwingingBitmapsNeedPaceAboveTen) {
  struct Case { int32_t tick; int16_t pace; bool drawn; };
  for (const Case c : {Case{16000, 10, false}, Case{16000, 15, true}, Case{16090, 11, true}, Case{19000, 32000, true}}) {
    SCOPED_TRACE(c.tick);
    palette_stage = 7;
    clear_bitmap(back_buffer);
    at(c.tick, c.pace);
    scene_finale();
    EXPECT_EQ(pace_counter(0), c.drawn ? 0 : c.pace);
    double angle = c.tick / 360.0 * 6.283185307179586;
    int upper_x = static_cast<int>(std::sin(angle) * 130 + 160 - 25);
    int lower_x = static_cast<int>(std::sin(angle + 3.141592653589793) * 130 + 160 - 25);
    // The corners land before the bands fade, so they show one lower than added.
    EXPECT_EQ(pixel(upper_x, 15), c.drawn ? 109 : 0);
    EXPECT_EQ(pixel(lower_x, 175), c.drawn ? 111 : 0);
    if (c.drawn) {
      EXPECT_EQ(pixel(upper_x - 1, 15), 0);
      EXPECT_EQ(pixel(lower_x - 1, 175), 0);
    }
  }
}

TEST_F(FinaleTest, FinalFadeLowersPaletteAndVolumeInTenTickSteps) {
  struct Case { int32_t tick; int position; int volume; };
  const Case cases[] = {{19701, 0, 255}, {19709, 0, 255}, {19710, 1, 251}, {19900, 20, 175}, {20339, 63, 3}, {20340, 64, 0}, {20349, 64, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    install_offline_display();
    palette_stage = 7;
    at(c.tick);
    scene_finale();
    EXPECT_EQ(offline_display().digital_volume, c.volume);
    EXPECT_EQ(shown_palette(), faded(data_palette(13), black_palette, c.position));
  }
  // The scene never sets black_palette whole: the last ten ticks show black only because
  // Allegro's blend at position 64 toward black is black.
  EXPECT_EQ(faded(data_palette(13), black_palette, 64), palette_of(black_palette));

  install_offline_display();
  palette_stage = 7;
  at(19700);
  scene_finale();
  EXPECT_EQ(offline_display().palette_writes, 0);
  EXPECT_EQ(offline_display().digital_volume, -1);
}

TEST_F(FinaleTest, EndsAtTick20350BeforeDrawing) {
  for (int32_t tick : {20350, 20400}) {
    SCOPED_TRACE(tick);
    install_offline_display();
    palette_stage = 7;
    fill_back_buffer(60);
    at(tick, 100);
    EXPECT_THROW(scene_finale(), TimelineEnded);
    EXPECT_TRUE(buffer_is_all(60));
    EXPECT_EQ(offline_display().palette_writes, 0);
  }
}

}  // namespace
