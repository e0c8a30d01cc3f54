// One captured frame as files: the picture as PNG, the back buffer's palette indices and the
// palette in force.
#pragma once

#include <cstdint>
#include <string>

// Writes DIR/NNNNN.png, .raw and .pal for the back buffer and the offline palette, NNNNN being
// name_tick; false with the file and the reason in error.
bool write_frame(const std::string &directory, int32_t name_tick, std::string &error);
