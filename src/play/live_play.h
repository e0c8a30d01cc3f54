// quillor-play's live play: songs one after another on an ALSA device, steered by the keys of
// the terminal it runs in, with one status line on standard error when that is a terminal.
#pragma once

#include "alsa_stream.h"
#include "live_playback.h"
#include "terminal_keys.h"

#include <csignal>
#include <string>

class LivePlayer {
 public:
  enum class Outcome { ended, next, quit, failed };

  // `stop` is raised by the program's signal handlers; play() returns quit once it is.
  LivePlayer(std::string device, int rate, const volatile std::sig_atomic_t *stop);
  ~LivePlayer() { close(); }

  // Opens the device, starts feeding it and takes the terminal's keys. False with *error set.
  bool open(std::string *error);
  // Plays `song` (named `name` on the status line) until it ends, the listener goes on to the
  // next song or quits, a stop signal comes, or the device fails.
  Outcome play(const std::string &name, const LiveSong &song);
  // Stops the device and gives the terminal back.
  void close();
  // What made play() fail.
  std::string failure() const { return stream_.failure(); }
  // Times the device ran dry and was restarted.
  int underruns() const { return stream_.underruns(); }

 private:
  void show_status(const std::string &name, const LiveStatus &status, int orders, const SongTimeline &timeline,
                   double volume_db);
  // Ends the status line with a newline, if one shows.
  void end_status_line();

  std::string device_;
  int rate_;
  const volatile std::sig_atomic_t *stop_;
  AlsaStream stream_;
  LivePlayback playback_;
  TerminalKeys keys_;
  bool status_shown_ = false;  // the status line is on the terminal and wants a newline
};
