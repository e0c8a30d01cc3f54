#include "software_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;

// A SAMPLE over data the test owns, as the module reader fills one.
struct TestSample {
  std::vector<uint8_t> bytes;
  SAMPLE sample{};

  static TestSample eight_bit(std::vector<uint8_t> frames, unsigned long loop_start = 0, unsigned long loop_end = 0) {
    TestSample t;
    t.bytes = std::move(frames);
    t.fill(8, t.bytes.size(), loop_start, loop_end);
    return t;
  }
  static TestSample sixteen_bit(const std::vector<uint16_t> &frames, unsigned long loop_start = 0,
                                unsigned long loop_end = 0) {
    TestSample t;
    t.bytes.resize(frames.size() * 2);
    std::memcpy(t.bytes.data(), frames.data(), t.bytes.size());
    t.fill(16, frames.size(), loop_start, loop_end);
    return t;
  }
  TestSample() = default;
  TestSample(TestSample &&other) noexcept : bytes(std::move(other.bytes)), sample(other.sample) {
    sample.data = bytes.data();
  }

 private:
  void fill(int bits, unsigned long len, unsigned long loop_start, unsigned long loop_end) {
    sample.bits = bits;
    sample.freq = 1000;
    sample.priority = 192;
    sample.len = len;
    sample.loop_start = loop_start;
    sample.loop_end = loop_end;
    sample.param = -1;
    sample.data = bytes.data();
  }
};

// One voice, hard left at full volume and unity gain, so the left channel shows the
// interpolated sample value scaled by 65025 / 65536 and the right stays silent.
struct OneVoice {
  SoftwareMixer mixer{rate, 1};
  explicit OneVoice(Interpolation interpolation = Interpolation::linear) {
    mixer.set_ramp_frames(0);
    mixer.set_interpolation(interpolation);
    mixer.set_volume(0, 255);
    mixer.set_pan(0, 0);
  }
  // Plays at `frames_per_output` sample frames per output frame and returns the left channel.
  std::vector<int> left(const TestSample &t, int playmode, double frames_per_output, int count) {
    mixer.start(0, &t.sample, 0, playmode);
    mixer.set_frequency(0, int32_t(frames_per_output * rate));
    std::vector<int16_t> out(2 * count);
    mixer.mix(out.data(), count);
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(out[2 * i + 1], 0) << "frame " << i;
      values.push_back(out[2 * i]);
    }
    return values;
  }
};

// A value on the left of a voice at volume 255 panned hard left: × 255 × 255 ÷ 65536, rounded
// to the nearest step.
int hard_left(double s) { return int(std::lrint(s * 65025 / 65536)); }

std::vector<int> hard_left(const std::vector<int> &values) {
  std::vector<int> out;
  for (int s : values) out.push_back(hard_left(s));
  return out;
}

// Where a voice is in its sample at frame n of its way: forward through the sample, a forward
// loop over and over, a ping-pong loop back again with each end frame played twice; the first
// frame before the start and, without a loop, the last one after the end.
int way_frame(long long n, int length, int loop_start, int loop_end, int playmode) {
  if (n < 0) return 0;
  const bool looped = (playmode & PLAYMODE_LOOP) && loop_start < loop_end;
  const int end = looped ? loop_end : length;
  if (n < end) return int(n);
  if (!looped) return length - 1;
  const long long span = loop_end - loop_start;
  if (!(playmode & PLAYMODE_BIDIR)) return int(loop_start + (n - loop_start) % span);
  const long long into = (n - loop_start) % (2 * span);
  return int(into < span ? loop_start + into : loop_start + 2 * span - 1 - into);
}

// The windowed sinc the mixer's sinc mode reads eight frames by, exactly: a sinc cut at the
// band's edge (at 1 ÷ step of the band above one frame a step, in the bands 4/3, 2, 3 and 4
// steps bound) under a Blackman window reaching zero four frames away, its weights summing to 1.
void sinc_weights(double t, double step, double *weights) {
  const double cutoff = step <= 1 ? 1 : step <= 4.0 / 3 ? 0.75 : step <= 2 ? 0.5 : step <= 3 ? 1.0 / 3 : 0.25;
  double sum = 0;
  for (int j = 0; j < 8; ++j) {
    const double x = (j - 3) - t, u = cutoff * x;
    const double sinc = std::fabs(u) < 1e-12 ? 1 : std::sin(M_PI * u) / (M_PI * u);
    weights[j] = cutoff * sinc * (0.42 + 0.5 * std::cos(M_PI * x / 4) + 0.08 * std::cos(M_PI * x / 2));
    sum += weights[j];
  }
  for (int j = 0; j < 8; ++j) weights[j] /= sum;
}

