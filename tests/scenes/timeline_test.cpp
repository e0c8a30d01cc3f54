// Whole runs through the capture's schedules: every stage step once, in order, on the first
// pass that meets it, whatever the spacing of the passes.
#include "scene_test_support.h"
#include "scenes.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using TimelineTest = SceneTest;

// (stage reached, tick of the pass that reached it)
using Steps = std::vector<std::pair<int, int32_t>>;

Steps run_schedule(const CaptureSchedule &schedule, int32_t last_tick) {
  Steps steps;
  int stage = palette_stage;
  for (int64_t pass = 0;; ++pass) {
    int32_t tick = pass_tick(schedule, pass);
    if (tick > last_tick) break;
    advance_timeline_to(tick);
    draw_scene_pass();
    if (palette_stage != stage) {
      stage = palette_stage;
      steps.emplace_back(stage, tick);
    }
  }
  return steps;
}

int32_t first_pass_at_or_after(int32_t threshold, int32_t step) { return (threshold + step - 1) / step * step; }

TEST_F(TimelineTest, StageStepsOnceInOrderForAnyPassSpacing) {
  const int32_t thresholds[] = {751, 3190, 3201, 3590, 8575, 15701};
  for (int32_t step : {1, 3, 37, 250}) {
    SCOPED_TRACE(step);
    reset_timeline();
    CaptureSchedule schedule;
    schedule.step_ticks = step;
    Steps steps = run_schedule(schedule, timeline_end_tick - 1);
    Steps expected;
    int stage = 2;
    for (int32_t threshold : thresholds) expected.emplace_back(stage++, first_pass_at_or_after(threshold, step));
    // Passes far apart can make two steps in one pass (lines then sprites); only the last shows.
    Steps merged;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i + 1 < expected.size() && expected[i + 1].second == expected[i].second) continue;
      merged.push_back(expected[i]);
    }
    EXPECT_EQ(steps, merged);
  }
}

TEST_F(TimelineTest, ManyPassesPerTickStillStepOnceInOrder) {
  CaptureSchedule schedule;
  schedule.passes_per_second = 700;  // about seven passes on every tick
  EXPECT_EQ(pass_tick(schedule, 0), 0);
  EXPECT_EQ(pass_tick(schedule, 7), 1);   // 7 x 1193181 / 11930 / 700 = 1.0001
  EXPECT_EQ(pass_tick(schedule, 6), 0);
  Steps steps = run_schedule(schedule, 9000);
  const Steps expected = {{2, 751}, {3, 3190}, {4, 3201}, {5, 3590}, {6, 8575}};
  EXPECT_EQ(steps, expected);
}

TEST_F(TimelineTest, FrameRateScheduleMatchesTheTimerArithmetic) {
  struct Case { double fps; int64_t pass; int32_t tick; };
  const Case cases[] = {{100, 1, 1}, {100, 100, 100}, {30, 1, 3}, {30, 300, 1000}, {60, 12208, 20349}, {60, 12209, 20351}};
  for (const Case &c : cases) {
    CaptureSchedule schedule;
    schedule.passes_per_second = c.fps;
    EXPECT_EQ(pass_tick(schedule, c.pass), c.tick) << c.fps << " fps pass " << c.pass;
  }
}

// The capture keeps what the scenes left: between 700 and 750 nothing redraws.
TEST_F(TimelineTest, GapAfterTheOpeningKeepsItsLastPicture) {
  CaptureSchedule schedule;
  run_schedule(schedule, 699);
  std::vector<uint8_t> last_opening(screen_w * screen_h);
  for (int y = 0; y < screen_h; ++y) std::memcpy(&last_opening[y * screen_w], back_buffer->line[y], screen_w);
  run_schedule(schedule, 750);
  for (int y = 0; y < screen_h; ++y)
    ASSERT_EQ(std::memcmp(&last_opening[y * screen_w], back_buffer->line[y], screen_w), 0) << y;
}

TEST_F(TimelineTest, AdvancingWrapsPaceCountersLikeTheTimer) {
  advance_timeline_to(3);
  EXPECT_EQ(current_tick(), 3);
  EXPECT_EQ(pace_counter(0), 15);
  EXPECT_EQ(pace_counter(1), 15);
  advance_timeline_to(3 + 6552);  // 5 x 6555 = 32775 wraps past 32767
  EXPECT_EQ(pace_counter(0), static_cast<int16_t>(32775 - 65536));
}

}  // namespace
