// What a tracker file says about itself beyond what the music module keeps: its format, its
// title as written, the names of its samples and instruments, and the traces the other players
// go by when they choose a loudness.
#pragma once

#include "music_module.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TrackerFormat { music_module, mod, soundtracker_mod, s3m, xm, it };

// The program that saved an XM or IT file, as far as its header tells it the way other players
// tell it; trackers differ in how loud they mix and in some of their rules.
enum class TrackerWriter {
  unknown,      // none of those below: the format's own tracker's rules, the common level
  fasttracker,  // XM: FastTracker 2, and the trackers that mix as loud (MilkyTracker, OpenMPT from 1.23)
  modplug,      // XM or IT: ModPlug Tracker up to 1.16 and OpenMPT 1.17, quieter as the channels grow
  this_demo,    // XM: make_music.py, which writes the demo's own song for the player's own rules
};

struct TrackerDescription {
  TrackerFormat format = TrackerFormat::music_module;
  std::string format_name;                    // "MOD (M.K.)", "ScreamTracker 3 S3M", ...
  std::string title;                          // as written, without its padding
  std::vector<std::string> sample_names;      // in file order, without their padding
  std::vector<std::string> instrument_names;  // XM and IT only
  int channels = 0;                           // the file's own, 1..64, before any the converter adds
  int patterns = 0;                           // the file's own
  std::string tracker;                        // XM: the tracker that says it saved the file
  TrackerWriter writer = TrackerWriter::unknown;  // XM and IT
  int s3m_master_volume = 48;                 // S3M: 0..127
  bool s3m_stereo = true;                     // S3M: false when the file asks for mono
  int s3m_tracker = 0;                        // S3M: the saving tracker's word, 0x1320 ScreamTracker 3.20
  int it_mix_volume = 48;                     // IT: 0..128
};

// A name from a file, fit to show: up to its first zero, without the blanks around it, and
// anything but printable ASCII shown as '?', so that no byte of a file can drive the terminal
// it is printed on.
std::string printable_name(const uint8_t *bytes, size_t size);

// Reads a music module file or a tracker file as load_any_module does, and describes it.
MUSIC_MODULE *load_described_module(const char *path, std::string *error, std::vector<std::string> *warnings,
                                    TrackerDescription *description);
