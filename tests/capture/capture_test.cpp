// The quillor-capture program as a user runs it: options, frame files, the contact sheet,
// failures and what they leave behind.
#include "capture_program.h"
#include "frame_pictures.h"
#include "scenes.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The frame of the in-process scenes after the same schedule, for comparison with the files.
std::vector<uint8_t> frame_after_passes(int32_t step, int32_t tick, unsigned seed) {
  // The seed goes in before pass 0, because draws made by early passes change later frames. A run
  // started with the same --seed value then sees the same random sequence.
  srand(seed);
  CaptureSchedule schedule;
  schedule.step_ticks = step;
  // All passes from 0 are run, not just the last, since a frame depends on what earlier passes
  // drew and drew at random. The test for the end comes after the drawing, so the pass that first
  // reaches the tick is included: with step 7 and tick 1000, pass 142 (tick 994) goes on and pass
  // 143 (tick 1001) is the last.
  for (int64_t pass = 0;; ++pass) {
    advance_timeline_to(pass_tick(schedule, pass));
    draw_scene_pass();
    if (pass_tick(schedule, pass) >= tick) break;
  }
  // The rows are reached through the buffer's line pointers and packed without gaps, the layout of
  // a .raw file, so that the two can be compared whole.
  std::vector<uint8_t> frame(screen_w * screen_h);
  for (int y = 0; y < screen_h; ++y) std::copy(back_buffer->line[y], back_buffer->line[y] + screen_w, &frame[y * screen_w]);
  return frame;
}

// A decoded PNG as RGB triples, row after row from the top. A width and height of 0 mean that it
// could not be read, so callers check the size before they index rgb.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture read_png(const fs::path &path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // The format must be set before the size is asked for, as PNG_IMAGE_SIZE depends on it: 320 x
  // 240 in RGB takes 230400 bytes.
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // A failed decode returns an empty picture instead of a partly filled one; the size is set only
  // once the pixels are complete.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

