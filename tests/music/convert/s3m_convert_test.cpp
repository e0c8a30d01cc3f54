// The S3M converter on small hand-made files: channel selection, order markers, C2SPD, sample
// signedness, and the mapping of commands (the D/E/F fine variants and S sub-commands above all).
#include "effects.h"
#include "music_test_support.h"
#include "pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct S3mCell {
  int row, channel;
  int note = 255, sample = 0, volume = -1, command = 0, info = 0;
};

struct S3mSample {
  int flags = 0;  // 1 loop, 2 stereo, 4 16-bit
  uint32_t frames = 0, loop_start = 0, loop_end = 0, rate = 8363;
  int volume = 64;
  std::vector<uint8_t> data;
};

struct S3mFile {
  std::vector<int> orders = {0};
  std::vector<int> channel_settings = {0, 8};  // the rest unused
  int format = 1;                              // 1 signed samples, 2 unsigned
  int master = 0xB0;                           // bit 7: stereo
  int version = 0x1320;                        // 0x1300: ScreamTracker 3.00
  std::vector<int> pan_table;                  // empty: none
  std::vector<S3mSample> samples;
  std::vector<std::vector<S3mCell>> patterns = {{}};

  Bytes build() const {
    Bytes b;
    b.text("s3m fixture", 28).u8(0x1A).u8(16).u16(0);
    b.u16(static_cast<int>(orders.size())).u16(static_cast<int>(samples.size()));
    b.u16(static_cast<int>(patterns.size())).u16(0).u16(version).u16(format).text("SCRM", 4);
    b.u8(48).u8(5).u8(140).u8(master).u8(0).u8(pan_table.empty() ? 0 : 252).zeros(8).u16(0);
    for (int c = 0; c < 32; c++)
      b.u8(c < static_cast<int>(channel_settings.size()) ? channel_settings[c] : 255);
    for (int o : orders) b.u8(o);
    size_t pointers = b.size();
    b.zeros(2 * (samples.size() + patterns.size()));
    for (int c = 0; c < 32 && !pan_table.empty(); c++)
      b.u8(c < static_cast<int>(pan_table.size()) ? pan_table[c] : 0);
    auto align = [&b] {
      while (b.size() % 16) b.u8(0);
      return static_cast<int>(b.size() / 16);
    };
    std::vector<size_t> headers;
    for (size_t i = 0; i < samples.size(); i++) {
      b.put_u16(pointers + 2 * i, align());
      headers.push_back(b.size());
      const S3mSample &s = samples[i];
      b.u8(1).text("", 12).u8(0).u16(0).u32(s.frames).u32(s.loop_start).u32(s.loop_end);
      b.u8(s.volume).u8(0).u8(0).u8(s.flags).u32(s.rate).zeros(12).text("", 28).text("SCRS", 4);
    }
    for (size_t p = 0; p < patterns.size(); p++) {
      b.put_u16(pointers + 2 * (samples.size() + p), align());
      size_t start = b.size();
      b.u16(0);
      for (int row = 0; row < 64; row++) {
        for (const S3mCell &c : patterns[p]) {
          if (c.row != row) continue;
          int what = c.channel | (c.note != 255 || c.sample ? 0x20 : 0) |
                     (c.volume >= 0 ? 0x40 : 0) | (c.command ? 0x80 : 0);
          b.u8(what);
          if (what & 0x20) b.u8(c.note).u8(c.sample);
          if (what & 0x40) b.u8(c.volume);
          if (what & 0x80) b.u8(c.command).u8(c.info);
        }
        b.u8(0);
      }
      b.put_u16(start, static_cast<int>(b.size() - start));
    }
    for (size_t i = 0; i < samples.size(); i++) {
      int segment = align();
      b.data[headers[i] + 13] = static_cast<uint8_t>(segment >> 16);
      b.put_u16(headers[i] + 14, segment & 0xFFFF);
      b.data.insert(b.data.end(), samples[i].data.begin(), samples[i].data.end());
    }
    return b;
  }
};

int letter(char c) { return c - 'A' + 1; }

}  // namespace

