// The quillor-capture program as a user runs it: options, frame files, failures.
#include "scene_test_support.h"
#include "scenes.h"

#include <png.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status;
  std::string output;  // stdout and stderr together
};

ProgramRun run_capture_program(const std::string &arguments) {
  std::string command = std::string("env -u DISPLAY ") + QUILLOR_CAPTURE_PROGRAM + " " + arguments + " 2>&1";
  ProgramRun run{-1, {}};
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<uint8_t> read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CaptureProgramTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    directory_ = fs::temp_directory_path() / ("quillor-capture-test-" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string fixture_arguments() const {
    return std::string("--data ") + SCENES_FIXTURE_DAT + " --password " + SCENES_FIXTURE_PASSWORD;
  }
  fs::path directory_;
};

// The frame of the in-process scenes after the same schedule, for comparison with the files.
std::vector<uint8_t> frame_after_passes(int32_t step, int32_t tick, unsigned seed) {
  srand(seed);
  CaptureSchedule schedule;
  schedule.step_ticks = step;
  for (int64_t pass = 0;; ++pass) {
    advance_timeline_to(pass_tick(schedule, pass));
    draw_scene_pass();
    if (pass_tick(schedule, pass) >= tick) break;
  }
  std::vector<uint8_t> frame(screen_w * screen_h);
  for (int y = 0; y < screen_h; ++y) std::copy(back_buffer->line[y], back_buffer->line[y] + screen_w, &frame[y * screen_w]);
  return frame;
}

TEST_F(CaptureProgramTest, DumpsRawPaletteAndPngOfTheFirstPassAtOrAfterEachTick) {
  ProgramRun run = run_capture_program(fixture_arguments() + " --seed 5 --step 7 --dump " + directory_.string() + " --at 1000,3300,0");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char *name : {"00000", "01000", "03300"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> raw = read_file(directory_ / (std::string(name) + ".raw"));
    std::vector<uint8_t> pal = read_file(directory_ / (std::string(name) + ".pal"));
    ASSERT_EQ(raw.size(), 76800u);
    ASSERT_EQ(pal.size(), 768u);
    for (uint8_t component : pal) ASSERT_LE(component, 63);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (directory_ / (std::string(name) + ".png")).c_str()));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    for (int i = 0; i < 76800; ++i) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(rgb[3 * i + c], _rgb_scale_6[pal[3 * raw[i] + c]]) << "pixel " << i;
      }
    }
  }
  // Tick 1000 is not a multiple of 7: its frame is that of the pass at 1001.
  EXPECT_EQ(read_file(directory_ / "01000.raw"), frame_after_passes(7, 1000, 5));
}

TEST_F(CaptureProgramTest, BeforeAnySceneSetsAPaletteTheDefaultPaletteShows) {
  ProgramRun run = run_capture_program(fixture_arguments() + " --dump " + directory_.string() + " --at 0,751");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<uint8_t> pal = read_file(directory_ / "00000.pal");
  ASSERT_EQ(pal.size(), 768u);
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(pal[3 * i], default_palette[i].r) << i;
    EXPECT_EQ(pal[3 * i + 1], default_palette[i].g) << i;
    EXPECT_EQ(pal[3 * i + 2], default_palette[i].b) << i;
  }
  EXPECT_EQ(pal[3 * 255 + 1], 0) << "the opening starts entry 255 at level 0";
  std::vector<uint8_t> stage2 = read_file(directory_ / "00751.pal");
  for (int i = 0; i < 256; ++i) EXPECT_EQ(stage2[3 * i], data_palette(3)[i].r) << i;
}

TEST_F(CaptureProgramTest, SameSeedSameFramesOtherSeedOtherFrames) {
  fs::create_directories(directory_ / "a");
  fs::create_directories(directory_ / "b");
  fs::create_directories(directory_ / "c");
  const std::string at = " --at 1600,3700";
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 3 --dump " + (directory_ / "a").string() + at).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 3 --dump " + (directory_ / "b").string() + at).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 4 --dump " + (directory_ / "c").string() + at).status, 0);
  EXPECT_EQ(read_file(directory_ / "a" / "03700.raw"), read_file(directory_ / "b" / "03700.raw"));
  EXPECT_NE(read_file(directory_ / "a" / "03700.raw"), read_file(directory_ / "c" / "03700.raw"));
}

TEST_F(CaptureProgramTest, RejectsBadInputWithAMessage) {
  struct Case { std::string arguments; int status; const char *message; };
  const std::string dump = " --dump " + directory_.string();
  const Case cases[] = {
      {fixture_arguments() + " --step 0", 2, "--step"},
      {fixture_arguments() + " --step 2 --fps 30", 2, "exclude"},
      {fixture_arguments() + " --fps -1", 2, "--fps"},
      {fixture_arguments() + dump, 2, "go together"},
      {fixture_arguments() + dump + " --at 10,,20", 2, "--at"},
      {fixture_arguments() + dump + " --at 20350", 2, "after the last pass"},
      {fixture_arguments() + " --to 100" + dump + " --at 200", 2, "after the last pass"},
      {fixture_arguments() + " --frobnicate 1", 2, "unknown option"},
      {fixture_arguments() + " --seed", 2, "needs a value"},
      {std::string("--data ") + SCENES_FIXTURE_DAT + " --password 999 --to 10", 1, "cannot load"},
      {"--data /nonexistent/quillor.dat --to 10", 1, "cannot load"},
      {fixture_arguments() + " --dump /nonexistent/dir --at 5", 1, "cannot write"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ProgramRun run = run_capture_program(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// A damaged data file is refused with a message, not read past its end.
TEST_F(CaptureProgramTest, RefusesATruncatedDataFile) {
  std::vector<uint8_t> whole = read_file(SCENES_FIXTURE_DAT);
  ASSERT_GT(whole.size(), 1000u);
  for (size_t kept : {whole.size() / 2, whole.size() - 7}) {
    SCOPED_TRACE(kept);
    fs::path cut = directory_ / "cut.dat";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char *>(whole.data()), static_cast<std::streamsize>(kept));
    ProgramRun run = run_capture_program("--data " + cut.string() + " --password " + SCENES_FIXTURE_PASSWORD + " --to 10");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot load"), std::string::npos) << run.output;
  }
}

TEST_F(CaptureProgramTest, HelpPrintsTheUsage) {
  ProgramRun run = run_capture_program("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("usage: quillor-capture"), std::string::npos) << run.output;
}

TEST_F(CaptureProgramTest, WholeTimelineRunsWithoutEnding) {
  ProgramRun run = run_capture_program(fixture_arguments() + " --step 3");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("timeline ended"), std::string::npos);
}

}  // namespace
