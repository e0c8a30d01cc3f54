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

// Voices that sound nothing, for running a song's course alone: its length, its rows' times.
class SilentOutput : public VoiceOutput {
 public:
  void start(int, const SAMPLE *, int32_t, int) override {}
  void set_frequency(int, int32_t) override {}
  void set_volume(int, int) override {}
  void set_pan(int, int) override {}
  void stop(int) override {}
};
