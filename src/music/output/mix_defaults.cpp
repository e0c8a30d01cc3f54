#include "mix_defaults.h"

#include <algorithm>
#include <cmath>

namespace {

double from_db(double db) { return std::pow(10.0, db / 20); }

// Linear gains against the mixer's unity, where a voice at full volume panned hard to one
// side reaches full scale: what openmpt123's renders of the same voice come to.
constexpr double amiga_level = 0.5055;    // ProTracker MOD, up to 4 channels
constexpr double common_level = 0.3791;   // S3M at master volume 48, IT at mix volume 48, and most others
constexpr double fasttracker_db = 3.01;   // above the common level
constexpr double s3m_mono_share = 8.0 / 11;

// ModPlug Tracker's level against the common one by the file's channel count, the same for one
// to five channels and then for each pair of counts (6 and 7, 8 and 9, ...), 30 and more alike.
// Measured on an XM of one playing voice among 1 to 64 channels, with the title padded with
// zeros as ModPlug Tracker pads it, and the same on IT files, each rendered with
// "openmpt123 -q --batch --samplerate 44100 --no-float --dither 0 --filter 2 --repeat 0 --end-time 1".
constexpr double modplug_db[16] = {-3.52, -3.52, -3.52, -4.92, -6.02, -6.58, -7.08, -7.60,
                                   -8.05, -8.28, -8.40, -8.64, -8.89, -9.01, -9.27, -9.41};

double modplug_gain(int channels) { return from_db(modplug_db[std::min(std::clamp(channels, 1, 64) / 2, 15)]); }

// OpenMPT writes its version in an S3M's tracker word as 0x5xxx.
bool saved_by_openmpt(int s3m_tracker) { return (s3m_tracker >> 12) == 5; }

double mix_volume_share(int mix_volume) { return std::clamp(mix_volume, 0, 128) / 48.0; }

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
    case MixOrigin::s3m: {
      const double mono = origin.s3m_mono && !saved_by_openmpt(origin.s3m_tracker) ? s3m_mono_share : 1.0;
      return {common_level * std::clamp(origin.s3m_master_volume, 16, 127) / 48.0 * mono, origin.s3m_mono ? 0 : 100};
    }
    case MixOrigin::it:
      return {common_level * mix_volume_share(origin.it_mix_volume), 100};
    case MixOrigin::fasttracker_xm:
      return {common_level * from_db(fasttracker_db), 100};
    case MixOrigin::modplug:
      return {common_level * modplug_gain(origin.channels) * mix_volume_share(origin.it_mix_volume), 100};
    case MixOrigin::other_xm:
    case MixOrigin::module_file:
      break;
  }
  return {common_level, 100};
}
