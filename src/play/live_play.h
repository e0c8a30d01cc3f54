// quillor-play's live play: songs one after another on an ALSA device, steered by the keys of
// the terminal it runs in, with one status line on standard error that keeps to the terminal's
// width (plain lines now and then where standard error is no terminal).
#pragma once

#include "alsa_stream.h"
#include "live_playback.h"
#include "play_common.h"
#include "status_line.h"
#include "terminal_keys.h"

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The keys and what they do, as the help key, --help and the README tell them.
const std::vector<std::pair<std::string, std::string>> &live_keys();

class LivePlayer {
 public:
  enum class Outcome { ended, next, previous, quit, failed };

  // `stop` is raised by the program's signal handlers; play() returns quit once it is.
  LivePlayer(const PlayOptions &options, const volatile std::sig_atomic_t *stop);
  ~LivePlayer() { close(); }

  // Opens the device, starts feeding it and takes the terminal's keys. False with *error set.
  bool open(std::string *error);
  // Plays `loaded`, FILE `path`, number `file` (from 0) of `files`, until it ends, the listener
  // goes to another file or quits, a stop signal comes, or the device fails. The volume, the
  // muted channels and a pause carry over from one file to the next.
  Outcome play(const std::string &path, int file, int files, const LoadedModule &loaded);
  // Stops the device and gives the terminal back.
  void close();
  // What made play() fail.
  std::string failure() const { return stream_.failure(); }
  // Times the device ran dry and was restarted.
  int underruns() const { return stream_.underruns(); }

 private:
  // What plays now, and how it was asked for.
  struct Song {
    const std::string *path;
    int file, files;
    const LoadedModule *loaded;
    int subsong;
  };
  // Puts `settings` of the song in place of what plays, with the volume and mutes in force.
  void start(const Song &song, SongSettings settings);
  // The song from its subsong's start, moved `frames` on (back, below 0) from where it stands;
  // false when that is past its end.
  bool seek(const Song &song, int64_t frames);
  // What a key does to the song that plays: an outcome when it ends the song's play.
  std::optional<Outcome> answer_key(const KeyPress &press, Song &song);
  void show_status(const Song &song, bool now);
  void show_help();
  double gain(const Song &song) const;

  PlayOptions options_;
  const volatile std::sig_atomic_t *stop_;
  AlsaStream stream_;
  LivePlayback playback_;
  TerminalKeys keys_;
  StatusLine status_line_;
  double volume_db_ = 0;
  uint64_t muted_;
  bool paused_ = false;
  SongSettings settings_;  // of the song playing
};
