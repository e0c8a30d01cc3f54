#include "scene_test_support.h"
#include "scenes.h"

#include <cmath>
#include <set>

namespace {

using OpeningTest = SceneTest;

// The fixture logo is 300 columns wide with 255 only on its rows 0 and 39.
constexpr int logo_width = 300;
constexpr int logo_marker_rows[] = {0, 39};

int column_offset(int32_t t, int amplitude, int column) {
  return static_cast<int>(std::cos((column * 10 / 360.0 + t / 2) * 6) * amplitude);
}

TEST_F(OpeningTest, LevelFollowsFadeInHoldAndFadeOut) {
  struct Case { int32_t tick; int level; };
  const Case cases[] = {{0, 0}, {100, 31}, {150, 47}, {199, 62}, {200, 63}, {350, 63}, {500, 63},
                        {501, 62}, {600, 31}, {620, 25}, {699, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    install_offline_display();
    at(c.tick);
    scene_opening();
    const RGB expected = {0, static_cast<unsigned char>(c.level), static_cast<unsigned char>(c.level), 0};
    EXPECT_EQ(offline_display().palette[255], expected);
    EXPECT_EQ(offline_display().retrace_waits, 1);
    EXPECT_EQ(offline_display().colour_writes, 1);
    EXPECT_EQ(offline_display().palette_writes, 0);
    EXPECT_EQ(offline_display().palette[254], default_palette[254]) << "only entry 255 is animated";
  }
}

// The wave's height: 202 − t before tick 200, 2 up to tick 500, then 2t − 1000.
int amplitude_at(int32_t t) { return t < 200 ? 202 - t : t <= 500 ? 2 : 2 * t - 1000; }

// Each logo column lands shifted by its own wave offset, on every tick of the window; only rows
// 1..239 are written, 254 never is, and the columns right of the logo stay clear.
TEST_F(OpeningTest, ColumnsFollowTheWaveWithinRowsOneTo239) {
  struct Case { int32_t tick; int amplitude; };
  const Case cases[] = {{0, 202}, {1, 201}, {199, 3}, {200, 2}, {333, 2}, {500, 2}, {501, 2}, {650, 300}, {699, 398}};
  for (const Case &c : cases) EXPECT_EQ(amplitude_at(c.tick), c.amplitude) << c.tick;
  bool row_zero_target_seen = false;
  for (int32_t tick = 0; tick < 700; ++tick) {
    const Case c = {tick, amplitude_at(tick)};
    SCOPED_TRACE(c.tick);
    fill_back_buffer(77);
    at(c.tick);
    scene_opening();
    for (int x = 0; x < screen_w; ++x) {
      std::set<int> expected_rows;
      if (x < logo_width) {
        int offset = column_offset(c.tick, c.amplitude, x);
        if (c.amplitude == 2) {
          ASSERT_LE(std::abs(offset), 2);
        }
        for (int marker : logo_marker_rows) {
          int y = offset + marker + 100;
          if (y == 0) row_zero_target_seen = true;
          if (y > 0 && y < screen_h) expected_rows.insert(y);
        }
      }
      for (int y = 0; y < screen_h; ++y) {
        ASSERT_EQ(pixel(x, y), expected_rows.count(y) ? 255 : 0) << "column " << x << " row " << y;
      }
    }
  }
  EXPECT_TRUE(row_zero_target_seen) << "no case aims a logo pixel at row 0";
}

// A logo changed between two passes is drawn as it is now, even at the same place in memory.
TEST_F(OpeningTest, DrawsTheLogoAsItIsOnEachPass) {
  BITMAP *logo = data_bitmap(0);
  at(300);
  scene_opening();
  const int y = column_offset(300, 2, 17) + 20 + 100;  // where column 17's row 20 lands
  ASSERT_EQ(pixel(17, y), 0);
  logo->line[20][17] = 255;
  scene_opening();
  EXPECT_EQ(pixel(17, y), 255);
  logo->line[20][17] = 254;
  scene_opening();
  EXPECT_EQ(pixel(17, y), 0);
}

TEST_F(OpeningTest, LeavesPictureAndPaletteAloneFromTick700) {
  for (int32_t tick : {700, 725, 750, 20000}) {
    SCOPED_TRACE(tick);
    fill_back_buffer(77);
    install_offline_display();
    at(tick);
    scene_opening();
    EXPECT_TRUE(buffer_is_all(77));
    EXPECT_EQ(offline_display().colour_writes + offline_display().retrace_waits, 0);
  }
}

}  // namespace