// The stream is a temporary, so it is flushed and closed when the statement ends, before the
// program under test looks at the file.
void write_text(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(CaptureProgramTest, DumpsRawPaletteAndPngOfTheFirstPassAtOrAfterEachTick) {
  // The ticks are given out of order, with 0 last. None but 0 is a multiple of 7, so the files
  // carry the tick asked for, not that of the pass: 01000 holds the pass at 1001 and 03300 the one
  // at 3304.
  ProgramRun run = run_capture_program(fixture_arguments() + " --seed 5 --step 7 --dump " + directory_.string() + " --at 1000,3300,0");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char *name : {"00000", "01000", "03300"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> raw = read_file(directory_ / (std::string(name) + ".raw"));
    std::vector<uint8_t> pal = read_file(directory_ / (std::string(name) + ".pal"));
    // One byte a pixel for 320 x 240, and three components for each of 256 palette entries.
    ASSERT_EQ(raw.size(), 76800u);
    ASSERT_EQ(pal.size(), 768u);
    // Components are levels from 0 to 63. This is checked before they index _rgb_scale_6 below.
    for (uint8_t component : pal) ASSERT_LE(component, 63);
    Picture png = read_png(directory_ / (std::string(name) + ".png"));
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 240u);
    for (int i = 0; i < 76800; ++i) {
      for (int c = 0; c < 3; ++c) {
        // The PNG must be the raw frame seen through its palette: a pixel of value 10 takes
        // components 30, 31 and 32 of the .pal file, each scaled up from 6 bits.
        ASSERT_EQ(png.rgb[3 * i + c], _rgb_scale_6[pal[3 * raw[i] + c]]) << "pixel " << i;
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
  // Entry 255 is left out of the loop because the opening has already changed it by the first
  // frame; it is checked on its own below.
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(pal[3 * i], default_palette[i].r) << i;
    EXPECT_EQ(pal[3 * i + 1], default_palette[i].g) << i;
    EXPECT_EQ(pal[3 * i + 2], default_palette[i].b) << i;
  }
  EXPECT_EQ(pal[3 * 255 + 1], 0) << "the opening starts entry 255 at level 0";
  std::vector<uint8_t> stage2 = read_file(directory_ / "00751.pal");
  // By tick 751 a scene's palette has replaced the default. The red component of each entry stands
  // for the whole entry here.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(stage2[3 * i], data_palette(3)[i].r) << i;
}

TEST_F(CaptureProgramTest, SameSeedSameFramesOtherSeedOtherFrames) {
  // Both moments are dumped but the later one is compared, after more passes have had the chance
  // to draw at random.
  const std::string at = " --at 1600,3700";
  // Each run gets a directory of its own, as a capture refuses to write over files that exist
  // already.
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 3 --dump " + (directory_ / "a").string() + at).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 3 --dump " + (directory_ / "b").string() + at).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 4 --dump " + (directory_ / "c").string() + at).status, 0);
  EXPECT_EQ(read_file(directory_ / "a" / "03700.raw"), read_file(directory_ / "b" / "03700.raw"));
  EXPECT_NE(read_file(directory_ / "a" / "03700.raw"), read_file(directory_ / "c" / "03700.raw"));
}

// Without --at every pass of the schedule is written, in a directory made for it, named by its
// tick; of passes that share a tick, the first.
TEST_F(CaptureProgramTest, DumpWithoutAtWritesEveryPassOfTheSchedule) {
  // The options that set the schedule, and the ticks whose files they must produce, in ascending
  // order without repeats.
  struct Case { std::string schedule; std::vector<int32_t> ticks; };
  std::vector<int32_t> every_fiftieth, at_150_fps, at_30_fps;
  for (int32_t tick = 0; tick <= 1000; tick += 50) every_fiftieth.push_back(tick);
  int64_t passes_at_150_fps = 0;
  // At 150 passes a second against about 100 ticks a second, some neighbouring passes fall on one
  // tick. Ticks never go down, so comparing with the last one kept is enough to drop repeats. The
  // counter ends as the number of passes up to tick 30.
  for (; tick_at_fps(passes_at_150_fps, 150) <= 30; ++passes_at_150_fps) {
    const int32_t tick = tick_at_fps(passes_at_150_fps, 150);
    if (at_150_fps.empty() || at_150_fps.back() != tick) at_150_fps.push_back(tick);
  }
  // Ticks 0 to 30 give at most 31 names for some 45 passes. Were there no shared ticks, the case
  // would say nothing about which files repeats produce.
  ASSERT_GT(passes_at_150_fps, int64_t(at_150_fps.size())) << "some of the passes share a tick";
  // Passes are counted from tick 0 even when the capture starts at 100, so the first file belongs
  // to the first pass at or after 100, not to tick 100 itself. At about 3.3 ticks a pass no two
  // share a tick.
  for (int64_t pass = 0; tick_at_fps(pass, 30) <= 200; ++pass) {
    if (tick_at_fps(pass, 30) >= 100) at_30_fps.push_back(tick_at_fps(pass, 30));
  }
  const Case cases[] = {{"--step 50 --to 1000", every_fiftieth},
                        {"--fps 150 --to 30", at_150_fps},
                        {"--fps 30 --from 100 --to 200", at_30_fps}};
  int made = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.schedule);
    // Neither the last directory nor its parents exist, so the program has to make the whole path.
    // The number keeps the cases apart.
    const fs::path dump = directory_ / std::to_string(made++) / "not" / "there";
    ProgramRun run = run_capture_program(fixture_arguments() + " " + c.schedule + " --dump " + dump.string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected;
    for (int32_t tick : c.ticks) {
      char stem[16];
      // Five digits with leading zeros, 50 becoming 00050, make the sorted order of names the
      // order of ticks.
      std::snprintf(stem, sizeof stem, "%05d", static_cast<int>(tick));
      // The extensions are in alphabetical order to match the sorted list from names_in. The
      // comparison below is exact, so a surplus file fails it as a lacking one does.
      for (const char *extension : {".pal", ".png", ".raw"}) expected.push_back(stem + std::string(extension));
    }
    EXPECT_EQ(names_in(dump), expected);
  }
}

