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

// How many of the sample's frames an interpolation reads before and after the frame a position
// lies in.
struct Reach {
  int before, after;
};

constexpr Reach reach_of(Interpolation interpolation) {
  switch (interpolation) {
    case Interpolation::nearest: return {0, 0};
    case Interpolation::linear: return {0, 1};
    case Interpolation::cubic: return {1, 2};
    case Interpolation::sinc: break;
  }
  return {3, 4};
}

// A voice keeps the frames around its seams for the widest reach, with room to spare: this many
// before a seam, and after it a loop's way goes on for wrap_margin frames before it goes back,
// so that every frame read after the way went back is the loop's own.
constexpr int32_t before_seam = 24;
constexpr int32_t wrap_margin = 16;
constexpr int32_t after_seam = wrap_margin + 24;
constexpr int32_t start_first = -8, start_count = 32;
// A short loop is kept written out over at least this many frames, so that the voice reads it
// in long runs.
constexpr int32_t shortest_loop_run = 256;

template <bool Sixteen>
struct SampleData;

template <>
struct SampleData<false> {
  using Type = uint8_t;
  static float at(const uint8_t *data, int32_t i) { return float((int32_t(data[i]) - 128) * 256); }
};

template <>
struct SampleData<true> {
  using Type = uint16_t;
  static float at(const uint16_t *data, int32_t i) { return float(int32_t(data[i]) - 32768); }
};

// The gains a run applies: constant, or ramping by a step each frame.
struct RunGains {
  float left, right;
  float left_step, right_step;
};

// The sums of a chunk: each frame's left side at [k], its right side a stride further on.
constexpr int32_t right_side = SoftwareMixer::accumulator_stride;

// The windowed sinc's weights for the eight frames around a position, three before the frame it
// lies in and four after, as polynomials in the position's fraction t (0 <= t < 1): weight j
// is the sum of c[j][d] × t^d. One set for each band the voice's step calls for.
constexpr int sinc_taps = 8;
constexpr int sinc_degree = 7;
constexpr int sinc_bands = 5;
struct SincWeights {
  float c[sinc_taps][sinc_degree + 1];
};

// The eight weights at fraction t for a band cut at `cutoff` of the sample's own Nyquist
// frequency: a sinc narrowed to the band under a Blackman window reaching zero four frames
// away, scaled to sum to 1 so that a constant stays constant.
void sinc_weights_at(double t, double cutoff, double *weights) {
  constexpr double pi = 3.14159265358979323846;
  double sum = 0;
  for (int j = 0; j < sinc_taps; ++j) {
    const double x = (j - 3) - t;
    const double u = cutoff * x;
    const double sinc = std::fabs(u) < 1e-12 ? 1 : std::sin(pi * u) / (pi * u);
    const double window = std::fabs(x) >= 4 ? 0 : 0.42 + 0.5 * std::cos(pi * x / 4) + 0.08 * std::cos(pi * x / 2);
    weights[j] = cutoff * sinc * window;
    sum += weights[j];
  }
  for (int j = 0; j < sinc_taps; ++j) weights[j] /= sum;
}

// Each weight as the polynomial through its values at the Chebyshev nodes of 0..1, which keeps
// within two millionths of it: the window makes every weight smooth over the frame.
SincWeights fit_sinc_weights(double cutoff) {
  constexpr double pi = 3.14159265358979323846;
  constexpr int n = sinc_degree + 1;
  double nodes[n], values[n][sinc_taps];
  for (int i = 0; i < n; ++i) {
    nodes[i] = 0.5 + 0.5 * std::cos((2 * i + 1) * pi / (2 * n));
    sinc_weights_at(nodes[i], cutoff, values[i]);
  }
  SincWeights fitted;
  for (int j = 0; j < sinc_taps; ++j) {
    // The Vandermonde system, by Gaussian elimination with partial pivoting.
    double a[n][n + 1];
    for (int i = 0; i < n; ++i) {
      double power = 1;
      for (int d = 0; d < n; ++d, power *= nodes[i]) a[i][d] = power;
      a[i][n] = values[i][j];
    }
    for (int col = 0; col < n; ++col) {
      int pivot = col;
      for (int r = col + 1; r < n; ++r)
        if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
      for (int k = 0; k <= n; ++k) std::swap(a[col][k], a[pivot][k]);
      for (int r = 0; r < n; ++r) {
        if (r == col) continue;
        const double f = a[r][col] / a[col][col];
        for (int k = col; k <= n; ++k) a[r][k] -= f * a[col][k];
      }
    }
    for (int d = 0; d < n; ++d) fitted.c[j][d] = float(a[d][n] / a[d][d]);
  }
  return fitted;
}

// The bands: a voice stepping up to one frame per output frame keeps its sample's whole band;
// one stepping faster keeps the part below the output's Nyquist frequency, in five steps.
struct SincTables {
  SincWeights bands[sinc_bands];
  SincTables() {
    const double cutoffs[sinc_bands] = {1, 3.0 / 4, 1.0 / 2, 1.0 / 3, 1.0 / 4};
    for (int b = 0; b < sinc_bands; ++b) bands[b] = fit_sinc_weights(cutoffs[b]);
  }
};

const SincWeights &sinc_weights_for(int64_t step) {
  static const SincTables tables;
  const int64_t magnitude = step < 0 ? -step : step;
  const int band = magnitude <= frame_one ? 0 : magnitude <= frame_one * 4 / 3 ? 1 : magnitude <= 2 * frame_one ? 2
                   : magnitude <= 3 * frame_one ? 3 : 4;
  return tables.bands[band];
}

// What the other interpolations pass for the weights they do not read.
const SincWeights unused_sinc_weights{};

// The fraction of a 32.32 position as a float, 0 <= t < 1, to 24 bits.
float fraction_of(int64_t position) { return float(uint32_t(position) >> 8) * (1.0f / 16777216.0f); }

