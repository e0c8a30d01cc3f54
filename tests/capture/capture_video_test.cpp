// quillor-capture's video and sound: the streams ffmpeg makes, the music in step with the
// picture against quillor-play's own render of it, the whole timeline's end, the ways a user
// stops it, and a machine without ffmpeg.
#include "capture_program.h"
#include "scenes.h"

#include <png.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int sound_rate = 48000;
constexpr double timer_seconds_per_tick = 11930.0 / 1193181;
// An encoder of compressed sound pads its last block: AAC's are 1024 frames, Opus's fewer.
constexpr double sound_block_seconds = 1024.0 / sound_rate;

// The music frame at which the frame of pass k begins: the music starts half a second before
// the pass at tick 0, and pass k comes `seconds_per_pass` × k after it.
int64_t music_frame_of_pass(int64_t pass, double seconds_per_pass) {
  return std::llround((pass * seconds_per_pass + 0.5) * sound_rate);
}

// The digital volume the finale sets at a tick: 255 down to 0 in 65 steps of ten ticks from
// tick 19701, trunc(255 − k / 64 × 255).
int finale_volume(int32_t tick) {
  if (tick <= 19700) return 255;
  return int(255 - ((tick - 19700) / 10) / 64.0 * 255);
}

// The sound a capture must hold for passes first..last: the music from its start, each pass's
// share at the volume of its tick, and silence before the music begins.
std::vector<int16_t> expected_sound(const std::vector<int16_t> &music, int64_t first, int64_t last,
                                    double seconds_per_pass, int32_t (*tick_of)(int64_t)) {
  std::vector<int16_t> sound;
  for (int64_t pass = first; pass <= last; ++pass) {
    const int volume = pass < 0 ? 255 : finale_volume(tick_of(pass));
    for (int64_t frame = music_frame_of_pass(pass, seconds_per_pass); frame < music_frame_of_pass(pass + 1, seconds_per_pass);
         ++frame) {
      for (int channel = 0; channel < 2; ++channel) {
        const int64_t at = frame * 2 + channel;
        const int value = frame < 0 || at >= int64_t(music.size()) ? 0 : music[size_t(at)];
        sound.push_back(int16_t(value * volume / 255));
      }
    }
  }
  return sound;
}

std::vector<uint8_t> read_png_rgb(const fs::path &path, unsigned &width) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = image.width;
  return rgb;
}

// How far a decoded frame's brightness lies from a dumped 320 x 240 picture enlarged `scale`
// times, on average: the luma of BT.709, which the video is tagged with, so that the colour
// detail the 4:2:0 planes halve does not count.
double mean_luma_difference(const uint8_t *decoded, const std::vector<uint8_t> &picture, int scale) {
  auto luma = [](const uint8_t *rgb) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; };
  const int width = 320 * scale, height = 240 * scale;
  double total = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      total += std::abs(luma(decoded + (size_t(y) * width + x) * 3) - luma(&picture[(size_t(y / scale) * 320 + x / scale) * 3]));
  return total / (double(width) * height);
}

double rms(const std::vector<int16_t> &sound, size_t from, size_t to) {
  if (to <= from || to > sound.size()) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(sound[i]) * sound[i];
  return std::sqrt(sum / double(to - from));
}