TEST_F(CaptureProgramTest, ContactSheetPutsTheMomentsFourToARow) {
  const std::string at = " --at 800,3300,5000,9000,16000";
  // One run writes both the sheet and the single frames, so the cells can be compared with
  // pictures of the very same passes.
  ProgramRun run = run_capture_program(fixture_arguments() + " --sheet " + (directory_ / "sheet.png").string() +
                                       " --dump " + directory_.string() + at);
  ASSERT_EQ(run.status, 0) << run.output;
  Picture sheet = read_png(directory_ / "sheet.png");
  // Four frames of 320 x 240 across and two rows, with 4 pixels between and around them.
  ASSERT_EQ(sheet.width, 4u * 324 + 4);
  ASSERT_EQ(sheet.height, 2u * 244 + 4);
  // A cell's left edge is 4 + 324 × column and its top 4 + 244 × row: the fourth moment, 9000,
  // starts at 4 + 3 × 324 = 976, and the fifth, 16000, opens the second row at 4 + 244 = 248.
  const struct { const char *frame; unsigned left, top; } cells[] = {
      {"00800.png", 4, 4}, {"03300.png", 328, 4}, {"09000.png", 976, 4}, {"16000.png", 4, 248}};
  for (const auto &cell : cells) {
    SCOPED_TRACE(cell.frame);
    Picture frame = read_png(directory_ / cell.frame);
    ASSERT_EQ(frame.width, 320u);
    // The upper half holds no label.
    for (unsigned y = 0; y < 120; ++y) {
      for (unsigned x = 0; x < 320; ++x) {
        for (int c = 0; c < 3; ++c) {
          // Both buffers are packed rows of triples, but the sheet's rows are 1300 pixels long and
          // the frame's 320, so each index uses its own width.
          ASSERT_EQ(sheet.rgb[((cell.top + y) * sheet.width + cell.left + x) * 3 + c], frame.rgb[(y * 320 + x) * 3 + c])
              << x << "," << y;
        }
      }
    }
  }
}

