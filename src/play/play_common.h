// What quillor-play's ways of playing share: its messages, the signals that stop it, a FILE
// loaded with what it says about itself and its warnings summed up, and the song it plays as
// the options ask.
#pragma once

#include "mix_defaults.h"
#include "music_module.h"
#include "play.h"
#include "song_play.h"
#include "tracker_description.h"

#include <csignal>
#include <string>
#include <vector>

// "quillor-play: what" on standard error; these return 1 and play_usage_status.
int report_failure(const std::string &what);
int report_usage(const std::string &what);

// The signal that asked the program to stop, once catch_stop_signals() has been called; 0
// before one comes. Ctrl-C, kill and a hangup ask, unless the program started with them ignored.
extern volatile std::sig_atomic_t play_stop_signal;
void catch_stop_signals();
std::string signal_name(int signal);

// A module with what its file says about itself, freed with it.
struct LoadedModule {
  MUSIC_MODULE *module = nullptr;
  TrackerDescription description;
  // Its subsongs at quillor-play's rate, the whole song first, once find_subsongs has been asked;
  // empty before (a render of the whole song needs not play it through first).
  std::vector<Subsong> subsongs;
  LoadedModule() = default;
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  ~LoadedModule() { free_music_module(module); }
};

// Loads `path`, and finds its subsongs at `rate` when `subsongs` asks. A tracker file's
// conversion warnings are summed up in a few lines, each kind once with its count, all of them
// told when verbose and none when quiet. False after reporting why it cannot load.
bool load_module_file(const std::string &path, Verbosity verbosity, int rate, bool subsongs, LoadedModule *loaded);

// The few lines a list of warnings is summed up in: each kind of warning once, the first of
// its kind as it stands with how many more are like it, at most `kinds` kinds and a line for
// the rest.
std::vector<std::string> summed_up_warnings(const std::vector<std::string> &warnings, size_t kinds = 3);

// The gain and width a module plays at: its own, by the tracker it comes from, moved as the
// options say.
MixDefaults song_mix(const PlayOptions &options, const LoadedModule &loaded);

// What FILE lacks of what the options ask (the subsong, the start order, a start time before
// the end of its last pass, the channels):
// play_usage_status after reporting, else -1.
int check_song_options(const PlayOptions &options, const std::string &path, const LoadedModule &loaded);

// The song the options ask for: the subsong from its start, the start order or the start
// moment, with the repeats, the mix, and the channels that sound.
SongSettings song_settings(const PlayOptions &options, const LoadedModule &loaded);

// The channels that sound nothing: the muted, and with a solo list all others.
uint64_t silent_channels(const PlayOptions &options);

// The title to show: the file's own, or its name without the folders when it has none.
std::string song_title(const std::string &path, const LoadedModule &loaded);
// "4 channels, 15 orders, 3 samples", the tracker file's own counts as --info tells them.
std::string song_counts(const LoadedModule &loaded);

// minutes:seconds ("1:24"), to the nearest tenth when asked ("1:24.5"), hours too past one.
std::string clock_time(double seconds, bool tenths);
// "1:24.5 (84.48 s)".
std::string length_text(int64_t frames, int rate);
// The file's name without its folders.
std::string file_name(const std::string &path);
