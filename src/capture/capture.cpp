/*
 * Turns a pass number into a timer tick and into seconds, by a fixed rate where passes_per_second
 * is positive and by step_ticks otherwise, and loads the data file through Allegro without a
 * display.
 */
#include "capture.h"

#include "datafile_guards.h"
#include "module_packfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t timer_units_per_second = 1193181;  // Allegro's TIMERS_PER_SECOND
constexpr int32_t timer_units_per_tick = 11930;      // the demo timer's period

}  // namespace

int32_t pass_tick(const CaptureSchedule &schedule, int64_t pass_index) {
  if (schedule.passes_per_second > 0) {
    // Worked out from the index each time, so rounding never adds up: at 60 passes a second,
    // passes 1, 2 and 3 come to 1.67, 3.33 and 5.0008, ticks 1, 3 and 5.
    long double tick = static_cast<long double>(pass_index) * timer_units_per_second /
                       timer_units_per_tick / schedule.passes_per_second;
    return static_cast<int32_t>(std::floor(tick));
  }
  return static_cast<int32_t>(pass_index * schedule.step_ticks);
}

double pass_seconds(const CaptureSchedule &schedule, int64_t pass_index) {
  if (schedule.passes_per_second > 0) return static_cast<double>(pass_index) / schedule.passes_per_second;
  return static_cast<double>(pass_index) * schedule.step_ticks * timer_units_per_tick / timer_units_per_second;
}

std::string pass_rate_text(const CaptureSchedule &schedule) {
  if (schedule.passes_per_second > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", schedule.passes_per_second);
    return text;
  }
  // A fraction keeps the rate exact where a decimal would round: step_ticks of 2 gives
  // 1193181/23860.
  return std::to_string(timer_units_per_second) + "/" +
         std::to_string(int64_t(timer_units_per_tick) * schedule.step_ticks);
}

bool start_offline_allegro() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  return true;
}

DATAFILE *load_capture_data(const std::string &path, const std::string &password, DatafileProblem *problem) {
  DataSearch search;
  DATAFILE *data = load_capture_data(std::vector<std::string>{path}, password, &search);
  // Relies on the search having recorded a failure for its one place whenever it returns null.
  if (!data) *problem = search.failed.front().second;
  return data;
}

DATAFILE *load_capture_data(const std::vector<std::string> &places, const std::string &password, DataSearch *search) {
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  packfile_password(password.c_str());
  DATAFILE *data = load_demo_data_from(places, search);
  // The password is global to Allegro's packfiles, so it is cleared whether or not the load
  // succeeded.
  packfile_password(nullptr);
  return data;
}
