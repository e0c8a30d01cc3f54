/*
 * Supplies the steps a tracker converter uses to build a MUSIC_MODULE, and gathers warnings about
 * what was lost. new_module allocates the blocks, then new_pattern and set_sample_data fill them.
 * channel_count has to be set between the first two, and set_sample_loop relies on the length that
 * set_sample_data stores. finish_module comes last because it locks the result, while
 * abandon_conversion is the way out on failure.
 */
#include "tracker_common.h"

#include "converters.h"

#include <cstdlib>
#include <cstring>

void ConversionWarnings::cell(int pattern, int row, int channel, const std::string &what) {
  // try_emplace leaves an existing entry alone, so the first row and channel stay. The count
  // starts at 0 because the next line adds one for new and repeated cells alike.
  auto [entry, inserted] = cells_.try_emplace({pattern, what}, First{row, channel, 0});
  entry->second.count++;
}

void ConversionWarnings::note(const std::string &what) { notes_.push_back(what); }

void ConversionWarnings::past_end(const std::string &name) {
  if (past_end_++ == 0) first_past_end_ = name;
}

// Notes come first in the order they were made, then the past-end line, then cells sorted by
// pattern and text, as the map keeps them. Nothing is cleared, so a second call would append
// everything again.
void ConversionWarnings::flush_into(std::vector<std::string> *warnings) const {
  if (!warnings) return;
  for (const std::string &text : notes_) warnings->push_back(text);
  if (past_end_ == 1) warnings->push_back(first_past_end_ + ": the file ends before its data; silent");
  if (past_end_ > 1) {
    warnings->push_back(first_past_end_ + " and " + std::to_string(past_end_ - 1) +
                        " more: the file ends before their data; silent");
  }
  for (const auto &[key, first] : cells_) {
    std::string text = "pattern " + std::to_string(std::get<0>(key)) + ", row " +
                       std::to_string(first.row) + ", channel " + std::to_string(first.channel) +
                       ": " + std::get<1>(key);
    if (first.count > 1) {
      text += " (" + std::to_string(first.count - 1) + " more in this pattern)";
    }
    warnings->push_back(text);
  }
}

MUSIC_MODULE *new_module(int pattern_count, int sample_count, int instrument_count) {
  auto *m = static_cast<MUSIC_MODULE *>(std::calloc(1, sizeof(MUSIC_MODULE)));
  if (!m) return nullptr;
  m->pattern_count = pattern_count;
  m->sample_count = sample_count;
  m->instrument_count = instrument_count;
  // The extra element keeps a count of 0 from asking for zero bytes, where calloc may return null
  // without having failed.
  m->pattern_info =
      static_cast<PATTERN_INFO *>(std::calloc(pattern_count + 1, sizeof(PATTERN_INFO)));
  m->samples = static_cast<SAMPLE *>(std::calloc(sample_count + 1, sizeof(SAMPLE)));
  m->sample_info = static_cast<SAMPLE_INFO *>(std::calloc(sample_count + 1, sizeof(SAMPLE_INFO)));
  m->instrument_info =
      static_cast<INSTRUMENT_INFO *>(std::calloc(instrument_count + 1, sizeof(INSTRUMENT_INFO)));
  if (!m->pattern_info || !m->samples || !m->sample_info || !m->instrument_info) {
    free_music_module(m);
    return nullptr;
  }
  return m;
}

bool new_pattern(MUSIC_MODULE *m, int pattern, int rows) {
  PATTERN_INFO *p = &m->pattern_info[pattern];
  long cells = static_cast<long>(rows) * m->channel_count;
  p->notes = static_cast<NOTE_INFO *>(std::calloc(cells > 0 ? cells : 1, sizeof(NOTE_INFO)));
  if (!p->notes) return false;
  p->rows = rows;
  return true;
}

bool set_sample_data(SAMPLE *s, SAMPLE_INFO *info, int bits, int32_t frames) {
  // 100 frames of 16 bits take 200 bytes. The block starts as zeros, which is the lowest level of
  // unsigned data and not silence, so the caller must still write every frame.
  size_t bytes = static_cast<size_t>(frames) * bits / 8;
  s->data = std::calloc(bytes > 0 ? bytes : 1, 1);
  if (!s->data) return false;
  s->bits = bits;
  s->len = static_cast<unsigned long>(frames);
  info->length = frames;
  return true;
}

