// The writer of the stored music module: the exact inverse of its reader.
#include "music_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Returns false so that a check can report and fail in one statement.
bool refuse(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(music_error_text, music_error_size, format, args);
  va_end(args);
  return false;
}

// The stored form's bytes as they are written: little-endian words.
class ByteSink {
 public:
  explicit ByteSink(std::vector<uint8_t> *bytes) : bytes_(*bytes) {}
  // Keeps the low 8 bits, so -2 is stored as 0xFE and instrument_note reads it back as -2. Range
  // checks must come first, as a value that is too large would be cut without notice.
  void put(int32_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
  void word(int32_t value) {
    put(value);
    put(value >> 8);
  }
  // Sends the low half first, so 0x12345678 becomes 78 56 34 12.
  void dword(int32_t value) {
    word(value);
    word(value >> 16);
  }
  void block(const void *data, size_t size) {
    const auto *from = static_cast<const uint8_t *>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }

 private:
  std::vector<uint8_t> &bytes_;
};

bool within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Must pass before anything else is examined: the loops here and in the later checks index by
// these counts, and channel_pan and order_table have fixed sizes.
bool check_header(const MUSIC_MODULE *m) {
  // flags is not listed because it is compared with its three accepted values below.
  const int32_t words[] = {m->order_count,      m->pattern_count, m->channel_count,
                           m->instrument_count, m->sample_count,  m->initial_speed,
                           m->initial_tempo,    m->global_volume, m->restart_position,
                           m->tracker_rules};
  for (int32_t w : words) {
    if (!within(w, 0, 65535)) return refuse("Music module header value %d does not fit 16 bits", w);
  }
  if (m->order_count > 256)
    return refuse("Music module has %d orders; at most 256 fit", m->order_count);
  if (m->channel_count > 64) {
    return refuse("Music module has %d channels; at most 64 fit", m->channel_count);
  }
  if (m->flags != 0 && m->flags != 3 && m->flags != 5) {
    return refuse("Music module has flags %d; only 0, 3 and 5 are defined", m->flags);
  }
  if (m->initial_tempo == 0) return refuse("Music module has an initial tempo of 0");
  for (int c = 0; c < m->channel_count; c++) {
    if (!within(m->channel_pan[c], 0, 255))
      return refuse("Channel %d pan is outside 0..255", c + 1);
  }
  for (int o = 0; o < m->order_count; o++) {
    // An order takes one byte, so only patterns 0 to 255 can be named even when the module has
    // more.
    if (!within(m->order_table[o], 0, 255) || m->order_table[o] >= m->pattern_count) {
      return refuse("Music module order %d names pattern %d of only %d", o, m->order_table[o],
                    m->pattern_count);
    }
  }
  return true;
}

bool check_envelope(int instrument, const int32_t *ticks, const int32_t *values, int32_t points,
                    int32_t type, int32_t sustain_start, int32_t sustain_end, int32_t loop_start,
                    int32_t loop_end) {
  // All 12 points are checked, including those beyond the point count, because all 12 are stored.
  for (int j = 0; j < 12; j++) {
    if (!within(ticks[j], 0, 65535) || !within(values[j], 0, 65535)) {
      return refuse("Instrument %d has an envelope point outside 16 bits", instrument);
    }
  }
  if (!within(points, 0, 12) || !within(type, 0, 255) || !within(sustain_start, 0, 11) ||
      !within(loop_start, 0, 11) || !within(loop_end, 0, 11)) {
    return refuse("Instrument %d has envelope points beyond 12", instrument);
  }
  // The reader copies the one stored point into both fields, so two different ends could not be
  // restored.
  if (sustain_start != sustain_end) {
    return refuse("Instrument %d has a sustain range; only one sustain point is stored",
                  instrument);
  }
  return true;
}

bool check_instrument(int number, const INSTRUMENT_INFO *ins) {
  for (int32_t entry : ins->sample_map) {
    if (!within(entry, 0, 255))
      return refuse("Instrument %d maps a note to sample %d", number, entry);
  }
  if (!within(ins->volume_fadeout, 0, 65535)) {
    return refuse("Instrument %d has a fade-out beyond 16 bits", number);
  }
  return check_envelope(number, ins->volume_env_tick, ins->volume_env_value, ins->volume_env_points,
                        ins->volume_env_type, ins->volume_sustain_start, ins->volume_sustain_end,
                        ins->volume_loop_start, ins->volume_loop_end) &&
         check_envelope(number, ins->pan_env_tick, ins->pan_env_value, ins->pan_env_points,
                        ins->pan_env_type, ins->pan_sustain_start, ins->pan_sustain_end,
                        ins->pan_loop_start, ins->pan_loop_end);
}

bool check_sample(int number, const SAMPLE_INFO *info, const SAMPLE *s) {
  // The length is held in both structures but stored once, and the reader fills both from it. A
  // mismatch would also make the data size uncertain.
  if (!within(info->length, 0, INT32_MAX) || s->len != static_cast<unsigned long>(info->length)) {
    return refuse("Sample %d has two different lengths", number);
  }
  // Only the length of an empty sample is stored, and the reader leaves the rest at 0. Settings
  // other than 0 would be lost, so they are refused.
  if (info->length == 0) {
    SAMPLE_INFO empty{};
    if (std::memcmp(info, &empty, sizeof empty) != 0 || s->bits != 0 || s->loop_start != 0 ||
        s->loop_end != 0) {
      return refuse("Sample %d is empty but has settings; an empty sample stores none", number);
    }
    return true;
  }
  if (s->bits != 8 && s->bits != 16) return refuse("Sample %d has %d-bit data", number, s->bits);
  if (static_cast<uint64_t>(info->length) * s->bits / 8 > INT32_MAX) {
    return refuse("Sample %d is too large", number);
  }
  // The loop is also held twice and stored once. The comparisons as unsigned prove the two copies
  // agree; the signed ones then apply the reader's own limits, which allow a loop end equal to the
  // length.
  if (s->loop_start != static_cast<unsigned long>(info->repeat_start) ||
      s->loop_end != static_cast<unsigned long>(info->repeat_end) || info->repeat_start < 0 ||
      info->repeat_start > info->repeat_end || info->repeat_end > info->length) {
    return refuse("Sample %d has loop points outside it or two different loops", number);
  }
  const int32_t bytes[] = {info->vibrato_waveform, info->vibrato_sweep,  info->vibrato_depth,
                           info->vibrato_rate,     info->default_volume, info->default_pan,
                           info->loop_type};
  for (int32_t b : bytes) {
    if (!within(b, 0, 255)) return refuse("Sample %d has a setting beyond 8 bits", number);
  }
  if (!within(info->relative_note, -128, 127) || !within(info->tuning, 0, 65535)) {
    return refuse("Sample %d has a relative note or tuning that does not fit", number);
  }
  if (!s->data) return refuse("Sample %d has no data", number);
  return true;
}

// The stored period whose reading (3579546 / p, truncated) gives back the pitch in memory.
bool stored_period(int32_t hz, int32_t *period) {
  // hz must be above 0. This is the largest period that still reads back as hz or higher, so if
  // any period gives exactly hz, this one does.
  int32_t p = 3579546 / hz;
  // The reader takes the stored word as signed, so larger periods would come back negative. For
  // 109 the division gives 32839, and the capped 32767 still reads back as 109.
  if (p > 32767) p = 32767;
  // For 8363 the period is 428, which reads back as 8363. For 108 the capped period reads back as
  // 109, so the pitch is refused rather than changed.
  if (p < 1 || 3579546 / p != hz) return false;
  *period = p;
  return true;
}

// Produces the runs that read_stream takes. In one-byte width, the values 0 0 0 5 0 7 become 03,
// then 83 05 00 07: three cells passed over, then three literal values with the lone zero among
// them.
class StreamWriter {
 public:
  StreamWriter(ByteSink &out, int width) : out_(out), width_(width) {}

