/*
 * Feeds 16-bit frames to a libsndfile loaded at run time and carries out its file access in
 * callbacks that work on an OutputFile. The writer is itself the callbacks' user data, and
 * position_ and end_ keep up the picture of a file that can be sought in, even over a stream. A
 * seekable target is written in place; a stream's first bytes gather in head_ until they pass
 * head_limit and are then sent for good. Calls run open, write as often as needed, finish; a
 * callback's failure waits in io_error_ for one of these to report it.
 */
#include "sound_file.h"

#include "loaded_library.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// The functions of libsndfile this writer calls, once loaded.
struct Sndfile {
  decltype(&sf_open_virtual) open_virtual;
  decltype(&sf_close) close;
  decltype(&sf_writef_short) writef_short;
  decltype(&sf_command) command;
  decltype(&sf_strerror) strerror;
  decltype(&sf_error_number) error_number;
  std::string failure;  // why they cannot be had, or ""
};

const Sndfile &sndfile() {
  static const Sndfile functions = [] {
    LoadedLibrary library("libsndfile.so.1");
    Sndfile found;
    library.find("sf_open_virtual", &found.open_virtual);
    library.find("sf_close", &found.close);
    library.find("sf_writef_short", &found.writef_short);
    library.find("sf_command", &found.command);
    library.find("sf_strerror", &found.strerror);
    library.find("sf_error_number", &found.error_number);
    found.failure = library.failure();
    return found;
  }();
  return functions;
}

struct FormatName {
  const char *name;
  SoundFormat format;
  int subtype;
  int bytes_per_sample;  // as stored, for the WAV size limit
  const char *title;
};

const FormatName formats[] = {
    {"wav", SoundFormat::wav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "16-bit WAV"},
    {"wav24", SoundFormat::wav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, "24-bit WAV"},
    {"wav-float", SoundFormat::wav_float, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, "float WAV"},
    {"flac", SoundFormat::flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, "FLAC"},
    {"ogg", SoundFormat::ogg_vorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, "Ogg Vorbis"},
};

// A value missing from the table falls back to its first row, so 16-bit WAV has to stay first.
const FormatName &entry(SoundFormat format) {
  for (const FormatName &f : formats)
    if (f.format == format) return f;
  return formats[0];
}

// A stream's head is held this long at most, which covers every header libsndfile writes.
constexpr size_t head_limit = 65536;

// Only the text is lowercased, so the suffix has to be given in lower case: "A.WAV" ends with
// ".wav".
bool ends_with(const std::string &text, const char *suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  return true;
}

void put_unknown_size(std::vector<uint8_t> &bytes, size_t at) {
  if (at + 4 <= bytes.size()) std::memset(bytes.data() + at, 0xFF, 4);
}

// Streamed WAV says "length unknown" with its RIFF and data sizes at their largest, which readers
// take as "read to the end"; the sizes libsndfile wrote first are those of an empty file.
void mark_wav_length_unknown(std::vector<uint8_t> &head) {
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0) return;
  put_unknown_size(head, 4);
  size_t at = 12;
  while (at + 8 <= head.size()) {
    const uint32_t size = uint32_t(head[at + 4]) | uint32_t(head[at + 5]) << 8 |
                          uint32_t(head[at + 6]) << 16 | uint32_t(head[at + 7]) << 24;
    if (std::memcmp(head.data() + at, "data", 4) == 0) {
      put_unknown_size(head, at + 4);
      return;
    }
    // A 16-byte chunk at 12 puts the next one at 12 + 8 + 16 = 36; an odd size is followed by a
    // pad byte, which the last term adds.
    at += 8 + size_t(size) + (size & 1);
  }
}

}  // namespace

