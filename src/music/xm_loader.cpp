// FastTracker 2 XM.
#include "effects.h"
#include "tracker_common.h"

// Recognises no bytes as XM, and meets a conversion with an error.
bool is_xm(const TrackerBytes &) { return false; }

MUSIC_MODULE *convert_xm(const TrackerBytes &, std::string *error, ConversionWarnings *) {
  *error = "XM files are not read yet";
  return nullptr;
}