// Catmull-Rom's cubic through p1 and p2, its slopes there from p0 and p3.
float cubic(float p0, float p1, float p2, float p3, float t) {
  const float a = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
  const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float c = 0.5f * (p2 - p0);
  return ((a * t + b) * t + c) * t + p1;
}

// The value at position `i` + t, reading frames i − before .. i + after.
template <bool Sixteen, Interpolation Mode>
float interpolated(const typename SampleData<Sixteen>::Type *data, int32_t i, float t, const SincWeights &sinc) {
  using Frames = SampleData<Sixteen>;
  if (Mode == Interpolation::nearest) return Frames::at(data, i);
  if (Mode == Interpolation::linear) {
    const float s0 = Frames::at(data, i);
    return s0 + (Frames::at(data, i + 1) - s0) * t;
  }
  if (Mode == Interpolation::cubic)
    return cubic(Frames::at(data, i - 1), Frames::at(data, i), Frames::at(data, i + 1), Frames::at(data, i + 2), t);
  float value = 0;
  for (int j = 0; j < sinc_taps; ++j) {
    const float *c = sinc.c[j];
    float weight = c[sinc_degree];
    for (int d = sinc_degree - 1; d >= 0; --d) weight = weight * t + c[d];
    value += weight * Frames::at(data, i - 3 + j);
  }
  return value;
}

// A run of `count` output frames from `data`, frame n of the voice's way at data[n − origin],
// the position moving by `step` (below 0 going backwards); every frame it reads lies in data.
template <bool Sixteen, Interpolation Mode, bool Ramp>
void plain_run(const typename SampleData<Sixteen>::Type *data, int32_t origin, int64_t position, int64_t step,
               int32_t count, RunGains &gains, float *accumulator) {
  const SincWeights &sinc = Mode == Interpolation::sinc ? sinc_weights_for(step) : unused_sinc_weights;
  // Kept apart from the sums, which the compiler could not otherwise tell they are not.
  float left = gains.left, right = gains.right;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = int32_t(position >> 32) - origin;
    const float value = interpolated<Sixteen, Mode>(data, i, fraction_of(position), sinc);
    accumulator[k] += value * left;
    accumulator[k + right_side] += value * right;
    position += step;
    if (Ramp) {
      left += gains.left_step;
      right += gains.right_step;
    }
  }
  gains.left = left;
  gains.right = right;
}

#ifdef __x86_64__
// Processors without AVX2 and FMA mix frame by frame.
bool vector_instructions = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

#define QUILLOR_VECTOR __attribute__((target("avx2,fma")))

// Sixteen frames of the sample from data[base], as floats: the eight first and the eight next.
template <bool Sixteen>
QUILLOR_VECTOR inline void load_window(const typename SampleData<Sixteen>::Type *data, int32_t base, __m256 *low,
                                       __m256 *high) {
  if (Sixteen) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + base));
    const __m256 zero_line = _mm256_set1_ps(32768);
    *low = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(words))), zero_line);
    *high = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(words, 1))), zero_line);
  } else {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + base));
    const __m256 scale = _mm256_set1_ps(256), zero_line = _mm256_set1_ps(-32768);
    *low = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), scale, zero_line);
    *high = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes))), scale, zero_line);
  }
}

// Each lane's frame `index` (0..15) of the window.
QUILLOR_VECTOR inline __m256 window_frame(__m256 low, __m256 high, __m256i index) {
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, index), _mm256_permutevar8x32_ps(high, index),
                          _mm256_castsi256_ps(_mm256_slli_epi32(index, 28)));
}

// The steps a run eight frames at a time takes: the eight frames and everything they read must
// lie within sixteen frames of the sample.
constexpr int64_t widest_vector_step(Interpolation interpolation) {
  return frame_one * (15 - (reach_of(interpolation).before + reach_of(interpolation).after + 1)) / 7;
}

