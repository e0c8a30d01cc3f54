// Offline rendering into sound files: a module rendered from its start or an order, at the
// settings a render takes, through the renderer that ticks the player itself.
#pragma once

#include "offline_renderer.h"
#include "player.h"
#include "software_mixer.h"
#include "song_length.h"
#include "sound_file.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
