// One song of a module played into the software mixer, as renders and live play hear it: the
// whole song or one of its subsongs, from its start, from an order or from a moment of it,
// through a number of passes, with any of its channels muted.
#pragma once

#include "offline_renderer.h"
#include "software_mixer.h"
#include "song_length.h"

#include <cstdint>
#include <memory>
#include <string>

// How long a song may play on silent voices to find its length, an order or a moment: far
// longer than any song, short of one that a pattern loop keeps playing for ever.
constexpr double longest_song_scan = 4 * 3600;

struct SongSettings {
  int rate = 44100;          // Hz, SoftwareMixer::min_rate..max_rate
  double gain = 1;           // the mixer's linear output gain (default_mix gives a module's own)
  int stereo_width = 100;    // 0 (mono)..100 (as the module pans)
  bool soft_clip = true;     // peaks rounded off short of full scale rather than clipped
  Interpolation interpolation = Interpolation::linear;
  TickTiming timing = TickTiming::tracker;
  int first_order = 0;       // the subsong played, by its first order; 0 the whole song
  // 0..255: row 0 of this order instead, the rows the subsong plays before it counting as
  // played; -1 the subsong's start.
  int start_order = -1;
  int64_t start_frame = 0;   // or this many frames into the subsong, played silently up to there
  int repeats = 0;           // passes after the first; -1 for ever
  int pass = 0;              // the pass the play begins in, from 0
  uint64_t muted = 0;        // bit c: channel c sounds nothing
};

// Where a song stands.
struct SongPosition {
  int order = 0;       // 0..order_count, the order being played or asked for
  int row = 0;         // 0..255
  int pass = 0;        // from 0
  int64_t frame = 0;   // into the pass, counted from the subsong's start; 0 or more but for the
                       // silent tick between passes of the live timer's spacing
  bool ended = false;  // the song has ended, or never started
};

// Passes the player's calls to the mixer, with the voices of muted channels at volume 0; a
// channel unmuted sounds again at once, at the volume the player last gave it.
class MuteOutput : public VoiceOutput {
 public:
  explicit MuteOutput(VoiceOutput *output) : output_(output) {}
  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override {
    output_->start(voice, sample, position, playmode);
  }
  void set_frequency(int voice, int32_t hz) override { output_->set_frequency(voice, hz); }
  void set_volume(int voice, int volume) override;
  void set_pan(int voice, int pan) override { output_->set_pan(voice, pan); }
  void stop(int voice) override { output_->stop(voice); }
  void set_muted(uint64_t channels);

 private:
  bool muted(int voice) const { return voice >= 0 && voice < 64 && (muted_ >> voice & 1); }
  VoiceOutput *output_;
  uint64_t muted_ = 0;
  int volumes_[64] = {};  // 0..255, as the player last set each voice
};

class SongPlay {
 public:
  // Plays `module`, which must outlive the play, as `settings` say; failure() tells whether it
  // can. A start past the song's end leaves it ended.
  SongPlay(const MUSIC_MODULE *module, const SongSettings &settings);
  ~SongPlay();
  SongPlay(const SongPlay &) = delete;
  SongPlay &operator=(const SongPlay &) = delete;

  // Why the song cannot play (the player's reason), or "".
  const std::string &failure() const { return failure_; }
  // Writes the next `frames` interleaved stereo frames; fewer once the song has ended, after
  // which it writes none. A null `out` plays them silently.
  int32_t render(int16_t *out, int32_t frames);
  SongPosition position() const;
  const SongSettings &settings() const { return settings_; }
  const MUSIC_MODULE *module() const { return module_; }
  void set_gain(double gain);
  void set_muted(uint64_t channels);

 private:
  // Ends the tick before, begins the next and takes its frames; false at the song's end.
  bool next_tick();
  // Where the pass that ends goes on; true when a silent tick of the player's loop comes first.
  bool begin_next_pass();

  const MUSIC_MODULE *module_;
  SongSettings settings_;
  std::unique_ptr<SoftwareMixer> mixer_;
  std::unique_ptr<MuteOutput> mute_;
  std::unique_ptr<MusicPlayer> player_;
  std::unique_ptr<OfflineRenderer> ticks_;
  SongEnd earlier_;  // the rows of the subsongs before this one, where it ends
  SongEnd song_end_;
  int32_t frames_left_ = 0;  // of the current tick
  int pass_ = 0;
  int64_t frame_ = 0;        // into the pass
  bool ended_ = false;
  std::string failure_;
};