  // Zero stretches become value-less runs; everything else literal runs. A lone zero between
  // byte values costs less inside the literal run than as a run of its own.
  void write(const int32_t *values, long count) {
    long i = 0;
    while (i < count) {
      if (values[i] == 0) {
        long end = i;
        while (end < count && values[end] == 0) end++;
        // A run counts at most 127 cells in its 7 bits, so 300 zeros become runs of 127, 127 and
        // 46.
        for (long left = end - i; left > 0;) {
          long n = left < 127 ? left : 127;
          out_.put(static_cast<int>(n));
          left -= n;
        }
        i = end;
        continue;
      }
      long end = i;
      while (end < count && end - i < 127) {
        if (values[end] != 0) {
          end++;
        } else if (width_ == 1 && end + 1 < count && values[end + 1] != 0 && end + 1 - i < 127) {
          // Taken only when the value after the zero also fits in this run, so that a literal run
          // does not end on a zero.
          end++;
        } else {
          // With two-byte values a lone zero gains nothing inside the run: it costs two bytes
          // there, and also two as a zero run plus the count byte of the next literal run.
          break;
        }
      }
      out_.put(0x80 | static_cast<int>(end - i));
      for (long k = i; k < end; k++) {
        if (width_ == 1) {
          out_.put(values[k]);
        } else {
          out_.word(values[k]);
        }
      }
      // The run holds at least the nonzero value it began with, so the loop moves forward.
      i = end;
    }
  }