// From tick 2801 the lines' cross-fade from entry 3 to entry 14 runs, a step every 6 ticks; by
// tick 3000 it has gone a half of the way.
TEST_F(CaptureProgramTest, VideoAroundACrossFadeHasOneStreamOfEachOfTheRightSize) {
  struct Case { const char *name; int scale; int fps; const char *video_codec; const char *sound_codec; };
  const Case cases[] = {{"fade.mp4", 2, 60, "h264", "aac"}, {"fade.mkv", 1, 25, "h264", "flac"}, {"fade.webm", 1, 30, "vp9", "opus"}};
  // The encoders lose a little: a frame's luma is within this of its picture's, on average.
  constexpr double tolerance = 6;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    const fs::path video = directory_ / c.name;
    ProgramRun run = run_capture_program(fixture_arguments() + " --from 2790 --to 3000 --fps " + std::to_string(c.fps) +
                                         " --scale " + std::to_string(c.scale) + " --video " + video.string() +
                                         " --dump " + directory_.string() + " --at 2790,3000");
    ASSERT_EQ(run.status, 0) << run.output;
    const int64_t first = first_pass_at_or_after(2790, c.fps);
    const int64_t frames = first_pass_at_or_after(3001, c.fps) - first;
    EXPECT_EQ(count_streams(video, "video"), 1);
    EXPECT_EQ(count_streams(video, "audio"), 1);
    auto picture = probe_stream(video, "v:0");
    EXPECT_EQ(picture["codec_name"], c.video_codec);
    EXPECT_EQ(picture["width"], std::to_string(320 * c.scale));
    EXPECT_EQ(picture["height"], std::to_string(240 * c.scale));
    EXPECT_EQ(picture["pix_fmt"], "yuv420p");
    EXPECT_EQ(picture["r_frame_rate"], std::to_string(c.fps) + "/1");
    EXPECT_EQ(picture["nb_read_packets"], std::to_string(frames));
    auto sound = probe_stream(video, "a:0");
    EXPECT_EQ(sound["codec_name"], c.sound_codec);
    // The decoded sound lasts as long as the frames, to within the encoder's last block.
    const double seconds = double(frames) / c.fps;
    EXPECT_NEAR(double(decoded_sound(video).size()) / 2 / sound_rate, seconds, sound_block_seconds);

    // The first and last frames show the palettes in force at their passes.
    const size_t frame_bytes = size_t(320 * c.scale) * (240 * c.scale) * 3;
    const std::vector<uint8_t> first_picture = decoded_picture(video, 0), last_picture = decoded_picture(video, frames - 1);
    ASSERT_EQ(first_picture.size(), frame_bytes);
    ASSERT_EQ(last_picture.size(), frame_bytes);
    unsigned width = 0;
    const std::vector<uint8_t> before = read_png_rgb(directory_ / "02790.png", width);
    const std::vector<uint8_t> after = read_png_rgb(directory_ / "03000.png", width);
    ASSERT_EQ(width, 320u);
    EXPECT_GT(mean_luma_difference(last_picture.data(), before, c.scale), 3 * tolerance) << "the cross-fade changes the picture";
    EXPECT_LT(mean_luma_difference(first_picture.data(), before, c.scale), tolerance);
    EXPECT_LT(mean_luma_difference(last_picture.data(), after, c.scale), tolerance);
  }
}

// The music starts half a second before tick 0 and loops, as in the live demo: a stretch's
// sound is the music from its start, offset by the time of the stretch's first pass.
TEST_F(CaptureProgramTest, SoundIsTheMusicFromHalfASecondBeforeTickZeroLooping) {
  const std::vector<int16_t> song = music_from_its_start(0, directory_);
  const double song_seconds = double(song.size()) / 2 / sound_rate;
  const std::vector<int16_t> music = music_from_its_start(130, directory_);
  ASSERT_GT(music.size(), song.size());
  struct Case { std::string schedule; int32_t from, to; int64_t leader; };
  const Case cases[] = {
      // From tick 0 the capture opens with the half second of music before the timeline:
      // 30 frames at 60 a second; 17 at 33.3 (a pass every 3 ticks), 476 frames of silence
      // (10 ms) first.
      {"--fps 60", 0, 300, 30},
      {"--step 3", 0, 100, 17},
      {"--fps 60", 5000, 5100, 0},
      // Past the end of the song, which then plays from its start again.
      {"--fps 60", 12600, 12700, 0},
  };
  ASSERT_LT(song_seconds, 12600 * timer_seconds_per_tick) << "the song's end is before the last stretch";
  int made = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.schedule + " from " + std::to_string(c.from));
    const fs::path wav = directory_ / ("stretch" + std::to_string(made++) + ".wav");
    ProgramRun run = run_capture_program(fixture_arguments() + " " + c.schedule + " --from " + std::to_string(c.from) +
                                         " --to " + std::to_string(c.to) + " --wav " + wav.string());
    ASSERT_EQ(run.status, 0) << run.output;
    const bool steps = c.schedule == "--step 3";
    const double seconds_per_pass = steps ? 3 * timer_seconds_per_tick : 1.0 / 60;
    int32_t (*tick_of)(int64_t) = steps ? +[](int64_t pass) { return int32_t(pass * 3); }
                                        : +[](int64_t pass) { return tick_at_fps(pass, 60); };
    int64_t first = 0, last = 0;
    while (tick_of(first) < c.from) ++first;
    while (tick_of(last + 1) <= c.to) ++last;
    const std::vector<int16_t> expected = expected_sound(music, first - c.leader, last, seconds_per_pass, tick_of);
    const std::vector<int16_t> captured = decoded_sound(wav);
    ASSERT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected);
  }
}

