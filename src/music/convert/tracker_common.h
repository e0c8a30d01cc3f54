// What the MOD, S3M, XM and IT converters share: bounds-checked reading of the tracker file, the
// module's blocks, sample data in the stored form, and warnings gathered per pattern.
#pragma once

#include "music_module.h"
#include "tracker_description.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// A tracker file in memory; every read names its offset, and has() guards it.
class TrackerBytes {
 public:
  TrackerBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  size_t size() const { return size_; }
  bool has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  const uint8_t *at(size_t offset) const { return data_ + offset; }
  int u8(size_t offset) const { return data_[offset]; }
  int u16le(size_t offset) const { return data_[offset] | data_[offset + 1] << 8; }
  int u16be(size_t offset) const { return data_[offset] << 8 | data_[offset + 1]; }
  uint32_t u32le(size_t offset) const {
    return static_cast<uint32_t>(u16le(offset)) | static_cast<uint32_t>(u16le(offset + 2)) << 16;
  }

 private:
  const uint8_t *data_;
  size_t size_;
};

// Collects what the module format cannot carry. Cell-level losses are grouped by pattern and
// kind, naming the first row and channel, so one odd effect used throughout a song does not
// bury the rest.
class ConversionWarnings {
 public:
  void cell(int pattern, int row, int channel, const std::string &what);
  void note(const std::string &what);
  // A sample (or instrument) wholly past the end of the file: all of them make one warning.
  void past_end(const std::string &name);
  void flush_into(std::vector<std::string> *warnings) const;

 private:
  struct First {
    int row;      // 0..65535, as trackers number rows
    int channel;  // 1..64, as trackers number channels
    int count;    // 1.., cells of this kind in the pattern
  };
  std::map<std::tuple<int, std::string>, First> cells_;
  std::vector<std::string> notes_;
  std::string first_past_end_;  // the first sample past the end, "" when none
  int past_end_ = 0;            // samples past the end, 0..
};

// A zeroed module with its blocks for the given counts, or null when memory runs out.
MUSIC_MODULE *new_module(int pattern_count, int sample_count, int instrument_count);
// Gives the pattern `rows` empty rows of channel_count cells; false when memory runs out.
bool new_pattern(MUSIC_MODULE *m, int pattern, int rows);

// Sample data in the stored form (unsigned, 16-bit little-endian), owned by the sample.
// `frames` frames; loop points are clamped into the sample and dropped when empty.
bool set_sample_data(SAMPLE *s, SAMPLE_INFO *info, int bits, int32_t frames);
void set_sample_loop(SAMPLE *s, SAMPLE_INFO *info, int32_t start, int32_t end, int loop_type);
void unsigned_from_signed8(uint8_t *to, const uint8_t *from, int32_t frames);
void unsigned_from_signed16(uint8_t *to, const uint8_t *from, int32_t frames);

// Sample data cut short by the end of the file are kept as far as they go and the rest is
// silence, as trackers and other players load such files; data wholly past the end leave the
// sample silent and empty. The frames of `frames` from `offset` on that the file holds:
int32_t frames_in_file(const TrackerBytes &in, size_t offset, int32_t frames, int bytes_per_frame);
// Sets frames `from` to the sample's end to its zero line, and warns of the cut.
void silence_cut_sample(SAMPLE *s, int32_t from, const std::string &name, ConversionWarnings *warnings);
// The warning for a sample of `frames` frames of which the file holds the first `kept`.
std::string cut_sample_warning(const std::string &name, int32_t kept, int32_t frames);
// Adds a sample's `bytes` to the `total` of the module's sample data, which may not pass what a
// module is read up to: a cut sample keeps the length its header declares, and S3M samples may
// share their data, so a small file could otherwise ask for gigabytes.
bool sample_data_fits(size_t *total, size_t bytes, const std::string &name, std::string *error);

// Frees a partly built module and reports why the conversion stopped; returns null.
MUSIC_MODULE *abandon_conversion(MUSIC_MODULE *m, std::string *error, const std::string &why);

// Fixes the library fields every sample carries, clears the settings of empty samples (the
// stored form has none for them) and locks the module.
void finish_module(MUSIC_MODULE *m);

// The pitch in memory for an Amiga period, as the reader makes it from the stored period.
int32_t hz_from_period(int32_t period);

// The one rule for a song without orders, the same in every format: it has nothing to play and
// is refused. A pattern without rows (XM and IT can declare one) plays as 64 empty rows, as MOD
// and S3M patterns always have and as an S3M pattern without data plays, with this warning.
extern const char no_orders[];
constexpr int rows_of_an_empty_pattern = 64;
std::string empty_pattern_warning(int pattern);

// How far a MOD goes by its header (patterns and sample data), read from the first bytes of the
// file; 0 when they are no MOD header.
size_t mod_extent(const TrackerBytes &head);

// Reads a module file as load_any_module does: its kind told from its first bytes, then no
// further than its format allows. False with *error set (the system's reason, or what is wrong).
bool read_module_file(const char *path, std::vector<uint8_t> *bytes, std::string *error);
// Whether the bytes are a stored music module rather than a tracker file.
bool is_music_module(const std::vector<uint8_t> &bytes);

// Which program saved the XM or the IT file (see TrackerWriter).
TrackerWriter xm_writer(const TrackerBytes &in);
TrackerWriter it_writer(const TrackerBytes &in);

// Each converter: null with *error set when the bytes are not that format or are damaged.
bool is_xm(const TrackerBytes &in);
bool is_s3m(const TrackerBytes &in);
bool is_mod(const TrackerBytes &in);
bool is_it(const TrackerBytes &in);
MUSIC_MODULE *convert_mod(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings);
MUSIC_MODULE *convert_s3m(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings);
MUSIC_MODULE *convert_xm(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings);
MUSIC_MODULE *convert_it(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings);