// What each interpolation gives between frames n and n + 1 of the way, at fraction t, from the
// frames `at(k)` of the way around them.
template <typename At>
double interpolated(Interpolation mode, At at, long long n, double t, double step) {
  switch (mode) {
    case Interpolation::nearest: return at(n);
    case Interpolation::linear: return at(n) + (at(n + 1) - at(n)) * t;
    case Interpolation::cubic: {
      const double p0 = at(n - 1), p1 = at(n), p2 = at(n + 1), p3 = at(n + 2);
      // Catmull-Rom: through p1 and p2, with the slopes (p2 - p0) / 2 and (p3 - p1) / 2.
      return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    }
    case Interpolation::sinc: break;
  }
  double weights[8], value = 0;
  sinc_weights(t, step, weights);
  for (int j = 0; j < 8; ++j) value += weights[j] * at(n - 3 + j);
  return value;
}

const char *mode_name(Interpolation mode) {
  const char *names[] = {"nearest", "linear", "cubic", "sinc"};
  return names[int(mode)];
}

const Interpolation every_mode[] = {Interpolation::nearest, Interpolation::linear, Interpolation::cubic,
                                    Interpolation::sinc};

// Lets the mixer take its widest vector instructions again after a test that held it to fewer.
struct VectorLanes {
  explicit VectorLanes(int lanes) { SoftwareMixer::limit_vector_lanes(lanes); }
  ~VectorLanes() { SoftwareMixer::limit_vector_lanes(16); }
};

TEST(SoftwareMixer, InterpolatesLinearlyBetweenFramesAndHoldsTheLastOne) {
  // 8-bit 128 is the zero line; 192 is +64 × 256 = 16384.
  TestSample t = TestSample::eight_bit({128, 192});
  OneVoice v;
  EXPECT_EQ(v.left(t, PLAYMODE_PLAY, 0.25, 10),
            hard_left({0, 4096, 8192, 12288, 16384, 16384, 16384, 16384, 0, 0}));
  EXPECT_FALSE(v.mixer.voice_playing(0));
}