TEST(S3mConvert, MapsCommandsToTheirCodes) {
  const struct {
    char command;
    int info;
    int code, parameter;
  } cases[] = {
      {'A', 0x06, FX_S3M_SPEED, 0x06},
      {'B', 0x02, FX_POSITION_JUMP, 0x01},  // order 2 follows a marker: it becomes order 1
      {'C', 0x10, FX_PATTERN_BREAK, 0x10},
      {'D', 0xF1, FX_S3M_VOLSLIDE, 0xF1},  // fine down
      {'D', 0x1F, FX_S3M_VOLSLIDE, 0x1F},  // fine up
      {'D', 0x30, FX_S3M_VOLSLIDE, 0x30},
      {'D', 0x00, FX_S3M_VOLSLIDE, 0x00},    // repeat the last
      {'E', 0xF2, FX_S3M_PORTA_DOWN, 0xF2},  // fine
      {'E', 0xE3, FX_S3M_PORTA_DOWN, 0xE3},  // extra fine
      {'E', 0x20, FX_S3M_PORTA_DOWN, 0x20},
      {'F', 0xF4, FX_S3M_PORTA_UP, 0xF4},
      {'F', 0xE1, FX_S3M_PORTA_UP, 0xE1},
      {'G', 0x10, FX_TONE_PORTA, 0x10},
      {'H', 0x24, FX_VIBRATO, 0x24},
      {'I', 0x23, FX_TREMOR, 0x23},
      {'J', 0x37, FX_S3M_ARPEGGIO, 0x37},
      {'K', 0x01, FX_S3M_VIBRATO_VOLSLIDE, 0x01},
      {'L', 0x10, FX_S3M_TONE_PORTA_VOLSLIDE, 0x10},
      {'O', 0x10, FX_SAMPLE_OFFSET, 0x10},
      {'Q', 0x13, FX_RETRIG_VOLSLIDE, 0x13},
      {'R', 0x24, FX_S3M_TREMOLO, 0x24},
      {'T', 0x80, FX_S3M_TEMPO, 0x80},
      {'U', 0x12, FX_FINE_VIBRATO, 0x12},
      {'V', 0x20, FX_GLOBAL_VOLUME, 0x20},
      {'X', 0x40, FX_S3M_SET_PAN, 0x40},
      {'S', 0x13, FX_EXTENDED, EX_GLISSANDO | 3},
      {'S', 0x24, FX_EXTENDED, EX_FINETUNE | 4},
      {'S', 0x31, FX_EXTENDED, EX_VIBRATO_WAVEFORM | 1},
      {'S', 0x42, FX_EXTENDED, EX_TREMOLO_WAVEFORM | 2},
      {'S', 0x8F, FX_EXTENDED, EX_SET_PAN | 0xF},
      {'S', 0xA3, FX_EXTENDED, EX_S3M_SET_PAN | 3},
      {'S', 0xB2, FX_EXTENDED, EX_PATTERN_LOOP | 2},
      {'S', 0xC1, FX_EXTENDED, EX_NOTE_CUT | 1},
      {'S', 0xD2, FX_EXTENDED, EX_NOTE_DELAY | 2},
      {'S', 0xE3, FX_EXTENDED, EX_PATTERN_DELAY | 3},
  };
  S3mFile file;
  file.orders = {0, 254, 1, 255, 0};
  file.patterns = {{}, {}};
  int row = 0;
  for (const auto &c : cases)
    file.patterns[0].push_back({row++, 0, 255, 0, -1, letter(c.command), c.info});
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(file.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->order_count, 2);
  EXPECT_EQ(m->order_table[1], 1);
  row = 0;
  for (const auto &c : cases) {
    const NOTE_INFO &got = cell(m.m, 0, row++, 0);
    EXPECT_EQ(got.command, c.code) << c.command << std::hex << c.info;
    EXPECT_EQ(got.parameter, c.parameter) << c.command << std::hex << c.info;
  }
  EXPECT_TRUE(warnings.empty());
}

