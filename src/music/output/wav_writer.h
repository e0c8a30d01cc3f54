// Writes 16-bit PCM WAV files; the header's sizes are filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;
  ~WavWriter();

  // Creates the file with a provisional header; false when it cannot be created.
  bool open(const char *path, int rate, int channels);
  // Appends interleaved frames; false on a write error or once the file would pass 4 GiB.
  bool write(const int16_t *frames, int32_t count);
  // Completes the header and closes the file; false if any write failed.
  bool finish();
  int64_t frames_written() const { return frames_; }

 private:
  bool write_header();

  std::FILE *file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  bool failed_ = false;
};