// A run eight frames at a time: each block reads the sixteen frames from its lowest one, picks
// each lane's frames out of them, and interpolates, scales and sums all eight lanes at once.
// The run's last block may be part full; its other lanes read whatever the window holds and
// add nothing, to accumulator frames that exist (the accumulator has a block to spare).
// `size` is how many frames data holds, at least sixteen.
template <bool Sixteen, Interpolation Mode, bool Ramp>
QUILLOR_VECTOR void vector_run(const typename SampleData<Sixteen>::Type *data, int32_t size, int32_t origin,
                               int64_t position, int64_t step, int32_t count, RunGains &gains, float *accumulator) {
  constexpr Reach reach = reach_of(Mode);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Each lane's frame (from the data's start) and fraction, moved eight steps a block.
  alignas(32) int32_t whole[8];
  alignas(32) uint32_t fraction[8];
  for (int k = 0; k < 8; ++k) {
    const int64_t at = position + k * step;
    whole[k] = int32_t(at >> 32) - origin;
    fraction[k] = uint32_t(at);
  }
  __m256i frame = _mm256_load_si256(reinterpret_cast<const __m256i *>(whole));
  __m256i part = _mm256_load_si256(reinterpret_cast<const __m256i *>(fraction));
  const int64_t block_step = 8 * step;
  const __m256i part_advance = _mm256_set1_epi32(int32_t(uint32_t(block_step)));
  const __m256i frame_advance = _mm256_set1_epi32(int32_t(block_step >> 32));
  const __m256i flip = _mm256_set1_epi32(int32_t(0x80000000u));
  __m256 left = _mm256_set1_ps(gains.left), right = _mm256_set1_ps(gains.right);
  if (Ramp) {
    left = _mm256_fmadd_ps(_mm256_cvtepi32_ps(lanes), _mm256_set1_ps(gains.left_step), left);
    right = _mm256_fmadd_ps(_mm256_cvtepi32_ps(lanes), _mm256_set1_ps(gains.right_step), right);
  }
  const __m256 left_advance = _mm256_set1_ps(8 * gains.left_step);
  const __m256 right_advance = _mm256_set1_ps(8 * gains.right_step);
  const SincWeights &sinc = Mode == Interpolation::sinc ? sinc_weights_for(step) : unused_sinc_weights;
  const __m256 to_fraction = _mm256_set1_ps(1.0f / 16777216.0f);
  float *left_sum = accumulator;
  float *right_sum = accumulator + right_side;
  for (int32_t done = 0; done < count; done += 8) {
    const int32_t used = std::min(8, count - done);
    // The window starts at the lowest frame any used lane reads, or ends with the data.
    const int64_t lowest = step >= 0 ? position : position + (used - 1) * step;
    const int32_t base = std::min(int32_t(lowest >> 32) - origin - reach.before, size - 16);
    __m256 low, high;
    load_window<Sixteen>(data, base, &low, &high);
    const __m256i first = _mm256_sub_epi32(frame, _mm256_set1_epi32(base + reach.before));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(part, 8)), to_fraction);
    __m256 value;
    if (Mode == Interpolation::nearest) {
      value = window_frame(low, high, first);
    } else if (Mode == Interpolation::linear) {
      const __m256 s0 = window_frame(low, high, first);
      const __m256 s1 = window_frame(low, high, _mm256_add_epi32(first, _mm256_set1_epi32(1)));
      value = _mm256_fmadd_ps(_mm256_sub_ps(s1, s0), t, s0);
    } else if (Mode == Interpolation::cubic) {
      const __m256 p0 = window_frame(low, high, first);
      const __m256 p1 = window_frame(low, high, _mm256_add_epi32(first, _mm256_set1_epi32(1)));
      const __m256 p2 = window_frame(low, high, _mm256_add_epi32(first, _mm256_set1_epi32(2)));
      const __m256 p3 = window_frame(low, high, _mm256_add_epi32(first, _mm256_set1_epi32(3)));
      const __m256 half = _mm256_set1_ps(0.5f);
      const __m256 a = _mm256_fmadd_ps(half, _mm256_sub_ps(p3, p0), _mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(p1, p2)));
      const __m256 b = _mm256_sub_ps(_mm256_fmadd_ps(_mm256_set1_ps(2.0f), p2, _mm256_fnmadd_ps(_mm256_set1_ps(2.5f), p1, p0)),
                                     _mm256_mul_ps(half, p3));
      const __m256 c = _mm256_mul_ps(half, _mm256_sub_ps(p2, p0));
      value = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_fmadd_ps(a, t, b), t, c), t, p1);
    } else {
      value = _mm256_setzero_ps();
      for (int j = 0; j < sinc_taps; ++j) {
        const float *c = sinc.c[j];
        __m256 weight = _mm256_set1_ps(c[sinc_degree]);
        for (int d = sinc_degree - 1; d >= 0; --d) weight = _mm256_fmadd_ps(weight, t, _mm256_set1_ps(c[d]));
        value = _mm256_fmadd_ps(weight, window_frame(low, high, _mm256_add_epi32(first, _mm256_set1_epi32(j))), value);
      }
    }
    if (used < 8) value = _mm256_and_ps(value, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(used), lanes)));
    _mm256_storeu_ps(left_sum, _mm256_fmadd_ps(value, left, _mm256_loadu_ps(left_sum)));
    _mm256_storeu_ps(right_sum, _mm256_fmadd_ps(value, right, _mm256_loadu_ps(right_sum)));
    left_sum += 8;
    right_sum += 8;
    if (Ramp) {
      left = _mm256_add_ps(left, left_advance);
      right = _mm256_add_ps(right, right_advance);
    }
    // Eight frames on: the fractions' carry, where their sum wrapped, goes to the whole frames.
    const __m256i sum = _mm256_add_epi32(part, part_advance);
    const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(part, flip), _mm256_xor_si256(sum, flip));
    part = sum;
    frame = _mm256_sub_epi32(_mm256_add_epi32(frame, frame_advance), carry);
    position += block_step;
  }
  // The callers' SSE code would otherwise pay for the upper halves left in use.
  _mm256_zeroupper();
  if (Ramp) {
    gains.left += count * gains.left_step;
    gains.right += count * gains.right_step;
  }
}

// GCC 12's AVX-512 intrinsics leave the lanes they do not define to a variable set from
// itself, which its own uninitialised-use warnings then take for a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Processors with AVX-512 take sixteen frames a block, out of thirty-two of the sample, each
// frame a lane picks found by one instruction; or, for the steps too wide for that, out of
// sixty-four, picked by two and a blend.
bool wide_vector_instructions = vector_instructions && __builtin_cpu_supports("avx512f");

#define QUILLOR_WIDE_VECTOR __attribute__((target("avx512f,avx2,fma")))

// Frames frames of the sample from data[base], as floats, sixteen to a register.
template <bool Sixteen, int Frames>
struct WideWindow {
  __m512 part[Frames / 16];

  QUILLOR_WIDE_VECTOR void load(const typename SampleData<Sixteen>::Type *data, int32_t base) {
    for (int w = 0; w < Frames / 32; ++w) {
      if (Sixteen) {
        const __m512i words = _mm512_loadu_si512(data + base + 32 * w);
        const __m512 zero_line = _mm512_set1_ps(32768);
        part[2 * w] = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(words))), zero_line);
        part[2 * w + 1] =
            _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(words, 1))), zero_line);
      } else {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + base + 32 * w));
        const __m512 scale = _mm512_set1_ps(256), zero_line = _mm512_set1_ps(-32768);
        part[2 * w] =
            _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_castsi256_si128(bytes))), scale, zero_line);
        part[2 * w + 1] =
            _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_extracti128_si256(bytes, 1))), scale, zero_line);
      }
    }
  }

  // Each lane's frame `first` + j of the window.
  QUILLOR_WIDE_VECTOR __m512 at(__m512i first, int j) const {
    const __m512i index = _mm512_add_epi32(first, _mm512_set1_epi32(j));
    const __m512 low = _mm512_permutex2var_ps(part[0], index, part[1]);
    if (Frames == 32) return low;
    const __m512 high = _mm512_permutex2var_ps(part[Frames / 16 - 2], index, part[Frames / 16 - 1]);
    return _mm512_mask_blend_ps(_mm512_test_epi32_mask(index, _mm512_set1_epi32(32)), low, high);
  }
};

