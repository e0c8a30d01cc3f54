// The reader of the stored music module, from memory or any other source of its bytes.
#include "music_module.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the latest failure message, written by the reader and the writer alike. A success does not
// clear it, so it means something only straight after a call that failed.
char music_error_text[music_error_size];

namespace {

// Null means no hook, and free_music_module then goes straight to freeing.
void (*release_hook)(const MUSIC_MODULE *m) = nullptr;

void report(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(music_error_text, music_error_size, format, args);
  va_end(args);
}

// Takes the fields from the stored form's bytes in order, little-endian. The first read past
// the end marks the whole read as failed, so that no later field is trusted; every field read
// after it is 0.
class FieldReader {
 public:
  explicit FieldReader(StoredBytes &in) : in_(in) {}

  bool ended() const { return ended_; }

  int byte() {
    uint8_t b[1];
    return take(b, 1) ? b[0] : 0;
  }

  // The low byte comes first, so the bytes 34 12 (hex) give 0x1234. The result is 0..65535; a
  // caller that needs a sign casts it.
  int word() {
    uint8_t b[2];
    return take(b, 2) ? b[0] | b[1] << 8 : 0;
  }

  int32_t dword() {
    uint8_t b[4];
    if (!take(b, 4)) return 0;
    // The top byte is shifted as unsigned, since a value of 128 or more shifted by 24 would not
    // fit a signed int. Four bytes of FF give -1, which is how a negative length can reach
    // read_sample.
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  }

  void block(void *to, long size) {
    if (size > 0) take(to, size);
  }

  void skip(int count) {
    uint8_t scratch[64];
    // Discards in pieces of at most 64 bytes because a source can only be read forward. A count of
    // 150 takes 64, 64 and 22, and the loop stops early once the data end.
    for (int left = count; left > 0 && !ended_; left -= static_cast<int>(sizeof scratch))
      take(scratch, std::min<long>(left, sizeof scratch));
  }

 private:
  // Once a read comes up short the source is not asked again. A short read may have filled part of
  // the target, which is why byte, word and dword return 0 instead of using what arrived.
  bool take(void *to, long size) {
    if (!ended_ && in_.read(to, size) != size) ended_ = true;
    return !ended_;
  }

