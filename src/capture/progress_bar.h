// The capture's progress on standard error: a bar, the frames done of all, the speed and the
// time left, redrawn at most four times a second and only once a run has lasted a second, so
// short captures stay quiet. Where standard error is no terminal, a plain line every ten
// seconds instead.
#pragma once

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
  bool shown() const { return shown_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool due() const;
  void draw(const std::string &line);

  int64_t total_;
  Clock::time_point started_;
  Clock::time_point drawn_;
  bool terminal_;
  bool shown_ = false;
  bool open_line_ = false;
  int64_t done_ = 0;
};
