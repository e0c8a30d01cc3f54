// ScreamTracker 3 S3M.
#include "effects.h"
#include "tracker_common.h"

// Recognises no bytes as S3M, and answers a conversion with an error alone.
bool is_s3m(const TrackerBytes &) { return false; }

MUSIC_MODULE *convert_s3m(const TrackerBytes &, std::string *error, ConversionWarnings *) {
  *error = "S3M files are not read yet";
  return nullptr;
}