// Across tick 19701 the finale lowers the digital volume a step every ten ticks; the sound
// follows each step on the frame of the pass that makes it.
TEST_F(CaptureProgramTest, FinaleFadeMakesTheSoundQuieterStepByStep) {
  const std::vector<int16_t> music = music_from_its_start(201, directory_);
  const fs::path wav = directory_ / "finale.wav";
  ProgramRun run = run_capture_program(fixture_arguments() + " --from 19600 --to 19949 --wav " + wav.string());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<int16_t> captured = decoded_sound(wav);
  auto tick_of = +[](int64_t pass) { return tick_at_fps(pass, 60); };
  const int64_t first = first_pass_at_or_after(19600, 60), last = first_pass_at_or_after(19950, 60) - 1;
  const std::vector<int16_t> expected = expected_sound(music, first, last, 1.0 / 60, tick_of);
  ASSERT_EQ(captured.size(), expected.size());
  EXPECT_TRUE(captured == expected);
  // Against the music itself: the first second (ticks 19600..19700) at full volume, the last
  // (19850..19949) at 255 − 4 × 15 and below.
  const size_t second = 2 * sound_rate;
  const size_t start = size_t(2 * music_frame_of_pass(first, 1.0 / 60)), end = start + captured.size();
  EXPECT_NEAR(rms(captured, 0, second) / rms(music, start, start + second), 1.0, 0.01);
  EXPECT_LT(rms(captured, captured.size() - second, captured.size()) / rms(music, end - second, end), 0.8);
}

TEST_F(CaptureProgramTest, SameSeedDecodesToTheSameFramesAndSound) {
  // The sprite drops of 3300..3420 fall at random places.
  const std::string stretch = " --from 3300 --to 3420 --scale 1 --video ";
  const fs::path a = directory_ / "a.mp4", b = directory_ / "b.mp4", c = directory_ / "c.mp4";
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 7" + stretch + a.string()).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 7" + stretch + b.string()).status, 0);
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 8" + stretch + c.string()).status, 0);
  const std::vector<uint8_t> pictures = decoded_pictures(a);
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(pictures == decoded_pictures(b));
  EXPECT_TRUE(decoded_sound(a) == decoded_sound(b));
  EXPECT_FALSE(pictures == decoded_pictures(c));
}

// The passes before a stretch run unseen, so its trails, stages and random draws are those of a
// whole capture at the same ticks.
TEST_F(CaptureProgramTest, StretchShowsTheFramesOfAWholeCaptureAtTheSameTicks) {
  const fs::path stretch = directory_ / "stretch", whole = directory_ / "whole";
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 9 --from 3560 --to 3620 --dump " + stretch.string()).status, 0);
  const std::vector<std::string> names = names_in(stretch);
  ASSERT_EQ(names.size(), size_t(first_pass_at_or_after(3621, 60) - first_pass_at_or_after(3560, 60)) * 3);
  std::string ticks;
  for (size_t i = 0; i < names.size(); i += 3) ticks += (ticks.empty() ? "" : ",") + std::to_string(std::stoi(names[i]));
  ASSERT_EQ(run_capture_program(fixture_arguments() + " --seed 9 --dump " + whole.string() + " --at " + ticks).status, 0);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_file(stretch / name) == read_file(whole / name));
  }
}