TEST(SoftwareMixer, EveryInterpolationGivesItsValueAtEveryFrameOfEveryWayThroughASample) {
  // Each output frame must be the interpolation, by its own formula, of the frames of the way
  // around its position, whatever the voice plays through: the frames of the sample itself, or
  // the stretches it keeps around the sample's start and end and a loop's seams and turns. The
  // cases take short and long samples, no loop, tiny, middling and long loops both ways, and
  // steps below and above the widest each way of the vector instructions takes (from 1 to 4
  // frames, by the interpolation's reach and the window), sixteen frames at a time, eight, and
  // one.
  struct Loop {
    int start, end, playmode;
  };
  struct Case {
    bool sixteen;
    int length;
    Loop loop;
  };
  const Case cases[] = {
      {false, 5, {0, 0, PLAYMODE_PLAY}},           {true, 12, {3, 12, PLAYMODE_LOOP | PLAYMODE_BIDIR}},
      {false, 40, {38, 40, PLAYMODE_LOOP}},          {true, 700, {0, 0, PLAYMODE_PLAY}},
      {false, 700, {300, 400, PLAYMODE_LOOP | PLAYMODE_BIDIR}}, {true, 3000, {0, 0, PLAYMODE_PLAY}},
      {false, 3000, {2990, 2993, PLAYMODE_LOOP}},    {true, 3000, {2500, 2900, PLAYMODE_LOOP}},
      {false, 6000, {100, 5900, PLAYMODE_LOOP}},     {true, 6000, {200, 4200, PLAYMODE_LOOP | PLAYMODE_BIDIR}},
      {false, 9000, {0, 9000, PLAYMODE_LOOP | PLAYMODE_BIDIR}},
  };
  const double steps[] = {0.37, 1.0, 1.55, 1.9, 3.3, 4.5};
  for (int lanes : {16, 8, 1}) {
    VectorLanes use(lanes);
    for (const Case &c : cases) {
      std::vector<uint8_t> bytes(size_t(c.length));
      std::vector<uint16_t> words(size_t(c.length));
      uint32_t noise = 12345;
      for (int i = 0; i < c.length; ++i) {
        noise = noise * 1103515245 + 12345;
        words[size_t(i)] = uint16_t(noise >> 16);
        bytes[size_t(i)] = uint8_t(noise >> 24);
      }
      TestSample t = c.sixteen ? TestSample::sixteen_bit(words, c.loop.start, c.loop.end)
                               : TestSample::eight_bit(bytes, c.loop.start, c.loop.end);
      auto frame = [&](long long n) {
        const int i = way_frame(n, c.length, c.loop.start, c.loop.end, c.loop.playmode);
        return c.sixteen ? double(words[size_t(i)]) - 32768 : (double(bytes[size_t(i)]) - 128) * 256;
      };
      for (Interpolation mode : every_mode) {
        for (double step : steps) {
          OneVoice v(mode);
          v.mixer.start(0, &t.sample, 0, c.loop.playmode);
          v.mixer.set_frequency(0, int32_t(step * rate));
          const int64_t fixed_step = (int64_t(int32_t(step * rate)) << 32) / rate;
          const int frames = 6000;
          std::vector<int16_t> out(2 * frames);
          v.mixer.mix(out.data(), frames);
          const bool looped = c.loop.playmode & PLAYMODE_LOOP;
          for (int k = 0; k < frames; ++k) {
            const int64_t position = k * fixed_step;
            const long long n = position >> 32;
            const double fraction = double(uint32_t(position)) / 4294967296.0;
            // Cubic and sinc overshoot the frames they pass through, and the output clips.
            const int want =
                !looped && n >= c.length ? 0 : std::clamp(hard_left(interpolated(mode, frame, n, fraction, step)), -32768, 32767);
            ASSERT_NEAR(out[2 * k], want, 1)
                << mode_name(mode) << ", " << lanes << " lanes, " << (c.sixteen ? 16 : 8)
                << "-bit, length " << c.length << ", loop " << c.loop.start << ".." << c.loop.end
                << (c.loop.playmode & PLAYMODE_BIDIR ? " ping-pong" : "") << ", step " << step << ", frame " << k;
          }
        }
      }
    }
  }
}

// The share of a voice's sound that is not the sine it should be, in dB below the sine: a
// 16-bit sine of 16 frames a cycle, looped over 256 frames, played at `step` frames a frame, so
// that the output ought to hold the one frequency step ÷ 16 cycles a frame. What is left once the
// sine of that frequency that fits best is taken out is the alias the interpolation makes.
double alias_db(Interpolation mode, double step) {
  std::vector<uint16_t> frames(256);
  for (int i = 0; i < 256; ++i) frames[size_t(i)] = uint16_t(32768 + std::lrint(20000 * std::sin(2 * M_PI * i / 16)));
  TestSample t = TestSample::sixteen_bit(frames, 0, 256);
  OneVoice v(mode);
  v.mixer.start(0, &t.sample, 0, PLAYMODE_LOOP);
  v.mixer.set_frequency(0, int32_t(step * rate));
  const int settle = 1000, count = 32768;
  std::vector<int16_t> out(2 * size_t(settle + count));
  v.mixer.mix(out.data(), settle + count);
  const double cycles = double((int64_t(int32_t(step * rate)) << 32) / rate) / 4294967296.0 / 16;
  // Least squares on a sine, a cosine and a constant: the normal equations, solved; the fit's
  // energy is its weights times the projections.
  double m[3][3] = {}, projection[3] = {}, total = 0;
  for (int k = 0; k < count; ++k) {
    const double phase = 2 * M_PI * cycles * (settle + k);
    const double basis[3] = {std::sin(phase), std::cos(phase), 1}, x = out[2 * size_t(settle + k)];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
      projection[i] += basis[i] * x;
    }
    total += x * x;
  }
  double weight[3] = {projection[0], projection[1], projection[2]};
  for (int col = 0; col < 3; ++col) {
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 3; ++k) m[r][k] -= f * m[col][k];
      weight[r] -= f * weight[col];
    }
  }
  double fitted = 0;
  for (int i = 0; i < 3; ++i) fitted += weight[i] / m[i][i] * projection[i];
  return 10 * std::log10(std::max(total - fitted, 1e-9) / fitted);
}

