// What quillor-play renders, read back through libsndfile: every format, to a file and as a
// stream, at the rate and length asked; and a render cut short by a signal, kept whole.
#include "tool_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

namespace {

struct ReadBack {
  bool opened = false;
  int rate = 0, channels = 0, format = 0;
  int64_t declared_frames = 0;  // what the header says
  int64_t frames = 0;           // what decoding gives
  double rms = 0;               // of every sample, full scale 1
};

// Decodes the whole file, not trusting its header for the length.
ReadBack read_back(const std::string &path) {
  ReadBack r;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return r;
  r.opened = true;
  r.rate = info.samplerate;
  r.channels = info.channels;
  r.format = info.format;
  r.declared_frames = info.frames;
  std::vector<float> block(4096 * std::max(info.channels, 1));
  double sum = 0;
  sf_count_t got;
  while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
    for (sf_count_t i = 0; i < got * info.channels; ++i) sum += double(block[size_t(i)]) * block[size_t(i)];
    r.frames += got;
  }
  sf_close(file);
  if (r.frames > 0) r.rms = std::sqrt(sum / double(r.frames * info.channels));
  return r;
}

struct FormatCase {
  const char *name;
  std::vector<std::string> choice;  // how the format is asked for: an extension or --format
  const char *extension;
  int format;                       // libsndfile's major type and subtype
  int rate;
};

void PrintTo(const FormatCase &c, std::ostream *to) { *to << c.name; }

class RenderedFormat : public ::testing::TestWithParam<FormatCase> {};

// 1.5 s of a looping song at R Hz is floor(1.5 × R) frames, to the frame, in every format.
TEST_P(RenderedFormat, ReadsBackAtTheRateAndLengthAsked) {
  const FormatCase &c = GetParam();
  ScratchDirectory scratch;
  const std::string in = scratch / "song.mod";
  ASSERT_TRUE(write_file(in, small_mod()));
  const int64_t frames = int64_t(std::floor(1.5 * c.rate));
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "standard output" : "file");
    const std::string out = scratch / (std::string(stream ? "stream" : "file") + c.extension);
    std::vector<std::string> argv = {QUILLOR_PLAY, in, "--render", stream ? "-" : out, "--loop", "--seconds", "1.5",
                                     "--rate", std::to_string(c.rate)};
    argv.insert(argv.end(), c.choice.begin(), c.choice.end());
    if (stream && c.choice.empty()) argv.insert(argv.end(), {"--format", c.extension + 1});
    const ToolResult result = run_tool(argv);
    ASSERT_EQ(result.status, 0) << result.err;
    if (stream) {
      ASSERT_TRUE(write_file(out, result.out));
    }
    const ReadBack back = read_back(out);
    ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
    EXPECT_EQ(back.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.frames, frames);
    // A file's header counts its frames; a stream's says "unknown" or counts them.
    if (!stream) {
      EXPECT_EQ(back.declared_frames, frames);
    }
    const std::string bytes = read_file(out);
    if (bytes.compare(0, 4, "RIFF") == 0) {
      const uint32_t riff_size = uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16 |
                                 uint32_t(uint8_t(bytes[7])) << 24;
      EXPECT_TRUE(riff_size == bytes.size() - 8 || (stream && riff_size == 0xFFFFFFFFu)) << riff_size;
    }
    // Four square waves of a quarter of full scale, each at volume 64 and mixed at half level.
    EXPECT_GT(back.rms, 0.05);
  }
}

const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Formats, RenderedFormat,
    ::testing::Values(FormatCase{"WavByExtension", {}, ".wav", wav16, 44100},
                      FormatCase{"Wav24", {"--format", "wav24"}, ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
                      FormatCase{"WavFloat", {"--format", "wav-float"}, ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000},
                      FormatCase{"FlacByExtension", {}, ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050},
                      FormatCase{"OggByExtension", {}, ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
                      FormatCase{"OggAtTheHighestRate", {"--format", "ogg"}, ".oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                 192000},
                      FormatCase{"WavAtTheLowestRate", {"--format", "wav"}, ".wav", wav16, 8000}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

bool temporary_file_growing(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat info;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0 &&
        stat((dir + "/" + name).c_str(), &info) == 0 && info.st_size > 1 << 20)
      found = true;
  }
  closedir(d);
  return found;
}

struct StopCase {
  int signal;
  const char *said;  // how the line names it
};

void PrintTo(const StopCase &c, std::ostream *to) { *to << c.said; }

class StoppedRender : public ::testing::TestWithParam<StopCase> {};

// The render asked for could pass 4 GiB, so it starts as RF64; stopped early it is WAV again,
// with RF64's extensible format chunk.
TEST_P(StoppedRender, KeepsAWholeFileOfWhatWasRenderedAndSaysWhere) {
  const StopCase &c = GetParam();
  ScratchDirectory scratch;
  const std::string in = scratch / "song.mod", out = scratch / "out.wav";
  ASSERT_TRUE(write_file(in, small_mod()));
  ToolProcess render({QUILLOR_PLAY, in, "--render", out, "--loop", "--seconds", "86400"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!temporary_file_growing(scratch.path()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(kill(render.pid(), c.signal), 0);
  const ToolResult result = render.wait();
  EXPECT_EQ(result.status, 128 + c.signal);
  std::smatch said;
  const std::regex line(std::string("quillor-play: render cut short by ") + c.said +
                        R"( at ([0-9]+\.[0-9]) s \(order 0, row ([0-9]+)\); )" + out + " holds what was rendered");
  ASSERT_TRUE(std::regex_search(result.err, said, line)) << result.err;
  const ReadBack back = read_back(out);
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
  EXPECT_EQ(back.declared_frames, back.frames);
  EXPECT_GT(back.frames, 0);
  EXPECT_NEAR(double(back.frames) / 44100, std::stod(said[1]), 0.051);
  EXPECT_FALSE(temporary_file_growing(scratch.path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRender,
                         ::testing::Values(StopCase{SIGINT, "Ctrl-C"}, StopCase{SIGTERM, "Terminated"}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                           return std::string(info.param.signal == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
