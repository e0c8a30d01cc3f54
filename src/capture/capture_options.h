// quillor-capture's command line.
#pragma once

#include "capture.h"

#include <string>

// Parses the command line; false with a message in error on a bad option.
bool parse_capture_options(int argc, char **argv, CaptureOptions &options, std::string &error);
