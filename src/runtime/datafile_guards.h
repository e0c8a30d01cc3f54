// Guards between quillor.dat and the scenes. Allegro's load_datafile crashes on a file cut
// short and aborts when an object loader fails, so the file's structure is walked first;
// and the scenes index the loaded objects blindly, so what they rely on is checked after.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why a data file was not loaded: whether there was a file at all, so that a search over
// several places can go on past one that is missing, and the reason the line naming it gives.
struct DatafileProblem {
  enum class Kind {
    none,
    missing,     // nothing there: "No such file or directory"
    unreadable,  // there, but the system refuses to read it: "Permission denied", "Is a directory"
    damaged,     // read, but not a data file of this password, or not what the demo needs
  };
  Kind kind = Kind::none;
  std::string reason;
};

// Reads the whole content of a packfile, decrypted with the packfile password in force. False
// if it cannot be opened or is not an unpacked packfile in the form Allegro writes now, with
// *problem set.
bool read_packfile_content(const char *filename, std::vector<uint8_t> &content, DatafileProblem *problem);

// True when the content, as read by read_packfile_content, is a datafile whose every object
// (properties, type, chunk sizes, nested datafiles, and the headers of bitmaps and palettes)
// lies wholly inside it, unpacked and of a type Allegro can load, so that load_datafile can
// neither run off its end nor fail on an object.
bool datafile_structure_intact(const uint8_t *content, size_t size);

// True when a loaded datafile holds what the scenes rely on at positions 0..14: the bitmaps
// 8-bit and large enough, the palettes in place, the music object readable. Otherwise *why
// tells the first position that falls short: "entry 4 is not an 8-bit bitmap of at least
// 50x50 pixels".
bool demo_data_meets_contract(const DATAFILE *data, std::string *why);

// packfile_password must be set before. Null when the file is missing, unreadable, damaged, of
// another password or breaks the contract, with *problem telling which.
DATAFILE *load_demo_datafile(const char *filename, DatafileProblem *problem);