TEST(S3mConvert, WarnsAndDropsWhatHasNoCode) {
  S3mFile file;
  file.version = 0x1300;
  file.patterns[0] = {{3, 0, 255, 0, -1, letter('S'), 0x57},
                      {5, 1, 255, 0, -1, letter('Y'), 0x12},
                      {6, 1, 255, 0, -1, letter('Y'), 0x34},
                      {7, 0, 0x4C, 0, -1, 0, 0}};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(file.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(cell(m.m, 0, 3, 0).command, 0);
  EXPECT_EQ(cell(m.m, 0, 5, 1).command, 0);
  EXPECT_EQ(cell(m.m, 0, 7, 0).note, 0);
  std::vector<std::string> expected = {
      "pattern 0, row 3, channel 1: S3M effect S5x has no code; dropped",
      "pattern 0, row 5, channel 2: S3M effect Y has no code; dropped (1 more in this pattern)",
      "pattern 0, row 7, channel 1: note 76 out of range; dropped",
      "fast volume slides (ScreamTracker 3.00) play as ordinary slides"};
  std::sort(warnings.begin(), warnings.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(warnings, expected);
}

TEST(S3mConvert, MapsNotesSamplesAndChannels) {
  S3mFile file;
  file.channel_settings = {0, 255, 9, 16, 0x85};  // left, unused, right, AdLib, muted
  S3mSample looped;
  looped.flags = 1;
  looped.frames = 4;
  looped.loop_start = 1;
  looped.loop_end = 9;  // past the end: cut to the sample
  looped.rate = 16726;
  looped.volume = 70;
  looped.data = {0x00, 0x7F, 0x80, 0xFF};
  file.samples = {looped};
  file.patterns[0] = {{0, 0, 0x40, 1, 32, 0, 0}, {0, 2, 254, 0, -1, 0, 0},
                      {1, 0, 0x50, 0, -1, 0, 0}, {1, 2, 0x31, 0, 0, 0, 0},
                      {2, 1, 0x40, 1, -1, 0, 0}, {2, 3, 0x40, 1, -1, 0, 0},
                      {3, 0, 255, 2, -1, 0, 0}, {4, 0, 0x9B, 1, -1, 0, 0}};
  file.version = 0x3214;  // Impulse Tracker, which tunes in equal temperament
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(file.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->channel_count, 2);
  EXPECT_EQ(m->channel_pan[0], 0x3 * 17);
  EXPECT_EQ(m->channel_pan[1], 0xC * 17);
  EXPECT_EQ(m->initial_speed, 5);
  EXPECT_EQ(m->initial_tempo, 140);
  EXPECT_EQ(m->global_volume, 48);
  EXPECT_EQ(cell(m.m, 0, 0, 0).sample, 1);
  EXPECT_EQ(cell(m.m, 0, 0, 0).volume, 0x10 + 32);
  EXPECT_EQ(cell(m.m, 0, 0, 1).note, MUS_NOTE_CUT);
  EXPECT_EQ(cell(m.m, 0, 0, 1).volume, 0);
  EXPECT_EQ(cell(m.m, 0, 1, 1).volume, 0x10);          // a volume of 0 is still set
  for (int c = 0; c < 2; c++) EXPECT_EQ(cell(m.m, 0, 2, c).note, 0) << "unused channels leak";
  EXPECT_EQ(cell(m.m, 0, 3, 0).sample, 0);  // sample 2 does not exist
  EXPECT_EQ(warnings, (std::vector<std::string>{"pattern 0, row 4, channel 1: note above C-9 plays as C-9",
                                                "pattern 0, row 3, channel 1: sample 2 does not exist; dropped"}));

  // Impulse Tracker's file: the sample keeps its own C2SPD, and each note is stored as the pitch
  // of its semitone on an untuned sample, 3579546 / the Amiga period nearest 428.02 x 2^(-s / 12):
  // C-4 428, C-5 214, C#-3 (11 semitones down) 808.
  EXPECT_EQ(m->tracker_rules, MUS_RULE_IT_PITCH);
  EXPECT_EQ(m->sample_info[0].tuning, 16726);
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 3579546 / 428);
  EXPECT_EQ(cell(m.m, 0, 1, 0).note, 3579546 / 214);
  EXPECT_EQ(cell(m.m, 0, 1, 1).note, 3579546 / 808);
  EXPECT_EQ(cell(m.m, 0, 4, 0).note, 3579546 / 13);  // C-9 at 428.02 / 32; no higher period is apart
  EXPECT_EQ(m->sample_info[0].default_volume, 64);
  EXPECT_EQ(m->samples[0].loop_start, 1u);
  EXPECT_EQ(m->samples[0].loop_end, 4u);
  EXPECT_EQ(m->sample_info[0].loop_type, LOOP_FORWARD);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));
}

