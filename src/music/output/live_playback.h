// Live play: the player and the software mixer ticked by whatever asks for sound (a sound
// device's thread), with a listener's controls: pause, a jump to another order, the volume.
// Every call may come from any thread.
#pragma once

#include "offline_render.h"
#include "song_length.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct LiveSong {
  const MUSIC_MODULE *module = nullptr;  // must outlive its play: until the next play() or stop()
  bool looping = false;
  int start_order = 0;                   // 0..order_count
  double gain = 1;                       // the mixer's linear output gain
  int stereo_width = 100;                // 0 (mono)..100 (as the module pans)
  bool soft_clip = true;                 // peaks rounded off short of full scale
};

struct LiveStatus {
  bool playing = false;  // false before a song and once it has ended
  bool paused = false;
  int order = 0;         // 0..order_count, the order being played or asked for
  int row = 0;           // 0..255
  double seconds = 0;    // where the song stands, counted from its start
};

class LivePlayback {
 public:
  explicit LivePlayback(int rate);

  // Plays `song` from its start order; `start` is where the song stands when it first reaches
  // that order from its start (song_start_at), or null for order 0.
  void play(const LiveSong &song, const SongStart *start);
  // Silence from now on; the module is no longer used.
  void stop();
  // Writes the next `count` stereo frames: the song, or silence while paused, after its end
  // or before it.
  void fill(int16_t *frames, int32_t count);

  void set_paused(bool paused);
  // Goes to row 0 of `order`, the song then standing as `start` says (song_start_at), or, when
  // the song never reaches that order from its start, with no row counted as played yet.
  void jump(int order, const SongStart &start);
  void set_gain(double gain);
  LiveStatus status() const;

 private:
  mutable std::mutex mutex_;
  SoftwareMixer mixer_;
  MusicPlayer player_;
  std::unique_ptr<OfflineRenderer> renderer_;  // null before the first song and after stop()
  bool paused_ = false;
  bool ended_ = false;
  double seconds_at_mark_ = 0;  // the song's time when frames_since_mark_ was 0
  int64_t frames_since_mark_ = 0;
};
