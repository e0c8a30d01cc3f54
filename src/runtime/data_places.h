// Where the programs look for quillor.dat when none is named: the working directory first, as
// the demo always has, then beside the program (the build directory, where it is built), then
// the installed data directory, found from the program's own directory, so that an installed
// tree works wherever it was put.
#pragma once

#include "datafile_guards.h"

#include <allegro.h>

#include <string>
#include <utility>
#include <vector>

constexpr const char *demo_datafile_name = "quillor.dat";

// The places in that order, each the path of a quillor.dat. `installed_from_program` is the
// installed data directory's path from the running program's directory
// ("../share/games/quillor"). A directory that is one already named (the program started in
// its own directory) is named once; without /proc/self/exe only the working directory is.
std::vector<std::string> demo_data_places(const std::string &installed_from_program);

// What a search of the places found: the one loaded, and each place before it that failed.
struct DataSearch {
  std::string loaded;  // empty when no place held the demo's data
  std::vector<std::pair<std::string, DatafileProblem>> failed;
};

// Loads the first place that holds the demo's data, through the guards (packfile_password must
// be set before); null when none does. A missing file is passed over as an unreadable or
// damaged one is.
DATAFILE *load_demo_data_from(const std::vector<std::string> &places, DataSearch *search);

// What a search has to tell a user after "PROGRAM: ", or empty when it loaded the first place it
// looked in, or passed over nothing but missing files: "no quillor.dat to load: PLACE: missing;
// PLACE: damaged: ...", naming every place; or "loaded PLACE, passing over PLACE: unreadable:
// Is a directory", naming the places it passed over for a fault of theirs.
std::string data_search_report(const DataSearch &search);
