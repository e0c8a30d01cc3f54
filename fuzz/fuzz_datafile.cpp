// Arbitrary bytes as quillor.dat: whatever the walk lets through must load in Allegro's own
// loader without a crash, and the walk itself must neither read outside the file nor leak.
// Each input is tried twice: as the demo reads it, encrypted with its password, and in the
// clear, so mutations of plain seeds reach the walk undistorted as well.
#include "datafile_guards.h"
#include "module_packfile.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef QUILLOR_DAT_PASSWORD
#define QUILLOR_DAT_PASSWORD "731"
#endif

namespace {

std::string datafile_path;

void write_input(const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen(datafile_path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

void load_and_unload(const char *password) {
  packfile_password(password);
  DatafileProblem problem;
  DATAFILE *data = load_demo_datafile(datafile_path.c_str(), &problem);
  if (data) unload_datafile(data);
  packfile_password(nullptr);
}

void remove_temp_dir() {
  rmdir(datafile_path.substr(0, datafile_path.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) std::abort();
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  char pattern[] = "/tmp/quillor-fuzz-datafile.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  datafile_path = std::string(pattern) + "/quillor.dat";
  std::atexit(remove_temp_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  write_input(data, size);
  load_and_unload(QUILLOR_DAT_PASSWORD);
  load_and_unload(nullptr);
  // A process that ends by a crash leaves only its empty directory behind.
  std::remove(datafile_path.c_str());
  return 0;
}