// The whole timeline, a pass every 3 ticks, ends on the pass at tick 20349 (the timeline would
// end the program at 20350): the frame count, that pass's frame against the scenes' own, the
// picture faded to black, and the sound in step with the picture to the last frame.
TEST_F(CaptureProgramTest, WholeTimelineEndsOnTheFrameOfTick20349) {
  const std::vector<int16_t> music = music_from_its_start(205, directory_);
  const fs::path video = directory_ / "whole.mkv";
  ProgramRun run = run_capture_program(fixture_arguments() + " --seed 11 --step 3 --scale 1 --video " + video.string() +
                                       " --dump " + directory_.string() + " --at 20349");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("timeline ended"), std::string::npos);

  // Passes at ticks 0, 3, ..., 20349, after the 17 frames (half a second at 33.3 a second) of
  // music before tick 0.
  const int64_t passes = 20349 / 3 + 1, leader = 17;
  EXPECT_EQ(probe_stream(video, "v:0")["nb_read_packets"], std::to_string(leader + passes));

  srand(11);
  CaptureSchedule schedule;
  schedule.step_ticks = 3;
  for (int64_t pass = 0; pass < passes; ++pass) {
    advance_timeline_to(pass_tick(schedule, pass));
    draw_scene_pass();
  }
  std::vector<uint8_t> frame(screen_w * screen_h);
  for (int y = 0; y < screen_h; ++y) std::copy(back_buffer->line[y], back_buffer->line[y] + screen_w, &frame[y * screen_w]);
  EXPECT_TRUE(read_file(directory_ / "20349.raw") == frame);

  const std::vector<uint8_t> last = decoded_picture(video, leader + passes - 1);
  ASSERT_EQ(last.size(), 320u * 240 * 3);
  EXPECT_LE(*std::max_element(last.begin(), last.end()), 8) << "at tick 20349 the palette has faded to black";

  const std::vector<int16_t> expected =
      expected_sound(music, -leader, passes - 1, 3 * timer_seconds_per_tick, +[](int64_t pass) { return int32_t(pass * 3); });
  const std::vector<int16_t> captured = decoded_sound(video);
  ASSERT_EQ(captured.size(), expected.size());
  EXPECT_TRUE(captured == expected);
}

// Whether the process has a handler of its own for `signal`, as /proc tells.
bool catches_signal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// Runs the program on a terminal of its own, as a user would, and once its progress bar shows
// stops it as a user does: Ctrl-C (SIGINT to the terminal's foreground process group), kill
// (SIGTERM to its job), or closing the terminal, which hangs it up (SIGHUP). `hangup_ignored`
// starts it as nohup does, and closes the terminal as soon as the program has set its handlers
// up (it catches SIGINT): a capture that writes sound alone may end before its bar is due.
struct TerminalRun {
  int status = -1;
  std::string output;    // up to the hangup, when the terminal closes
  bool stopped = false;  // the progress bar showed and the stop was made
};

