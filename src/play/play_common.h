// What quillor-play's ways of playing share: its messages, the signals that stop it, and a
// FILE loaded with what it says about itself, at the mix and from the order the options ask.
#pragma once

#include "mix_defaults.h"
#include "music_module.h"
#include "play.h"
#include "tracker_description.h"

#include <csignal>
#include <string>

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
  LoadedModule() = default;
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  ~LoadedModule() { free_music_module(module); }
};

// Loads `path`, showing the conversion's warnings as quillor-modconv shows them; false after
// reporting why it cannot.
bool load_module_file(const std::string &path, LoadedModule *loaded);

// The gain and width a module plays at: its own, by the tracker it comes from, moved as the
// options say.
MixDefaults song_mix(const PlayOptions &options, const LoadedModule &loaded);

// A start order the module lacks: play_usage_status after reporting, else -1.
int check_start_order(const PlayOptions &options, const std::string &path, const MUSIC_MODULE *module);
