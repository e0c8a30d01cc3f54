#include "software_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace {

enum { no_loop = 0, forward_loop = 1, pingpong_loop = 2 };

constexpr int64_t frame_one = int64_t(1) << 32;
// Far above anything audible; keeps the 32.32 step and the position sums well inside 64 bits.
constexpr int32_t max_hz = 1 << 22;

// Interpolation weighs neighbouring frames in steps of 1/16384: fine enough for 16-bit output,
// and the weights fit the 16-bit lanes of the vector path.
constexpr int fraction_bits = 14;

int32_t fraction_of(int64_t position) {
  return int32_t(uint32_t(position) >> (32 - fraction_bits));
}

template <bool Sixteen>
struct SampleData;

template <>
struct SampleData<false> {
  using Type = uint8_t;
  static int32_t at(const uint8_t *data, int32_t i) { return (int32_t(data[i]) - 128) * 256; }
};

template <>
struct SampleData<true> {
  using Type = uint16_t;
  static int32_t at(const uint16_t *data, int32_t i) { return int32_t(data[i]) - 32768; }
};

// The gains a run applies: constant, or ramping by a step each frame.
struct RunGains {
  int32_t left, right;  // × 256
  int32_t left_step, right_step;
};

// The sums of a chunk: each frame's left side at [k], its right side a stride further on.
constexpr int32_t right_side = SoftwareMixer::accumulator_stride;

// Every frame of the run reads frames i and i + 1 of the sample, both inside it; the caller
// chooses `count` so that the position never leaves that range.
template <bool Sixteen, bool Backwards, bool Ramp>
int64_t mix_run(const typename SampleData<Sixteen>::Type *data, int64_t position, int64_t step,
                int32_t count, RunGains &gains, int32_t *accumulator) {
  int32_t left_gain = gains.left >> 8;
  int32_t right_gain = gains.right >> 8;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = int32_t(position >> 32);
    const int32_t fraction = fraction_of(position);
    const int32_t s0 = SampleData<Sixteen>::at(data, i);
    const int32_t s1 = SampleData<Sixteen>::at(data, i + 1);
    const int32_t s = s0 + (((s1 - s0) * fraction) >> fraction_bits);
    accumulator[0] += (s * left_gain) >> 16;
    accumulator[right_side] += (s * right_gain) >> 16;
    ++accumulator;
    if (Backwards)
      position -= step;
    else
      position += step;
    if (Ramp) {
      gains.left += gains.left_step;
      gains.right += gains.right_step;
      left_gain = gains.left >> 8;
      right_gain = gains.right >> 8;
    }
  }
  return position;
}

#ifdef __x86_64__
// Processors without AVX2 mix frame by frame.
const bool cpu_has_avx2 = __builtin_cpu_supports("avx2");

// What a run eight frames at a time carries from block to block.
struct VectorRun {
  // The eight frames' positions in the sample: whole frames, and fractions of 2^32.
  __m256i whole, fraction;
  // Each frame's gains × 256, moving by a step a frame in a ramp, and how far they move in a
  // block; or the steady gains.
  __m256i left_now, right_now, left_advance, right_advance;
  __m256i left_gain, right_gain;
  int64_t position;             // of the block's frame 0
  int32_t *accumulator;
};

