/*
 * Judges the options against each other once they are all read, stopping at the first conflict
 * with its reason in error. Pairs of options come first, then the outputs, then the moments, which
 * are sorted and made distinct in place only when everything before them has passed.
 */
#include "capture_options.h"

#include <algorithm>

bool check_capture_request(CaptureRequest &request, std::string *error) {
  CaptureOptions &options = request.options;
  if (request.step_given && request.fps_given) {
    *error = "--step and --fps exclude each other";
    return false;
  }
  if (options.first_tick > options.last_tick) {
    *error = "--from comes after --to";
    return false;
  }
  if (request.at_given && options.dump_directory.empty() && options.sheet_path.empty()) {
    *error = "--at needs --dump or --sheet";
    return false;
  }
  // An empty list of moments means every pass only for a dump; a sheet shows nothing but chosen
  // moments.
  if (!options.sheet_path.empty() && !request.at_given) {
    *error = "--sheet needs --at";
    return false;
  }
  if (request.scale_given && options.video_path.empty()) {
    *error = "--scale is for --video";
    return false;
  }
  const std::string *outputs[] = {&options.video_path, &options.wav_path, &options.sheet_path};
  for (const std::string *a : outputs) {
    for (const std::string *b : outputs) {
      // Comparing addresses within one array takes each pair once and never a path with itself;
      // empty paths are outputs not asked for.
      if (a < b && !a->empty() && *a == *b) {
        *error = "two outputs name the same file " + *a;
        return false;
      }
    }
  }
  if (options.video_path.empty() && options.wav_path.empty() && options.dump_directory.empty() &&
      options.sheet_path.empty()) {
    *error = "no output to write: give --video, --wav, --dump or --sheet (--help lists the options)";
    return false;
  }
  std::vector<int32_t> &ticks = options.dump_ticks;
  // unique drops only neighbouring repeats, so the sort comes first: 300, 100, 300 becomes 100,
  // 300.
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  for (int32_t tick : ticks) {
    if (tick < options.first_tick || tick > options.last_tick) {
      *error = "tick " + std::to_string(tick) + " of --at is outside the capture, ticks " +
               std::to_string(options.first_tick) + " to " + std::to_string(options.last_tick);
      return false;
    }
  }
  return true;
}