bool sound_format_named(const std::string &name, SoundFormat *format) {
  for (const FormatName &f : formats) {
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

const char *sound_format_names() { return "wav, wav24, wav-float, flac or ogg"; }

bool sound_format_for_path(const std::string &path, SoundFormat *format) {
  // The directory is cut off first so that a dot in it is not taken for an extension; a leading
  // dot, as in ".wav", does not start one either.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    *format = SoundFormat::wav16;
    return true;
  }
  if (ends_with(name, ".wav")) {
    *format = SoundFormat::wav16;
  } else if (ends_with(name, ".flac")) {
    *format = SoundFormat::flac;
  } else if (ends_with(name, ".ogg") || ends_with(name, ".oga")) {
    *format = SoundFormat::ogg_vorbis;
  } else {
    return false;
  }
  return true;
}

const char *sound_format_title(SoundFormat format) { return entry(format).title; }

// Closing can still call the I/O callbacks, so the OutputFile has to outlive a writer that was not
// finished.
SoundFileWriter::~SoundFileWriter() {
  if (sound_) sndfile().close(sound_);
}

bool SoundFileWriter::open(OutputFile &out, SoundFormat format, int rate, int channels, int64_t most_frames,
                           std::string *error) {
  out_ = &out;
  format_ = format;
  channels_ = channels;
  frames_ = 0;
  head_.clear();
  head_released_ = out.seekable();
  position_ = 0;
  end_ = out.size();
  io_error_.clear();
  const FormatName &f = entry(format);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = f.subtype;
  // Stereo wav16 takes 4 bytes a frame: 1073740799 frames make 4294963196 bytes, still within the
  // limit less 4096, and one more frame makes the file RF64.
  const int64_t most_bytes = std::max<int64_t>(most_frames, 0) * channels * f.bytes_per_sample;
  // Room for the header and its chunks, which libsndfile keeps under a few hundred bytes.
  const bool past_wav = most_bytes > wav_size_limit - 4096;
  const bool wav = (f.subtype & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
  // A stream says "length unknown" in any case, and plain WAV is what more readers take.
  if (wav && past_wav && out.seekable()) info.format = SF_FORMAT_RF64 | (f.subtype & SF_FORMAT_SUBMASK);
  if (!sndfile().failure.empty()) {
    *error = out.path() + ": cannot load libsndfile: " + sndfile().failure;
    return false;
  }
  SF_VIRTUAL_IO io{io_length, io_seek, io_read, io_write, io_tell};
  // libsndfile keeps this pointer for its callbacks, so the writer must stay where it is until
  // finish. They can run inside this very call, which is why the state above is set first.
  sound_ = sndfile().open_virtual(&io, SFM_WRITE, &info, this);
  if (!sound_) {
    *error = !io_error_.empty() ? io_error_
                                : out.path() + ": cannot write " + f.title + " at " + std::to_string(rate) +
                                      " Hz: " + sndfile().strerror(nullptr);
    return false;
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
    sndfile().command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // The peak chunk is filled in at the end, which a stream never sees.
  if (!out.seekable()) sndfile().command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return true;
}

// A callback's own error comes first, since it names the cause where libsndfile sees only a short
// count. With sound_ null, sf_strerror gives the library's last error outside an open file.
bool SoundFileWriter::fail(std::string *error) {
  *error = !io_error_.empty() ? io_error_ : out_->path() + ": " + sndfile().strerror(sound_);
  return false;
}

bool SoundFileWriter::write(const int16_t *frames, int32_t count, std::string *error) {
  if (!sound_) return fail(error);
  if (count <= 0) return true;
  const sf_count_t done = sndfile().writef_short(sound_, frames, count);
  // A callback's failure counts even when libsndfile says it took all the frames; frames_ then
  // stays as it was.
  if (done != count || !io_error_.empty()) return fail(error);
  frames_ += count;
  return true;
}

bool SoundFileWriter::finish(std::string *error) {
  if (!sound_) return fail(error);
  // Closing writes the final header through the callbacks, so io_error_ is looked at afterwards.
  // Clearing sound_ at once keeps the destructor from closing it again.
  const int closed = sndfile().close(sound_);
  sound_ = nullptr;
  if (!io_error_.empty()) return fail(error);
  if (closed != 0) {
    *error = out_->path() + ": " + sndfile().error_number(closed);
    return false;
  }
  // All of a short stream was held, its header completed by now: it goes out exact.
  if (!head_released_) {
    // 1000 stereo 16-bit WAV frames are 4000 bytes of data, well under head_limit, so their header
    // goes out with its real sizes.
    head_released_ = true;
    if (!out_->write(head_.data(), head_.size(), error)) return false;
  }
  return true;
}

// Sends all the held bytes, not just head_limit of them; from here on io_write passes bytes
// straight to the stream and io_read finds nothing.
bool SoundFileWriter::release_head(std::string *error) {
  head_released_ = true;
  if (format_ == SoundFormat::wav16 || format_ == SoundFormat::wav24 || format_ == SoundFormat::wav_float)
    mark_wav_length_unknown(head_);
  return out_->write(head_.data(), head_.size(), error);
}

sf_count_t SoundFileWriter::io_length(void *self) { return static_cast<SoundFileWriter *>(self)->end_; }

sf_count_t SoundFileWriter::io_tell(void *self) { return static_cast<SoundFileWriter *>(self)->position_; }

// A position before the start is refused and leaves position_ as it was. One past the end is
// accepted here; on a released stream it is the next io_write that rejects it.
sf_count_t SoundFileWriter::io_seek(sf_count_t offset, int whence, void *self) {
  auto *w = static_cast<SoundFileWriter *>(self);
  const int64_t from = whence == SEEK_CUR ? w->position_ : whence == SEEK_END ? w->end_ : 0;
  if (from + offset < 0) return -1;
  w->position_ = from + offset;
  return w->position_;
}

sf_count_t SoundFileWriter::io_read(void *to, sf_count_t count, void *self) {
  auto *w = static_cast<SoundFileWriter *>(self);
  int64_t got = 0;
  if (w->out_->seekable()) {
    got = std::max<int64_t>(w->out_->read_at(w->position_, to, size_t(count)), 0);
  } else if (!w->head_released_ && w->position_ < int64_t(w->head_.size())) {
    got = std::min<int64_t>(count, int64_t(w->head_.size()) - w->position_);
    std::memcpy(to, w->head_.data() + w->position_, size_t(got));
  }
  w->position_ += got;
  return got;
}

sf_count_t SoundFileWriter::io_write(const void *from, sf_count_t count, void *self) {
  auto *w = static_cast<SoundFileWriter *>(self);
  // Refusing writes after the first failure keeps its message from being overwritten.
  if (!w->io_error_.empty()) return 0;
  const auto *bytes = static_cast<const uint8_t *>(from);
  if (w->out_->seekable()) {
    if (!w->out_->write_at(w->position_, bytes, size_t(count), &w->io_error_)) return 0;
  } else if (!w->head_released_) {
    const size_t end = size_t(w->position_ + count);
    // The buffer only grows, so a header rewritten at byte 0 replaces its own bytes and leaves the
    // rest; a gap left by a seek is filled with zeros.
    if (end > w->head_.size()) w->head_.resize(end);
    std::memcpy(w->head_.data() + w->position_, bytes, size_t(count));
    if (w->head_.size() > head_limit && !w->release_head(&w->io_error_)) return 0;
  } else {
    // Bytes before the stream's end were sent already: only a header's late rewrite goes there.
    const int64_t skip = std::min<int64_t>(std::max<int64_t>(w->end_ - w->position_, 0), count);
    if (w->position_ > w->end_) {
      w->io_error_ = w->out_->path() + ": " + std::strerror(ESPIPE);
      return 0;
    }
    // With end_ at 70000, a 44-byte rewrite at 0 is skipped whole yet reported as written, while
    // 20 bytes at 69990 skip 10 and send the last 10.
    if (skip < count && !w->out_->write(bytes + skip, size_t(count - skip), &w->io_error_)) return 0;
  }
  w->position_ += count;
  w->end_ = std::max(w->end_, w->position_);
  return count;
}