// One block of eight frames: each half block of four frames reads sixteen bytes of the sample
// that hold all their neighbours and shuffles the pairs out of them; the weights, the
// interpolation and both gains are vector work. A part-full block (the run's last) uses its
// first `used` frames; its other lanes read inside the sample whatever they find there and add
// nothing, to accumulator frames that exist (the accumulator has a block to spare).
template <bool Sixteen, bool Backwards, bool Ramp, bool PartFull>
__attribute__((target("avx2"), always_inline)) inline void mix_block_avx2(
    const typename SampleData<Sixteen>::Type *data, int32_t length, int64_t s, int32_t used, VectorRun &run) {
  constexpr int window = Sixteen ? 8 : 16;  // frames in sixteen bytes
  const __m256i index = run.whole;
  const __m256i fraction = _mm256_srli_epi32(run.fraction, 32 - fraction_bits);
  const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(1 << fraction_bits), fraction),
                                          _mm256_slli_epi32(fraction, 16));
  // Each half's window starts at its lowest frame, or ends with the sample; the unused lanes of
  // a part-full block may lie beyond either end.
  const int32_t lowest_a = int32_t((Backwards ? run.position + 3 * s : run.position) >> 32);
  const int32_t lowest_b = int32_t((Backwards ? run.position + 7 * s : run.position + 4 * s) >> 32);
  const int32_t start_a = PartFull ? std::clamp(lowest_a, 0, length - window) : std::min(lowest_a, length - window);
  const int32_t start_b = PartFull ? std::clamp(lowest_b, 0, length - window) : std::min(lowest_b, length - window);
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + start_a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + start_b)), 1);
  // A frame's offset in its window, times these, plus those, picks its pair: the two frames'
  // bytes, or for 8-bit frames each byte as the high byte of a 16-bit lane, the low one zero.
  const __m256i pick_scale = _mm256_set1_epi32(Sixteen ? 0x02020202 : 0x01000100);
  const __m256i pick_base = _mm256_set1_epi32(Sixteen ? 0x03020100 : 0x01800080);
  const __m256i start = PartFull ? _mm256_max_epi32(_mm256_min_epi32(_mm256_shuffle_epi32(index, Backwards ? 0xFF : 0x00),
                                                                     _mm256_set1_epi32(length - window)),
                                                    _mm256_setzero_si256())
                                 : _mm256_min_epi32(_mm256_shuffle_epi32(index, Backwards ? 0xFF : 0x00),
                                                    _mm256_set1_epi32(length - window));
  const __m256i pick = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(index, start), pick_scale), pick_base);
  const __m256i pairs = _mm256_xor_si256(_mm256_shuffle_epi8(bytes, pick), _mm256_set1_epi32(int32_t(0x80008000u)));
  __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), fraction_bits);
  if (PartFull)
    value = _mm256_and_si256(value, _mm256_cmpgt_epi32(_mm256_set1_epi32(used), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i left_gain = Ramp ? _mm256_srai_epi32(run.left_now, 8) : run.left_gain;
  const __m256i right_gain = Ramp ? _mm256_srai_epi32(run.right_now, 8) : run.right_gain;
  if (Ramp) {
    run.left_now = _mm256_add_epi32(run.left_now, run.left_advance);
    run.right_now = _mm256_add_epi32(run.right_now, run.right_advance);
  }
  __m256i *left = reinterpret_cast<__m256i *>(run.accumulator);
  __m256i *right = reinterpret_cast<__m256i *>(run.accumulator + right_side);
  _mm256_storeu_si256(left, _mm256_add_epi32(_mm256_loadu_si256(left),
                                             _mm256_srai_epi32(_mm256_mullo_epi32(value, left_gain), 16)));
  _mm256_storeu_si256(right, _mm256_add_epi32(_mm256_loadu_si256(right),
                                              _mm256_srai_epi32(_mm256_mullo_epi32(value, right_gain), 16)));
  run.accumulator += 8;
  // Eight frames on: the fractions' carry, where their sum wrapped, goes to the whole frames.
  const __m256i flip = _mm256_set1_epi32(int32_t(0x80000000u));
  const __m256i advance_fraction = _mm256_set1_epi32(int32_t(uint32_t(8 * s)));
  const __m256i sum = _mm256_add_epi32(run.fraction, advance_fraction);
  const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(advance_fraction, flip), _mm256_xor_si256(sum, flip));
  run.fraction = sum;
  run.whole = _mm256_sub_epi32(_mm256_add_epi32(run.whole, _mm256_set1_epi32(int32_t((8 * s) >> 32))), carry);
  run.position += 8 * s;
}