TEST(SoftwareMixer, EachInterpolationLeavesLessAliasThanTheOneBefore) {
  // Below the output's rate (as B-5 of an untuned 8363 Hz sample plays into 44.1 kHz) each
  // interpolation is cleaner than the cheaper one by a wide margin; above it (B-7), the sinc's
  // narrowed band keeps it at least as clean as the cubic.
  const double below[] = {alias_db(Interpolation::nearest, 0.716), alias_db(Interpolation::linear, 0.716),
                          alias_db(Interpolation::cubic, 0.716), alias_db(Interpolation::sinc, 0.716)};
  for (int m = 1; m < 4; ++m) EXPECT_LT(below[m], below[m - 1] - 6) << mode_name(every_mode[m]) << " below the rate";
  const double above[] = {alias_db(Interpolation::nearest, 2.864), alias_db(Interpolation::linear, 2.864),
                          alias_db(Interpolation::cubic, 2.864), alias_db(Interpolation::sinc, 2.864)};
  for (int m = 1; m < 3; ++m) EXPECT_LT(above[m], above[m - 1] - 6) << mode_name(every_mode[m]) << " above the rate";
  EXPECT_LT(above[3], above[2]) << "sinc above the rate";
  for (int m = 0; m < 4; ++m)
    std::printf("%-8s %6.1f dB below the rate, %6.1f dB above\n", mode_name(every_mode[m]), below[m], above[m]);
}

TEST(SoftwareMixer, RampsGlideFrameByFrameToTheirTarget) {
  // A start fades in over 37 frames: frame k takes each side's target gain × k ÷ 37, and from
  // frame 37 on the target itself (volume 255, pan 100: 255 × 155 and 255 × 100, ÷ 65536).
  constexpr int length = 3000, ramp = 37, frames = 400;
  for (bool sixteen : {false, true}) {
    std::vector<uint8_t> bytes(length);
    std::vector<uint16_t> words(length);
    uint32_t noise = 777;
    for (int i = 0; i < length; ++i) {
      noise = noise * 1103515245 + 12345;
      words[i] = uint16_t(noise >> 16);
      bytes[i] = uint8_t(noise >> 24);
    }
    TestSample t = sixteen ? TestSample::sixteen_bit(words) : TestSample::eight_bit(bytes);
    SoftwareMixer mixer(rate, 1);
    mixer.set_ramp_frames(ramp);
    mixer.set_volume(0, 255);
    mixer.set_pan(0, 100);
    mixer.start(0, &t.sample, 0, PLAYMODE_PLAY);
    mixer.set_frequency(0, int32_t(0.61 * rate));
    std::vector<int16_t> out(2 * frames);
    mixer.mix(out.data(), frames);
    const int64_t step = (int64_t(int32_t(0.61 * rate)) << 32) / rate;
    const double targets[2] = {255.0 * 155 / 65536, 255.0 * 100 / 65536};
    for (int k = 0; k < frames; ++k) {
      const int64_t position = k * step;
      const int i = int(position >> 32);
      const double fraction = double(uint32_t(position)) / 4294967296.0;
      auto frame = [&](int f) { return sixteen ? double(words[f]) - 32768 : (double(bytes[f]) - 128) * 256; };
      const double value = frame(i) + (frame(i + 1) - frame(i)) * fraction;
      for (int side = 0; side < 2; ++side) {
        const double gain = k < ramp ? targets[side] * k / ramp : targets[side];
        ASSERT_NEAR(out[2 * k + side], value * gain, 1.01) << (sixteen ? "16" : "8") << "-bit, frame " << k << ", side " << side;
      }
    }
  }
}

