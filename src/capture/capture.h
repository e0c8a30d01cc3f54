// The offline side of the demo: the same scenes driven by a pass schedule instead of the timer,
// on the offline display port, the music played in step with them through the software mixer,
// and what they show written as a video, a sound file, frame files or a contact sheet.
// Used by quillor-capture, by the scene tests and by the benchmarks.
#pragma once

#include <allegro.h>

#include "data_places.h"
#include "datafile_guards.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t timeline_end_tick = 20350;  // the finale ends the program on this tick
constexpr int32_t last_timeline_tick = timeline_end_tick - 1;  // the last tick a pass can show

// When the passes of a capture fall: every step_ticks ticks, or where a machine drawing
// passes_per_second passes a second would see them.
struct CaptureSchedule {
  int32_t step_ticks = 1;         // 1..; used when passes_per_second is 0
  double passes_per_second = 0;   // > 0 selects the frame-rate schedule
};

// The tick of pass k (the first pass is k = 0, at tick 0).
int32_t pass_tick(const CaptureSchedule &schedule, int64_t pass_index);
// When pass k is drawn, in seconds after tick 0; k may be negative, for the moments before
// the timeline starts, spaced as the passes are.
double pass_seconds(const CaptureSchedule &schedule, int64_t pass_index);
// Passes per second, as ffmpeg reads a frame rate.
std::string pass_rate_text(const CaptureSchedule &schedule);

// Allegro without a display, keyboard, timer or sound, 8-bit bitmaps kept as stored.
bool start_offline_allegro();
// Loads the data file with the given packfile password, through the same guards as the demo
// (a damaged file or one that breaks the scenes' size contract is refused); null if it fails,
// with *problem telling why. The music object is read into a module, as the live demo's player
// has it read.
DATAFILE *load_capture_data(const std::string &path, const std::string &password, DatafileProblem *problem);
// The same from the first of the places that holds the demo's data, *search telling which.
DATAFILE *load_capture_data(const std::vector<std::string> &places, const std::string &password, DataSearch *search);

struct CaptureOptions {
  std::string data_path;                   // --data: the one file to load; empty: the first of data_places
  std::vector<std::string> data_places;    // where quillor.dat is looked for, in order
  std::string password;                    // the packfile password, three decimal digits
  unsigned seed = 1;                       // 0..2^31-1, for srand
  CaptureSchedule schedule{0, 60};
  int32_t first_tick = 0;                  // 0..last_tick: frames are kept from the first pass at or after it
  int32_t last_tick = last_timeline_tick;  // first_tick..20349: passes run at ticks up to this one
  std::string video_path;                  // .mp4, .mkv or .webm; empty for none
  int scale = 3;                           // 1..8: the video's pixels per pixel of the demo, each way
  std::string wav_path;                    // empty for none
  std::string dump_directory;              // empty for none
  std::string sheet_path;                  // the contact sheet of the dump_ticks; empty for none
  std::vector<int32_t> dump_ticks;         // sorted, each first_tick..last_tick; empty: with a dump, every pass
};

// Runs a whole capture; returns the process exit status and reports failures on stderr.
int run_capture(const CaptureOptions &options);
