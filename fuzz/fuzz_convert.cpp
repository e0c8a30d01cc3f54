// Arbitrary bytes as a tracker file: through the format detection (FUZZ_FORMAT 0) or straight
// into one converter (1 MOD, 2 S3M, 3 XM, 4 IT), so each converter gets its own run.
#include "fuzz_support.h"
#include "tracker_common.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start_allegro();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  MUSIC_MODULE *m = nullptr;
  TrackerBytes in(data, size);
  ConversionWarnings warnings;
  switch (FUZZ_FORMAT) {
    case 0: {
      std::vector<std::string> texts;
      m = convert_tracker_module(data, size, &error, &texts);
      break;
    }
    case 1:
      m = convert_mod(in, &error, &warnings);
      break;
    case 2:
      m = convert_s3m(in, &error, &warnings);
      break;
    case 3:
      m = convert_xm(in, &error, &warnings);
      break;
    case 4:
      m = convert_it(in, &error, &warnings);
      break;
  }
  if (m) {
    fuzz_round_trip(m);
  } else if (error.empty()) {
    std::abort();
  }
  free_music_module(m);
  return 0;
}
