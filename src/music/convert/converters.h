// Turns the tracker formats composers save (ProTracker MOD, ScreamTracker 3 S3M,
// FastTracker 2 XM, Impulse Tracker IT) into the music module, recognised by content.
#pragma once

#include "music_module.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Converts a whole tracker file held in memory. Returns null with *error set when the bytes are
// not a module or are truncated or inconsistent; what the module format cannot carry is
// converted as closely as it can and described in *warnings (pattern, row and channel named).
MUSIC_MODULE *convert_tracker_module(const uint8_t *data, size_t size, std::string *error,
                                     std::vector<std::string> *warnings);

// Reads a music module file or converts a tracker file, whichever the file holds. *error does
// not name the file: the system's reason when it cannot be read, else what is wrong inside.
MUSIC_MODULE *load_any_module(const char *path, std::string *error, std::vector<std::string> *warnings);
