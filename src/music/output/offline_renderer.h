// The player ticked by a render loop instead of a timer, each tick followed by exactly the
// frames of sound that the tick lasts: how a render, live play, the capture and the web page play
// a module through the software mixer.
#pragma once

#include "player.h"
#include "software_mixer.h"
#include "song_length.h"

#include <cstdint>

// How long a tick lasts in frames.
enum class TickTiming {
  // As Allegro's timer spaces the live ticks: the player's interval × rate ÷ TIMERS_PER_SECOND,
  // the remainder carried into the next tick, so rendered time never drifts from the timer's.
  timer,
  // As the trackers' own mixers (and openmpt and libxmp) count: tracker_tick_frames, the
  // remainder dropped. At tempo 140 and 44,100 Hz a tick is then 787 frames, not 787.5, and a
  // song ends 0.06% sooner than on the timer.
  tracker,
};

class OfflineRenderer {
 public:
  // The player must already be initialised with `mixer` as its output.
  OfflineRenderer(MusicPlayer &player, SoftwareMixer &mixer, TickTiming timing = TickTiming::timer)
      : player_(player), mixer_(mixer), timing_(timing) {}

  // Plays one tick and returns how many frames it lasts at the mixer's rate.
  int32_t tick();
  // Fills `frames` frames, ticking whenever the current tick's frames are used up. Returns the
  // frames written: fewer than asked once the song has ended and the player stopped. A song
  // played without looping ends by SongEnd's rule.
  int32_t render(int16_t *out, int32_t frames);
  // The rows that count as played.
  SongEnd &song_end() { return song_end_; }

 private:
  MusicPlayer &player_;
  SoftwareMixer &mixer_;
  TickTiming timing_;
  int64_t carry_ = 0;             // timer units × rate left over from earlier ticks, 0..TIMERS_PER_SECOND − 1
  int32_t frames_left_ = 0;       // of the current tick
  SongEnd song_end_;
};