  StoredBytes &in_;
  bool ended_ = false;
};

// The stored form held in memory.
class MemoryBytes : public StoredBytes {
 public:
  MemoryBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  long read(void *to, long size) override {
    // at_ never passes size_, so the subtraction cannot wrap. Near the end the count is smaller
    // than asked for, and FieldReader takes that as the end of the data.
    const size_t count = std::min(static_cast<size_t>(size), size_ - at_);
    std::memcpy(to, data_ + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;  // 0..size_
};

// Allocates at least one element so that a count of 0 still yields a valid, distinct block.
template <typename T>
T *zeroed_array(long count) {
  return static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// The values come from single unsigned bytes, so only the upper limits need a test. points is a
// count and may be 12, while the other three index the 12 entries and must stay at 11 or below.
bool envelope_fits(int points, int sustain, int loop_start, int loop_end) {
  return points <= 12 && sustain < 12 && loop_start < 12 && loop_end < 12;
}

// Reads a record of fixed size: 12 points are stored for each envelope whatever its point count
// says. After an early end the remaining fields are 0 and can pass the envelope test, so the
// caller must also ask in.ended().
bool read_instrument(FieldReader &in, INSTRUMENT_INFO *ins) {
  for (int &entry : ins->sample_map) entry = in.byte();
  for (int j = 0; j < 12; j++) {
    ins->volume_env_tick[j] = in.word();
    ins->volume_env_value[j] = in.word();
  }
  ins->volume_env_points = in.byte();
  ins->volume_env_type = in.byte();
  // A single stored byte sets both ends of the sustain range, so they are equal in a module that
  // was read.
  ins->volume_sustain_start = ins->volume_sustain_end = in.byte();
  ins->volume_loop_start = in.byte();
  ins->volume_loop_end = in.byte();
  for (int j = 0; j < 12; j++) {
    ins->pan_env_tick[j] = in.word();
    ins->pan_env_value[j] = in.word();
  }
  ins->pan_env_points = in.byte();
  ins->pan_env_type = in.byte();
  ins->pan_sustain_start = ins->pan_sustain_end = in.byte();
  ins->pan_loop_start = in.byte();
  ins->pan_loop_end = in.byte();
  ins->volume_fadeout = in.word();
  return envelope_fits(ins->volume_env_points, ins->volume_sustain_start, ins->volume_loop_start,
                       ins->volume_loop_end) &&
         envelope_fits(ins->pan_env_points, ins->pan_sustain_start, ins->pan_loop_start,
                       ins->pan_loop_end);
}

// Outcomes of read_sample, which does not know the sample's number; read_music_module_from adds it
// to the message.
enum class SampleResult { ok, ended, bad_width, too_large, bad_loop, no_memory };

SampleResult read_sample(FieldReader &in, SAMPLE_INFO *info, SAMPLE *s) {
  int32_t length = in.dword();
  s->freq = 1000;
  s->priority = 192;
  s->param = static_cast<unsigned long>(-1);
  s->stereo = 0;
  if (in.ended()) return SampleResult::ended;
  if (length < 0) return SampleResult::too_large;
  info->length = length;
  s->len = static_cast<unsigned long>(length);
  // An empty sample is stored as its length alone, so the next bytes already belong to the
  // following item. Its other settings stay 0 from the zeroed arrays, and one allocated byte keeps
  // data from being null.
  if (length == 0) {
    s->data = std::calloc(1, 1);
    return s->data ? SampleResult::ok : SampleResult::no_memory;
  }
  int32_t loop_start = in.dword();
  int32_t loop_end = in.dword();
  info->vibrato_waveform = in.byte();
  info->vibrato_sweep = in.byte();
  info->vibrato_depth = in.byte();
  info->vibrato_rate = in.byte();
  info->default_volume = in.byte();
  info->default_pan = in.byte();
  info->relative_note = static_cast<int8_t>(in.byte());
  info->tuning = in.word();
  s->bits = in.byte();
  info->loop_type = in.byte();
  if (in.ended()) return SampleResult::ended;
  info->repeat_start = loop_start;
  info->repeat_end = loop_end;
  if (s->bits != 8 && s->bits != 16) return SampleResult::bad_width;
  // Computed in 64 bits because 2,000,000,000 frames of 16 bits make 4,000,000,000 bytes, which
  // would overflow 32 bits before the limit could be tested.
  uint64_t bytes = static_cast<uint64_t>(length) * static_cast<uint64_t>(s->bits) / 8;
  if (bytes > INT32_MAX) return SampleResult::too_large;
  // Points may be equal, and the end may equal the length. The order of the tests matters: once
  // start is known to be 0 or more and no greater than end, end cannot be negative either.
  if (loop_start < 0 || loop_start > loop_end || loop_end > length) return SampleResult::bad_loop;
  s->loop_start = static_cast<unsigned long>(loop_start);
  s->loop_end = static_cast<unsigned long>(loop_end);
  s->data = std::calloc(bytes, 1);
  if (!s->data) return SampleResult::no_memory;
  in.block(s->data, static_cast<long>(bytes));
  return in.ended() ? SampleResult::ended : SampleResult::ok;
}

// Decodes one run-length coded stream of a pattern into one field of every cell.
template <typename Value>
bool read_stream(FieldReader &in, NOTE_INFO *notes, long cells, int32_t NOTE_INFO::*field,
                 Value (*value)(FieldReader &)) {
  // Each run opens with a byte whose low 7 bits count cells and whose high bit says that values
  // follow. 0x83 reads three values into three cells; 0x05 passes over five cells, which keep the
  // 0 they were allocated with.
  long i = 0;
  while (i < cells) {
    int c = in.byte();
    if (in.ended()) return false;
    long n = c & 0x7F;
    // Tested before storing, since a run longer than the cells left would write past the array.
    if (n > cells - i) return false;
    if (c & 0x80) {
      for (long k = 0; k < n; k++) notes[i + k].*field = value(in);
      if (in.ended()) return false;
    }
    i += n;
  }
  return true;
}

// Sign-extends the stored byte, so 0xFE becomes -2.
int32_t instrument_note(FieldReader &in) { return static_cast<int8_t>(in.byte()); }

int32_t period_note(FieldReader &in) {
  int32_t p = static_cast<int16_t>(in.word());
  // A positive period becomes a pitch by truncating division: 428 gives 8363. Zero and negative
  // values carry no period and pass through unchanged, which also keeps 0 out of the division.
  return p > 0 ? 3579546 / p : p;
}

int32_t byte_value(FieldReader &in) { return in.byte(); }
int32_t word_value(FieldReader &in) { return in.word(); }

MUSIC_MODULE *fail(MUSIC_MODULE *m) {
  free_music_module(m);
  return nullptr;
}

// An early end takes precedence over the given text, because the zeros read after it may be what
// made the caller's test fail.
MUSIC_MODULE *fail(MUSIC_MODULE *m, FieldReader &in, const char *text) {
  report("%s", in.ended() ? "Music module data end early" : text);
  return fail(m);
}

}  // namespace

MUSIC_MODULE *read_music_module_from(StoredBytes &bytes) {
  // Zeroed memory is what lets fail be called at any later step: free_music_module skips arrays
  // and data whose pointers are still null.
  auto *m = zeroed_array<MUSIC_MODULE>(1);
  if (!m) {
    report("Unable to allocate enough memory for MUSIC_MODULE structure");
    return nullptr;
  }
  FieldReader in(bytes);
  in.skip(music_signature_length);
  in.block(m->name, 28);
  m->tracker_rules = in.word();
  m->order_count = in.word();
  m->pattern_count = in.word();
  m->channel_count = in.word();
  m->instrument_count = in.word();
  m->sample_count = in.word();
  m->initial_speed = in.word();
  m->initial_tempo = in.word();
  m->global_volume = in.word();
  m->restart_position = in.word();
  m->flags = in.word();
  // Comes before the range tests so that a cut-off header is reported as such and not as, say, a
  // tempo of 0.
  if (in.ended()) return fail(m, in, "");
  // Counts beyond the fixed tables would have the reads below store past their end.
  if (m->order_count > 256) {
    report("Music module has %d orders; at most 256 fit", m->order_count);
    return fail(m);
  }
  if (m->channel_count > 64) {
    report("Music module has %d channels; at most 64 fit", m->channel_count);
    return fail(m);
  }
  if (m->flags != 0 && m->flags != 3 && m->flags != 5) {
    report("Music module has flags %d; only 0, 3 and 5 are defined", m->flags);
    return fail(m);
  }
  if (m->initial_tempo == 0) {
    report("Music module has an initial tempo of 0");
    return fail(m);
  }
  for (int c = 0; c < m->channel_count; c++) m->channel_pan[c] = in.byte();
  for (int o = 0; o < m->order_count; o++) {
    m->order_table[o] = in.byte();
    // After an early end the entry is 0, which would be blamed wrongly when pattern_count is 0.
    // The guard leaves that case to the test after the loop.
    if (!in.ended() && m->order_table[o] >= m->pattern_count) {
      report("Music module order %d names pattern %d of only %d", o, m->order_table[o],
             m->pattern_count);
      return fail(m);
    }
  }
  if (in.ended()) return fail(m, in, "");

  m->instrument_info = zeroed_array<INSTRUMENT_INFO>(m->instrument_count);
  if (!m->instrument_info) {
    report("Unable to allocate enough memory for INSTRUMENT_INFO");
    return fail(m);
  }
  for (int i = 0; i < m->instrument_count; i++) {
    if (!read_instrument(in, &m->instrument_info[i]) || in.ended()) {
      char text[96];
      std::snprintf(text, sizeof text, "Music module instrument %d has envelope points beyond 12",
                    i + 1);
      return fail(m, in, text);
    }
  }

  m->samples = zeroed_array<SAMPLE>(m->sample_count);
  m->sample_info = zeroed_array<SAMPLE_INFO>(m->sample_count);
  // One test serves both allocations; if only one succeeded, fail frees it.
  if (!m->samples || !m->sample_info) {
    report("Unable to allocate enough memory for SAMPLE or SAMPLE_INFO");
    return fail(m);
  }
  for (int i = 0; i < m->sample_count; i++) {
    SAMPLE *s = &m->samples[i];
    switch (read_sample(in, &m->sample_info[i], s)) {
      case SampleResult::ok:
        break;
      case SampleResult::ended:
        report("Music module data end early");
        return fail(m);
      case SampleResult::bad_width:
        report("Music module sample %d has %d-bit data; only 8 and 16 bits play", i + 1, s->bits);
        return fail(m);
      case SampleResult::too_large:
        report("Music module sample %d has an impossible size", i + 1);
        return fail(m);
      case SampleResult::bad_loop:
        report("Music module sample %d has loop points outside its %lu frames", i + 1, s->len);
        return fail(m);
      case SampleResult::no_memory:
        report(s->len ? "Unable to allocate enough memory for sample data"
                      : "Unable to allcate enough memory for sample data");
        return fail(m);
    }
  }

  m->pattern_info = zeroed_array<PATTERN_INFO>(m->pattern_count);
  if (!m->pattern_info) {
    report("Unable to allocate enough memory for PATTERN_INFO");
    return fail(m);
  }
  bool instrument_mode = m->flags & MUS_FLAG_INSTRUMENTS;
  for (int p = 0; p < m->pattern_count; p++) {
    PATTERN_INFO *pattern = &m->pattern_info[p];
    pattern->rows = in.word();
    if (in.ended()) return fail(m, in, "");
    // Rows reach at most 65535 and channels 64, so cells stays within 4,194,240. With no rows or
    // no channels it is 0, and the streams below then take no bytes.
    long cells = static_cast<long>(pattern->rows) * m->channel_count;
    pattern->notes = zeroed_array<NOTE_INFO>(cells);
    if (!pattern->notes) {
      report("Unable to allocate enough memory for NOTE_INFO");
      return fail(m);
    }
    // A pattern is stored field by field: the notes of all its cells, then all sample numbers, and
    // so on. The order and the value widths must match write_pattern, and && stops at the first
    // stream that fails.
    bool whole = read_stream(in, pattern->notes, cells, &NOTE_INFO::note,
                             instrument_mode ? instrument_note : period_note) &&
                 read_stream(in, pattern->notes, cells, &NOTE_INFO::sample, byte_value) &&
                 read_stream(in, pattern->notes, cells, &NOTE_INFO::volume, byte_value) &&
                 read_stream(in, pattern->notes, cells, &NOTE_INFO::command, byte_value) &&
                 read_stream(in, pattern->notes, cells, &NOTE_INFO::parameter, word_value);
    if (!whole) {
      char text[80];
      std::snprintf(text, sizeof text, "Music module pattern %d has a run past its last cell", p);
      return fail(m, in, text);
    }
    // Without instruments, sample numbers from 0 to sample_count are accepted: with 4 samples, 4
    // passes and 5 is refused. In instrument mode the stored byte is kept as it is.
    if (!instrument_mode) {
      for (long k = 0; k < cells; k++) {
        if (pattern->notes[k].sample > m->sample_count) {
          report("Music module pattern %d, row %ld, channel %ld names sample %d of only %d", p,
                 k / m->channel_count, k % m->channel_count + 1, pattern->notes[k].sample,
                 m->sample_count);
          return fail(m);
        }
      }
    }
  }
  // Locking waits until the module is complete, since it works from the final counts and pointers.
  lock_music_module(m);
  return m;
}

MUSIC_MODULE *read_music_module_memory(const uint8_t *data, size_t size, std::string *error) {
  MemoryBytes bytes(data, size);
  MUSIC_MODULE *m = read_music_module_from(bytes);
  // The text is copied only on failure; on success the caller's string is left alone.
  if (!m && error) *error = music_error_text;
  return m;
}

// Replaces the previous hook; null turns it off.
void set_music_release_hook(void (*hook)(const MUSIC_MODULE *m)) { release_hook = hook; }

// Takes a complete module or one abandoned partway through reading. The hook runs first, while the
// arrays still exist, and must expect null arrays because fail comes through here too.
void free_music_module(MUSIC_MODULE *m) {
  if (!m) return;
  if (release_hook) release_hook(m);
  if (m->sample_info) {
    UNLOCK_DATA(m->sample_info, sizeof(SAMPLE_INFO) * m->sample_count);
    std::free(m->sample_info);
  }
  if (m->instrument_info) {
    UNLOCK_DATA(m->instrument_info, sizeof(INSTRUMENT_INFO) * m->instrument_count);
    std::free(m->instrument_info);
  }
  if (m->pattern_info) {
    // The notes go before the array that points to them. Patterns the reader had not reached have
    // null notes and are skipped.
    for (int p = 0; p < m->pattern_count; p++) {
      PATTERN_INFO *pattern = &m->pattern_info[p];
      if (!pattern->notes) continue;
      UNLOCK_DATA(pattern->notes, sizeof(NOTE_INFO) * pattern->rows * m->channel_count);
      std::free(pattern->notes);
    }
    UNLOCK_DATA(m->pattern_info, sizeof(PATTERN_INFO) * m->pattern_count);
    std::free(m->pattern_info);
  }
  if (m->samples) {
    for (int i = 0; i < m->sample_count; i++) {
      SAMPLE *s = &m->samples[i];
      if (!s->data) continue;
      // The size is worked out again from len and bits, so these must not change between locking
      // and freeing. The same holds for rows and channel_count in the patterns above.
      UNLOCK_DATA(s->data, s->len * s->bits / 8);
      std::free(s->data);
    }
    UNLOCK_DATA(m->samples, sizeof(SAMPLE) * m->sample_count);
    std::free(m->samples);
  }
  UNLOCK_DATA(m, sizeof(MUSIC_MODULE));
  std::free(m);
}

// Locks the same blocks that free_music_module unlocks, with the same size expressions; a change
// to one needs the same change in the other.
void lock_music_module(MUSIC_MODULE *m) {
  if (!m) return;
  LOCK_DATA(m, sizeof(MUSIC_MODULE));
  if (m->sample_info) {
    LOCK_DATA(m->sample_info, sizeof(SAMPLE_INFO) * m->sample_count);
  }
  if (m->pattern_info) {
    LOCK_DATA(m->pattern_info, sizeof(PATTERN_INFO) * m->pattern_count);
  }
  if (m->instrument_info) {
    LOCK_DATA(m->instrument_info, sizeof(INSTRUMENT_INFO) * m->instrument_count);
  }
  for (int p = 0; m->pattern_info && p < m->pattern_count; p++) {
    PATTERN_INFO *pattern = &m->pattern_info[p];
    if (pattern->notes) {
      LOCK_DATA(pattern->notes, sizeof(NOTE_INFO) * pattern->rows * m->channel_count);
    }
  }
  for (int i = 0; m->samples && i < m->sample_count; i++) {
    const SAMPLE *s = &m->samples[i];
    // Locked one record at a time, which together covers the array that free_music_module unlocks
    // in one piece.
    LOCK_DATA(s, sizeof(SAMPLE));
    if (s->data) {
      LOCK_DATA(s->data, s->len * s->bits / 8);
    }
  }
}