// ScreamTracker 3 tunes by its period table; Impulse Tracker its S3M files in equal temperament,
// in whole Hz: the G above middle C differs by a twentieth of a semitone, which beats against
// other channels. ST3's period, in quarters of an Amiga period, is 8363 x its table's octave-0
// entry ÷ C2SPD, shifted by the octave (G-4: 18240 >> 4 = 1140, B-2: 14512 >> 2 = 3628). Impulse
// Tracker's rate is C2SPD x round(65536 x 2^(s / 12)) shifted by 16 less the octave from C-4's.
TEST(S3mConvert, TunesEachTrackersFilesAsThatTrackerDoes) {
  struct Case {
    int version, note, rate;
    int expected;  // ST3: the period the player derives; IT: the Hz it plays
  };
  const Case cases[] = {
      {0x1320, 0x47, 8363, 1140},
      {0x1320, 0x2B, 8363, 3628},
      {0x3214, 0x47, 8363, 12530},    // 8363 x 98193 >> 16
      {0x3214, 0x40, 8363, 8363},
      {0x3214, 0x6B, 32421, 244809},  // B-6: 32421 x 123715 >> 14, past what whole periods reach
      {0x3214, 0x13, 11200, 1664},    // D#-1: 11200 x 77936 >> 19
  };
  for (const Case &c : cases) {
    S3mFile file;
    file.version = c.version;
    S3mSample plain;
    plain.frames = 2;
    plain.rate = c.rate;
    plain.data = {0, 0};
    file.samples = {plain};
    file.patterns[0] = {{0, 0, c.note, 1, -1, 0, 0}};
    ModulePtr m(convert_bytes(file.build()));
    ASSERT_TRUE(m);
    const int pitch = cell(m.m, 0, 0, 0).note;
    const int tuning = m->sample_info[0].tuning;
    if (c.version >> 12 == 3) {
      EXPECT_EQ(m->tracker_rules, MUS_RULE_IT_PITCH);
      EXPECT_EQ(impulse_tracker_rate(pitch, tuning), c.expected) << "note " << std::hex << c.note;
      continue;
    }
    EXPECT_EQ(m->tracker_rules, 0);
    const int64_t divisor = int64_t(pitch) * tuning / 8363;
    ASSERT_GT(divisor, 0);
    EXPECT_NEAR(14318184 / divisor, c.expected, 0.0006 * c.expected) << "note " << std::hex << c.note;
  }
}

// ScreamTracker's notes: each sample's tuning takes the largest factor that fits it, for the
// finest pitch steps, unless a note's sample is not certain (here a note without one on a
// pattern's first row, which a jump can reach from anywhere): then one factor for all keeps that
// note in tune on either sample. The periods are ST3's: C-4 on 8363 Hz 27392 >> 4 = 1712; on
// 32000 Hz, G-4 8363 x 18240 / 32000 = 4766, >> 4: 297, and F-4 8363 x 20480 / 32000 = 5352: 334.
TEST(S3mConvert, ScalesEachSampleTuningWhileEveryNoteKnowsItsSample) {
  for (bool every_note_names_its_sample : {true, false}) {
    S3mFile file;
    S3mSample low, high;
    low.frames = high.frames = 2;
    low.data = high.data = {0, 0};
    high.rate = 32000;
    file.samples = {low, high};
    file.patterns = {{{0, 0, 0x40, 1, -1, 0, 0}, {1, 0, 0x47, 2, -1, 0, 0}},
                     {{0, 0, 0x45, every_note_names_its_sample ? 2 : 0, -1, 0, 0}}};
    file.orders = {0, 1};
    ModulePtr m(convert_bytes(file.build()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sample_info[0].tuning, (every_note_names_its_sample ? 4 : 2) * 8363);
    EXPECT_EQ(m->sample_info[1].tuning, 2 * 32000);
    struct Note {
      int pattern, row, sample, period;
    };
    for (const Note &n : {Note{0, 0, 0, 1712}, Note{0, 1, 1, 297}, Note{1, 0, 1, 334}}) {
      const int64_t divisor =
          int64_t(cell(m.m, n.pattern, n.row, 0).note) * m->sample_info[n.sample].tuning / 8363;
      ASSERT_GT(divisor, 0);
      EXPECT_NEAR(14318184 / divisor, n.period, 0.0015 * n.period)
          << "pattern " << n.pattern << " row " << n.row
          << (every_note_names_its_sample ? "" : ", uncertain");
    }
  }
}

TEST(S3mConvert, HonoursSampleSignednessWidthAndPanning) {
  S3mSample wide;
  wide.flags = 4;
  wide.frames = 2;
  wide.data = {0x00, 0x00, 0xFF, 0x7F};
  S3mFile file;
  file.samples = {wide};
  file.pan_table = {0x20 | 0x7, 0x05};  // the second entry lacks its valid bit
  ModulePtr signed_module(convert_bytes(file.build()));
  ASSERT_TRUE(signed_module);
  EXPECT_EQ(signed_module->samples[0].bits, 16);
  EXPECT_EQ(sample_bytes(signed_module.m, 0), (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0xFF}));
  EXPECT_EQ(signed_module->channel_pan[0], 7 * 17);
  EXPECT_EQ(signed_module->channel_pan[1], 0xC * 17);

  file.format = 2;
  file.master = 0x30;  // mono
  ModulePtr unsigned_module(convert_bytes(file.build()));
  ASSERT_TRUE(unsigned_module);
  EXPECT_EQ(sample_bytes(unsigned_module.m, 0), wide.data);
  EXPECT_EQ(unsigned_module->channel_pan[0], 128);
}

