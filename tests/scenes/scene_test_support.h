// Shared set-up of the scene tests: the fixture data file loaded once, the timeline put back
// to its start before every test, and small readers of the frame and the offline palette.
#pragma once

#include "capture.h"
#include "demo_state.h"
#include "offline_display.h"
#include "shape_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class SceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
};

// Puts the clock at a tick with the given pace counters, as a stalled timer would leave them.
void at(int32_t tick, int16_t pace0 = 0, int16_t pace1 = 0);
void fill_back_buffer(uint8_t value);
inline uint8_t pixel(int x, int y) { return back_buffer->line[y][x]; }
bool buffer_is_all(uint8_t value);
int count_pixels(uint8_t value);
// The palette a cross-fade at this position shows.
std::vector<RGB> faded(const RGB *from, const RGB *to, int position);
inline std::vector<RGB> palette_of(const RGB *palette) { return {palette, palette + 256}; }
inline std::vector<RGB> shown_palette() { return palette_of(offline_display().palette); }

bool operator==(const RGB &a, const RGB &b);
void PrintTo(const RGB &colour, std::ostream *out);
