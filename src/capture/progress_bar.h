// The capture's progress on standard error: a bar, the frames done of all, the speed and the
// time left, redrawn at most four times a second and only once a run has lasted a second, so
// short captures stay quiet, and kept to the terminal's width. Where standard error is no
// terminal, a plain line every ten seconds instead.
#pragma once

#include "status_line.h"

#include <chrono>
#include <cstdint>
#include <string>

class ProgressBar {
 public:
  explicit ProgressBar(int64_t total_frames);
  ~ProgressBar();
  // `encoded`, when not negative, is what the encoder has finished of the frames done.
  void update(int64_t frames_done, int64_t encoded = -1);
  // Shows that the frames are all made and the encoder is completing the file.
  void finishing(int64_t encoded);
  // Ends the line, if one is showing.
  void close();
  // Whether the run lasted long enough for the progress to show.
  bool shown() const { return shown_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool due() const;

  int64_t total_;
  Clock::time_point started_;
  Clock::time_point drawn_;
  bool terminal_;
  StatusLine line_;
  bool shown_ = false;
  int64_t done_ = 0;
};