template <int Frames>
constexpr int64_t widest_wide_vector_step(Interpolation interpolation) {
  return frame_one * (Frames - 1 - (reach_of(interpolation).before + reach_of(interpolation).after + 1)) / 15;
}

// As vector_run, sixteen frames a block out of a window of `Frames`; `size` at least that. The
// last block's unused lanes neither read nor write the accumulator.
template <bool Sixteen, Interpolation Mode, bool Ramp, int Frames>
QUILLOR_WIDE_VECTOR void wide_vector_run(const typename SampleData<Sixteen>::Type *data, int32_t size, int32_t origin,
                                         int64_t position, int64_t step, int32_t count, RunGains &gains,
                                         float *accumulator) {
  constexpr Reach reach = reach_of(Mode);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  alignas(64) int32_t whole[16];
  alignas(64) uint32_t fraction[16];
  for (int k = 0; k < 16; ++k) {
    const int64_t at = position + k * step;
    whole[k] = int32_t(at >> 32) - origin;
    fraction[k] = uint32_t(at);
  }
  __m512i frame = _mm512_load_si512(whole);
  __m512i part = _mm512_load_si512(fraction);
  const int64_t block_step = 16 * step;
  const __m512i part_advance = _mm512_set1_epi32(int32_t(uint32_t(block_step)));
  const __m512i frame_advance = _mm512_set1_epi32(int32_t(block_step >> 32));
  __m512 left = _mm512_set1_ps(gains.left), right = _mm512_set1_ps(gains.right);
  if (Ramp) {
    left = _mm512_fmadd_ps(_mm512_cvtepi32_ps(lanes), _mm512_set1_ps(gains.left_step), left);
    right = _mm512_fmadd_ps(_mm512_cvtepi32_ps(lanes), _mm512_set1_ps(gains.right_step), right);
  }
  const __m512 left_advance = _mm512_set1_ps(16 * gains.left_step);
  const __m512 right_advance = _mm512_set1_ps(16 * gains.right_step);
  const SincWeights &sinc = Mode == Interpolation::sinc ? sinc_weights_for(step) : unused_sinc_weights;
  const __m512 to_fraction = _mm512_set1_ps(1.0f / 16777216.0f);
  float *left_sum = accumulator;
  float *right_sum = accumulator + right_side;
  for (int32_t done = 0; done < count; done += 16) {
    const int32_t used = std::min(16, count - done);
    const __mmask16 in_use = __mmask16((1u << used) - 1);
    const int64_t lowest = step >= 0 ? position : position + (used - 1) * step;
    const int32_t base = std::min(int32_t(lowest >> 32) - origin - reach.before, size - Frames);
    WideWindow<Sixteen, Frames> window;
    window.load(data, base);
    const __m512i first = _mm512_sub_epi32(frame, _mm512_set1_epi32(base + reach.before));
    const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(part, 8)), to_fraction);
    __m512 value;
    if (Mode == Interpolation::nearest) {
      value = window.at(first, 0);
    } else if (Mode == Interpolation::linear) {
      const __m512 s0 = window.at(first, 0);
      value = _mm512_fmadd_ps(_mm512_sub_ps(window.at(first, 1), s0), t, s0);
    } else if (Mode == Interpolation::cubic) {
      const __m512 p0 = window.at(first, 0), p1 = window.at(first, 1), p2 = window.at(first, 2), p3 = window.at(first, 3);
      const __m512 half = _mm512_set1_ps(0.5f);
      const __m512 a = _mm512_fmadd_ps(half, _mm512_sub_ps(p3, p0), _mm512_mul_ps(_mm512_set1_ps(1.5f), _mm512_sub_ps(p1, p2)));
      const __m512 b = _mm512_sub_ps(_mm512_fmadd_ps(_mm512_set1_ps(2.0f), p2, _mm512_fnmadd_ps(_mm512_set1_ps(2.5f), p1, p0)),
                                     _mm512_mul_ps(half, p3));
      const __m512 c = _mm512_mul_ps(half, _mm512_sub_ps(p2, p0));
      value = _mm512_fmadd_ps(_mm512_fmadd_ps(_mm512_fmadd_ps(a, t, b), t, c), t, p1);
    } else {
      value = _mm512_setzero_ps();
      for (int j = 0; j < sinc_taps; ++j) {
        const float *c = sinc.c[j];
        __m512 weight = _mm512_set1_ps(c[sinc_degree]);
        for (int d = sinc_degree - 1; d >= 0; --d) weight = _mm512_fmadd_ps(weight, t, _mm512_set1_ps(c[d]));
        value = _mm512_fmadd_ps(weight, window.at(first, j), value);
      }
    }
    if (used == 16) {
      _mm512_storeu_ps(left_sum, _mm512_fmadd_ps(value, left, _mm512_loadu_ps(left_sum)));
      _mm512_storeu_ps(right_sum, _mm512_fmadd_ps(value, right, _mm512_loadu_ps(right_sum)));
    } else {
      _mm512_mask_storeu_ps(left_sum, in_use, _mm512_fmadd_ps(value, left, _mm512_maskz_loadu_ps(in_use, left_sum)));
      _mm512_mask_storeu_ps(right_sum, in_use, _mm512_fmadd_ps(value, right, _mm512_maskz_loadu_ps(in_use, right_sum)));
    }
    left_sum += 16;
    right_sum += 16;
    if (Ramp) {
      left = _mm512_add_ps(left, left_advance);
      right = _mm512_add_ps(right, right_advance);
    }
    const __m512i sum = _mm512_add_epi32(part, part_advance);
    const __mmask16 carry = _mm512_cmplt_epu32_mask(sum, part);
    part = sum;
    frame = _mm512_mask_add_epi32(_mm512_add_epi32(frame, frame_advance), carry,
                                  _mm512_add_epi32(frame, frame_advance), _mm512_set1_epi32(1));
    position += block_step;
  }
  _mm256_zeroupper();
  if (Ramp) {
    gains.left += count * gains.left_step;
    gains.right += count * gains.right_step;
  }
}
#endif

