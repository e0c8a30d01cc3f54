#include "frame_pacing.h"

#include "demo_settings.h"

#include <allegro.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>

namespace {

enum class Pacing { retrace, clock, none };

using Clock = std::chrono::steady_clock;

Pacing pacing = Pacing::none;
Clock::duration frame_period{};
Clock::time_point next_frame;  // the frame boundary the next pass waits for

// The X11 drivers have no retrace of their own: their vsync waits on the retrace Allegro
// simulates at 70 Hz and returns about every 28 ms, so passes waiting on it would run the show
// at 36 a second.
bool retrace_is_real() { return gfx_driver->id != GFX_XWINDOWS && gfx_driver->id != GFX_XWINDOWS_FULLSCREEN; }

}  // namespace

void allow_late_wakings() {
  constexpr unsigned long late_by_at_most = 1000000;  // nanoseconds
  prctl(PR_SET_TIMERSLACK, late_by_at_most, 0, 0, 0);
}

bool start_frame_pacing(int rate) {
  if (rate == 0) {
    pacing = Pacing::none;
  } else if (rate == display_frame_rate && retrace_is_real()) {
    pacing = Pacing::retrace;
  } else {
    pacing = Pacing::clock;
    frame_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    next_frame = Clock::now() + frame_period;
  }
  return pacing != Pacing::none;
}

void wait_for_next_frame() {
  switch (pacing) {
    case Pacing::retrace:
      vsync();
      break;
    case Pacing::clock: {
      // One sleep to the boundary: polling with short rests woke the process some twenty-five
      // times a frame.
      const Clock::time_point now = Clock::now();
      if (now < next_frame) {
        std::this_thread::sleep_until(next_frame);
        next_frame += frame_period;
      } else {
        next_frame += frame_period * ((now - next_frame) / frame_period + 1);
      }
      break;
    }
    case Pacing::none:
      break;
  }
}
