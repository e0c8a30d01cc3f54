// The shape of an instrument envelope over time: straight lines between its points, a sustain
// point held until key off, a loop, the last point held.
#pragma once

#include "music_module.h"

#include <cstdint>

// The value at a tick position, 0..64.
int envelope_value(const int32_t *ticks, const int32_t *values, int points, int position);
// The position one tick on; held at the sustain point until released, sent back to the loop
// start at the loop end.
int advance_envelope(const int32_t *ticks, int points, int type, int sustain, int loop_start,
                     int loop_end, bool released, int position);