TerminalRun run_and_stop(const std::string &arguments, int signal, bool hangup_ignored = false) {
  TerminalRun run;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    unsetenv("DISPLAY");
    if (hangup_ignored) std::signal(SIGHUP, SIG_IGN);
    execl("/bin/sh", "sh", "-c", (std::string("exec ") + QUILLOR_CAPTURE_PROGRAM + " " + arguments).c_str(), nullptr);
    _exit(127);
  }
  bool &stopped = run.stopped;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (terminal >= 0) {
    pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, hangup_ignored ? 1 : 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, size_t(n));
    }
    const bool started = hangup_ignored ? catches_signal(pid, SIGINT) : run.output.find("frames/s") != std::string::npos;
    if (!stopped && started) {
      stopped = true;
      if (signal == SIGHUP) {
        close(terminal);
        terminal = -1;
      } else {
        kill(-pid, signal);
      }
    }
    if (std::chrono::steady_clock::now() > give_up) {
      kill(-pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (terminal >= 0) close(terminal);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(CaptureProgramTest, EachWayOfStoppingLeavesPlayableFilesOfWhatWasDone) {
  const struct {
    int signal;
    const char *how;
  } ways[] = {{SIGINT, "Ctrl-C"}, {SIGTERM, "kill"}, {SIGHUP, "the terminal closing"}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.how);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    const fs::path video = directory_ / "early.mp4", wav = directory_ / "early.wav";
    TerminalRun run = run_and_stop(fixture_arguments() + " --scale 1 --video " + video.string() + " --wav " + wav.string(),
                                   way.signal);
    ASSERT_EQ(run.status, 128 + way.signal) << run.output;
    // The bar told the frames done of all, the speed and the time left.
    EXPECT_NE(run.output.find("/12239 frames"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("left"), std::string::npos) << run.output;
    if (way.signal != SIGHUP) {
      EXPECT_NE(run.output.find("stopped"), std::string::npos) << run.output;
    }
    EXPECT_EQ(names_in(directory_), (std::vector<std::string>{"early.mp4", "early.wav"}));

    auto picture = probe_stream(video, "v:0");
    const long frames = std::atol(picture["nb_read_packets"].c_str());
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 12239);
    const double seconds = frames / 60.0;
    EXPECT_NEAR(double(decoded_sound(video).size()) / 2 / sound_rate, seconds, sound_block_seconds);
    EXPECT_EQ(decoded_sound(wav).size(), size_t(2 * std::llround(seconds * sound_rate)));
  }
}

// Started as nohup starts it, the capture runs on when its terminal closes, to its end.
TEST_F(CaptureProgramTest, AHangupIgnoredAtTheStartStaysIgnored) {
  const fs::path wav = directory_ / "whole.wav";
  TerminalRun run = run_and_stop(fixture_arguments() + " --fps 1000 --wav " + wav.string(), SIGHUP, true);
  ASSERT_TRUE(run.stopped) << "it ended before its terminal closed: " << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{"whole.wav"});
  // The sound of the 500 passes of the half second before tick 0 and of every pass up to tick
  // 20349, a thousandth of a second each.
  int64_t passes = 0;
  while (tick_at_fps(passes, 1000) <= 20349) ++passes;
  EXPECT_EQ(decoded_sound(wav).size(), size_t(2 * (music_frame_of_pass(passes, 0.001) - music_frame_of_pass(-500, 0.001))));
}

TEST_F(CaptureProgramTest, WithoutFfmpegOnlyTheVideoIsRefusedAndSaysHowToInstallIt) {
  const std::string no_ffmpeg = "env -u DISPLAY PATH=" + (directory_ / "nowhere").string() + " CAPTURE " + fixture_arguments();
  ProgramRun refused = run_shell(no_ffmpeg + " --video " + (directory_ / "v.mp4").string());
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("apt-get install ffmpeg"), std::string::npos) << refused.output;
  EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
  EXPECT_TRUE(names_in(directory_).empty());

  ProgramRun others = run_shell(no_ffmpeg + " --to 200 --wav " + (directory_ / "s.wav").string() + " --dump " +
                                (directory_ / "d").string() + " --at 100");
  EXPECT_EQ(others.status, 0) << others.output;
  EXPECT_EQ(names_in(directory_ / "d"), (std::vector<std::string>{"00100.pal", "00100.png", "00100.raw"}));
  EXPECT_GT(read_file(directory_ / "s.wav").size(), 44u);
}

}  // namespace
