#include "capture_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

bool parse_tick(const std::string &text, int32_t &tick) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > INT32_MAX) return false;
  tick = static_cast<int32_t>(value);
  return true;
}

bool parse_tick_list(const std::string &text, std::vector<int32_t> &ticks) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    int32_t tick;
    if (!parse_tick(item, tick)) return false;
    ticks.push_back(tick);
  }
  return !ticks.empty() && text.back() != ',';
}

}  // namespace

bool parse_capture_options(int argc, char **argv, CaptureOptions &options, std::string &error) {
  bool step_given = false;
  bool at_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      return true;
    }
    if (i + 1 >= argc) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected argument " + option;
      return false;
    }
    std::string value = argv[++i];
    int32_t number = 0;
    if (option == "--data") {
      options.data_path = value;
    } else if (option == "--password") {
      options.password = value;
    } else if (option == "--seed") {
      if (!parse_tick(value, number)) {
        error = "--seed needs a non-negative integer";
        return false;
      }
      options.seed = static_cast<unsigned>(number);
    } else if (option == "--step") {
      if (!parse_tick(value, number) || number < 1) {
        error = "--step needs a whole number of ticks, 1 or more";
        return false;
      }
      options.schedule.step_ticks = number;
      step_given = true;
    } else if (option == "--fps") {
      char *end = nullptr;
      double rate = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(rate > 0) || !std::isfinite(rate)) {
        error = "--fps needs a positive number of passes per second";
        return false;
      }
      options.schedule.passes_per_second = rate;
    } else if (option == "--to") {
      if (!parse_tick(value, number)) {
        error = "--to needs a tick, 0 or more";
        return false;
      }
      options.last_tick = std::min(number, timeline_end_tick - 1);
    } else if (option == "--dump") {
      options.dump_directory = value;
    } else if (option == "--at") {
      if (!parse_tick_list(value, options.dump_ticks)) {
        error = "--at needs a comma-separated list of ticks";
        return false;
      }
      at_given = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  if (step_given && options.schedule.passes_per_second > 0) {
    error = "--step and --fps exclude each other";
    return false;
  }
  if (at_given != !options.dump_directory.empty()) {
    error = "--dump and --at go together";
    return false;
  }
  std::sort(options.dump_ticks.begin(), options.dump_ticks.end());
  for (int32_t tick : options.dump_ticks) {
    if (tick > options.last_tick) {
      error = "tick " + std::to_string(tick) + " is after the last pass of the capture";
      return false;
    }
  }
  return true;
}