template <bool Sixteen, Interpolation Mode, bool Ramp>
void mix_run(const void *data, int32_t size, int32_t origin, int64_t position, int64_t step, int32_t count,
             RunGains &gains, float *accumulator) {
  using Type = typename SampleData<Sixteen>::Type;
  const Type *frames = static_cast<const Type *>(data);
#ifdef __x86_64__
  if (wide_vector_instructions && size >= 32 && std::abs(step) <= widest_wide_vector_step<32>(Mode)) {
    wide_vector_run<Sixteen, Mode, Ramp, 32>(frames, size, origin, position, step, count, gains, accumulator);
    return;
  }
  if (wide_vector_instructions && size >= 64 && std::abs(step) <= widest_wide_vector_step<64>(Mode)) {
    wide_vector_run<Sixteen, Mode, Ramp, 64>(frames, size, origin, position, step, count, gains, accumulator);
    return;
  }
  if (vector_instructions && size >= 16 && std::abs(step) <= widest_vector_step(Mode)) {
    vector_run<Sixteen, Mode, Ramp>(frames, size, origin, position, step, count, gains, accumulator);
    return;
  }
#else
  (void)size;
#endif
  plain_run<Sixteen, Mode, Ramp>(frames, origin, position, step, count, gains, accumulator);
}

// The run for the voice's data width and the mixer's interpolation.
template <bool Ramp>
void mix_run(bool sixteen, Interpolation interpolation, const void *data, int32_t size, int32_t origin,
             int64_t position, int64_t step, int32_t count, RunGains &gains, float *accumulator) {
#define QUILLOR_RUN(mode)                                                                                  \
  case Interpolation::mode:                                                                                \
    if (sixteen)                                                                                           \
      mix_run<true, Interpolation::mode, Ramp>(data, size, origin, position, step, count, gains, accumulator); \
    else                                                                                                   \
      mix_run<false, Interpolation::mode, Ramp>(data, size, origin, position, step, count, gains, accumulator); \
    return;
  switch (interpolation) {
    QUILLOR_RUN(nearest)
    QUILLOR_RUN(linear)
    QUILLOR_RUN(cubic)
    QUILLOR_RUN(sinc)
  }
#undef QUILLOR_RUN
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
// The scaled sums of eight frames, interleaved, on processors with AVX2, the sums then set back
// to zero for the next chunk; returns the frames it wrote, a multiple of eight.
QUILLOR_VECTOR int32_t write_scaled_vector(float *sum, int32_t frames, float gain, bool soft, int16_t *out) {
  const __m256 scale = _mm256_set1_ps(gain);
  const __m256 knee = _mm256_set1_ps(soft_knee);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  int32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    __m256 left = _mm256_mul_ps(_mm256_loadu_ps(sum + k), scale);
    __m256 right = _mm256_mul_ps(_mm256_loadu_ps(sum + right_side + k), scale);
    _mm256_storeu_ps(sum + k, _mm256_setzero_ps());
    _mm256_storeu_ps(sum + right_side + k, _mm256_setzero_ps());
    if (soft && _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(left, magnitude), knee, _CMP_GT_OQ),
                                                _mm256_cmp_ps(_mm256_and_ps(right, magnitude), knee, _CMP_GT_OQ)))) {
      alignas(32) float values[16];
      _mm256_store_ps(values, left);
      _mm256_store_ps(values + 8, right);
      for (float &v : values) v = soft_clipped(v);
      left = _mm256_load_ps(values);
      right = _mm256_load_ps(values + 8);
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

#ifdef __x86_64__
// The same sixteen frames at a time on processors with AVX-512.
QUILLOR_WIDE_VECTOR int32_t write_scaled_wide_vector(float *sum, int32_t frames, float gain, bool soft, int16_t *out) {
  const __m512 scale = _mm512_set1_ps(gain);
  const __m512 knee = _mm512_set1_ps(soft_knee);
  int32_t k = 0;
  for (; k + 16 <= frames; k += 16) {
    __m512 left = _mm512_mul_ps(_mm512_loadu_ps(sum + k), scale);
    __m512 right = _mm512_mul_ps(_mm512_loadu_ps(sum + right_side + k), scale);
    _mm512_storeu_ps(sum + k, _mm512_setzero_ps());
    _mm512_storeu_ps(sum + right_side + k, _mm512_setzero_ps());
    if (soft && (_mm512_cmp_ps_mask(_mm512_abs_ps(left), knee, _CMP_GT_OQ) |
                 _mm512_cmp_ps_mask(_mm512_abs_ps(right), knee, _CMP_GT_OQ))) {
      alignas(64) float values[32];
      _mm512_store_ps(values, left);
      _mm512_store_ps(values + 16, right);
      for (float &v : values) v = soft_clipped(v);
      left = _mm512_load_ps(values);
      right = _mm512_load_ps(values + 16);
    }
    const __m512i l = _mm512_cvtps_epi32(left), r = _mm512_cvtps_epi32(right);
    // Left and right in turn, eight frames to a register, narrowed with saturation.
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k), _mm512_cvtsepi32_epi16(_mm512_permutex2var_epi32(l, first, r)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k + 16),
                        _mm512_cvtsepi32_epi16(_mm512_permutex2var_epi32(l, second, r)));
  }
  _mm256_zeroupper();
  return k;
}
#pragma GCC diagnostic pop
#endif