void set_sample_loop(SAMPLE *s, SAMPLE_INFO *info, int32_t start, int32_t end, int loop_type) {
  int32_t length = info->length;
  if (end > length) end = length;
  if (start < 0) start = 0;
  // With a length of 100, a loop from 90 to 120 becomes 90 to 100, while one from 100 to 120 is
  // empty after clamping and is dropped.
  if (loop_type == 0 || start >= end) {
    start = end = 0;
    loop_type = 0;
  }
  s->loop_start = static_cast<unsigned long>(start);
  s->loop_end = static_cast<unsigned long>(end);
  info->repeat_start = start;
  info->repeat_end = end;
  info->loop_type = loop_type;
}

void unsigned_from_signed8(uint8_t *to, const uint8_t *from, int32_t frames) {
  // Flipping the top bit adds 128: -128 becomes 0, 0 becomes 0x80 and 127 becomes 0xFF.
  for (int32_t i = 0; i < frames; i++) to[i] = from[i] ^ 0x80;
}

void unsigned_from_signed16(uint8_t *to, const uint8_t *from, int32_t frames) {
  for (int32_t i = 0; i < frames; i++) {
    to[2 * i] = from[2 * i];
    // The sign bit sits in the second, high byte; the low byte is the same in both forms.
    to[2 * i + 1] = from[2 * i + 1] ^ 0x80;
  }
}

int32_t frames_in_file(const TrackerBytes &in, size_t offset, int32_t frames, int bytes_per_frame) {
  // Testing the offset first keeps the unsigned subtraction below from wrapping.
  if (offset >= in.size() || frames <= 0) return 0;
  // A partial last frame is dropped: 7 bytes at 2 per frame hold 3 frames.
  const size_t there = (in.size() - offset) / static_cast<size_t>(bytes_per_frame);
  return there < static_cast<size_t>(frames) ? static_cast<int32_t>(there) : frames;
}

void silence_cut_sample(SAMPLE *s, int32_t from, const std::string &name, ConversionWarnings *warnings) {
  const int32_t frames = static_cast<int32_t>(s->len);
  auto *data = static_cast<uint8_t *>(s->data);
  if (s->bits == 16) {
    for (int32_t i = from; i < frames; i++) {
      data[2 * i] = 0x00;
      data[2 * i + 1] = 0x80;
    }
  } else if (from < frames) {
    std::memset(data + from, 0x80, static_cast<size_t>(frames - from));
  }
  warnings->note(cut_sample_warning(name, from, frames));
}

std::string cut_sample_warning(const std::string &name, int32_t kept, int32_t frames) {
  return name + ": the file ends inside its data; " + std::to_string(kept) + " of " + std::to_string(frames) +
         " frames kept, the rest silent";
}

bool sample_data_fits(size_t *total, size_t bytes, const std::string &name, std::string *error) {
  *total += bytes;
  if (*total <= max_module_bytes) return true;
  *error = name + " brings the sample data to " + std::to_string(*total) + " bytes, more than the " +
           std::to_string(max_module_bytes >> 20) + " MiB a module is read up to";
  return false;
}

const char no_orders[] = "the song has no orders; there is nothing to play";

std::string empty_pattern_warning(int pattern) {
  return "pattern " + std::to_string(pattern) + " has no rows; it plays as " +
         std::to_string(rows_of_an_empty_pattern) + " empty rows";
}

void finish_module(MUSIC_MODULE *m) {
  for (int i = 0; i < m->sample_count; i++) {
    SAMPLE *s = &m->samples[i];
    // Even an empty sample gets a one-byte block, so its data pointer is not null unless memory
    // runs out.
    if (!s->data) s->data = std::calloc(1, 1);
    if (s->len == 0) {
      m->sample_info[i] = SAMPLE_INFO{};
      s->bits = 0;
      s->loop_start = s->loop_end = 0;
    }
    s->stereo = 0;
    s->freq = 1000;
    s->priority = 192;
    s->param = static_cast<unsigned long>(-1);
  }
  m->name[sizeof m->name - 1] = 0;
  lock_music_module(m);
}

// Integer division rounds down: period 428 gives 8363. Zero and negative periods give 0 instead of
// dividing.
int32_t hz_from_period(int32_t period) { return period > 0 ? 3579546 / period : 0; }

MUSIC_MODULE *abandon_conversion(MUSIC_MODULE *m, std::string *error, const std::string &why) {
  free_music_module(m);
  *error = why;
  return nullptr;
}
