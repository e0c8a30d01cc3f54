// Offline rendering: the player ticked by a render loop instead of a timer, each tick followed
// by exactly the frames of sound that the tick lasts.
#pragma once

#include "player.h"
#include "software_mixer.h"

#include <cstdint>
#include <functional>
#include <string>

class OfflineRenderer {
 public:
  // The player must already be initialised with `mixer` as its output.
  OfflineRenderer(MusicPlayer &player, SoftwareMixer &mixer) : player_(player), mixer_(mixer) {}

  // Plays one tick and returns how many frames it lasts at the mixer's rate: the player's
  // interval × rate ÷ TIMERS_PER_SECOND, the remainder carried into the next tick.
  int32_t tick();
  // Fills `frames` frames, ticking whenever the current tick's frames are used up. Returns the
  // frames written: fewer than asked once the song has ended and the player stopped.
  int32_t render(int16_t *out, int32_t frames);

 private:
  MusicPlayer &player_;
  SoftwareMixer &mixer_;
  int64_t carry_ = 0;             // timer units × rate left over from earlier ticks, 0..TIMERS_PER_SECOND − 1
  int32_t frames_left_ = 0;       // of the current tick
};

struct RenderSettings {
  int rate = 44100;        // Hz
  double seconds = 0;      // 0: until the end of the song (with looping, until `seconds`)
  bool looping = false;    // a looping song only ends after `seconds`
  int level = SoftwareMixer::default_level;
};

// Renders `module` from its start into a 16-bit stereo WAV file. `progress` (may be empty) hears
// the frames written so far now and then. 0, or -1 with *error set.
int render_module_to_wav(const MUSIC_MODULE *module, const char *path, const RenderSettings &settings,
                         const std::function<void(int64_t frames)> &progress, std::string *error);
