// The capture's files: every output opened the one way, beside its target and never over a file
// that is there; and captured frames as files: for a frame, the picture as PNG, the back
// buffer's palette indices and the palette in force.
#pragma once

#include "output_file.h"

#include <cstdint>
#include <string>
#include <vector>

// Opens `path` for writing as the capture writes every output: under a temporary name beside
// it, taking the name when committed whole, a pipe or a device as a stream; false, with the
// file and the reason in `error`, when a file stands there already, for the capture replaces
// none, or when the rules refuse it.
bool open_capture_output(OutputFile &file, const std::string &path, const OutputRules &rules, std::string &error);

// DIR/NNNNN.png, .raw and .pal, NNNNN being the tick.
std::vector<std::string> frame_file_paths(const std::string &directory, int32_t tick);

// Writes the three files for the back buffer and the offline palette, each whole or not at all;
// false with the file and the reason in error.
bool write_frame(const std::string &directory, int32_t tick, const OutputRules &rules, std::string &error);

// Writes an RGB picture (rows of width × 3 bytes) as PNG into the open `file` and commits it.
bool write_png(OutputFile &file, int width, int height, const uint8_t *rgb, std::string &error);
