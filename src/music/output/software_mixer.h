// A VoiceOutput that mixes in software, for rendering without a timer or a sound device: 16-bit
// stereo at any usual rate (44,100 or 48,000 Hz), forward and ping-pong loops over the unsigned
// 8- and 16-bit SAMPLE data that modules hold, each voice read between its frames by one of four
// interpolations.
#pragma once

#include "voice_output.h"

#include <cstdint>
#include <memory>

// How a voice's value between two of its sample's frames is found, from the cheapest to the
// cleanest: the frame before (nearest), the straight line between the two (linear), a cubic
// through four frames (Catmull-Rom), or a windowed sinc over eight, its band narrowed when the
// voice plays faster than the output's rate, so that it never folds back as alias.
enum class Interpolation { nearest, linear, cubic, sinc };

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
  // Frames of its sample a voice keeps beside it: the stretches around its seams (its start,
  // the loop's end, a ping-pong loop's turns, the end of a sample without a loop) as the voice
  // plays them, and a short loop written out as many times as fill a few hundred frames.
  static constexpr int32_t voice_frames = 1280;

  // `rate` is clamped to min_rate..max_rate, `voice_count` to 0..max_voices.
  SoftwareMixer(int rate, int voice_count);

  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override;
  void set_frequency(int voice, int32_t hz) override;
  void set_volume(int voice, int volume) override;
  void set_pan(int voice, int pan) override;
  void stop(int voice) override;

  // Writes `frames` interleaved stereo frames (left, right) to `out`, advancing every voice.
  // The sum of the voices is scaled by the gain, rounded to the nearest step; beyond the 16-bit
  // range it is clipped. Allocates nothing: the voices are allocated with the mixer.
  void mix(int16_t *out, int32_t frames);
  // Moves every voice on by `frames` frames as mix() would, writing nothing: a song played
  // silently up to a moment sounds there as it would have.
  void skip(int32_t frames);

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
  void set_interpolation(Interpolation interpolation);  // default linear
  Interpolation interpolation() const { return interpolation_; }
  int rate() const { return rate_; }
  int voice_count() const { return voice_count_; }
  bool voice_playing(int voice) const;
  // The voice's position in sample frames, and whether a ping-pong loop is playing it backwards.
  int32_t voice_position(int voice) const;
  bool voice_backwards(int voice) const;

  // How many frames at a time mix() may work on with the processor's vector instructions: 16
  // (the default) takes the widest the processor has, 8 at most AVX2's, 1 none, frame by frame
  // as where there are none; for comparing the ways.
  static void limit_vector_lanes(int lanes);

 private:
  // A stretch of what the voice plays kept in its own frames: the frames n = first ..
  // first + count − 1 of the voice's way through its sample, at frames[offset ...].
  struct Stretch {
    int32_t first;
    int32_t count;
    int32_t offset;
  };

  struct Voice {
    const SAMPLE *sample = nullptr;  // null while silent
    const void *data = nullptr;      // the sample's frames, 8- or 16-bit
    bool sixteen = false;
    int32_t length = 0;      // frames
    int32_t loop_start = 0;
    int32_t loop_end = 0;    // one past the loop's last frame
    int loop_mode = 0;       // no_loop, forward_loop or pingpong_loop
    // Where the voice is on its way through the sample, in frames of 32.32 fixed point: forward
    // through the sample, and in a ping-pong loop back again from loop_end to 2 × loop_end −
    // loop_start, each turn's frame played twice. A loop's way goes back by wrap_by once it
    // reaches wrap_at.
    int64_t position = 0;
    int64_t step = 0;        // frames per output frame, 32.32 fixed point, 0..max_step
    int64_t wrap_at = 0;
    int64_t wrap_by = 0;
    Stretch stretches[3];
    int stretch_count = 0;
    int32_t hz = 0;          // 0..max_hz
    int volume = 255;        // 0..255
    int pan = 128;           // 0..255
    float left_gain = 0;     // volume × (255 − pan) ÷ 65536 at full width: where the left gain is going
    float right_gain = 0;    // volume × pan ÷ 65536 at full width
    // The gains in force, moving by the steps each frame while ramp_left runs.
    float left_now = 0;
    float right_now = 0;
    float left_ramp_step = 0;
    float right_ramp_step = 0;
    int32_t ramp_left = 0;   // frames, 0..ramp_frames_
    bool fading_out = false; // a stopped or replaced sound, silenced when its ramp ends
    // The stretches' frames, of the sample's own width, with room for a vector read past them.
    alignas(32) uint16_t frames[voice_frames + 32];
  };

  bool valid_voice(int voice) const { return voice >= 0 && voice < voice_count_; }
  void update_gains(Voice &v);
  void begin_ramp(Voice &v);
  void fade_out(int voice);
  void update_step(Voice &v);
  void mix_voice(Voice &v, float *accumulator, int32_t frames);

  int rate_;
  int voice_count_;
  float gain_ = 1;
  bool soft_clip_ = false;
  int width_ = 100;  // stereo width, 0..100
  int ramp_frames_;
  Interpolation interpolation_ = Interpolation::linear;
  std::unique_ptr<Voice[]> voices_;
  // What each voice played before its latest start or stop, fading out.
  std::unique_ptr<Voice[]> fading_;
  // The voices, and the fading twins, that may still sound: bit i for voice i.
  uint64_t sounding_ = 0;
  uint64_t fading_sounding_ = 0;
  float accumulator_[2 * accumulator_stride];  // one chunk's sums, left sides then right; zero between chunks
};