 private:
  ByteSink &out_;
  int width_;  // bytes per stored value, 1 or 2
};

// Checks and converts the cells into five columns, one for each stored field, before it adds any
// byte of this pattern.
bool write_pattern(ByteSink &f, const MUSIC_MODULE *m, int number) {
  const PATTERN_INFO *pattern = &m->pattern_info[number];
  if (!within(pattern->rows, 0, 65535))
    return refuse("Pattern %d has %d rows", number, pattern->rows);
  long cells = static_cast<long>(pattern->rows) * m->channel_count;
  // A pattern with no cells may have null notes, since nothing is read from them.
  if (cells > 0 && !pattern->notes) return refuse("Pattern %d has no cells", number);
  bool instrument_mode = m->flags & MUS_FLAG_INSTRUMENTS;
  std::vector<int32_t> fields[5];
  for (auto &field : fields) field.resize(cells);
  for (long k = 0; k < cells; k++) {
    const NOTE_INFO &cell = pattern->notes[k];
    // With no channels there are no cells, so this division by channel_count is not reached.
    long row = k / m->channel_count, channel = k % m->channel_count + 1;
    int32_t note = cell.note;
    // With instruments a note must fit a signed byte. Otherwise a positive pitch is replaced in
    // note by its period, while 0 and negative values down to -32768 are stored as they are. The
    // message uses cell.note, the value the module holds.
    if (instrument_mode ? !within(note, -128, 127)
        : note > 0      ? !stored_period(cell.note, &note)
                        : note < -32768) {
      return refuse("Pattern %d, row %ld, channel %ld: note %d cannot be stored", number, row,
                    channel, cell.note);
    }
    // The same limit as the reader's: without instruments, a number above sample_count would make
    // the stored module unreadable.
    int32_t highest_sample = instrument_mode ? 255 : m->sample_count;
    if (!within(cell.sample, 0, highest_sample) || !within(cell.volume, 0, 255) ||
        !within(cell.command, 0, 255) || !within(cell.parameter, 0, 65535)) {
      return refuse("Pattern %d, row %ld, channel %ld has a field that cannot be stored", number,
                    row, channel);
    }
    fields[0][k] = note;
    fields[1][k] = cell.sample;
    fields[2][k] = cell.volume;
    fields[3][k] = cell.command;
    fields[4][k] = cell.parameter;
  }
  f.word(pattern->rows);
  // The width must match the function the reader picks for the mode: instrument_note takes one
  // byte, period_note two. A wrong width would shift everything that follows.
  StreamWriter(f, instrument_mode ? 1 : 2).write(fields[0].data(), cells);
  StreamWriter(f, 1).write(fields[1].data(), cells);
  StreamWriter(f, 1).write(fields[2].data(), cells);
  StreamWriter(f, 1).write(fields[3].data(), cells);
  StreamWriter(f, 2).write(fields[4].data(), cells);
  return true;
}

void write_envelope_points(ByteSink &f, const int32_t *ticks, const int32_t *values) {
  for (int j = 0; j < 12; j++) {
    f.word(ticks[j]);
    f.word(values[j]);
  }
}

// Follows the order of read_instrument exactly, as the form has no field markers. The sustain end
// is left out because check_envelope has shown that it equals the start.
void write_instrument(ByteSink &f, const INSTRUMENT_INFO *ins) {
  for (int32_t entry : ins->sample_map) f.put(entry);
  write_envelope_points(f, ins->volume_env_tick, ins->volume_env_value);
  f.put(ins->volume_env_points);
  f.put(ins->volume_env_type);
  f.put(ins->volume_sustain_start);
  f.put(ins->volume_loop_start);
  f.put(ins->volume_loop_end);
  write_envelope_points(f, ins->pan_env_tick, ins->pan_env_value);
  f.put(ins->pan_env_points);
  f.put(ins->pan_env_type);
  f.put(ins->pan_sustain_start);
  f.put(ins->pan_loop_start);
  f.put(ins->pan_loop_end);
  f.word(ins->volume_fadeout);
}

void write_sample(ByteSink &f, const SAMPLE_INFO *info, const SAMPLE *s) {
  f.dword(info->length);
  // Matches read_sample, which takes nothing more after a length of 0.
  if (info->length == 0) return;
  f.dword(info->repeat_start);
  f.dword(info->repeat_end);
  f.put(info->vibrato_waveform);
  f.put(info->vibrato_sweep);
  f.put(info->vibrato_depth);
  f.put(info->vibrato_rate);
  f.put(info->default_volume);
  f.put(info->default_pan);
  f.put(info->relative_note);
  f.word(info->tuning);
  f.put(s->bits);
  f.put(info->loop_type);
  // Copies the data in memory order, as the reader does when it loads them. Widening to size_t
  // before multiplying keeps a long 16-bit sample from overflowing.
  f.block(s->data, static_cast<size_t>(info->length) * s->bits / 8);
}

}  // namespace

