// Offline rendering into sound files: a song played by SongPlay, block after block, into a sound
// file, until it ends, after a number of seconds, or when asked to stop.
#pragma once

#include "song_play.h"
#include "sound_file.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

struct RenderSettings {
  SongSettings song;
  double seconds = 0;      // 0: until the song ends (one repeated for ever wants a limit)
  // When set (from a signal handler, say), the render ends at the next block with a whole file.
  const volatile std::sig_atomic_t *stop_requested = nullptr;
};

// How a render went: how far it got, and where the song stood when it ended.
struct RenderOutcome {
  int64_t frames = 0;    // written
  bool stopped = false;  // ended early by stop_requested
  bool ended = false;    // the song came to its end
  int order = 0;         // the song's position at the end: order index 0..255
  int row = 0;           //   and row 0..255
};

// The most frames a render with these settings can write: `seconds` at the rate, or no limit.
int64_t render_frame_limit(const RenderSettings &settings);

// Renders `module` as settings.song says into `out`, a sound file opened at its rate in stereo.
// `progress` (may be empty) hears the frames written so far now and then. 0, or -1 with *error
// set; *outcome is filled in either way.
int render_module(const MUSIC_MODULE *module, SoundFileWriter &out, const RenderSettings &settings,
                  const std::function<void(int64_t frames)> &progress, RenderOutcome *outcome,
                  std::string *error);
