// A VoiceOutput that mixes in software, for rendering without a timer or a sound device: 16-bit
// stereo at any usual rate (44,100 or 48,000 Hz), linear interpolation, forward and ping-pong
// loops over the unsigned 8- and 16-bit SAMPLE data that modules hold.
#pragma once

#include "voice_output.h"

#include <cstdint>

class SoftwareMixer : public VoiceOutput {
 public:
  static constexpr int max_voices = 64;
  static constexpr int min_rate = 8000;
  static constexpr int max_rate = 192000;
  // mix() works through chunks of this many frames, summing the voices' left sides and, a
  // stride further on, their right sides; a stride leaves room for one block of eight frames
  // more, which the vector path may add zeros to.
  static constexpr int chunk_frames = 512;
  static constexpr int32_t accumulator_stride = chunk_frames + 8;
  // The output gain is linear: at 1, a voice at volume 255 panned hard to one side reaches full
  // scale there.
  static constexpr double max_gain = 16;

  // `rate` is clamped to min_rate..max_rate, `voice_count` to 0..max_voices.
  SoftwareMixer(int rate, int voice_count);

  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override;
  void set_frequency(int voice, int32_t hz) override;
  void set_volume(int voice, int volume) override;
  void set_pan(int voice, int pan) override;
  void stop(int voice) override;

  // Writes `frames` interleaved stereo frames (left, right) to `out`, advancing every voice.
  // The sum of the voices is scaled by the gain; beyond the 16-bit range it is clipped.
  // Allocates nothing.
  void mix(int16_t *out, int32_t frames);

  void set_gain(double gain);  // 0..max_gain, clamped; default 1
  // Off (the default), a sum beyond the 16-bit range is clipped there. On, the scaled sum bends
  // smoothly from three quarters of full scale toward just under full scale, so that loud
  // peaks are rounded off instead of cut, and no sample ever reaches the range's ends.
  void set_soft_clip(bool on);
  // How far the voices keep their pans: 100 as the module pans them, 0 all in the centre (mono),
  // 50 each pan halfway to the centre. Clamped to 0..100; default 100.
  void set_stereo_width(int percent);
  // Volume and pan changes, starts and stops glide over this many frames instead of jumping,
  // which would click; 0 makes every change immediate. Default: about a millisecond.
  void set_ramp_frames(int frames);  // 0..rate / 10, clamped
  int rate() const { return rate_; }
  int voice_count() const { return voice_count_; }
  bool voice_playing(int voice) const;
  // The voice's position in sample frames, and whether a ping-pong loop is playing it backwards.
  int32_t voice_position(int voice) const;
  bool voice_backwards(int voice) const;

 private:
  struct Voice {
    const SAMPLE *sample = nullptr;  // null while silent
    const uint8_t *data8 = nullptr;  // one of the two is set while playing
    const uint16_t *data16 = nullptr;
    int64_t position = 0;  // frames in 32.32 fixed point
    int64_t step = 0;      // frames per output frame, 32.32 fixed point, 0..max_step
    int32_t length = 0;    // frames
    int32_t loop_start = 0;
    int32_t loop_end = 0;  // one past the loop's last frame
    int loop_mode = 0;     // no_loop, forward_loop or pingpong_loop
    bool backwards = false;
    int32_t hz = 0;        // 0..max_hz
    int volume = 255;      // 0..255
    int pan = 128;         // 0..255
    int32_t left_gain = 0;   // volume × (255 − pan) at full width, 0..65025: where the left gain is going
    int32_t right_gain = 0;  // volume × pan at full width, 0..65025
    // The gains in force, × 256, moving by the steps each frame while ramp_left runs.
    int32_t left_now = 0;    // 0..65025 × 256
    int32_t right_now = 0;
    int32_t left_ramp_step = 0;
    int32_t right_ramp_step = 0;
    int32_t ramp_left = 0;   // frames, 0..ramp_frames_
    bool fading_out = false; // a stopped or replaced sound, silenced when its ramp ends
  };



  bool valid_voice(int voice) const { return voice >= 0 && voice < voice_count_; }
  void update_gains(Voice &v);
  void begin_ramp(Voice &v);
  void fade_out(int voice);
  void update_step(Voice &v);
  void mix_voice(Voice &v, int32_t *accumulator, int32_t frames);

  int rate_;
  int voice_count_;
  float gain_ = 1;
  bool soft_clip_ = false;
  int width_ = 100;  // stereo width, 0..100
  int ramp_frames_;
  Voice voices_[max_voices];
  // What each voice played before its latest start or stop, fading out.
  Voice fading_[max_voices];
  int32_t accumulator_[2 * accumulator_stride];  // one chunk's sums, left sides then right
};
