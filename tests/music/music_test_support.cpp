/*
 * Builds stored modules as bytes, passes them to the module reader or the tracker converter, and
 * compares the modules that come back. A test fills a StoredHeader, appends the sample and pattern
 * bytes to what stored_header returns, and loads the result with read_bytes. The cell and sample
 * lookups then reach into the loaded module, and expect_same_module uses the sample lookup to
 * check two modules against each other. Modules are returned as raw pointers, which the caller has
 * to free.
 */
#include "music_test_support.h"

#include "converters.h"

#include <gtest/gtest.h>

#include <cstring>

// The fields are written in stored order, so the list below must not be rearranged. Counts are
// written as given, even when the tables are shorter: missing pans become 128 and missing orders
// 0. A header with 257 orders and a two-entry table thus still has 257 order bytes.
Bytes stored_header(const StoredHeader &h) {
  Bytes b;
  b.text(MUSIC_SIGNATURE, music_signature_length).text(h.title, 28).u16(h.tracker_rules);
  for (int v : {h.orders, h.patterns, h.channels, h.instruments, h.samples, h.speed, h.tempo,
                h.global_volume, h.restart, h.flags}) {
    b.u16(v);
  }
  for (int c = 0; c < h.channels; c++) b.u8(c < static_cast<int>(h.pans.size()) ? h.pans[c] : 128);
  for (int o = 0; o < h.orders; o++) {
    b.u8(o < static_cast<int>(h.order_table.size()) ? h.order_table[o] : 0);
  }
  return b;
}

// size must not exceed the size of whole, since the range is copied without a check.
Bytes first_bytes(const Bytes &whole, size_t size) {
  Bytes part;
  part.data.assign(whole.data.begin(), whole.data.begin() + static_cast<long>(size));
  return part;
}

// A null error means the caller does not want the message; the reader still gets a string to write
// to.
MUSIC_MODULE *read_bytes(const Bytes &b, std::string *error) {
  std::string ignored;
  return read_music_module_memory(b.data.data(), b.size(), error ? error : &ignored);
}

MUSIC_MODULE *convert_bytes(const Bytes &b, std::string *error,
                            std::vector<std::string> *warnings) {
  std::string ignored_error;
  std::vector<std::string> ignored_warnings;
  return convert_tracker_module(b.data.data(), b.size(), error ? error : &ignored_error,
                                warnings ? warnings : &ignored_warnings);
}

// Cells are stored row by row: with two channels, row 1, channel 1 is index 1 * 2 + 1 = 3. The
// indices are not checked, so they must lie within the module.
const NOTE_INFO &cell(const MUSIC_MODULE *m, int pattern, int row, int channel) {
  return m->pattern_info[pattern].notes[row * m->channel_count + channel];
}

std::vector<uint8_t> sample_bytes(const MUSIC_MODULE *m, int sample) {
  const SAMPLE &s = m->samples[sample];
  const auto *data = static_cast<const uint8_t *>(s.data);
  // len counts samples, so two 16-bit samples give 2 * 16 / 8 = 4 bytes. An empty sample has len 0
  // and gives an empty vector.
  return std::vector<uint8_t>(data, data + s.len * s.bits / 8);
}

// The counts are asserted because the loops below index both modules by the counts of a. A failed
// assertion leaves this function but not the calling test.
void expect_same_module(const MUSIC_MODULE *a, const MUSIC_MODULE *b) {
  ASSERT_TRUE(a && b);
  EXPECT_EQ(0, std::memcmp(a->name, b->name, sizeof a->name));
  EXPECT_EQ(a->order_count, b->order_count);
  ASSERT_EQ(a->pattern_count, b->pattern_count);
  ASSERT_EQ(a->channel_count, b->channel_count);
  ASSERT_EQ(a->instrument_count, b->instrument_count);
  ASSERT_EQ(a->sample_count, b->sample_count);
  EXPECT_EQ(0, std::memcmp(a->order_table, b->order_table, sizeof a->order_table));
  EXPECT_EQ(0, std::memcmp(a->channel_pan, b->channel_pan, sizeof a->channel_pan));
  EXPECT_EQ(a->flags, b->flags);
  EXPECT_EQ(a->initial_speed, b->initial_speed);
  EXPECT_EQ(a->initial_tempo, b->initial_tempo);
  EXPECT_EQ(a->restart_position, b->restart_position);
  EXPECT_EQ(a->global_volume, b->global_volume);
  EXPECT_EQ(a->tracker_rules, b->tracker_rules);
  for (int i = 0; i < a->instrument_count; i++) {
    // The comparison covers the whole structure, including envelope points beyond the count in
    // use, so those must match too.
    EXPECT_EQ(0,
              std::memcmp(&a->instrument_info[i], &b->instrument_info[i], sizeof(INSTRUMENT_INFO)))
        << "instrument " << i;
  }
  for (int i = 0; i < a->sample_count; i++) {
    EXPECT_EQ(0, std::memcmp(&a->sample_info[i], &b->sample_info[i], sizeof(SAMPLE_INFO)))
        << "sample info " << i;
    // SAMPLE is compared by field because it holds a data pointer, which differs between two equal
    // modules.
    const SAMPLE &sa = a->samples[i], &sb = b->samples[i];
    EXPECT_EQ(sa.bits, sb.bits) << "sample " << i;
    EXPECT_EQ(sa.stereo, sb.stereo);
    EXPECT_EQ(sa.freq, sb.freq);
    EXPECT_EQ(sa.priority, sb.priority);
    EXPECT_EQ(sa.len, sb.len) << "sample " << i;
    EXPECT_EQ(sa.loop_start, sb.loop_start) << "sample " << i;
    EXPECT_EQ(sa.loop_end, sb.loop_end) << "sample " << i;
    EXPECT_EQ(sa.param, sb.param);
    EXPECT_EQ(sample_bytes(a, i), sample_bytes(b, i)) << "sample " << i;
  }
  for (int p = 0; p < a->pattern_count; p++) {
    ASSERT_EQ(a->pattern_info[p].rows, b->pattern_info[p].rows) << "pattern " << p;
    long cells = static_cast<long>(a->pattern_info[p].rows) * a->channel_count;
    for (long k = 0; k < cells; k++) {
      const NOTE_INFO &ca = a->pattern_info[p].notes[k], &cb = b->pattern_info[p].notes[k];
      // An assertion stops at the first differing cell, so one shifted stream does not report
      // thousands of failures.
      ASSERT_TRUE(ca.sample == cb.sample && ca.note == cb.note && ca.volume == cb.volume &&
                  ca.command == cb.command && ca.parameter == cb.parameter)
          << "pattern " << p << " cell " << k;
    }
  }
}

std::string corpus_directory() { return QUILLOR_CORPUS_DIR; }
