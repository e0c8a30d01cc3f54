// The software mixer's inner loops: voice-frames mixed per second for the sample shapes that
// modules play most, long one-shot samples and short forward loops, at typical pitches, in each
// interpolation; and the same through each way the processor's vector instructions give, sixteen
// frames at a time, eight, and one (as on the web).
#include "software_mixer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int voices = 4;
constexpr int tick_frames = 882;  // one tick at tempo 125

struct BenchSample {
  std::vector<uint8_t> bytes;
  SAMPLE sample{};
  BenchSample(int bits, int length, int loop_start, int loop_end) : bytes(size_t(length) * bits / 8) {
    uint32_t noise = 1;
    for (uint8_t &b : bytes) b = uint8_t((noise = noise * 1103515245 + 12345) >> 24);
    sample.bits = bits;
    sample.freq = 1000;
    sample.len = length;
    sample.loop_start = loop_start;
    sample.loop_end = loop_end;
    sample.param = -1;
    sample.data = bytes.data();
  }
};

// state.range(0): bits; range(1): loop length in frames (0: a long sample looped whole);
// range(2): sample frames per output frame, in hundredths; range(3): the interpolation, 0
// nearest, 1 linear, 2 cubic, 3 sinc; range(4): the most frames a vector holds.
void BM_MixVoices(benchmark::State &state) {
  SoftwareMixer::limit_vector_lanes(int(state.range(4)));
  const int bits = int(state.range(0)), loop = int(state.range(1));
  const int length = loop > 0 ? loop + 16 : 1 << 20;
  BenchSample s(bits, length, loop > 0 ? 16 : 0, length);
  SoftwareMixer mixer(rate, voices);
  mixer.set_interpolation(Interpolation(state.range(3)));
  for (int v = 0; v < voices; ++v) {
    mixer.start(v, &s.sample, 0, PLAYMODE_LOOP);
    mixer.set_frequency(v, int32_t(int64_t(rate) * state.range(2) / 100) + v);
    mixer.set_volume(v, 200);
    mixer.set_pan(v, v & 1 ? 200 : 50);
  }
  std::vector<int16_t> out(2 * tick_frames);
  for (auto _ : state) {
    mixer.mix(out.data(), tick_frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * tick_frames * voices);
  SoftwareMixer::limit_vector_lanes(16);
}
BENCHMARK(BM_MixVoices)
    ->ArgNames({"bits", "loop", "step%", "mode", "lanes"})
    ->ArgsProduct({{8}, {0, 32, 1000}, {37, 130}, {0, 1, 2, 3}, {16}})
    ->ArgsProduct({{16}, {0, 32}, {37}, {0, 1, 2, 3}, {16}})
    ->ArgsProduct({{8}, {0}, {37, 250}, {1, 2}, {8, 1}});

}  // namespace
