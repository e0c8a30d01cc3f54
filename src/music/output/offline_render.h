// Offline rendering: the player ticked by a render loop instead of a timer, each tick followed
// by exactly the frames of sound that the tick lasts.
#pragma once

#include "player.h"
#include "software_mixer.h"
#include "song_length.h"
#include "sound_file.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How long a tick lasts in frames.
enum class TickTiming {
  // As Allegro's timer spaces the live ticks: the player's interval × rate ÷ TIMERS_PER_SECOND,
  // the remainder carried into the next tick, so rendered time never drifts from the timer's.
  timer,
  // As the trackers' own mixers (and openmpt and libxmp) count: rate × 5 ÷ (2 × tempo) whole
  // frames, the remainder dropped. At tempo 140 and 44,100 Hz a tick is then 787 frames, not
  // 787.5, and a song ends 0.06% sooner than on the timer.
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
  // The rows that count as played; a song started at an order takes the ones played before it.
  SongEnd &song_end() { return song_end_; }

 private:
  MusicPlayer &player_;
  SoftwareMixer &mixer_;
  TickTiming timing_;
  int64_t carry_ = 0;             // timer units × rate left over from earlier ticks, 0..TIMERS_PER_SECOND − 1
  int32_t frames_left_ = 0;       // of the current tick
  SongEnd song_end_;
};

struct RenderSettings {
  int rate = 44100;        // Hz
  double seconds = 0;      // 0: until the end of the song (with looping, until `seconds`)
  bool looping = false;    // a looping song only ends after `seconds`
  int start_order = 0;     // 0..order_count: the render starts at row 0 of this order
  double gain = 1;         // the mixer's linear output gain (default_mix gives a module's own)
  int stereo_width = 100;  // 0 (mono)..100 (as the module pans)
  bool soft_clip = true;   // peaks rounded off short of full scale rather than clipped
  TickTiming timing = TickTiming::timer;
  int solo_channel = -1;   // 0..63: only this channel sounds; -1 all of them
  // When set (from a signal handler, say), the render ends at the next block with a whole file.
  const volatile std::sig_atomic_t *stop_requested = nullptr;
};

// How long a song may play on silent voices to find its length or an order: far longer than
// any song, short of a song that a pattern loop keeps playing for ever.
constexpr double longest_song_scan = 4 * 3600;

// Starts the player, already playing `module` from its start, at row 0 of `order` instead,
// the rows the song plays before it first reaches `order` counting as played.
void start_at_order(const MUSIC_MODULE *module, int order, MusicPlayer *player, OfflineRenderer *renderer);

// How a render went: how far it got, and where the song stood when it ended.
struct RenderOutcome {
  int64_t frames = 0;    // written
  bool stopped = false;  // ended early by stop_requested
  int order = 0;         // the song's position at the end: order index 0..255
  int row = 0;           //   and row 0..255
};

// The most frames a render with these settings can write: `seconds` at `rate`, or no limit.
int64_t render_frame_limit(const RenderSettings &settings);

// Renders `module` from its start (or settings.start_order) into `out`, a sound file opened at
// settings.rate in stereo. `progress` (may be empty) hears the frames written so far now and
// then. 0, or -1 with *error set; *outcome is filled in either way.
int render_module(const MUSIC_MODULE *module, SoundFileWriter &out, const RenderSettings &settings,
                  const std::function<void(int64_t frames)> &progress, RenderOutcome *outcome,
                  std::string *error);
