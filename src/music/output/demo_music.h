// The demo's music through the software mixer: the module of data file entry 1 played looping,
// as the live demo plays it on Allegro's voices, with the digital volume the scenes set applied
// on top. Positions count sound frames from the moment the music starts; a position before that
// moment is silence. The capture mixes it in step with its passes, the web page for Web Audio.
#pragma once

#include "offline_renderer.h"
#include "player.h"
#include "software_mixer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DemoMusic {
 public:
  static constexpr int rate = 48000;  // Hz, as video sound has it
  static constexpr int channels = 2;

  // Starts the music at `position` (0 or less); false with the player's reason.
  bool start(const MUSIC_MODULE *module, int64_t position, std::string &error);
  // Allegro's digital volume, 0..255: the level every later frame of sound is played at.
  void set_digital_volume(int volume);
  // Appends the interleaved frames from the current position up to `end` to `out`.
  void render_until(int64_t end, std::vector<int16_t> &out);
  // Plays up to `end` without keeping the sound, so what follows is as a whole run's.
  void skip_until(int64_t end);
  int64_t position() const { return position_; }

 private:
  std::unique_ptr<SoftwareMixer> mixer_;
  std::unique_ptr<MusicPlayer> player_;
  std::unique_ptr<OfflineRenderer> renderer_;
  int64_t position_ = 0;
  int digital_volume_ = 255;  // 0..255
  std::vector<int16_t> scratch_;
};
