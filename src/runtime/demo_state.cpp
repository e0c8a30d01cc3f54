/*
 * The shared state starts out zeroed, with both pointers null until set.
 */
#include "demo_state.h"

std::atomic<int32_t> demo_ticks{0};
std::atomic<int16_t> pace_counters[2]{{0}, {0}};
int16_t palette_stage = 0;
BITMAP *back_buffer = nullptr;
DATAFILE *demo_data = nullptr;
PALETTE saved_palette;
