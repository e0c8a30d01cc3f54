// Live play: a song (SongPlay) played by whatever asks for sound (a sound device's thread), with
// a listener's controls: pause, the volume, muted channels, and another song, or the same one
// from another order or moment, put in its place. Every call may come from any thread.
#pragma once

#include "song_play.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct LiveStatus {
  bool playing = false;   // false before a song and once it has ended
  bool paused = false;
  SongPosition position;  // of the song playing, or the last one
};

class LivePlayback {
 public:
  LivePlayback() = default;
  // Plays `song` from now on, in place of what played before, which it hands back (to be freed
  // away from the sound's thread); null plays silence. The pause holds.
  std::unique_ptr<SongPlay> play(std::unique_ptr<SongPlay> song);
  // Writes the next `count` stereo frames: the song, or silence while paused, after its end or
  // before it.
  void fill(int16_t *frames, int32_t count);

  void set_paused(bool paused);
  void set_gain(double gain);
  void set_muted(uint64_t channels);
  LiveStatus status() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<SongPlay> song_;
  bool paused_ = false;
  SongPosition last_;  // where the last song stood when it went
};