// Interleaves a chunk's sides, scales them by the output gain, soft-clips them if asked, rounds
// them to nearest and clips what still passes the 16-bit range; the sums are left at zero.
void write_output(float *sum, int32_t frames, float gain, bool soft, int16_t *out) {
  int32_t k = 0;
#ifdef __x86_64__
  if (wide_vector_instructions) k = write_scaled_wide_vector(sum, frames, gain, soft, out);
  if (vector_instructions) k += write_scaled_vector(sum + k, frames - k, gain, soft, out + 2 * k);
#endif
  for (; k < frames; ++k) {
    for (int side = 0; side < 2; ++side) {
      const float value = sum[side * right_side + k] * gain;
      sum[side * right_side + k] = 0;
      const float shaped = std::clamp(soft ? soft_clipped(value) : value, -32768.0f, 32767.0f);
      // To the nearest whole number, halves to even as the vector paths round: added to 1.5 ×
      // 2^23, a float keeps no fraction.
      out[2 * k + side] = int16_t((shaped + 12582912.0f) - 12582912.0f);
    }
  }
}

int64_t ceiling_divided(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

void SoftwareMixer::limit_vector_lanes(int lanes) {
#ifdef __x86_64__
  vector_instructions = lanes >= 8 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  wide_vector_instructions = lanes >= 16 && vector_instructions && __builtin_cpu_supports("avx512f");
#else
  (void)lanes;
#endif
}

SoftwareMixer::SoftwareMixer(int rate, int voice_count)
    : rate_(std::clamp(rate, min_rate, max_rate)),
      voice_count_(std::clamp(voice_count, 0, max_voices)),
      ramp_frames_(rate_ / 1000),
      voices_(new Voice[size_t(voice_count_)]),
      fading_(new Voice[size_t(voice_count_)]) {
  for (int i = 0; i < voice_count_; ++i) update_gains(voices_[i]);
  std::memset(accumulator_, 0, sizeof accumulator_);
}

void SoftwareMixer::set_gain(double gain) { gain_ = float(std::clamp(gain, 0.0, max_gain)); }

void SoftwareMixer::set_soft_clip(bool on) { soft_clip_ = on; }

void SoftwareMixer::set_interpolation(Interpolation interpolation) { interpolation_ = interpolation; }

void SoftwareMixer::set_stereo_width(int percent) {
  width_ = std::clamp(percent, 0, 100);
  for (int i = 0; i < voice_count_; ++i) update_gains(voices_[i]);
}

void SoftwareMixer::set_ramp_frames(int frames) { ramp_frames_ = std::clamp(frames, 0, rate_ / 10); }

// The pan moves toward the centre, 127.5, in proportion to the width: at 100 the sides take
// 255 - pan and pan, at 0 both take half of 255.
void SoftwareMixer::update_gains(Voice &v) {
  const int spread = (2 * v.pan - 255) * width_;  // -25500..25500
  v.left_gain = float(v.volume * (25500 - spread) / 200) / 65536;
  v.right_gain = float(v.volume * (25500 + spread) / 200) / 65536;
  begin_ramp(v);
}

// Sets the gains gliding from where they are to the targets; a silent voice, which nobody
// hears jump, and a mixer without ramps take the targets at once.
void SoftwareMixer::begin_ramp(Voice &v) {
  if (ramp_frames_ == 0 || !v.sample) {
    v.left_now = v.left_gain;
    v.right_now = v.right_gain;
    v.ramp_left = 0;
    return;
  }
  if (v.left_gain == v.left_now && v.right_gain == v.right_now) {
    v.ramp_left = 0;
    return;
  }
  v.ramp_left = ramp_frames_;
  v.left_ramp_step = (v.left_gain - v.left_now) / ramp_frames_;
  v.right_ramp_step = (v.right_gain - v.right_now) / ramp_frames_;
}

// Hands what the voice plays to its fading twin, which ramps it down to silence.
void SoftwareMixer::fade_out(int voice) {
  Voice &v = voices_[voice];
  constexpr float inaudible = 1.0f / 65536;
  if (!v.sample || ramp_frames_ == 0 || (v.left_now < inaudible && v.right_now < inaudible)) return;
  Voice &f = fading_[voice];
  f = v;
  fading_sounding_ |= uint64_t(1) << voice;
  f.fading_out = true;
  f.left_gain = 0;
  f.right_gain = 0;
  begin_ramp(f);
}

void SoftwareMixer::update_step(Voice &v) { v.step = (int64_t(v.hz) << 32) / rate_; }

namespace {

// The frame of the sample that frame n of a voice's way plays: before the sample's start its
// first frame, past the end of a sample without a loop its last, and in a loop the loop's frames
// over again, a ping-pong loop's backwards on every second pass.
struct Way {
  int32_t length, loop_start, loop_end;
  int loop_mode;

  int64_t period() const {
    const int64_t span = loop_end - loop_start;
    return loop_mode == pingpong_loop ? 2 * span : span;
  }
  // The frame for n, and through *run how many of the next frames follow it one by one
  // (forward, by +1), go back from it (by -1, *run below 0), or stay on it (0).
  int32_t frame(int64_t n, int64_t *run) const {
    if (n < 0) {
      *run = 0;
      return 0;
    }
    const int32_t end = loop_mode == no_loop ? length : loop_end;
    if (n < end) {
      *run = end - n;
      return int32_t(n);
    }
    if (loop_mode == no_loop) {
      *run = 0;
      return length - 1;
    }
    const int64_t span = loop_end - loop_start;
    const int64_t into = (n - loop_start) % period();
    if (into < span) {
      *run = span - into;
      return int32_t(loop_start + into);
    }
    *run = -(2 * span - into);
    return int32_t(loop_start + 2 * span - 1 - into);
  }
};

// Writes frames first .. first + count − 1 of the way to `to`: runs copied as they lie in the
// sample or turned round, and once a whole loop's period is written, the period again.
template <typename Type>
void write_way(const Way &way, const Type *data, int64_t first, int32_t count, Type *to) {
  const int64_t period = way.loop_mode == no_loop ? 0 : way.period();
  int32_t j = 0;
  while (j < count) {
    const int64_t n = first + j;
    if (period > 0 && n - period >= way.loop_start && j >= period) {
      for (; j < count; ++j) to[j] = to[j - period];
      return;
    }
    int64_t run = 0;
    const int32_t at = way.frame(n, &run);
    int32_t take = int32_t(std::min<int64_t>(run == 0 ? int64_t(count - j) : std::abs(run), count - j));
    // A hold before the sample lasts only until the sample starts.
    if (n < 0) take = int32_t(std::min<int64_t>(take, -n));
    for (int32_t k = 0; k < take; ++k) to[j + k] = data[run > 0 ? at + k : run < 0 ? at - k : at];
    j += take;
  }
}

}  // namespace

void SoftwareMixer::start(int voice, const SAMPLE *sample, int32_t position, int playmode) {
  if (!valid_voice(voice)) return;
  fade_out(voice);
  Voice &v = voices_[voice];
  v.sample = nullptr;
  v.data = nullptr;
  if (!sample || !sample->data || sample->len == 0 || sample->len >= (1ul << 30) || (sample->bits != 8 && sample->bits != 16))
    return;
  v.data = sample->data;
  v.sixteen = sample->bits == 16;
  v.length = int32_t(sample->len);
  // Loop points outside the sample would make the voice read past its data; such a loop plays
  // as far as the sample goes, and an empty one not at all.
  v.loop_end = int32_t(std::min<unsigned long>(sample->loop_end, sample->len));
  v.loop_start = int32_t(std::min<unsigned long>(sample->loop_start, sample->len));
  v.loop_mode = no_loop;
  if ((playmode & PLAYMODE_LOOP) && v.loop_start < v.loop_end)
    v.loop_mode = (playmode & PLAYMODE_BIDIR) ? pingpong_loop : forward_loop;
  v.position = int64_t(std::max<int32_t>(position, 0)) << 32;

  // The stretches the voice keeps: the whole of a short sample; else its start, and its end or
  // its loop written out, or for a long loop the frames around its seams.
  const Way way{v.length, v.loop_start, v.loop_end, v.loop_mode};
  const int64_t period = v.loop_mode == no_loop ? 0 : way.period();
  const int64_t repeats = period > 0 ? std::max<int64_t>(1, ceiling_divided(shortest_loop_run, period)) : 0;
  const int64_t written_loop = repeats * period;
  v.stretch_count = 0;
  v.wrap_by = 0;
  auto keep = [&v](int32_t first, int32_t count) {
    const int32_t offset = v.stretch_count == 0 ? 0 : v.stretches[v.stretch_count - 1].offset + v.stretches[v.stretch_count - 1].count;
    v.stretches[v.stretch_count++] = {first, count, offset};
  };
  auto wrap = [&v](int64_t at, int64_t by) {
    v.wrap_at = at << 32;
    v.wrap_by = by << 32;
  };
  if (v.loop_mode == no_loop && v.length - start_first + 8 <= voice_frames) {
    keep(start_first, v.length - start_first + 8);
  } else if (period > 0 && v.loop_start + wrap_margin + written_loop + 24 - start_first <= voice_frames) {
    keep(start_first, int32_t(v.loop_start + wrap_margin + written_loop + 24 - start_first));
    wrap(v.loop_start + wrap_margin + written_loop, written_loop);
  } else {
    keep(start_first, start_count);
    if (v.loop_mode == no_loop) {
      keep(v.length - before_seam, before_seam + 8);
    } else if (written_loop + before_seam + after_seam <= voice_frames - start_count) {
      keep(v.loop_start - before_seam, int32_t(before_seam + wrap_margin + written_loop + 24));
      wrap(v.loop_start + wrap_margin + written_loop, written_loop);
    } else {
      keep(v.loop_end - before_seam, before_seam + after_seam);
      if (v.loop_mode == pingpong_loop) {
        keep(v.loop_end + (v.loop_end - v.loop_start) - before_seam, before_seam + after_seam);
        wrap(int64_t(v.loop_end) + (v.loop_end - v.loop_start) + wrap_margin, period);
      } else {
        wrap(int64_t(v.loop_end) + wrap_margin, period);
      }
    }
  }
  for (int s = 0; s < v.stretch_count; ++s) {
    const Stretch &stretch = v.stretches[s];
    if (v.sixteen)
      write_way(way, static_cast<const uint16_t *>(v.data), stretch.first, stretch.count, v.frames + stretch.offset);
    else
      write_way(way, static_cast<const uint8_t *>(v.data), stretch.first, stretch.count,
                reinterpret_cast<uint8_t *>(v.frames) + stretch.offset);
  }
  v.sample = sample;
  sounding_ |= uint64_t(1) << voice;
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
  if (!valid_voice(voice)) return 0;
  const Voice &v = voices_[voice];
  int64_t run = 0;
  return Way{v.length, v.loop_start, v.loop_end, v.loop_mode}.frame(v.position >> 32, &run);
}

bool SoftwareMixer::voice_backwards(int voice) const {
  if (!valid_voice(voice)) return false;
  const Voice &v = voices_[voice];
  int64_t run = 0;
  Way{v.length, v.loop_start, v.loop_end, v.loop_mode}.frame(v.position >> 32, &run);
  return run < 0;
}

// Adds `frames` frames of the voice to the accumulator, or with none only moves it on.
void SoftwareMixer::mix_voice(Voice &v, float *accumulator, int32_t frames) {
  if (v.step <= 0) return;
  const Reach reach = reach_of(interpolation_);
  const int32_t end = v.loop_mode == no_loop ? v.length : v.loop_end;
  const int64_t sample_end = int64_t(v.length) << 32;
  int32_t done = 0;
  while (done < frames && v.sample) {
    if (v.wrap_by > 0 && v.position >= v.wrap_at) v.position = v.wrap_at - v.wrap_by + (v.position - v.wrap_at) % v.wrap_by;
    if (v.loop_mode == no_loop && v.position >= sample_end) {
      v.sample = nullptr;
      return;
    }
    // Where the next frames come from: straight from the sample while everything they read lies
    // in it on the way forward, or back through a ping-pong loop; else from a stretch the voice
    // keeps. How many frames come from there before the voice must look again.
    const int64_t x = v.position;
    const int32_t n = int32_t(x >> 32);
    const void *data = v.data;
    int32_t size = v.length, origin = 0;
    int64_t position = x, step = v.step, count = 0;
    // On a ping-pong loop's way back, the position in the sample mirrors the way's about the
    // middle of the loop's last frame's two plays.
    const bool way_back = v.loop_mode == pingpong_loop && n >= v.loop_end && n < 2 * int64_t(v.loop_end) - v.loop_start;
    // The frame before a position on the way is the one after its mirror, unless the mirror
    // lies on a frame.
    const int64_t mirrored =
        ((2 * int64_t(v.loop_end) - 1) << 32) - x + (interpolation_ == Interpolation::nearest ? frame_one - 1 : 0);
    const int32_t m = int32_t(mirrored >> 32);
    if (n - reach.before >= 0 && n + reach.after < end) {
      count = ceiling_divided((int64_t(end - reach.after) << 32) - x, v.step);
    } else if (way_back && m - reach.before >= v.loop_start && m + reach.after < v.loop_end) {
      position = mirrored;
      step = -v.step;
      count = (mirrored - (int64_t(v.loop_start + reach.before) << 32)) / v.step + 1;
    } else {
      const Stretch *in = nullptr;
      for (int s = 0; s < v.stretch_count && !in; ++s) {
        const Stretch &stretch = v.stretches[s];
        if (n - reach.before >= stretch.first && n + reach.after < stretch.first + stretch.count) in = &stretch;
      }
      if (!in) {
        v.sample = nullptr;
        return;
      }
      data = v.sixteen ? static_cast<const void *>(v.frames + in->offset)
                       : static_cast<const void *>(reinterpret_cast<const uint8_t *>(v.frames) + in->offset);
      size = voice_frames + 32 - in->offset;
      origin = in->first;
      count = ceiling_divided((int64_t(in->first + in->count - reach.after) << 32) - x, v.step);
      if (v.wrap_by > 0) count = std::min(count, ceiling_divided(v.wrap_at - x, v.step));
      if (v.loop_mode == no_loop) count = std::min(count, ceiling_divided(sample_end - x, v.step));
    }
    int32_t n_frames = int32_t(std::min<int64_t>(count, frames - done));
    float *out = accumulator ? accumulator + done : nullptr;
    // The ramp's part first; a fading voice ends with its ramp.
    RunGains gains{v.left_now, v.right_now, v.left_ramp_step, v.right_ramp_step};
    bool ended = false;
    if (v.ramp_left > 0) {
      n_frames = std::min(n_frames, v.ramp_left);
      if (out) {
        mix_run<true>(v.sixteen, interpolation_, data, size, origin, position, step, n_frames, gains, out);
      } else {
        gains.left += n_frames * gains.left_step;
        gains.right += n_frames * gains.right_step;
      }
      v.ramp_left -= n_frames;
      v.left_now = gains.left;
      v.right_now = gains.right;
      if (v.ramp_left == 0) {
        v.left_now = v.left_gain;
        v.right_now = v.right_gain;
        ended = v.fading_out;
      }
    } else if (out && (gains.left > 0 || gains.right > 0)) {
      mix_run<false>(v.sixteen, interpolation_, data, size, origin, position, step, n_frames, gains, out);
    }
    v.position += n_frames * v.step;
    done += n_frames;
    if (ended) v.sample = nullptr;
  }
}

void SoftwareMixer::skip(int32_t frames) {
  for (uint64_t *sounding : {&sounding_, &fading_sounding_}) {
    Voice *voices = sounding == &sounding_ ? voices_.get() : fading_.get();
    for (uint64_t left = *sounding; left; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      mix_voice(voices[i], nullptr, frames);
      if (!voices[i].sample) *sounding &= ~(uint64_t(1) << i);
    }
  }
}

void SoftwareMixer::mix(int16_t *out, int32_t frames) {
  while (frames > 0) {
    // The accumulator is all zero here: the output's writing leaves it so.
    const int32_t n = std::min<int32_t>(frames, chunk_frames);
    for (uint64_t *sounding : {&sounding_, &fading_sounding_}) {
      Voice *voices = sounding == &sounding_ ? voices_.get() : fading_.get();
      for (uint64_t left = *sounding; left; left &= left - 1) {
        const int i = __builtin_ctzll(left);
        mix_voice(voices[i], accumulator_, n);
        if (!voices[i].sample) *sounding &= ~(uint64_t(1) << i);
      }
    }
    write_output(accumulator_, n, gain_, soft_clip_, out);
    out += 2 * n;
    frames -= n;
  }
}
