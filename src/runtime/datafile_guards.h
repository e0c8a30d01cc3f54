// Guards between quillor.dat and the scenes. Allegro's load_datafile crashes on a file cut
// short and aborts when an object loader fails, so the file's structure is walked first;
// and the scenes index the loaded objects blindly, so what they rely on is checked after.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the whole content of a packfile, decrypted with the packfile password in force. False
// if it cannot be opened or is not an unpacked packfile in the form Allegro writes now.
bool read_packfile_content(const char *filename, std::vector<uint8_t> &content);

// True when the content, as read by read_packfile_content, is a datafile whose every object
// (properties, type, chunk sizes, nested datafiles, and the headers of bitmaps and palettes)
// lies wholly inside it, unpacked and of a type Allegro can load, so that load_datafile can
// neither run off its end nor fail on an object.
bool datafile_structure_intact(const uint8_t *content, size_t size);

// True when a loaded datafile holds what the scenes rely on at positions 0..14: the bitmaps
// 8-bit and large enough, the palettes in place, the music object readable.
bool demo_data_meets_contract(const DATAFILE *data);

// packfile_password must be set before. Null when the file is missing, damaged, of another
// password or breaks the contract; the caller sees one failure whatever the cause.
DATAFILE *load_demo_datafile(const char *filename);

// Why load_demo_datafile refused a file, for a platform that names the cause.
enum class DatafileFault {
  none,
  unreadable,       // missing, unreadable, of another password, or not in the form the data build writes
  damaged,          // an object runs past the end of the file or is one Allegro's loader cannot survive
  breaks_contract,  // it loads, but does not hold what the scenes rely on
};

// As load_demo_datafile, and sets `fault` to why a file was refused (none when it loaded).
DATAFILE *load_demo_datafile(const char *filename, DatafileFault &fault);