TEST_F(CaptureProgramTest, RejectsBadOptionsBeforeDoingAnything) {
  struct Case { std::string arguments; const char *message; };
  // The directory named here does not exist, so a refusal that came after making it would show in
  // the check for an empty directory.
  const std::string dump = " --dump " + (directory_ / "dump").string();
  const std::string video = " --video " + (directory_ / "v.mp4").string();
  // Each case pairs options with a piece of the message they must bring. Ticks run from 0 to
  // 20349, which is why 20350 is refused. With --step 250 the passes fall on 20250 and then 20500,
  // so none is at or after 20349 within the timeline.
  const Case cases[] = {
      {"--step 0", "--step"},
      {"--step 20350", "--step"},
      {"--step 2 --fps 30", "exclude"},
      {"--fps -1", "--fps"},
      {"--fps 0.5", "--fps"},
      // Once a conversion past the integers' range and a capture of a billion passes a second.
      {"--fps 1e-8", "--fps"},
      {"--fps 1e9", "--fps"},
      {"--fps nan", "--fps"},
      {"--fps 60x", "--fps"},
      {"--fps 0x3C", "--fps"},
      {"--scale 0" + video, "--scale"},
      {"--scale 9" + video, "--scale"},
      {"--scale 2", "--scale is for --video"},
      {"--video " + (directory_ / "v.avi").string(), "--video"},
      {"--from 5000 --to 4000", "--from"},
      {"--from 20350", "--from"},
      {"--to 20350", "--to"},
      {"--to end", "--to"},
      {"--seed -1", "--seed"},
      {"--seed 2147483648", "--seed"},
      {"--password 12", "--password"},
      {"--at 5", "--at needs --dump"},
      {dump + " --at 10,,20", "--at"},
      {dump + " --at 20350", "--at"},
      {"--to 100" + dump + " --at 200", "outside the capture"},
      {"--from 300" + dump + " --at 200", "outside the capture"},
      {"--sheet " + (directory_ / "s.png").string(), "--sheet needs --at"},
      {"--step 250" + dump + " --at 20349", "no pass"},
      {video + " --wav " + (directory_ / "v.mp4").string(), "same file"},
      {"--frobnicate 1", "unknown option"},
      // An output given twice would keep only the last; the first is named instead.
      {video + " --video " + (directory_ / "w.mp4").string(), "--video is given more than once; it takes one OUT"},
      {"--wav " + (directory_ / "a.wav").string() + " --wav " + (directory_ / "b.wav").string(),
       "--wav is given more than once; it takes one OUT"},
      {dump + " --dump " + (directory_ / "other").string(), "--dump is given more than once; it takes one DIR"},
      {"--sheet " + (directory_ / "a.png").string() + " --at 5 --sheet " + (directory_ / "b.png").string(),
       "--sheet is given more than once; it takes one OUT"},
      {"--seed", "--seed wants"},
      {"--dump ''", "--dump wants"},
      {"stray", "unexpected argument"},
      // A capture that writes nothing is asked for nothing it can do.
      {"--fps 30 --to 100", "no output to write: give --video, --wav, --dump or --sheet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ProgramRun run = run_capture_program(fixture_arguments() + " " + c.arguments);
    // Status 2 is for a command line that is refused; failures met while running end with 1, as
    // the tests below expect.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The directory is shared by all the cases and not emptied between them, so a file left by one
    // also fails those after it.
    EXPECT_TRUE(names_in(directory_).empty());
  }
}

// Failures at run time name the file and the system's reason, and leave nothing half made.
TEST_F(CaptureProgramTest, RuntimeFailuresNameTheFileAndLeaveNothingBehind) {
  // An ordinary file used as a parent directory makes the system answer "Not a directory",
  // whatever rights the user running the test has.
  write_text(directory_ / "plain", "a file, not a directory");
  const fs::path under_file = directory_ / "plain" / "out";
  struct Case { std::string arguments; std::string message; };
  const Case cases[] = {
      {std::string("--data ") + SCENES_FIXTURE_DAT + " --password 999 --to 10", "cannot load"},
      {"--data /nonexistent/quillor.dat --to 10", "cannot load /nonexistent/quillor.dat"},
      {fixture_arguments() + " --dump " + under_file.string(), under_file.string() + ": Not a directory"},
      {fixture_arguments() + " --wav " + under_file.string() + ".wav", under_file.string() + ".wav: Not a directory"},
      {fixture_arguments() + " --video /nonexistent/out.mp4", "/nonexistent/out.mp4: No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    // Every case also asks for a sheet in a place that can be written. It must not appear either:
    // one failing output or input means that none is left.
    ProgramRun run = run_capture_program(c.arguments + " --sheet " + (directory_ / "beside.png").string() + " --at 5");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(names_in(directory_), std::vector<std::string>{"plain"});
  }
}

TEST_F(CaptureProgramTest, NeverWritesOverAFileItDidNotMake) {
  struct Case { std::string arguments; std::string existing; };
  const Case cases[] = {
      {"--video " + (directory_ / "out.mp4").string(), "out.mp4"},
      {"--wav " + (directory_ / "out.wav").string(), "out.wav"},
      {"--sheet " + (directory_ / "out.png").string() + " --at 5", "out.png"},
      {"--dump " + directory_.string() + " --at 5,700", "00700.raw"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    // Each case starts from an empty directory holding just the file in the way, so the list of
    // names afterwards shows all that the run left.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    write_text(directory_ / c.existing, "the user's own");
    // The passes up to 800 take in the dump's tick 700. Its tick 5 comes earlier and has no file
    // in the way, yet no 00005 file may remain.
    ProgramRun run = run_capture_program(fixture_arguments() + " --to 800 " + c.arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.existing + ": exists already"), std::string::npos) << run.output;
    EXPECT_EQ(names_in(directory_), std::vector<std::string>{c.existing});
    const std::vector<uint8_t> content = read_file(directory_ / c.existing);
    // The name alone would not show an overwritten file, so its content is compared too.
    EXPECT_EQ(std::string(content.begin(), content.end()), "the user's own");
  }
}

// Standard output may be the data file itself, opened by the shell for reading and writing or
// for appending: the capture refuses it as it would the file by name, and the file stays whole.
TEST_F(CaptureProgramTest, NeverWritesOverItsDataFileThroughStandardOutput) {
  const std::vector<uint8_t> data = read_file(SCENES_FIXTURE_DAT);
  const fs::path copy = directory_ / "my.dat";
  // Both redirections open the file without emptying it. A plain > would have the shell truncate
  // it before the program starts.
  for (const char *redirection : {" 1<>", " >>"}) {
    SCOPED_TRACE(redirection);
    // Opening the stream truncates the copy, so the second round starts from whole data whatever
    // the first did.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // The subshell keeps the program's standard error apart from its standard output.
    ProgramRun run = run_shell("(env -u DISPLAY CAPTURE --data " + copy.string() + " --password " + SCENES_FIXTURE_PASSWORD +
                               " --wav - --to 100" + redirection + copy.string() + ")");
    EXPECT_EQ(run.status, 1) << run.output;
    // Standard output goes into the copy, so this message can reach the test only through standard
    // error.
    EXPECT_NE(run.output.find("quillor-capture: -: standard output is the input file " + copy.string()), std::string::npos)
        << run.output;
    EXPECT_TRUE(read_file(copy) == data) << "the data file changed";
  }
}

// A file system that takes no more (here a limit on the size of any file the program writes,
// which fails a write as a full disk does, with the signal it raises ignored) ends the capture
// with the file and the reason, and no output is left half written.
TEST_F(CaptureProgramTest, AFailedWriteIsReportedAndLeavesNoPartFile) {
  struct Case { std::string output; std::string failing; };
  const Case cases[] = {
      {"--dump " + directory_.string() + " --at 0", "00000.raw"},
      {"--wav " + (directory_ / "out.wav").string(), "out.wav"},
      {"--sheet " + (directory_ / "out.png").string() + " --at 5,600,1400,2600,3500", "out.png"},
      {"--video " + (directory_ / "out.mkv").string() + " --scale 1", "out.mkv"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    // An ignored signal stays ignored across exec, so a write past the limit returns an error
    // instead of killing the program. The limit is 8 blocks, at most 8192 bytes with blocks of
    // 1024, while a raw frame needs 76800. With exec the status is the program's own.
    ProgramRun run = run_shell("trap '' XFSZ; ulimit -f 8; exec env -u DISPLAY CAPTURE " + fixture_arguments() +
                               " --to 3600 " + c.output);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.failing), std::string::npos) << run.output;
    // Searching backwards from position 0 tests for a prefix. The video is written through ffmpeg,
    // so its failure is told in terms of ffmpeg; the other outputs give the system's text for a
    // file over the limit.
    EXPECT_NE(run.output.find(c.output.rfind("--video", 0) == 0 ? "ffmpeg" : "File too large"), std::string::npos)
        << run.output;
    // One line tells it, the capture's own, and no library's besides.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    // Together with the count of one newline, this shows that the single line comes from the
    // capture.
    EXPECT_EQ(run.output.rfind("quillor-capture: ", 0), 0u) << run.output;
    for (const std::string &name : names_in(directory_)) {
      EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
      EXPECT_NE(name, c.failing);
    }
  }
}

// A damaged data file is refused with a message, not read past its end.
TEST_F(CaptureProgramTest, RefusesATruncatedDataFile) {
  std::vector<uint8_t> whole = read_file(SCENES_FIXTURE_DAT);
  // Keeps both cuts meaningful, and the subtraction of 7 from wrapping round.
  ASSERT_GT(whole.size(), 1000u);
  // One cut loses half of the file, the other just its last 7 bytes, where most of the data is
  // still in place.
  for (size_t kept : {whole.size() / 2, whole.size() - 7}) {
    SCOPED_TRACE(kept);
    fs::path cut = directory_ / "cut.dat";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char *>(whole.data()), static_cast<std::streamsize>(kept));
    ProgramRun run = run_capture_program("--data " + cut.string() + " --password " + SCENES_FIXTURE_PASSWORD +
                                         " --to 10 --wav " + (directory_ / "out.wav").string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot load"), std::string::npos) << run.output;
    // The cut data file lies in the same directory, so the output is looked for by name instead of
    // expecting an empty directory.
    EXPECT_FALSE(fs::exists(directory_ / "out.wav"));
  }
}

TEST_F(CaptureProgramTest, HelpPrintsTheUsageAndVersionTheVersion) {
  for (const char *asked : {"--help", "-h"}) {
    // No data file or password is given: both questions must be answered without them.
    ProgramRun help = run_capture_program(asked);
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_NE(help.output.find("usage: quillor-capture"), std::string::npos) << help.output;
  }
  for (const char *asked : {"--version", "-V"}) {
    ProgramRun version = run_capture_program(asked);
    EXPECT_EQ(version.status, 0) << asked;
    // Just the start of the output is compared, so the test holds whatever the version number is.
    EXPECT_EQ(version.output.rfind("quillor-capture ", 0), 0u) << version.output;
  }
}

}  // namespace
