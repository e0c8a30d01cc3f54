// What quillor-capture's command line asks for, checked as a whole once every option is read:
// options that need or exclude each other, the moments against the stretch, the outputs
// against each other.
#pragma once

#include "capture.h"

#include <string>

// A frame-rate schedule draws at least one pass a second and at most about ten on every tick
// of the timeline: beyond that a capture gains nothing but hours of passes.
constexpr double min_passes_per_second = 1;
constexpr double max_passes_per_second = 1000;
constexpr long long max_capture_seed = 2147483647;

struct CaptureRequest {
  CaptureOptions options;
  bool step_given = false;
  bool fps_given = false;
  bool at_given = false;
  bool scale_given = false;
};

// Sorts the moments and drops their repeats; false with the reason when the options do not go
// together.
bool check_capture_request(CaptureRequest &request, std::string *error);
