// quillor-capture as a user runs it, and readers of what it writes: frame files, and videos and
// sound files decoded by ffmpeg, which the capture only drives, so its decoding is a peer's
// reading of the files.
#pragma once

#include "scene_test_support.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct ProgramRun {
  int status;          // the exit status, -1 when the program did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs a shell command line, quillor-capture's program standing for "CAPTURE".
ProgramRun run_shell(const std::string &command);
// Runs quillor-capture with the arguments, without a display.
ProgramRun run_capture_program(const std::string &arguments);

std::vector<uint8_t> read_file(const fs::path &path);
// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path &directory);

// What ffprobe says of one stream of a file ("v:0", "a:0"): its entries by name, with
// nb_read_packets counted (a video packet holds one frame); empty when there is no such stream.
std::map<std::string, std::string> probe_stream(const fs::path &file, const std::string &stream);
// Counts the streams of a kind ("video", "audio").
int count_streams(const fs::path &file, const std::string &kind);
// Every frame of the first video stream as RGB triples, frame after frame.
std::vector<uint8_t> decoded_pictures(const fs::path &file);
// Frame n (from 0) of the first video stream as RGB triples; empty when there is none.
std::vector<uint8_t> decoded_picture(const fs::path &file, int64_t n);
// The first audio stream as interleaved 16-bit stereo at 48000 Hz.
std::vector<int16_t> decoded_sound(const fs::path &file);

// The fixture's music rendered by quillor-play from its start, as 16-bit stereo at 48000 Hz on
// the live timer's ticks: looping for `seconds`, or the song once when `seconds` is 0.
std::vector<int16_t> music_from_its_start(double seconds, const fs::path &directory);

// A temporary directory of the test's own, removed after it.
class CaptureProgramTest : public SceneTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string fixture_arguments() const;
  fs::path directory_;
};

// The tick of pass k at F passes a second: pass k comes k / F seconds after tick 0, and the
// demo timer ticks 1193181 / 11930 times a second.
int32_t tick_at_fps(int64_t pass, int fps);
// The first pass at F passes a second whose tick is at or after `tick`.
int64_t first_pass_at_or_after(int32_t tick, int fps);