// A run eight frames at a time, on the processors that have AVX2; gives exactly what the
// scalar run gives, ramping gains included.
template <bool Sixteen, bool Backwards, bool Ramp>
__attribute__((target("avx2"))) int64_t mix_run_avx2(const typename SampleData<Sixteen>::Type *data,
                                                     int32_t length, int64_t position, int64_t step,
                                                     int32_t count, RunGains &gains, int32_t *accumulator) {
  const int64_t s = Backwards ? -step : step;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  VectorRun run;
  // Frames 0, 1, 4, 5 in one register and 2, 3, 6, 7 in the other: one shuffle lines up the
  // whole-frame halves of all eight in order, and another their fractions.
  const __m256 first = _mm256_castsi256_ps(_mm256_set_epi64x(position + 5 * s, position + 4 * s, position + s, position));
  const __m256 second =
      _mm256_castsi256_ps(_mm256_set_epi64x(position + 7 * s, position + 6 * s, position + 3 * s, position + 2 * s));
  run.whole = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  run.fraction = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  run.left_now = _mm256_add_epi32(_mm256_set1_epi32(gains.left), _mm256_mullo_epi32(lane, _mm256_set1_epi32(gains.left_step)));
  run.right_now =
      _mm256_add_epi32(_mm256_set1_epi32(gains.right), _mm256_mullo_epi32(lane, _mm256_set1_epi32(gains.right_step)));
  run.left_advance = _mm256_set1_epi32(8 * gains.left_step);
  run.right_advance = _mm256_set1_epi32(8 * gains.right_step);
  run.left_gain = _mm256_set1_epi32(gains.left >> 8);
  run.right_gain = _mm256_set1_epi32(gains.right >> 8);
  run.position = position;
  run.accumulator = accumulator;
  const int32_t blocks = count / 8, rest = count % 8;
  for (int32_t b = 0; b < blocks; ++b) mix_block_avx2<Sixteen, Backwards, Ramp, false>(data, length, s, 8, run);
  if (rest > 0) mix_block_avx2<Sixteen, Backwards, Ramp, true>(data, length, s, rest, run);
  // The callers' SSE code would otherwise pay for the upper halves left in use.
  _mm256_zeroupper();
  if (Ramp) {
    gains.left += count * gains.left_step;
    gains.right += count * gains.right_step;
  }
  return position + count * s;
}

// Whether the vector blocks can take a run: four frames and their neighbours must fit sixteen
// bytes (four frames span at most 3 × step + 2 frames), in a sample at least that long.
template <bool Sixteen>
bool fits_windows(int32_t length, int64_t step) {
  return Sixteen ? length >= 8 && 3 * step < 6 * frame_one : length >= 16 && 3 * step < 14 * frame_one;
}
#endif

template <bool Sixteen, bool Ramp>
int64_t mix_run(const void *data, int32_t length, bool backwards, int64_t position, int64_t step, int32_t count,
                RunGains &gains, int32_t *accumulator) {
  using Type = typename SampleData<Sixteen>::Type;
  if (!Ramp && gains.left < 256 && gains.right < 256)
    return backwards ? position - step * count : position + step * count;
  const Type *frames = static_cast<const Type *>(data);
#ifdef __x86_64__
  if (cpu_has_avx2 && fits_windows<Sixteen>(length, step)) {
    if (backwards) return mix_run_avx2<Sixteen, true, Ramp>(frames, length, position, step, count, gains, accumulator);
    return mix_run_avx2<Sixteen, false, Ramp>(frames, length, position, step, count, gains, accumulator);
  }
#endif
  if (backwards) return mix_run<Sixteen, true, Ramp>(frames, position, step, count, gains, accumulator);
  return mix_run<Sixteen, false, Ramp>(frames, position, step, count, gains, accumulator);
}

// Above the knee a soft-clipped output bends smoothly toward the ceiling instead of being cut
// off at full scale: it keeps its slope at the knee and never reaches the ceiling.
constexpr float soft_knee = 24576;  // three quarters of full scale, -2.5 dBFS
constexpr float soft_ceiling = 32700;

float soft_clipped(float value) {
  const float magnitude = std::fabs(value);
  if (magnitude <= soft_knee) return value;
  const float room = soft_ceiling - soft_knee;
  return std::copysign(soft_knee + room * std::tanh((magnitude - soft_knee) / room), value);
}

