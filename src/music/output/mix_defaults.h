// How loud and how wide a module plays unless the listener says otherwise: as the other players
// people know play it. Both peers narrow a MOD's hard Amiga panning to half its width and leave
// S3M, XM and IT panning as it stands. The levels follow openmpt123's, which differ by the
// tracker a file comes from, as its header tells (measured on made-up modules of one voice):
// - ProTracker MOD: one level up to four channels, a little quieter for six, half as loud
//   from eight channels on.
// - S3M: one level, scaled by the file's master volume (48 the usual); a file that asks for
//   mono plays at 8/11 of it, unless OpenMPT saved it.
// - IT: the same level at mix volume 48, scaled by the mix volume.
// - XM saved by FastTracker 2 or a tracker that mixes as it does: 3 dB above that level.
// - XM or IT saved by ModPlug Tracker up to 1.16 or OpenMPT 1.17: 3.5 dB below it up to five
//   channels, then quieter in steps of two channels down to 9.4 dB below from 30 on.
// - Soundtracker MOD (15 samples), XMs of other trackers, and modules stored in the music
//   module format, which keeps no trace of their tracker: the S3M level at master volume 48.
#pragma once

struct MixOrigin {
  enum Kind { module_file, protracker_mod, soundtracker_mod, s3m, fasttracker_xm, modplug, other_xm, it };
  Kind kind = module_file;
  int channels = 4;               // the file's own, 1..64
  int s3m_master_volume = 48;     // S3M: 16..127
  bool s3m_mono = false;          // S3M: the file asks for mono
  int s3m_tracker = 0x1320;       // S3M: the saving tracker's word
  int it_mix_volume = 48;         // IT: 0..128
};

struct MixDefaults {
  double gain;       // the mixer's linear output gain
  int stereo_width;  // 0..100
};

MixDefaults default_mix(const MixOrigin &origin);
