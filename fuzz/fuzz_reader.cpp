// Arbitrary bytes as a stored music module.
#include "fuzz_support.h"

// Everything done with a module the reader accepted; players of the module hook in here.
void fuzz_one_module(const MUSIC_MODULE *m) { fuzz_round_trip(m); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start_allegro();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MUSIC_MODULE *m = read_music_module_memory(data, size, nullptr);
  if (m) fuzz_one_module(m);
  free_music_module(m);
  return 0;
}
