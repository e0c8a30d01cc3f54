#include "mix_defaults.h"

#include <algorithm>
#include <cmath>

namespace {

double from_db(double db) { return std::pow(10.0, db / 20); }

// Linear gains against the mixer's unity, where a voice at full volume panned hard to one
// side reaches full scale: what openmpt123's renders of the same voice come to.
constexpr double amiga_level = 0.5055;    // ProTracker MOD, up to 4 channels
constexpr double common_level = 0.3791;   // S3M at master volume 48, and most others
constexpr double modplug_db = -5.45;

// FastTracker 2's level in dB at 4, 8, 16 and 32 channels (and the same below 4 and above 32),
// taken between them along the logarithm of the channel count.
constexpr double fasttracker_db[] = {-11.95, -14.44, -16.47, -17.83};

double fasttracker_gain(int channels) {
  const double octaves = std::clamp(std::log2(std::max(channels, 1)) - 2, 0.0, 3.0);
  const int below = std::min(int(octaves), 2);
  const double part = octaves - below;
  return from_db(fasttracker_db[below] + part * (fasttracker_db[below + 1] - fasttracker_db[below]));
}

}  // namespace

MixDefaults default_mix(const MixOrigin &origin) {
  switch (origin.kind) {
    case MixOrigin::protracker_mod: {
      // Four channels at the Amiga's level; six at two thirds of it; eight and more at half.
      const double share = std::clamp(4.0 / std::max(origin.channels, 1), 0.5, 1.0);
      return {amiga_level * share, 50};
    }
    case MixOrigin::soundtracker_mod:
      return {common_level, 50};
    case MixOrigin::s3m:
      return {common_level * std::clamp(origin.s3m_master_volume, 16, 127) / 48.0, origin.s3m_mono ? 0 : 100};
    case MixOrigin::fasttracker_xm:
      return {fasttracker_gain(origin.channels), 100};
    case MixOrigin::modplug_xm:
      return {from_db(modplug_db), 100};
    case MixOrigin::it:
    case MixOrigin::other_xm:
    case MixOrigin::module_file:
      break;
  }
  return {common_level, 100};
}
