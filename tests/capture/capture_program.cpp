/*
 * Runs the capture program and the media tools through the shell, and turns what they print or
 * write into values a test can compare. The probing and decoding helpers share one reader that
 * returns a command's standard output, while runs of the capture program also keep the error
 * output and exit status. The fixture gives each test an empty directory, and the last two
 * functions convert between passes and demo ticks.
 */
#include "capture_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The exit status is dropped, so a command that fails to start and one that prints nothing both
// give an empty string.
std::string read_command(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[1 << 16];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Single quotes keep spaces and shell signs in a path literal; the path itself must hold no single
// quote.
std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

}  // namespace

ProgramRun run_shell(const std::string &command) {
  std::string line = command;
  // Each search starts again at the front of the line, so the program's path must not contain the
  // replaced word, or the loop would never end.
  for (size_t at; (at = line.find("CAPTURE")) != std::string::npos;) line.replace(at, 7, QUILLOR_CAPTURE_PROGRAM);
  ProgramRun run{-1, {}};
  FILE *pipe = popen((line + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // A shell that exits with 3 gives 3; one ended by a signal keeps the -1 also used when the pipe
  // cannot be opened.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun run_capture_program(const std::string &arguments) { return run_shell("env -u DISPLAY CAPTURE " + arguments); }

std::vector<uint8_t> read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path &directory) {
  std::vector<std::string> names;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(directory, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> probe_stream(const fs::path &file, const std::string &stream) {
  const std::string text = read_command("ffprobe -v error -count_packets -select_streams " + stream +
                                        " -show_entries stream -of default=noprint_wrappers=1 " + quoted(file));
  std::map<std::string, std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline, so it ends with the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    // Only the first equals sign splits, so a value may contain others; a repeated key keeps its
    // last value.
    if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return entries;
}

int count_streams(const fs::path &file, const std::string &kind) {
  const std::string text = read_command("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + quoted(file));
  int count = 0;
  for (size_t at = 0; (at = text.find(kind, at)) != std::string::npos; at += kind.size()) ++count;
  return count;
}

std::vector<uint8_t> decoded_pictures(const fs::path &file) {
  const std::string bytes =
      read_command("ffmpeg -v error -i " + quoted(file) + " -map 0:v:0 -f rawvideo -pix_fmt rgb24 -");
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> decoded_picture(const fs::path &file, int64_t n) {
  // The backslash stops the filter parser from taking the comma as the start of another filter.
  // Frames count from 0, and passthrough keeps ffmpeg from duplicating frames to fill the gap
  // before the chosen one.
  const std::string bytes = read_command("ffmpeg -v error -i " + quoted(file) + " -map 0:v:0 -vf 'select=eq(n\\," +
                                         std::to_string(n) + ")' -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
  return {bytes.begin(), bytes.end()};
}

std::vector<int16_t> decoded_sound(const fs::path &file) {
  const std::string bytes =
      read_command("ffmpeg -v error -i " + quoted(file) + " -map 0:a:0 -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> music_from_its_start(double seconds, const fs::path &directory) {
  const fs::path wav = directory / ("music-for-" + std::to_string(int(seconds)) + "-seconds.wav");
  // The capture plays the music as the demo's live player does: its ticks on the live timer, and
  // through the mixer's linear interpolation.
  const std::string length = seconds > 0 ? " --loop --seconds " + std::to_string(seconds) : "";
  const std::string command = std::string(QUILLOR_PLAY_PROGRAM) + " " + SCENES_FIXTURE_MUSIC + " --render " +
                              quoted(wav) + " --rate 48000 --timing timer --interpolation linear" + length + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return decoded_sound(wav);
}

void CaptureProgramTest::SetUp() {
  SceneTest::SetUp();
  // The process id keeps test processes running side by side out of each other's directories.
  directory_ = fs::temp_directory_path() / ("quillor-capture-test-" + std::to_string(getpid()));
  fs::remove_all(directory_);
  fs::create_directories(directory_);
}

void CaptureProgramTest::TearDown() { fs::remove_all(directory_); }

std::string CaptureProgramTest::fixture_arguments() const {
  return std::string("--data ") + SCENES_FIXTURE_DAT + " --password " + SCENES_FIXTURE_PASSWORD;
}

// At 60 fps, pass 3 is 3579543 / 715800, cut to tick 5. The 64-bit product keeps long shows from
// overflowing.
int32_t tick_at_fps(int64_t pass, int fps) { return int32_t(pass * 1193181 / (int64_t(11930) * fps)); }

// Ticks can be skipped: at 60 fps passes 1 and 2 fall on ticks 1 and 3, so asking for tick 2 gives
// pass 2.
int64_t first_pass_at_or_after(int32_t tick, int fps) {
  int64_t pass = 0;
  while (tick_at_fps(pass, fps) < tick) ++pass;
  return pass;
}