// Cut short inside its sample data, a file keeps what it holds and the rest of the sample is
// silence (the unsigned zero line: 0x80, or 0x00 0x80 for 16 bits); a sample whose data start
// past the end is silent and empty. Cut inside its header or patterns, it is refused.
TEST(S3mConvert, KeepsSampleDataCutShortAndRefusesCutHeadersAndPatterns) {
  S3mSample narrow, wide;
  narrow.frames = 64;
  for (int k = 0; k < 64; k++) narrow.data.push_back(static_cast<uint8_t>(k));
  wide.flags = 4;
  wide.frames = 2;
  wide.data = {0x34, 0x12, 0x78, 0x56};
  S3mFile file;
  file.samples = {narrow, wide};
  const Bytes whole = file.build();
  ASSERT_TRUE(ModulePtr(convert_bytes(whole)));
  // The data of the 16-bit sample close the file; the 8-bit sample's sit in the 16-byte
  // paragraph before them, padded to its end.
  const size_t wide_at = whole.size() - 4, narrow_at = wide_at - 64;
  struct Cut {
    size_t size;
    std::vector<uint8_t> narrow, wide;  // the module's bytes; refused when both are empty
    std::vector<std::string> warnings;
  };
  std::vector<uint8_t> narrow_bytes;
  for (int k = 0; k < 64; k++) narrow_bytes.push_back(static_cast<uint8_t>(k ^ 0x80));
  std::vector<uint8_t> narrow_cut(narrow_bytes.begin(), narrow_bytes.begin() + 10);
  narrow_cut.resize(64, 0x80);
  const Cut cuts[] = {
      {whole.size() - 1, narrow_bytes, {0x34, 0x92, 0x00, 0x80},
       {"sample 2: the file ends inside its data; 1 of 2 frames kept, the rest silent"}},
      {wide_at + 1, narrow_bytes, {0x00, 0x80, 0x00, 0x80},
       {"sample 2: the file ends inside its data; 0 of 2 frames kept, the rest silent"}},
      {wide_at, narrow_bytes, {}, {"sample 2: the file ends before its data; silent"}},
      {narrow_at + 10, narrow_cut, {},
       {"sample 1: the file ends inside its data; 10 of 64 frames kept, the rest silent",
        "sample 2: the file ends before its data; silent"}},
      {100, {}, {}, {}},
      {200, {}, {}, {}},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + " bytes");
    std::string error;
    std::vector<std::string> warnings;
    ModulePtr m(convert_bytes(first_bytes(whole, c.size), &error, &warnings));
    if (c.narrow.empty() && c.wide.empty()) {
      EXPECT_FALSE(m);
      EXPECT_NE(error.find("S3M"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(sample_bytes(m.m, 0), c.narrow);
    EXPECT_EQ(sample_bytes(m.m, 1), c.wide);
  }
}

// A cut sample keeps its declared length, and samples may share their data: what they hold
// together must be what a file could.
TEST(S3mConvert, RefusesSampleDataLargerThanAModuleIsRead) {
  S3mSample huge;
  huge.frames = 0x20000000;  // 512 Mi frames of 8 bits
  huge.data = {1, 2, 3};
  S3mFile file;
  file.samples = {huge};
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(file.build(), &error)));
  EXPECT_EQ(error, "S3M sample 1 brings the sample data to 536870912 bytes, more than the 256 MiB a module is read "
                   "up to");
  // 128 MiB fit; a frame more than another 128 MiB does not.
  S3mSample half = huge, more = huge;
  half.frames = 0x8000000;
  more.frames = 0x8000001;
  file.samples = {half, more};
  EXPECT_FALSE(ModulePtr(convert_bytes(file.build(), &error)));
  EXPECT_EQ(error, "S3M sample 2 brings the sample data to 268435457 bytes, more than the 256 MiB a module is read "
                   "up to");
}

TEST(S3mConvert, RefusesASongWithoutOrders) {
  S3mFile file;
  file.orders = {254, 254, 255, 0};  // markers only, then the end
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(file.build(), &error)));
  EXPECT_EQ(error, "the song has no orders; there is nothing to play");
}
