#include "frame_pacing.h"

#include "demo_settings.h"

#include <allegro.h>

#include <atomic>

namespace {

enum class Pacing { retrace, timer, none };

Pacing pacing = Pacing::none;
std::atomic<int> frame_ticks{0};  // raised by the frame timer, rate times a second
int frames_begun = 0;             // frame_ticks when the last pass began

void frame_timer_tick() { frame_ticks.fetch_add(1, std::memory_order_relaxed); }
END_OF_FUNCTION(frame_timer_tick)

// The X11 drivers have no retrace of their own: their vsync waits on the retrace Allegro
// simulates at 70 Hz and returns about every 28 ms, so passes waiting on it would run the show
// at 36 a second.
bool retrace_is_real() { return gfx_driver->id != GFX_XWINDOWS && gfx_driver->id != GFX_XWINDOWS_FULLSCREEN; }

}  // namespace

bool start_frame_pacing(int rate) {
  if (rate == 0) {
    pacing = Pacing::none;
  } else if (rate == display_frame_rate && retrace_is_real()) {
    pacing = Pacing::retrace;
  } else {
    pacing = Pacing::timer;
    LOCK_VARIABLE(frame_ticks);
    LOCK_FUNCTION(frame_timer_tick);
    install_int_ex(frame_timer_tick, BPS_TO_TIMER(rate));
  }
  return pacing != Pacing::none;
}

void wait_for_next_frame() {
  switch (pacing) {
    case Pacing::retrace:
      vsync();
      break;
    case Pacing::timer:
      while (frame_ticks.load(std::memory_order_relaxed) == frames_begun) rest(1);
      frames_begun = frame_ticks.load(std::memory_order_relaxed);
      break;
    case Pacing::none:
      break;
  }
}
