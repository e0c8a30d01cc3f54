/*
 * Loads the fixture data and gives each scene test the same starting state, then offers helpers
 * that set the clock and read or compare frames and palettes.
 */
#include "scene_test_support.h"

#include "scenes.h"

#include <allegro.h>

#include <cstdlib>
#include <ostream>

void SceneTest::SetUpTestSuite() {
  // demo_data outlives a suite, so later suites reuse it.
  if (demo_data) return;
  ASSERT_TRUE(start_offline_allegro());
  DatafileProblem problem;
  demo_data = load_capture_data(SCENES_FIXTURE_DAT, SCENES_FIXTURE_PASSWORD, &problem);
}

void SceneTest::SetUp() {
  ASSERT_NE(demo_data, nullptr) << "fixture " << SCENES_FIXTURE_DAT << " did not load";
  install_offline_display();
  reset_timeline();
  // Restarts the random sequence, so a test's draws don't depend on the tests run before it.
  srand(1);
}

void at(int32_t tick, int16_t pace0, int16_t pace1) {
  demo_ticks.store(tick);
  pace_counters[0].store(pace0);
  pace_counters[1].store(pace1);
}

void fill_back_buffer(uint8_t value) { clear_to_color(back_buffer, value); }

bool buffer_is_all(uint8_t value) { return count_pixels(value) == screen_w * screen_h; }

int count_pixels(uint8_t value) {
  int count = 0;
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) count += back_buffer->line[y][x] == value;
  return count;
}

std::vector<RGB> faded(const RGB *from, const RGB *to, int position) {
  PALETTE blend;
  fade_interpolate(from, to, blend, position, 0, 255);
  return palette_of(blend);
}

// Compares the three colour channels only; RGB's filler byte may differ.
bool operator==(const RGB &a, const RGB &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void PrintTo(const RGB &colour, std::ostream *out) {
  *out << "{" << int(colour.r) << "," << int(colour.g) << "," << int(colour.b) << "}";
}
