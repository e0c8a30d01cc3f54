// Turns the tracker formats composers save (ProTracker MOD, ScreamTracker 3 S3M,
// FastTracker 2 XM, Impulse Tracker IT) into the music module, recognised by content.
#pragma once

#include "music_module.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most bytes of a module file that are read, 256 MiB: as far as an S3M's 24-bit paragraph
// pointers reach into the file (16 × 2^24 bytes). A MOD is read only as far as its header says
// it goes, at most 6,161,406 bytes (256 patterns of 32 channels and 31 samples of 128 KiB). XM
// and the music module have no pointers: their sequences of lengths could run on for ever. An
// IT file's 32-bit offsets could point 4 GiB in, sixteen times what any S3M can hold. All three
// are held to the S3M's bound.
constexpr size_t max_module_bytes = size_t(256) << 20;

// Converts a whole tracker file held in memory. Returns null with *error set when the bytes are
// not a module, have no song, or are cut short or inconsistent before their sample data; sample
// data cut short are kept as far as they go. What the module format cannot carry is converted
// as closely as it can and described in *warnings (pattern, row and channel named).
MUSIC_MODULE *convert_tracker_module(const uint8_t *data, size_t size, std::string *error,
                                     std::vector<std::string> *warnings);

// Reads a music module file or converts a tracker file, whichever the file holds. The type is
// told from the first bytes before anything more is read, and no more than the format's bound
// is read: a device that never ends or a large file of another kind is refused at once. *error
// does not name the file: the system's reason when it cannot be read, else what is wrong inside
// ("out of memory" when memory runs short).
MUSIC_MODULE *load_any_module(const char *path, std::string *error, std::vector<std::string> *warnings);
