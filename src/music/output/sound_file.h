// Sound files written through libsndfile: WAV (16-bit, 24-bit, float), FLAC and Ogg Vorbis,
// into an OutputFile, so a file appears whole under its name and a pipe is written as a stream.
#pragma once

#include "output_file.h"

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

enum class SoundFormat { wav16, wav24, wav_float, flac, ogg_vorbis };

// The names --format takes: wav, wav24, wav-float, flac, ogg.
bool sound_format_named(const std::string &name, SoundFormat *format);
const char *sound_format_names();
// The format a file name's extension stands for (.wav 16-bit, .flac, .ogg or .oga); false when
// the name has another extension. A name without one (a device, "-") is 16-bit WAV.
bool sound_format_for_path(const std::string &path, SoundFormat *format);
const char *sound_format_title(SoundFormat format);

class SoundFileWriter {
 public:
  // What a WAV file's 32-bit sizes can count; beyond it a file is written as RF64.
  static constexpr int64_t wav_size_limit = 0xFFFFFFFFll;

  SoundFileWriter() = default;
  SoundFileWriter(const SoundFileWriter &) = delete;
  SoundFileWriter &operator=(const SoundFileWriter &) = delete;
  ~SoundFileWriter();

  // Starts a sound file of `channels` interleaved channels at `rate` Hz in `out`, which must be
  // open. `most_frames` is the longest it may grow: a WAV file that could pass the 4 GiB its
  // header can count starts as RF64, and becomes plain WAV again at the end if it stayed
  // small. False with *error set ("PATH: reason").
  bool open(OutputFile &out, SoundFormat format, int rate, int channels, int64_t most_frames,
            std::string *error);
  // Appends interleaved 16-bit frames; false with *error set.
  bool write(const int16_t *frames, int32_t count, std::string *error);
  // Completes the file's header and flushes it; the OutputFile is then ready to commit.
  bool finish(std::string *error);
  int64_t frames_written() const { return frames_; }

 private:
  static sf_count_t io_length(void *self);
  static sf_count_t io_seek(sf_count_t offset, int whence, void *self);
  static sf_count_t io_read(void *to, sf_count_t count, void *self);
  static sf_count_t io_write(const void *from, sf_count_t count, void *self);
  static sf_count_t io_tell(void *self);
  bool release_head(std::string *error);
  bool fail(std::string *error);

  OutputFile *out_ = nullptr;
  SNDFILE *sound_ = nullptr;
  SoundFormat format_ = SoundFormat::wav16;
  int channels_ = 0;
  int64_t frames_ = 0;
  // libsndfile completes headers by seeking back. A stream cannot, so its first bytes are held
  // until the data pass them and are then sent as they stand, with a WAV header's sizes set to
  // "unknown" as streamed WAV has them; later rewrites of them are dropped.
  std::vector<uint8_t> head_;
  bool head_released_ = false;
  int64_t position_ = 0;          // where libsndfile reads or writes next, bytes
  int64_t end_ = 0;               // bytes in the file, the held head included
  std::string io_error_;          // the first failure the I/O callbacks met, "PATH: reason"
};
