/*
 * Puts the scenes' shared state back to its start, then moves the ticks and pace counters forward
 * together.
 */
#include "scenes.h"

#include "demo_state.h"
#include "shape_slots.h"

#include <algorithm>
#include <iterator>

void reset_timeline() {
  if (!back_buffer) back_buffer = create_bitmap(screen_w, screen_h);
  clear_bitmap(back_buffer);
  demo_ticks.store(0);
  pace_counters[0].store(0);
  pace_counters[1].store(0);
  palette_stage = 0;
  std::fill(std::begin(shape_slots), std::end(shape_slots), ShapeSlot{0, 0});
}

void advance_timeline_to(int32_t tick) {
  // From 10 to 12 each pace counter gains 10; an earlier tick changes nothing.
  for (int32_t t = current_tick(); t < tick; ++t) {
    demo_ticks.fetch_add(1);
    pace_counters[0].fetch_add(5);
    pace_counters[1].fetch_add(5);
  }
}
