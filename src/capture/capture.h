// The offline side of the demo: the same scenes driven by a pass schedule instead of the timer,
// on the offline display port, with chosen moments of the timeline written as frame files.
// Used by quillor-capture, by the scene tests and by the benchmarks.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t timeline_end_tick = 20350;  // the finale ends the program on this tick

// When the passes of a capture fall: every step_ticks ticks, or where a machine drawing
// passes_per_second passes a second would see them.
struct CaptureSchedule {
  int32_t step_ticks = 1;         // 1..; used when passes_per_second is 0
  double passes_per_second = 0;   // > 0 selects the frame-rate schedule
};

// The tick of pass k (the first pass is k = 0, at tick 0).
int32_t pass_tick(const CaptureSchedule &schedule, int64_t pass_index);

// Allegro without a display, keyboard, timer or sound, 8-bit bitmaps kept as stored.
bool start_offline_allegro();
// Loads the data file with the given packfile password, through the same guards as the demo
// (a damaged file or one that breaks the scenes' size contract is refused); null if it fails.
DATAFILE *load_capture_data(const std::string &path, const std::string &password);
// Creates back_buffer if there is none and puts the timeline back to its start: tick 0,
// pace counters 0, stage 0, every shape slot free, the back buffer cleared.
void reset_timeline();
// Raises demo_ticks to the given tick and each pace counter by 5 per tick passed, with the
// 16-bit wrap-around of the live timer.
void advance_timeline_to(int32_t tick);

struct CaptureOptions {
  std::string data_path = "quillor.dat";
  std::string password;                       // the packfile password, three decimal digits
  unsigned seed = 1;                          // 0..2^31-1, for srand
  CaptureSchedule schedule;
  int32_t last_tick = timeline_end_tick - 1;  // 0..20349: passes run at ticks up to this one
  std::string dump_directory;
  std::vector<int32_t> dump_ticks;  // sorted, each 0..20349
  bool help = false;                // --help: print the usage and run nothing
};

// Runs a whole capture; returns the process exit status and reports failures on stderr.
int run_capture(const CaptureOptions &options);
