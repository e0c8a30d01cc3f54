// How loud and how wide a module plays unless the listener says otherwise: as the other players
// people know play it. Both peers narrow a MOD's hard Amiga panning to half its width and leave
// S3M and XM panning as it stands. The levels follow openmpt123's, which differ by the tracker
// a file comes from (measured on made-up modules of one sine voice):
// - ProTracker MOD: one level up to four channels, a little quieter for six, half as loud
//   from eight channels on.
// - S3M: one level, scaled by the file's master volume (48 the usual).
// - XM saved by FastTracker 2: quieter as the channels grow, as FastTracker 2 itself mixed.
//   An XM that calls itself FastTracker 2's but pads its title with blanks was saved by ModPlug
//   Tracker and plays at its higher level.
// - Soundtracker MOD (15 samples), other XMs, and modules stored in the music module format,
//   which keeps no trace of their tracker: the S3M level at master volume 48.
#pragma once

struct MixOrigin {
  enum Kind { module_file, protracker_mod, soundtracker_mod, s3m, fasttracker_xm, modplug_xm, other_xm, it };
  Kind kind = module_file;
  int channels = 4;               // 1..64
  int s3m_master_volume = 48;     // S3M: 16..127
  bool s3m_mono = false;          // S3M: the file asks for mono
  int it_mix_volume = 48;         // IT: 0..128
};

struct MixDefaults {
  double gain;       // the mixer's linear output gain
  int stereo_width;  // 0..100
};

MixDefaults default_mix(const MixOrigin &origin);
