// quillor-play's renders of several files into a directory, and what --stereo, --gain and
// --start-order do to a render, read back through libsndfile.
#include "music_test_support.h"
#include "tool_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>

namespace {

struct Sides {
  bool opened = false;
  int rate = 0;
  int64_t frames = 0;
  double left = 0, right = 0;  // RMS of each side, full scale 1
};

Sides read_sides(const std::string &path) {
  Sides s;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return s;
  s.opened = true;
  s.rate = info.samplerate;
  std::vector<float> block(2 * 4096);
  sf_count_t got;
  while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
    for (sf_count_t k = 0; k < got; ++k) {
      s.left += double(block[2 * k]) * block[2 * k];
      s.right += double(block[2 * k + 1]) * block[2 * k + 1];
    }
    s.frames += got;
  }
  sf_close(file);
  if (s.frames > 0) {
    s.left = std::sqrt(s.left / double(s.frames));
    s.right = std::sqrt(s.right / double(s.frames));
  }
  return s;
}

// A four-channel M.K. MOD of `orders` orders, each its own 64-row pattern, in which only channel
// 0, which the Amiga plays on the left, sounds: a looped square wave started at row 0 of each.
std::string left_channel_mod(int orders) {
  Bytes b;
  b.text("left only", 20);
  for (int i = 0; i < 31; i++) b.text("", 22).u16be(i == 0 ? 32 : 0).u8(0).u8(64).u16be(0).u16be(i == 0 ? 32 : 1);
  b.u8(orders).u8(127);
  for (int o = 0; o < 128; o++) b.u8(o < orders ? o : 0);
  b.text("M.K.", 4);
  for (int p = 0; p < orders; p++) {
    const size_t pattern = b.size();
    b.zeros(1024);
    b.data[pattern] = 0x01;  // sample 1, period 428
    b.data[pattern + 1] = 0xAC;
    b.data[pattern + 2] = 0x10;
  }
  for (int k = 0; k < 64; k++) b.u8(k < 32 ? 0x60 : 0xA0);
  return std::string(b.data.begin(), b.data.end());
}

TEST(PlayRender, SeveralFilesRenderIntoADirectoryEachUnderItsName) {
  ScratchDirectory scratch;
  ASSERT_TRUE(write_file(scratch / "song.mod", small_mod()));
  ASSERT_TRUE(write_file(scratch / "left.mod", left_channel_mod(1)));
  ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
  const ToolResult done =
      run_tool({QUILLOR_PLAY, scratch / "song.mod", scratch / "left.mod", "--render", scratch / "out", "--format", "flac"});
  EXPECT_EQ(done.status, 0) << done.err;
  for (const char *name : {"song.flac", "left.flac"}) {
    const Sides s = read_sides(scratch / "out" + "/" + name);
    EXPECT_TRUE(s.opened) << name;
    EXPECT_EQ(s.frames, 64 * 6 * 882) << name << ": 64 rows of 6 ticks of 882 frames";
  }
}

TEST(PlayRender, ADirectoryRenderStopsAtNoClashAndGoesOnPastAFailure) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir((scratch / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(scratch / "song.mod", small_mod()));
  ASSERT_TRUE(write_file(scratch / "a/song.mod", small_mod()));
  ASSERT_TRUE(write_file(scratch / "left.mod", left_channel_mod(1)));

  const ToolResult clash = run_tool({QUILLOR_PLAY, scratch / "song.mod", scratch / "a/song.mod", "--render", scratch / "out"});
  EXPECT_EQ(clash.status, 2);
  EXPECT_TRUE(ToolResult::has_line(clash.err, "quillor-play: --render " + scratch / "out" +
                                                  ": two FILEs would render to " + scratch / "out/song.wav"))
      << clash.err;
  EXPECT_FALSE(read_sides(scratch / "out/song.wav").opened) << "nothing is rendered when two outputs clash";

  // An output that exists is kept; the next file renders all the same.
  ASSERT_TRUE(write_file(scratch / "out/song.wav", "keep me\n"));
  const ToolResult done = run_tool({QUILLOR_PLAY, scratch / "song.mod", scratch / "left.mod", "--render", scratch / "out"});
  EXPECT_EQ(done.status, 1);
  EXPECT_TRUE(ToolResult::has_line(done.err, "quillor-play: " + scratch / "out/song.wav" + ": File exists (--force replaces it)"))
      << done.err;
  EXPECT_EQ(read_file(scratch / "out/song.wav"), "keep me\n");
  EXPECT_TRUE(read_sides(scratch / "out/left.wav").opened);
}

TEST(PlayRender, StereoWidthGainAndStartOrderShapeTheRender) {
  ScratchDirectory scratch;
  ASSERT_TRUE(write_file(scratch / "left.mod", left_channel_mod(3)));
  auto render = [&](const std::vector<std::string> &options) {
    std::vector<std::string> argv = {QUILLOR_PLAY, scratch / "left.mod", "--render", scratch / "out.wav", "--force"};
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolResult done = run_tool(argv);
    EXPECT_EQ(done.status, 0) << done.err;
    return read_sides(scratch / "out.wav");
  };
  // A MOD's left channel at half width: 191.25 / 255 of it left and 63.75 / 255 right, 3 to 1,
  // as openmpt123 and xmp play it.
  const Sides standard = render({});
  ASSERT_GT(standard.right, 0);
  EXPECT_NEAR(standard.left / standard.right, 3.0, 0.01);
  const Sides full = render({"--stereo", "100"});
  EXPECT_LT(full.right, 1e-4) << "at full width the left channel stays left";
  EXPECT_NEAR(full.left, standard.left * 255 / 191.25, 0.002);
  const Sides mono = render({"--stereo", "0"});
  EXPECT_NEAR(mono.left, mono.right, 1e-6);
  const Sides quieter = render({"--gain", "-6.0206"});
  EXPECT_NEAR(quieter.left, standard.left / 2, 0.002) << "-6.02 dB halves the level";
  // Three orders of 64 rows; from order 2 only the last is left.
  const Sides last = render({"--start-order", "2"});
  EXPECT_EQ(last.frames, 64 * 6 * 882);
  EXPECT_EQ(standard.frames, 3 * 64 * 6 * 882);
}

}  // namespace
