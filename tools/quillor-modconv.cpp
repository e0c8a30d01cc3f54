// quillor-modconv IN OUT: turns a MOD, S3M or XM file into a music module file.
#include "converters.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The output is written whole or not at all: a failed conversion must not leave a file that
// the data build would take for music.
bool write_file(const char *path, const std::vector<uint8_t> &bytes) {
  std::FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) std::remove(path);
  return written;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quillor-modconv IN OUT\n");
    return 1;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    std::fprintf(stderr, "quillor-modconv: cannot start Allegro\n");
    return 1;
  }
  const char *in = argv[1], *out = argv[2];
  std::string error;
  std::vector<std::string> warnings;
  MUSIC_MODULE *m = load_any_module(in, &error, &warnings);
  for (const std::string &warning : warnings) {
    std::fprintf(stderr, "quillor-modconv: %s: warning: %s\n", in, warning.c_str());
  }
  if (!m) {
    std::fprintf(stderr, "quillor-modconv: %s: %s\n", in, error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  int written = write_music_module_memory(m, &bytes);
  free_music_module(m);
  if (written != 0) {
    std::fprintf(stderr, "quillor-modconv: %s: %s\n", in, music_error_text);
    return 1;
  }
  if (!write_file(out, bytes)) {
    std::fprintf(stderr, "quillor-modconv: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
