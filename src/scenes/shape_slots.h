// The expanding shapes of the plane scene, kept for the whole run: a slot is taken when a
// shape starts and freed on the first pass after its 800 ticks of life.
#pragma once

#include <cstdint>

struct ShapeSlot {
  int32_t kind;        // 0 free, 1 triangle outline, 2 three nested squares
  int32_t start_tick;  // 9901..13699: demo_ticks when the shape started
};

constexpr int shape_slot_count = 64;
extern ShapeSlot shape_slots[shape_slot_count];
