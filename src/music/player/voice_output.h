// Where the player's channels sound: Allegro's digital voices live, a software mixer offline.
#pragma once

#include <allegro.h>

#include <cstdint>

class VoiceOutput {
 public:
  virtual ~VoiceOutput() = default;
  // Starts `sample` on `voice` from frame `position`; playmode is PLAYMODE_PLAY, PLAYMODE_LOOP or
  // PLAYMODE_LOOP | PLAYMODE_BIDIR, the loop taken from the sample's loop_start and loop_end.
  virtual void start(int voice, const SAMPLE *sample, int32_t position, int playmode) = 0;
  virtual void set_frequency(int voice, int32_t hz) = 0;
  virtual void set_volume(int voice, int volume) = 0;  // 0..255
  virtual void set_pan(int voice, int pan) = 0;        // 0..255, 128 centre
  virtual void stop(int voice) = 0;
};
