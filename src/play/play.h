// What quillor-play does once its command line is read: tell what files hold, render them to
// sound files, or play them one after another, live on an ALSA device steered by the keys of the
// terminal, or through Allegro's digital voices as the demo does. A FILE is a music module or a
// MOD, S3M, XM or IT file; its conversion's warnings are summed up as it loads. Each function
// says what goes wrong on standard error, "quillor-play: ...", and returns the status to exit
// with: 0, 1 after a failure, play_usage_status when a FILE lacks the order, subsong or channel
// asked for or two FILEs would render to one file, 128 + N when signal N stopped it.
#pragma once

#include "offline_render.h"
#include "software_mixer.h"
#include "sound_file.h"

#include <cstdint>
#include <string>
#include <vector>

// As a usage error's: what was asked for does not fit the FILE.
constexpr int play_usage_status = 2;

// Chosen by the aliasing each interpolation leaves against openmpt123's default render
// (scripts/measure_interpolation.sh) and by the speed of a render (scripts/bench_render.sh).
constexpr Interpolation default_interpolation = Interpolation::cubic;

enum class Verbosity { quiet, normal, verbose };

struct PlayOptions {
  std::vector<std::string> inputs;  // the FILEs, in turn
  bool shuffle = false;             // in an order of chance instead
  std::string device = "default";   // the ALSA device of live play
  int rate = 44100;                 // Hz, SoftwareMixer::min_rate..max_rate
  int subsong = 0;                  // from 0, the whole song first
  int start_order = -1;             // 0..255: from row 0 of this order; -1 the song's start
  double start_seconds = 0;         // or this far into the song
  double seconds = 0;               // at most this long; 0: to the song's end
  int repeats = 0;                  // passes after the first; -1 for ever
  double gain_db = 0;               // louder (below 0, quieter) than the module's own level
  int stereo = -1;                  // 0 (mono)..100 (as the module pans); -1 the module's default
  Interpolation interpolation = default_interpolation;
  uint64_t muted = 0;               // bit c: channel c (from 0) sounds nothing
  uint64_t solo = 0;                // when not 0, only these channels sound (less the muted)
  Verbosity verbosity = Verbosity::normal;

  // --allegro without a FILE plays the demo's own song from the first place that holds
  // quillor.dat, as demo_data_places finds them from the installed data directory's path from
  // the program's directory, opened with this packfile password.
  std::string demo_data_from_program;
  std::string demo_data_password;

  // Renders only.
  std::string render_path;                   // a sound file, - for standard output, or a directory
  SoundFormat format = SoundFormat::wav16;   // of the file, or of each file in the directory
  bool replace = false;                      // an existing file may be replaced
  TickTiming timing = TickTiming::tracker;
};

// Each FILE's format, title, counts, sample and instrument names, length and subsongs, on
// standard output.
int show_info(const PlayOptions &options);
// Each FILE rendered to render_path, or into it under the FILE's own name when it is a
// directory; Ctrl-C ends a render early with a whole file of what was rendered.
int render_files(const PlayOptions &options);
// Each FILE live on the device, with the terminal's keys and one status line.
int play_live(const PlayOptions &options);
// Each FILE through Allegro's digital voices, as the demo plays its music, or the demo's own
// song when there is none; needs a display. Of the options only the FILEs, the repeats, quiet
// and the demo's data apply.
int play_allegro(const PlayOptions &options);

// Whether render_path names a directory, into which each FILE renders under its own name.
bool renders_into_directory(const std::string &render_path);