// Returns 0, or -1 with the reason in music_error_text. Header, arrays, instruments, samples and
// title are checked before the first byte is added; patterns are checked one by one as they are
// written.
int write_music_module_memory(const MUSIC_MODULE *m, std::vector<uint8_t> *bytes) {
  bytes->clear();
  if (!m || !check_header(m)) return -1;
  // A null array is accepted when its count is 0, since no loop then touches it.
  if ((m->instrument_count > 0 && !m->instrument_info) ||
      (m->sample_count > 0 && (!m->samples || !m->sample_info)) ||
      (m->pattern_count > 0 && !m->pattern_info)) {
    refuse("Music module is missing one of its arrays");
    return -1;
  }
  for (int i = 0; i < m->instrument_count; i++) {
    if (!check_instrument(i + 1, &m->instrument_info[i])) return -1;
  }
  for (int i = 0; i < m->sample_count; i++) {
    if (!check_sample(i + 1, &m->sample_info[i], &m->samples[i])) return -1;
  }
  if (std::memchr(m->name, 0, sizeof m->name) == nullptr) {
    refuse("Music module title is not terminated");
    return -1;
  }

  ByteSink f(bytes);
  f.block(MUSIC_SIGNATURE, music_signature_length);
  char title[28] = {};
  std::memcpy(title, m->name, sizeof title);
  f.block(title, sizeof title);
  f.word(m->tracker_rules);
  // This is the order in which the reader takes the header, after tracker_rules. check_header has
  // kept these values within 16 bits.
  const int32_t words[] = {
      m->order_count,   m->pattern_count, m->channel_count, m->instrument_count, m->sample_count,
      m->initial_speed, m->initial_tempo, m->global_volume, m->restart_position, m->flags};
  for (int32_t w : words) f.word(w);
  for (int c = 0; c < m->channel_count; c++) f.put(m->channel_pan[c]);
  for (int o = 0; o < m->order_count; o++) f.put(m->order_table[o]);
  for (int i = 0; i < m->instrument_count; i++) write_instrument(f, &m->instrument_info[i]);
  for (int i = 0; i < m->sample_count; i++) write_sample(f, &m->sample_info[i], &m->samples[i]);
  for (int p = 0; p < m->pattern_count; p++) {
    // Earlier parts are already in bytes when a pattern is refused, so after -1 the contents must
    // not be used.
    if (!write_pattern(f, m, p)) return -1;
  }
  return 0;
}