#ifdef __x86_64__
// The scaled sums of eight frames, interleaved, on processors with AVX2; returns the frames it
// wrote, a multiple of eight.
__attribute__((target("avx2"))) int32_t write_scaled_avx2(const int32_t *sum, int32_t frames, float gain, bool soft,
                                                           int16_t *out) {
  const __m256 scale = _mm256_set1_ps(gain);
  const __m256 knee = _mm256_set1_ps(soft_knee);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  int32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    __m256 left = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + k))), scale);
    __m256 right = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + right_side + k))), scale);
    if (soft && _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(left, magnitude), knee, _CMP_GT_OQ),
                                                _mm256_cmp_ps(_mm256_and_ps(right, magnitude), knee, _CMP_GT_OQ)))) {
      float values[16];
      _mm256_storeu_ps(values, left);
      _mm256_storeu_ps(values + 8, right);
      for (float &v : values) v = soft_clipped(v);
      left = _mm256_loadu_ps(values);
      right = _mm256_loadu_ps(values + 8);
    }
    const __m256i l = _mm256_cvtps_epi32(left), r = _mm256_cvtps_epi32(right);
    // Per 128-bit lane: frames 0, 1 | 4, 5 and 2, 3 | 6, 7, which the pack puts back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k),
                        _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r)));
  }
  _mm256_zeroupper();
  return k;
}
#endif

// Interleaves a chunk's sides, scales them by the output gain, soft-clips them if asked, rounds
// them to nearest and clips what still passes the 16-bit range. The sums stay below 2^24, so
// single floats hold them exactly.
void write_output(const int32_t *sum, int32_t frames, float gain, bool soft, int16_t *out) {
  int32_t k = 0;
#ifdef __x86_64__
  if (cpu_has_avx2) k = write_scaled_avx2(sum, frames, gain, soft, out);
#endif
  for (; k < frames; ++k) {
    for (int side = 0; side < 2; ++side) {
      const float value = float(sum[side * right_side + k]) * gain;
      out[2 * k + side] = int16_t(std::clamp(std::lrint(soft ? soft_clipped(value) : value), -32768l, 32767l));
    }
  }
}

}  // namespace

SoftwareMixer::SoftwareMixer(int rate, int voice_count)
    : rate_(std::clamp(rate, min_rate, max_rate)),
      voice_count_(std::clamp(voice_count, 0, max_voices)),
      ramp_frames_(rate_ / 1000) {
  for (Voice &v : voices_) update_gains(v);
  std::memset(accumulator_, 0, sizeof accumulator_);
}

void SoftwareMixer::set_gain(double gain) { gain_ = float(std::clamp(gain, 0.0, max_gain)); }

void SoftwareMixer::set_soft_clip(bool on) { soft_clip_ = on; }

void SoftwareMixer::set_stereo_width(int percent) {
  width_ = std::clamp(percent, 0, 100);
  for (int i = 0; i < max_voices; ++i) update_gains(voices_[i]);
}

void SoftwareMixer::set_ramp_frames(int frames) { ramp_frames_ = std::clamp(frames, 0, rate_ / 10); }

// The pan moves toward the centre, 127.5, in proportion to the width: at 100 the sides take
// 255 - pan and pan, at 0 both take half of 255.
void SoftwareMixer::update_gains(Voice &v) {
  const int spread = (2 * v.pan - 255) * width_;  // -25500..25500
  v.left_gain = v.volume * (25500 - spread) / 200;
  v.right_gain = v.volume * (25500 + spread) / 200;
  begin_ramp(v);
}

// Sets the gains gliding from where they are to the targets; a silent voice, which nobody
// hears jump, and a mixer without ramps take the targets at once.
void SoftwareMixer::begin_ramp(Voice &v) {
  const int32_t left = v.left_gain << 8;
  const int32_t right = v.right_gain << 8;
  if (ramp_frames_ == 0 || !v.sample) {
    v.left_now = left;
    v.right_now = right;
    v.ramp_left = 0;
    return;
  }
  if (left == v.left_now && right == v.right_now) {
    v.ramp_left = 0;
    return;
  }
  v.ramp_left = ramp_frames_;
  v.left_ramp_step = (left - v.left_now) / ramp_frames_;
  v.right_ramp_step = (right - v.right_now) / ramp_frames_;
}

// Hands what the voice plays to its fading twin, which ramps it down to silence.
void SoftwareMixer::fade_out(int voice) {
  Voice &v = voices_[voice];
  if (!v.sample || ramp_frames_ == 0 || (v.left_now < 256 && v.right_now < 256)) return;
  Voice &f = fading_[voice];
  f = v;
  f.fading_out = true;
  f.left_gain = 0;
  f.right_gain = 0;
  begin_ramp(f);
}

void SoftwareMixer::update_step(Voice &v) { v.step = (int64_t(v.hz) << 32) / rate_; }

