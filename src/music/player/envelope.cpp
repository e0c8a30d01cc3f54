/*
 * Gives an envelope's value at a tick by straight lines between its points, and steps that tick on
 * through sustain and loop.
 */
#include "envelope.h"

#include <algorithm>

int envelope_value(const int32_t *ticks, const int32_t *values, int points, int position) {
  const int n = std::clamp(points, 1, 12);
  if (position <= ticks[0]) return std::clamp(values[0], 0, 64);
  for (int i = 0; i + 1 < n; ++i) {
    const int from = ticks[i];
    const int to = ticks[i + 1];
    if (position >= from && position < to) {
      // From 0 at tick 10 to 64 at tick 20, position 15 gives 64 * 5 / 10 = 32; the test above
      // keeps the divisor over zero.
      return std::clamp(values[i] + (values[i + 1] - values[i]) * (position - from) / (to - from), 0, 64);
    }
  }
  return std::clamp(values[n - 1], 0, 64);
}

int advance_envelope(const int32_t *ticks, int points, int type, int sustain, int loop_start,
                     int loop_end, bool released, int position) {
  const int n = std::clamp(points, 1, 12);
  if ((type & ENV_SUSTAIN) && !released && sustain >= 0 && sustain < n && position == ticks[sustain])
    return position;
  ++position;
  // Tested after the step, so reaching loop_end's tick goes straight to loop_start's.
  if ((type & ENV_LOOP) && loop_start >= 0 && loop_start <= loop_end && loop_end < n &&
      position >= ticks[loop_end])
    return std::clamp(ticks[loop_start], 0, 65535);
  const int last = ticks[n - 1];
  return std::clamp(position, 0, last < 0 ? 0 : (last > 65535 ? 65535 : last));
}

