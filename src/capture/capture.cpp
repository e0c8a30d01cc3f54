#include "capture.h"

#include "datafile_guards.h"
#include "demo_state.h"
#include "frame_files.h"
#include "music_module.h"
#include "offline_display.h"
#include "scenes.h"
#include "shape_slots.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t timer_units_per_second = 1193181;  // Allegro's TIMERS_PER_SECOND
constexpr int32_t timer_units_per_tick = 11930;      // the demo timer's period

// Redraws one status line on stderr, at most four times a second and only once the run has
// lasted a second, so short captures stay quiet.
class ProgressLine {
 public:
  explicit ProgressLine(int32_t last_tick) : last_tick_(last_tick), started_(clock::now()), shown_(started_) {}
  void update(int32_t tick) {
    auto now = clock::now();
    if (now - started_ < std::chrono::seconds(1) || now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    visible_ = true;
    std::fprintf(stderr, "\rquillor-capture: tick %d of %d", static_cast<int>(tick), static_cast<int>(last_tick_));
  }
  ~ProgressLine() {
    if (visible_) std::fputc('\n', stderr);
  }

 private:
  using clock = std::chrono::steady_clock;
  int32_t last_tick_;
  clock::time_point started_;
  clock::time_point shown_;
  bool visible_ = false;
};

}  // namespace

int32_t pass_tick(const CaptureSchedule &schedule, int64_t pass_index) {
  if (schedule.passes_per_second > 0) {
    long double tick = static_cast<long double>(pass_index) * timer_units_per_second /
                       timer_units_per_tick / schedule.passes_per_second;
    return static_cast<int32_t>(std::floor(tick));
  }
  return static_cast<int32_t>(pass_index * schedule.step_ticks);
}

bool start_offline_allegro() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  return true;
}

DATAFILE *load_capture_data(const std::string &path, const std::string &password) {
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  packfile_password(password.c_str());
  DATAFILE *data = load_demo_datafile(path.c_str());
  packfile_password(nullptr);
  return data;
}

void reset_timeline() {
  if (!back_buffer) back_buffer = create_bitmap(screen_w, screen_h);
  clear_bitmap(back_buffer);
  demo_ticks.store(0);
  pace_counters[0].store(0);
  pace_counters[1].store(0);
  palette_stage = 0;
  std::fill(std::begin(shape_slots), std::end(shape_slots), ShapeSlot{0, 0});
}

void advance_timeline_to(int32_t tick) {
  for (int32_t t = current_tick(); t < tick; ++t) {
    demo_ticks.fetch_add(1);
    pace_counters[0].fetch_add(5);
    pace_counters[1].fetch_add(5);
  }
}

int run_capture(const CaptureOptions &options) {
  if (!start_offline_allegro()) {
    std::fprintf(stderr, "quillor-capture: cannot start Allegro: %s\n", allegro_error);
    return 1;
  }
  demo_data = load_capture_data(options.data_path, options.password);
  if (!demo_data) {
    std::fprintf(stderr, "quillor-capture: cannot load %s (missing, damaged, another password or not the demo's contents)\n",
                 options.data_path.c_str());
    return 1;
  }
  install_offline_display();
  reset_timeline();
  srand(options.seed);

  // With frames to write and no end asked for, the passes after the last frame change nothing.
  bool stop_after_frames = !options.dump_ticks.empty() && options.last_tick == timeline_end_tick - 1;
  ProgressLine progress(stop_after_frames ? options.dump_ticks.back() : options.last_tick);
  size_t next_dump = 0;
  for (int64_t pass = 0;; ++pass) {
    int32_t tick = pass_tick(options.schedule, pass);
    if (tick > options.last_tick) break;
    advance_timeline_to(tick);
    draw_scene_pass();
    for (; next_dump < options.dump_ticks.size() && options.dump_ticks[next_dump] <= tick; ++next_dump) {
      std::string error;
      if (!write_frame(options.dump_directory, options.dump_ticks[next_dump], error)) {
        std::fprintf(stderr, "quillor-capture: %s\n", error.c_str());
        return 1;
      }
    }
    if (stop_after_frames && next_dump == options.dump_ticks.size()) break;
    progress.update(tick);
  }
  if (next_dump < options.dump_ticks.size()) {
    std::fprintf(stderr, "quillor-capture: no pass at or after tick %d before the end\n",
                 static_cast<int>(options.dump_ticks[next_dump]));
    return 1;
  }
  return 0;
}
