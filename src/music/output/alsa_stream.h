// A sound device played through ALSA's library: 16-bit stereo frames asked of a fill function,
// one period at a time, by a thread of the stream's own.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AlsaStream {
 public:
  // What the device holds queued at most: long enough that a thread woken every period keeps it
  // fed on an idle machine, short enough that a pause or a jump is heard at once.
  static constexpr unsigned latency_us = 80000;

  // Writes `count` interleaved stereo frames; called on the stream's thread.
  using Fill = std::function<void(int16_t *frames, int32_t count)>;

  AlsaStream() = default;
  AlsaStream(const AlsaStream &) = delete;
  AlsaStream &operator=(const AlsaStream &) = delete;
  ~AlsaStream();

  // Opens `device` ("default", or a name from the ALSA configuration) for playing 16-bit stereo
  // at `rate` Hz, converted by ALSA if the device wants another rate. False with *error set to
  // "DEVICE: cannot open this ALSA device: " and why, in ALSA's words, and how to list devices.
  bool open(const std::string &device, int rate, std::string *error);
  // Starts the thread, which fills and writes period after period until stop().
  bool start(Fill fill, std::string *error);
  // Ends the thread and drops what the device still holds.
  void stop();

  int rate() const { return rate_; }
  int32_t buffer_frames() const { return buffer_frames_; }
  // Times the device ran dry and was restarted.
  int underruns() const { return underruns_.load(); }
  // Why the thread gave up writing, or "" while it writes.
  std::string failure() const;

 private:
  void run();
  bool write_period(const int16_t *frames, int32_t count);
  void keep_pace(int32_t written);

  snd_pcm_t *pcm_ = nullptr;
  std::string device_;
  int rate_ = 0;
  int32_t buffer_frames_ = 0;
  int32_t period_frames_ = 0;
  Fill fill_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> underruns_{0};
  mutable std::mutex failure_mutex_;
  std::string failure_;
  // A device that keeps nothing queued (ALSA's null and file plugins) plays at no pace of its
  // own; the stream then keeps to the clock, a buffer ahead of it, from pace_start_ on.
  bool pacing_ = false;
  std::chrono::steady_clock::time_point pace_start_;
  int64_t paced_frames_ = 0;
};
