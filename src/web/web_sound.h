// The demo's music in the browser: the module of data file entry 1 played looping through the
// software mixer, its ticks spaced as Allegro's timer spaces them, at the digital volume the
// scenes set, at the rate the capture's sound has. The page hands what it renders to Web Audio.
#pragma once

#include "music_module.h"
#include "offline_renderer.h"
#include "player.h"
#include "software_mixer.h"

#include <cstdint>
#include <memory>
#include <string>

class WebSound {
 public:
  static constexpr int rate = 48000;  // Hz
  static constexpr int channels = 2;

  // Starts the music from the start of the song; false with the player's reason.
  bool start(const MUSIC_MODULE *module, std::string &error);
  // Writes the next `frames` interleaved frames to `out`, every sample scaled by
  // digital_volume / 255 (0..255) as Allegro's digital volume scales the whole mix.
  void render(int16_t *out, int32_t frames, int digital_volume);

 private:
  std::unique_ptr<SoftwareMixer> mixer_;
  std::unique_ptr<MusicPlayer> player_;
  std::unique_ptr<OfflineRenderer> renderer_;
};