TEST(SoftwareMixer, EightAndSixteenBitSamplesUseTheirOwnZeroLine) {
  struct Case {
    const char *what;
    TestSample sample;
    std::vector<int> expected;
  };
  Case cases[] = {
      {"8-bit extremes", TestSample::eight_bit({0, 255, 128}), {-32768, 32512, 0}},
      {"16-bit extremes", TestSample::sixteen_bit({0, 65535, 32768}), {-32768, 32767, 0}},
      {"16-bit keeps the low byte", TestSample::sixteen_bit({32768 + 1, 32768 - 300, 32768 + 255}), {1, -300, 255}},
  };
  for (Case &c : cases) {
    OneVoice v;
    std::vector<int> got = v.left(c.sample, PLAYMODE_PLAY, 1.0, 4);
    std::vector<int> want = hard_left(c.expected);
    want.push_back(0);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(SoftwareMixer, ForwardLoopRepeatsAndInterpolatesAcrossTheSeam) {
  // Frames 1..3 loop; frame 0 plays once.
  TestSample t = TestSample::eight_bit({128 + 1, 128 + 2, 128 + 3, 128 + 4}, 1, 4);
  OneVoice v;
  EXPECT_EQ(v.left(t, PLAYMODE_LOOP, 1.0, 9), hard_left({256, 512, 768, 1024, 512, 768, 1024, 512, 768}));
  // Half-frame steps: between the loop's last frame (4) and its first (2) lies 3.
  OneVoice half;
  EXPECT_EQ(half.left(t, PLAYMODE_LOOP, 0.5, 10),
            hard_left({256, 384, 512, 640, 768, 896, 1024, 768, 512, 640}));
}

TEST(SoftwareMixer, PingPongLoopPlaysEachEndFrameOnceEachWay) {
  // Frames 1..4 loop: 1 2 3 4 4 3 2 1 1 2 3 4 4 ..., a cycle of 2 × 4 frames.
  TestSample t = TestSample::eight_bit({128, 129, 130, 131, 132}, 1, 5);
  OneVoice v;
  EXPECT_EQ(v.left(t, PLAYMODE_LOOP | PLAYMODE_BIDIR, 1.0, 14),
            hard_left({0, 256, 512, 768, 1024, 1024, 768, 512, 256, 256, 512, 768, 1024, 1024}));
  EXPECT_TRUE(v.mixer.voice_backwards(0));
  EXPECT_EQ(v.mixer.voice_position(0), 3);
}

TEST(SoftwareMixer, PingPongCycleOfAWholeLoopedSampleLastsTwiceItsLength) {
  // A 16-bit ramp of 1000 frames looped whole peaks once a cycle; played at 8363 Hz (C-4 of an
  // untuned sample) into 44.1 kHz, a cycle of 2 × 1000 frames lasts 2000 × 44100 / 8363 =
  // 10546.4 output frames, as openmpt123 and libxmp play it.
  std::vector<uint16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[i] = uint16_t(32768 + 30 * i);
  TestSample t = TestSample::sixteen_bit(ramp, 0, 1000);
  OneVoice v;
  v.mixer.start(0, &t.sample, 0, PLAYMODE_LOOP | PLAYMODE_BIDIR);
  v.mixer.set_frequency(0, 8363);
  const int cycles = 20;
  const int count = int(10546.4 * cycles);  // the peaks lie half a cycle apart from the ends
  std::vector<int16_t> out(2 * count);
  v.mixer.mix(out.data(), count);
  // A peak's middle: the frame halfway through each run of output at the ramp's top value.
  std::vector<double> peaks;
  const int top = hard_left(30 * 999);
  for (int i = 0; i < count; ++i) {
    if (out[2 * i] != top) continue;
    int j = i;
    while (j + 1 < count && out[2 * (j + 1)] == top) ++j;
    peaks.push_back((i + j) / 2.0);
    i = j;
  }
  ASSERT_EQ(peaks.size(), size_t(cycles));
  EXPECT_NEAR((peaks.back() - peaks.front()) / (cycles - 1), 10546.4, 0.1);
}

TEST(SoftwareMixer, StepsLongerThanTheLoopFoldBackIntoIt) {
  struct Case {
    const char *what;
    int playmode;
    double step;
    std::vector<int> frames;  // sample frame indices expected at each output frame
  };
  // Sample value = 256 × frame index, so each output names the frame it read.
  TestSample t = TestSample::eight_bit({128, 129, 130, 131, 132, 133}, 2, 5);
  const Case cases[] = {
      {"forward, 7 frames a step over a loop of 3", PLAYMODE_LOOP, 7.0, {0, 4, 2, 3, 4, 2}},
      {"ping-pong, 5 frames a step over a loop of 3", PLAYMODE_LOOP | PLAYMODE_BIDIR, 5.0, {0, 4, 4, 3, 2, 2}},
  };
  for (const Case &c : cases) {
    OneVoice v;
    std::vector<int> want;
    for (int f : c.frames) want.push_back(hard_left(256 * f));
    EXPECT_EQ(v.left(t, c.playmode, c.step, int(c.frames.size())), want) << c.what;
  }
}

TEST(SoftwareMixer, VolumeAndPanScaleEachSideLinearly) {
  struct Case {
    int volume, pan;
    double left, right;  // each side's gain × 65536
  };
  // A constant 16384; each side gets value × volume × (255 − pan or pan) ÷ 65536.
  const Case cases[] = {
      {255, 0, 65025, 0},        {255, 255, 0, 65025},       {255, 128, 255 * 127, 255 * 128},
      {128, 64, 128 * 191, 128 * 64}, {0, 128, 0, 0},
      {300, -5, 65025, 0},  // clamped to 255 and 0
  };
  TestSample t = TestSample::eight_bit({192, 192, 192, 192}, 0, 4);
  for (const Case &c : cases) {
    SoftwareMixer mixer(rate, 1);
    mixer.set_ramp_frames(0);
    mixer.start(0, &t.sample, 0, PLAYMODE_LOOP);
    mixer.set_frequency(0, rate);
    mixer.set_volume(0, c.volume);
    mixer.set_pan(0, c.pan);
    int16_t out[2];
    mixer.mix(out, 1);
    EXPECT_EQ(out[0], std::lrint(16384 * c.left / 65536)) << "volume " << c.volume << " pan " << c.pan;
    EXPECT_EQ(out[1], std::lrint(16384 * c.right / 65536)) << "volume " << c.volume << " pan " << c.pan;
  }
}

TEST(SoftwareMixer, GainScalesTheSumRoundingToNearestAndClipsInsteadOfWrapping) {
  // Eight voices hard left on a square of 255 and 0: +32512 and -32768 before their gain, each
  // × 65025 ÷ 65536, so the eight sum to 258064.6 and -260096.
  TestSample t = TestSample::eight_bit({255, 0}, 0, 2);
  struct Case {
    double gain;
    int high, low;  // the left channel on the square's two frames
  };
  const Case cases[] = {
      {1.0, 32767, -32768},         // clipped both ways
      {0.1, 25806, -26010},         // 25806.5 and -26009.6
      {0.03, 7742, -7803},          // 7741.9 and -7802.9
      {0.125, 32258, -32512},       // exactly one voice's worth: 32258.1 and -32512
      {-1.0, 0, 0},                 // clamped to 0
      {1000.0, 32767, -32768},      // clamped to the largest gain, then clipped
  };
  for (const Case &c : cases) {
    SoftwareMixer mixer(rate, 8);
    mixer.set_ramp_frames(0);
    mixer.set_gain(c.gain);
    for (int voice = 0; voice < 8; ++voice) {
      mixer.start(voice, &t.sample, 0, PLAYMODE_LOOP);
      mixer.set_frequency(voice, rate);
      mixer.set_pan(voice, 0);
    }
    int16_t out[4];
    mixer.mix(out, 2);
    EXPECT_NEAR(out[0], c.high, 1) << "gain " << c.gain;
    EXPECT_NEAR(out[2], c.low, 1) << "gain " << c.gain;
    EXPECT_EQ(out[1], 0) << "gain " << c.gain;
  }
}

TEST(SoftwareMixer, SoftClipRoundsOffPeaksAboveThreeQuartersOfFullScaleAndNeverReachesTheEnds) {
  // One voice hard left on a constant +16384 or -16384 (16256.25 and -16256.25 on the left),
  // scaled by the output gain to each level. Up to 24576 nothing changes; above it the output
  // is 24576 + 8124 × tanh((x − 24576) ÷ 8124), at most 32700.
  auto shaped = [](double x) {
    const double sign = x < 0 ? -1 : 1, m = std::fabs(x);
    return m <= 24576 ? x : sign * (24576 + 8124 * std::tanh((m - 24576) / 8124));
  };
  TestSample positive = TestSample::eight_bit({192, 192}, 0, 2);
  TestSample negative = TestSample::eight_bit({64, 64}, 0, 2);
  for (double level : {8000.0, 24576.0, 25000.0, 30000.0, 40000.0, 100000.0, 500000.0}) {
    for (const TestSample *t : {&positive, &negative}) {
      SoftwareMixer mixer(rate, 1);
      mixer.set_ramp_frames(0);
      mixer.set_soft_clip(true);
      const double gain = level / 16256.25;
      mixer.set_gain(gain);
      mixer.start(0, &t->sample, 0, PLAYMODE_LOOP);
      mixer.set_frequency(0, rate);
      mixer.set_pan(0, 0);
      // Enough frames for every way the output is written, sixteen at a time, eight and one.
      int16_t out[2 * 40];
      mixer.mix(out, 40);
      const double x = (t == &positive ? 16384 : -16384) * 65025.0 / 65536 * double(float(gain));
      for (int k = 0; k < 40; ++k) {
        EXPECT_NEAR(out[2 * k], std::lrint(shaped(x)), 1) << "level " << level << ", frame " << k;
        EXPECT_LE(std::abs(out[2 * k]), 32700) << "level " << level;
      }
    }
  }
}

TEST(SoftwareMixer, StereoWidthMovesEveryPanTowardTheCentre) {
  // A constant 16384 at volume 200. Each side's gain is volume × (25500 ∓ (2 × pan − 255) ×
  // width) ÷ 200, which at width 100 is volume × (255 − pan) and volume × pan.
  struct Case {
    int width, pan, left_gain, right_gain;
  };
  const Case cases[] = {
      {100, 0, 200 * 255, 0},
      {100, 200, 200 * 55, 200 * 200},
      {50, 0, 38250, 12750},      // 200 × 191.25 and 200 × 63.75: a quarter of the sound crosses over
      {50, 255, 12750, 38250},
      {50, 128, 25450, 25550},    // 200 × 127.25 and 200 × 127.75
      {0, 0, 25500, 25500},       // mono: both sides alike whatever the pan
      {0, 255, 25500, 25500},
      {130, 0, 200 * 255, 0},     // clamped to 100
      {-20, 0, 25500, 25500},     // clamped to 0
  };
  TestSample t = TestSample::eight_bit({192, 192, 192, 192}, 0, 4);
  for (const Case &c : cases) {
    SoftwareMixer mixer(rate, 1);
    mixer.set_ramp_frames(0);
    mixer.set_stereo_width(c.width);
    mixer.start(0, &t.sample, 0, PLAYMODE_LOOP);
    mixer.set_frequency(0, rate);
    mixer.set_volume(0, 200);
    mixer.set_pan(0, c.pan);
    int16_t out[2];
    mixer.mix(out, 1);
    EXPECT_EQ(out[0], std::lrint(16384.0 * c.left_gain / 65536)) << "width " << c.width << " pan " << c.pan;
    EXPECT_EQ(out[1], std::lrint(16384.0 * c.right_gain / 65536)) << "width " << c.width << " pan " << c.pan;
  }
}

TEST(SoftwareMixer, KeepsInsideTheSampleWhateverTheVoiceIsAskedToDo) {
  // Every case must play without reading past the four frames (ASan and valgrind tell) and
  // give the output listed, in every interpolation, which all agree on whole frames.
  TestSample t = TestSample::eight_bit({129, 130, 131, 132});
  struct Case {
    const char *what;
    unsigned long loop_start, loop_end;
    int playmode;
    int32_t position;
    std::vector<int> frames;  // sample value ÷ 256 expected per output frame; 0 silence
  };
  const Case cases[] = {
      {"loop end past the sample plays to its end", 2, 99, PLAYMODE_LOOP, 0, {1, 2, 3, 4, 3, 4}},
      {"empty loop plays once", 3, 3, PLAYMODE_LOOP, 0, {1, 2, 3, 4, 0, 0}},
      {"loop start past the end plays once", 7, 9, PLAYMODE_LOOP | PLAYMODE_BIDIR, 0, {1, 2, 3, 4, 0, 0}},
      {"start beyond the end is silent", 0, 0, PLAYMODE_PLAY, 10, {0, 0}},
      {"start beyond a loop lands in it", 1, 3, PLAYMODE_LOOP, 9, {2, 3, 2, 3}},
      {"negative start plays from the beginning", 0, 0, PLAYMODE_PLAY, -4, {1, 2}},
      {"one-frame ping-pong loop holds its frame", 2, 3, PLAYMODE_LOOP | PLAYMODE_BIDIR, 0, {1, 2, 3, 3, 3}},
  };
  for (Interpolation mode : every_mode) {
    for (const Case &c : cases) {
      TestSample s = TestSample::eight_bit(t.bytes, c.loop_start, c.loop_end);
      OneVoice v(mode);
      v.mixer.start(0, &s.sample, c.position, c.playmode);
      v.mixer.set_frequency(0, rate);
      std::vector<int16_t> out(2 * c.frames.size());
      v.mixer.mix(out.data(), int32_t(c.frames.size()));
      for (size_t i = 0; i < c.frames.size(); ++i)
        EXPECT_EQ(out[2 * i], hard_left(256 * c.frames[i])) << mode_name(mode) << ": " << c.what << ", frame " << i;
    }
  }

  SAMPLE odd = t.sample;
  odd.bits = 12;
  SAMPLE empty = t.sample;
  empty.len = 0;
  SAMPLE no_data = t.sample;
  no_data.data = nullptr;
  const SAMPLE *unplayables[] = {&odd, &empty, &no_data, nullptr};
  for (const SAMPLE *unplayable : unplayables) {
    OneVoice v;
    v.mixer.start(0, unplayable, 0, PLAYMODE_LOOP);
    EXPECT_FALSE(v.mixer.voice_playing(0));
  }
  OneVoice v;
  for (int voice : {-1, 1, 64, 1000}) {
    v.mixer.start(voice, &t.sample, 0, PLAYMODE_PLAY);
    v.mixer.set_frequency(voice, rate);
    v.mixer.set_volume(voice, 255);
    v.mixer.set_pan(voice, 0);
    v.mixer.stop(voice);
  }
  int16_t out[2];
  v.mixer.mix(out, 1);
  EXPECT_EQ(out[0], 0);
}

TEST(SoftwareMixer, FrequencyZeroHoldsTheVoiceSilentAndStopSilencesIt) {
  TestSample t = TestSample::eight_bit({192, 192, 192, 192}, 0, 4);
  OneVoice v;
  v.mixer.start(0, &t.sample, 1, PLAYMODE_LOOP);
  v.mixer.set_frequency(0, 0);
  int16_t out[8];
  v.mixer.mix(out, 4);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0);
  EXPECT_EQ(v.mixer.voice_position(0), 1);
  v.mixer.set_frequency(0, rate);
  v.mixer.mix(out, 1);
  EXPECT_EQ(out[0], hard_left(16384));
  v.mixer.stop(0);
  v.mixer.mix(out, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(v.mixer.voice_playing(0));
}

TEST(SoftwareMixer, RampsGainChangesStartsAndStopsInsteadOfJumping) {
  // A constant 16384 hard left, ramps of 4 frames: each change reaches its target in 4 steps.
  TestSample t = TestSample::eight_bit({192, 192, 192, 192}, 0, 4);
  SoftwareMixer mixer(rate, 1);
  mixer.set_ramp_frames(4);
  mixer.set_pan(0, 0);
  mixer.set_volume(0, 255);
  auto left = [&](int frames) {
    std::vector<int16_t> out(2 * frames);
    mixer.mix(out.data(), frames);
    std::vector<int> values;
    for (int i = 0; i < frames; ++i) values.push_back(out[2 * i]);
    return values;
  };
  const double full = 65025.0 / 65536;
  auto at_gain = [](double gain) { return int(std::lrint(16384 * gain)); };
  auto up = [&](int k) { return at_gain(full * k / 4); };
  auto down = [&](int k) { return at_gain(full * (4 - k) / 4); };

  mixer.start(0, &t.sample, 0, PLAYMODE_LOOP);
  mixer.set_frequency(0, rate);
  EXPECT_EQ(left(6), (std::vector<int>{0, up(1), up(2), up(3), at_gain(full), at_gain(full)}))
      << "a start fades in from silence";

  mixer.set_volume(0, 0);
  EXPECT_EQ(left(5), (std::vector<int>{at_gain(full), down(1), down(2), down(3), 0}))
      << "a volume change glides";

  mixer.set_volume(0, 255);
  left(4);
  // A restart fades the old sound out while the new one fades in: the sum stays level here,
  // since both play the same constant.
  mixer.start(0, &t.sample, 0, PLAYMODE_LOOP);
  std::vector<int> crossfade = left(5);
  for (int v : crossfade) EXPECT_NEAR(v, at_gain(full), 2);

  mixer.stop(0);
  EXPECT_FALSE(mixer.voice_playing(0));
  std::vector<int> tail = left(5);
  EXPECT_GT(tail[0], tail[2]);
  EXPECT_EQ(tail[4], 0) << "a stopped voice is silent once its fade has run";
}

}  // namespace