void SoftwareMixer::start(int voice, const SAMPLE *sample, int32_t position, int playmode) {
  if (!valid_voice(voice)) return;
  fade_out(voice);
  Voice &v = voices_[voice];
  v.sample = nullptr;
  v.data8 = nullptr;
  v.data16 = nullptr;
  if (!sample || !sample->data || sample->len == 0 || sample->len > 0x7FFFFFFF) return;
  if (sample->bits == 8)
    v.data8 = static_cast<const uint8_t *>(sample->data);
  else if (sample->bits == 16)
    v.data16 = static_cast<const uint16_t *>(sample->data);
  else
    return;
  v.length = int32_t(sample->len);
  // Loop points outside the sample would make the voice read past its data; such a loop plays
  // as far as the sample goes, and an empty one not at all.
  v.loop_end = int32_t(std::min<unsigned long>(sample->loop_end, sample->len));
  v.loop_start = int32_t(std::min<unsigned long>(sample->loop_start, sample->len));
  v.loop_mode = no_loop;
  if ((playmode & PLAYMODE_LOOP) && v.loop_start < v.loop_end)
    v.loop_mode = (playmode & PLAYMODE_BIDIR) ? pingpong_loop : forward_loop;
  v.position = int64_t(std::max<int32_t>(position, 0)) << 32;
  v.backwards = false;
  v.sample = sample;
  v.left_now = 0;
  v.right_now = 0;
  begin_ramp(v);
}

void SoftwareMixer::set_frequency(int voice, int32_t hz) {
  if (!valid_voice(voice)) return;
  Voice &v = voices_[voice];
  v.hz = std::clamp<int32_t>(hz, 0, max_hz);
  update_step(v);
}

void SoftwareMixer::set_volume(int voice, int volume) {
  if (!valid_voice(voice)) return;
  voices_[voice].volume = std::clamp(volume, 0, 255);
  update_gains(voices_[voice]);
}

void SoftwareMixer::set_pan(int voice, int pan) {
  if (!valid_voice(voice)) return;
  voices_[voice].pan = std::clamp(pan, 0, 255);
  update_gains(voices_[voice]);
}

void SoftwareMixer::stop(int voice) {
  if (!valid_voice(voice)) return;
  fade_out(voice);
  voices_[voice].sample = nullptr;
}

bool SoftwareMixer::voice_playing(int voice) const { return valid_voice(voice) && voices_[voice].sample; }

int32_t SoftwareMixer::voice_position(int voice) const {
  return valid_voice(voice) ? int32_t(voices_[voice].position >> 32) : 0;
}

bool SoftwareMixer::voice_backwards(int voice) const { return valid_voice(voice) && voices_[voice].backwards; }

