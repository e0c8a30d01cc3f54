// What quillor-play does once its command line is read: tell what files hold, render them to
// sound files, or play them one after another, live on an ALSA device steered by the keys of the
// terminal, or through Allegro's digital voices as the demo does. A FILE is a music module or a
// MOD, S3M, XM or IT file; its conversion's warnings are shown as it loads. Each function says
// what goes wrong on standard error, "quillor-play: ...", and returns the status to exit with: 0,
// 1 after a failure, play_usage_status when a FILE lacks the order or channel asked for or two
// FILEs would render to one file, 128 + N when signal N stopped it.
#pragma once

#include "offline_render.h"
#include "sound_file.h"

#include <string>
#include <vector>

// As a usage error's: what was asked for does not fit the FILE.
constexpr int play_usage_status = 2;

struct PlayOptions {
  std::vector<std::string> inputs;  // the FILEs, in turn
  std::string device = "default";   // the ALSA device of live play
  int rate = 44100;                 // Hz, SoftwareMixer::min_rate..max_rate
  bool looping = false;             // each song over again
  int start_order = 0;              // 0..255: from row 0 of this order
  double gain_db = 0;               // louder (below 0, quieter) than the module's own level
  int stereo = -1;                  // 0 (mono)..100 (as the module pans); -1 the module's default

  // --allegro without a FILE plays the demo's own song from the first of these places that
  // holds quillor.dat, opened with this packfile password.
  std::vector<std::string> demo_data_places;
  std::string demo_data_password;

  // Renders only.
  std::string render_path;                   // a sound file, - for standard output, or a directory
  SoundFormat format = SoundFormat::wav16;   // of the file, or of each file in the directory
  bool replace = false;                      // an existing file may be replaced
  double seconds = 0;                        // at most this long; 0: to the song's end, or an hour
  TickTiming timing = TickTiming::tracker;
  int solo_channel = -1;                     // the one channel rendered; -1 all of them
};

// Each FILE's format, title, counts, sample and instrument names and length, on standard output.
int show_info(const PlayOptions &options);
// Each FILE rendered to render_path, or into it under the FILE's own name when it is a
// directory; Ctrl-C ends a render early with a whole file of what was rendered.
int render_files(const PlayOptions &options);
// Each FILE live on the device, with the terminal's keys and one status line.
int play_live(const PlayOptions &options);
// Each FILE through Allegro's digital voices, as the demo plays its music, or the demo's own
// song when there is none; needs a display. Of the options only the FILEs, looping and the
// demo's data apply.
int play_allegro(const PlayOptions &options);

// Whether render_path names a directory, into which each FILE renders under its own name.
bool renders_into_directory(const std::string &render_path);
