// quillor-play's renders of several files into a directory, what --stereo, --gain,
// --start-order, --mute and --solo do to a render, read back through libsndfile, and the
// subsongs of the corpus MOD that has four, as openmpt123 finds them.
#include "music_test_support.h"
#include "tool_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>
#include <regex>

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

TEST(PlayRender, MuteAndSoloChooseTheChannelsThatSound) {
  ScratchDirectory scratch;
  // Channel 0 alone sounds in this MOD, on the left.
  ASSERT_TRUE(write_file(scratch / "left.mod", left_channel_mod(1)));
  auto render = [&](const std::vector<std::string> &options) {
    std::vector<std::string> argv = {QUILLOR_PLAY, scratch / "left.mod", "--render", scratch / "out.wav", "--force",
                                     "--stereo", "100"};
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolResult done = run_tool(argv);
    EXPECT_EQ(done.status, 0) << done.err;
    return read_sides(scratch / "out.wav");
  };
  const Sides all = render({});
  ASSERT_GT(all.left, 0.01);
  struct Case {
    std::vector<std::string> options;
    bool sounds;
  };
  const Case cases[] = {
      {{"--mute", "0"}, false},        {{"--mute", "1-3"}, true},         {{"--solo", "0"}, true},
      {{"--solo", "1,2"}, false},      {{"--solo", "0-2", "--mute", "0"}, false},
      {{"--solo", "0,3", "--mute", "3"}, true},
  };
  for (const Case &c : cases) {
    const Sides s = render(c.options);
    EXPECT_EQ(s.frames, all.frames) << c.options[1];
    if (c.sounds)
      EXPECT_NEAR(s.left, all.left, 1e-6) << c.options[0] << " " << c.options[1];
    else
      EXPECT_LT(s.left, 1e-6) << c.options[0] << " " << c.options[1];
  }
}

// --info's lines "subsong N: order O, M:SS.s (S.SS s)".
struct ToldSubsong {
  int first_order;
  double seconds;
};

std::vector<ToldSubsong> told_subsongs(const std::string &info) {
  std::vector<ToldSubsong> subsongs;
  const std::regex line("subsong (\\d+): order (\\d+), [\\d:.]+ \\(([\\d.]+) s\\)");
  for (std::sregex_iterator i(info.begin(), info.end(), line), end; i != end; ++i)
    subsongs.push_back({std::stoi((*i)[2]), std::stod((*i)[3])});
  return subsongs;
}

TEST(PlayRender, SubsongsOfAMadeUpModuleAreTheStretchesTheSongNeverReaches) {
  // Five orders, each a 64-row pattern of 7.68 s: order 1 jumps back to order 0, order 3 to
  // order 2, order 4 to order 1. The song is orders 0 and 1; orders 2 and 3, which it never
  // reaches, a subsong; order 4 one more, which ends where it comes to the song's order 1.
  Bytes b;
  b.text("three subsongs", 20);
  for (int i = 0; i < 31; i++) b.text("", 22).u16be(i == 0 ? 32 : 0).u8(0).u8(64).u16be(0).u16be(i == 0 ? 32 : 1);
  b.u8(5).u8(127);
  for (int o = 0; o < 128; o++) b.u8(o < 5 ? o : 0);
  b.text("M.K.", 4);
  const int jump_to[5] = {-1, 0, -1, 2, 1};
  for (int p = 0; p < 5; p++) {
    const size_t pattern = b.size();
    b.zeros(1024);
    b.data[pattern] = 0x01;  // sample 1, period 428
    b.data[pattern + 1] = 0xAC;
    b.data[pattern + 2] = 0x10;
    if (jump_to[p] >= 0) {
      b.data[pattern + 63 * 16 + 2] = 0x0B;  // on row 63: position jump
      b.data[pattern + 63 * 16 + 3] = uint8_t(jump_to[p]);
    }
  }
  for (int k = 0; k < 64; k++) b.u8(k < 32 ? 0x60 : 0xA0);
  ScratchDirectory scratch;
  ASSERT_TRUE(write_file(scratch / "subsongs.mod", std::string(b.data.begin(), b.data.end())));
  const ToolResult info = run_tool({QUILLOR_PLAY, scratch / "subsongs.mod", "--info"});
  ASSERT_EQ(info.status, 0) << info.err;
  const std::vector<ToldSubsong> subsongs = told_subsongs(info.out);
  ASSERT_EQ(subsongs.size(), 3u) << info.out;
  const double order = 64 * 6 * 882 / 44100.0;  // 7.68 s
  EXPECT_EQ(subsongs[0].first_order, 0);
  EXPECT_NEAR(subsongs[0].seconds, 2 * order, 0.005);
  EXPECT_EQ(subsongs[1].first_order, 2);
  EXPECT_NEAR(subsongs[1].seconds, 2 * order, 0.005) << "orders 2 and 3, back to 2";
  EXPECT_EQ(subsongs[2].first_order, 4);
  EXPECT_NEAR(subsongs[2].seconds, order, 0.005) << "order 4, then order 1 of the song";
  // Each renders as long as --info tells, the render line saying the same.
  for (int n = 0; n < 3; ++n) {
    const ToolResult done = run_tool({QUILLOR_PLAY, scratch / "subsongs.mod", "--render", scratch / "out.wav", "--force",
                                      "--subsong", std::to_string(n)});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NEAR(double(read_sides(scratch / "out.wav").frames) / 44100, subsongs[size_t(n)].seconds, 0.005) << n;
    char told[32];
    std::snprintf(told, sizeof told, "(%.2f s)", subsongs[size_t(n)].seconds);
    EXPECT_NE(done.err.find(told), std::string::npos) << done.err;
  }
}

TEST(PlayRender, TheCorpusModWithFourSubsongsHasThemWhereAndAsLongAsOpenmpt123Says) {
  const std::string path = corpus_directory() + "/area1-game.mod";
  if (!read_sides(path).opened && read_file(path).empty()) {
    // CI builds with QUILLOR_REQUIRE_CORPUS, since a skip there would hide that nothing ran.
    if (QUILLOR_REQUIRE_CORPUS) FAIL() << "no " << path;
    GTEST_SKIP() << "no " << path;
  }
  const ToolResult info = run_tool({QUILLOR_PLAY, path, "--info"});
  ASSERT_EQ(info.status, 0) << info.err;
  const std::vector<ToldSubsong> subsongs = told_subsongs(info.out);
  // openmpt123 0.6.9 --info --subsong 0..3: 01:24.480, 01:27.840, 00:08.959, 01:10.399; xmp
  // 4.1.0 -v starts them at positions 0x00, 0x0B, 0x17 and 0x18. Within a tick (0.02 s).
  const ToldSubsong peers[] = {{0, 84.480}, {11, 87.840}, {23, 8.959}, {24, 70.399}};
  ASSERT_EQ(subsongs.size(), 4u) << info.out;
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(subsongs[n].first_order, peers[n].first_order) << "subsong " << n;
    EXPECT_NEAR(subsongs[n].seconds, peers[n].seconds, 0.02) << "subsong " << n;
  }
}

}  // namespace