void SoftwareMixer::mix_voice(Voice &v, int32_t *accumulator, int32_t frames) {
  if (v.step <= 0) return;
  const bool sixteen = v.data16 != nullptr;
  const void *data = sixteen ? static_cast<const void *>(v.data16) : static_cast<const void *>(v.data8);
  auto at = [&](int32_t i) {
    return sixteen ? SampleData<true>::at(v.data16, i) : SampleData<false>::at(v.data8, i);
  };
  // Mixes `count` frames, the ramp's part first; a fading voice ends with its ramp.
  auto run = [&](int32_t count, int32_t *out) {
    RunGains gains{v.left_now, v.right_now, v.left_ramp_step, v.right_ramp_step};
    if (v.ramp_left > 0) {
      const int32_t n = std::min(count, v.ramp_left);
      v.position = sixteen ? mix_run<true, true>(data, v.length, v.backwards, v.position, v.step, n, gains, out)
                           : mix_run<false, true>(data, v.length, v.backwards, v.position, v.step, n, gains, out);
      v.ramp_left -= n;
      v.left_now = gains.left;
      v.right_now = gains.right;
      if (v.ramp_left == 0) {
        v.left_now = gains.left = v.left_gain << 8;
        v.right_now = gains.right = v.right_gain << 8;
        if (v.fading_out) {
          v.sample = nullptr;
          return;
        }
      }
      count -= n;
      out += n;
    }
    if (count > 0)
      v.position = sixteen ? mix_run<true, false>(data, v.length, v.backwards, v.position, v.step, count, gains, out)
                           : mix_run<false, false>(data, v.length, v.backwards, v.position, v.step, count, gains, out);
  };
  auto mix_one = [&](int32_t s, int32_t *out) {
    out[0] += (s * (v.left_now >> 8)) >> 16;
    out[right_side] += (s * (v.right_now >> 8)) >> 16;
    if (v.ramp_left > 0) {
      v.left_now += v.left_ramp_step;
      v.right_now += v.right_ramp_step;
      if (--v.ramp_left == 0) {
        v.left_now = v.left_gain << 8;
        v.right_now = v.right_gain << 8;
        if (v.fading_out) v.sample = nullptr;
      }
    }
  };

  const int32_t end = v.loop_mode == no_loop ? v.length : v.loop_end;
  // The frame a run must not pass: beyond it, frame i + 1 lies outside the sample or the loop.
  const int64_t edge = int64_t(end - 1) * frame_one;
  const int64_t loop_start = int64_t(v.loop_start) << 32;
  // A ping-pong loop plays each end frame twice, once each way, as the trackers do: a cycle of a
  // loop of L frames lasts 2·L frames. Positions are unfolded onto that cycle to turn.
  const int64_t loop_span = int64_t(v.loop_end - v.loop_start) * frame_one;
  auto fold = [&](int64_t unfolded) {
    unfolded %= 2 * loop_span;
    v.backwards = unfolded >= loop_span;
    v.position = loop_start + (v.backwards ? 2 * loop_span - frame_one - unfolded : unfolded);
  };

  int32_t done = 0;
  while (done < frames && v.sample) {
    int32_t *out = accumulator + done;
    const int32_t remaining = frames - done;
    if (v.loop_mode == pingpong_loop) {
      // Forward past the loop's end, or backward a whole frame before its start: turn.
      if (!v.backwards && v.position >= int64_t(end) << 32) {
        fold(v.position - loop_start);
        continue;
      }
      if (v.backwards && v.position <= loop_start - frame_one) {
        fold(2 * loop_span - frame_one + loop_start - v.position);
        continue;
      }
      // Backward within the frame before the start: the first frame again.
      if (v.backwards && v.position < loop_start) {
        mix_one(at(v.loop_start), out);
        v.position -= v.step;
        ++done;
        continue;
      }
    }
    if (v.loop_mode != pingpong_loop && v.position >= int64_t(end) << 32) {
      if (v.loop_mode == no_loop) {
        v.sample = nullptr;
        return;
      }
      const int64_t span = int64_t(v.loop_end - v.loop_start) << 32;
      v.position = loop_start + (v.position - loop_start) % span;
      continue;
    }
    if (v.backwards) {
      if (v.position < edge) {
        const int64_t count = (v.position - loop_start) / v.step + 1;
        const int32_t n = int32_t(std::min<int64_t>(count, remaining));
        run(n, out);
        done += n;
      } else {
        mix_one(at(end - 1), out);
        v.position -= v.step;
        ++done;
      }
      continue;
    }
    if (v.position < edge) {
      const int64_t count = (edge - v.position + v.step - 1) / v.step;
      const int32_t n = int32_t(std::min<int64_t>(count, remaining));
      run(n, out);
      done += n;
      continue;
    }
    // The last frame before the end: its neighbour is the loop's first frame when the loop goes
    // on there, otherwise the frame itself.
    const int32_t fraction = fraction_of(v.position);
    const int32_t s0 = at(end - 1);
    const int32_t s1 = v.loop_mode == forward_loop ? at(v.loop_start) : s0;
    mix_one(s0 + (((s1 - s0) * fraction) >> fraction_bits), out);
    v.position += v.step;
    ++done;
  }
}

void SoftwareMixer::mix(int16_t *out, int32_t frames) {
  while (frames > 0) {
    const int32_t n = std::min<int32_t>(frames, chunk_frames);
    std::memset(accumulator_, 0, sizeof(int32_t) * n);
    std::memset(accumulator_ + right_side, 0, sizeof(int32_t) * n);
    for (int i = 0; i < voice_count_; ++i) {
      if (voices_[i].sample) mix_voice(voices_[i], accumulator_, n);
      if (fading_[i].sample) mix_voice(fading_[i], accumulator_, n);
    }
    write_output(accumulator_, n, gain_, soft_clip_, out);
    out += 2 * n;
    frames -= n;
  }
}
