/*
 * Builds the ordered list of paths where the demo's datafile may be, tries them until one loads,
 * and words the outcome for the user. The list from demo_data_places goes to load_demo_data_from,
 * which notes each failure in a DataSearch, and data_search_report works from that record alone.
 * Nothing is kept between calls: the caller holds the list, the record and the loaded data.
 */
#include "data_places.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// The directory of the running program, or empty when the system does not tell.
std::filesystem::path program_directory() {
  std::error_code failure;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
  return failure ? std::filesystem::path() : program.parent_path();
}

// Compares device and inode, so two spellings of one directory, or a symlink to it, match. A
// directory that stat cannot reach matches nothing, so it stays in the list and its failure is
// reported.
bool same_directory(const std::filesystem::path &a, const std::filesystem::path &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "missing", "unreadable: Is a directory", "damaged: not a data file, or one of another password".
std::string problem_text(const DatafileProblem &problem) {
  switch (problem.kind) {
    case DatafileProblem::Kind::missing: return "missing";
    case DatafileProblem::Kind::unreadable: return "unreadable: " + problem.reason;
    case DatafileProblem::Kind::damaged:
      // The structure check's reason already begins with "damaged", and a second prefix would
      // repeat the word.
      return problem.reason.compare(0, 7, "damaged") == 0 ? problem.reason : "damaged: " + problem.reason;
    case DatafileProblem::Kind::none: break;
  }
  return problem.reason;
}

}  // namespace

std::vector<std::string> demo_data_places(const std::string &installed_from_program) {
  std::error_code failure;
  const std::filesystem::path working = std::filesystem::current_path(failure);
  std::vector<std::filesystem::path> directories = {failure ? std::filesystem::path(".") : working};
  const std::filesystem::path program = program_directory();
  if (!program.empty()) {
    directories.push_back(program);
    // From /opt/bin, "../share/games/quillor" becomes /opt/share/games/quillor by text alone, so
    // the directory need not exist.
    directories.push_back((program / installed_from_program).lexically_normal());
  }
  std::vector<std::string> places;
  for (size_t i = 0; i < directories.size(); ++i) {
    bool named = false;
    for (size_t j = 0; j < i && !named; ++j) named = same_directory(directories[i], directories[j]);
    if (!named) places.push_back((directories[i] / demo_datafile_name).string());
  }
  return places;
}

DATAFILE *load_demo_data_from(const std::vector<std::string> &places, DataSearch *search) {
  *search = DataSearch{};
  for (const std::string &place : places) {
    DatafileProblem problem;
    DATAFILE *data = load_demo_datafile(place.c_str(), &problem);
    if (data) {
      search->loaded = place;
      return data;
    }
    search->failed.emplace_back(place, problem);
  }
  return nullptr;
}

std::string data_search_report(const DataSearch &search) {
  const bool loaded = !search.loaded.empty();
  std::string places;
  for (const auto &[place, problem] : search.failed) {
    // A missing file is no news when another place held the data.
    if (loaded && problem.kind == DatafileProblem::Kind::missing) continue;
    places += (places.empty() ? "" : "; ") + place + ": " + problem_text(problem);
  }
  if (!loaded) return "no " + std::string(demo_datafile_name) + " to load: " + places;
  // No places left here means that nothing but missing files, if anything, came before the loaded
  // one.
  return places.empty() ? "" : "loaded " + search.loaded + ", passing over " + places;
}
