// The XM converter on small hand-made files: instruments over a flat sample list, envelopes,
// delta-coded samples, the volume column, key off, and the XM effect codes.
#include "effects.h"
#include "music_test_support.h"
#include "tracker_common.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Zero means an absent field, which build() leaves out of a packed cell. Rows and channels count
// from 0, while the converter's warnings count channels from 1.
struct XmCell {
  int row, channel;
  int note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

// Loop positions are in bytes, also for 16-bit samples. In the type, 1 is a forward loop, 2 a
// ping-pong loop and 0x10 marks 16-bit data.
struct XmSample {
  std::vector<uint8_t> data;  // delta-coded, as stored
  uint32_t loop_start = 0, loop_length = 0;
  int volume = 64, finetune = 0, type = 0, pan = 128, relative_note = 0;
};

// The keymap gives, for each of the 96 notes, an index into this instrument's own samples, not
// into the module's flat list. Without samples only a short header is written and the keymap is
// ignored.
struct XmInstrument {
  std::vector<XmSample> samples;
  std::vector<int> keymap = std::vector<int>(96, 0);
};

// A description of a whole XM file that a test changes field by field before build() turns it into
// bytes. The row count holds for all patterns alike.
struct XmFile {
  std::string title = "xm fixture", tracker = "fixture tracker";
  char title_padding = 0, tracker_padding = 0;  // what fills the rest of each name's room
  int flags = 1;  // linear table
  int channels = 2;
  std::vector<int> orders = {0};
  std::vector<std::vector<XmCell>> patterns = {{}};
  int rows = 16;
  std::vector<XmInstrument> instruments;

  // Writes the header, then the patterns, then each instrument with its sample headers and sample
  // data. The cut tests compute their offsets from this order and these sizes, so a change here
  // moves them too.
  Bytes build() const {
    Bytes b;
    // Twenty padding characters are appended before the text is cut to 20, so the chosen character
    // fills the room left over. The version ends up at offset 17 + 20 + 1 + 20 = 58.
    b.text("Extended Module: ", 17)
        .text(title + std::string(20, title_padding), 20)
        .u8(0x1A)
        .text(tracker + std::string(20, tracker_padding), 20)
        .u16(0x0104);
    // The header size counts from its own field: 4 bytes, eight 16-bit values and the 256-byte
    // order table make 276. The patterns therefore start at 60 + 276 = 336.
    b.u32(276)
        .u16(static_cast<int>(orders.size()))
        .u16(0)
        .u16(channels)
        .u16(static_cast<int>(patterns.size()));
    b.u16(static_cast<int>(instruments.size())).u16(flags).u16(4).u16(150);
    // The table keeps its full 256 entries whatever the song's length; only the count written
    // above tells how many are played.
    for (int o = 0; o < 256; o++) b.u8(o < static_cast<int>(orders.size()) ? orders[o] : 0);
    for (const auto &cells : patterns) {
      Bytes packed;
      for (int row = 0; row < rows; row++) {
        for (int c = 0; c < channels; c++) {
          auto found = std::find_if(cells.begin(), cells.end(), [&](const XmCell &x) {
            return x.row == row && x.channel == c;
          });
          // Each row needs an entry for every channel, so an absent cell still takes one byte: the
          // packing bit with no field bits.
          if (found == cells.end()) {
            packed.u8(0x80);
            continue;
          }
          // Full cells use the unpacked form, the rest the packed one, so both are read.
          const XmCell &x = *found;
          // The top bit of a cell's first byte tells the two forms apart. An unpacked cell begins
          // with its note, such as 49 = 0x31, which leaves that bit clear.
          if (x.note && x.instrument && x.volume && x.effect && x.parameter) {
            packed.bytes({x.note, x.instrument, x.volume, x.effect, x.parameter});
            continue;
          }
          // One bit for each field that follows, in the order of the fields. A cell with only
          // volume 0xC8 becomes 0x84 0xC8, and an arpeggio, whose effect number is 0, is written
          // as its parameter alone: 0x90 0x37.
          int mask = 0x80 | (x.note ? 1 : 0) | (x.instrument ? 2 : 0) | (x.volume ? 4 : 0) |
                     (x.effect ? 8 : 0) | (x.parameter ? 16 : 0);
          packed.u8(mask);
          for (int bit = 0; bit < 5; bit++) {
            const int value[] = {x.note, x.instrument, x.volume, x.effect, x.parameter};
            if (mask & (1 << bit)) packed.u8(value[bit]);
          }
        }
      }
      // The pattern header is 4 + 1 + 2 + 2 = 9 bytes. The packed size must be known before the
      // cells are written, which is why they are gathered in a buffer of their own.
      b.u32(9).u8(0).u16(rows).u16(static_cast<int>(packed.size()));
      b.data.insert(b.data.end(), packed.data.begin(), packed.data.end());
    }
    for (const XmInstrument &ins : instruments) {
      if (ins.samples.empty()) {
        // An instrument without samples ends after its sample count: 4 + 22 + 1 + 2 = 29 bytes.
        b.u32(29).text("empty", 22).u8(0).u16(0);
        continue;
      }
      // 263 is the full instrument header: the 29 bytes of the short form, 4 for the sample header
      // size, 96 of keymap, 96 of envelope points, 14 of settings, 2 of fadeout and 22 reserved.
      // 40 is the size of each sample header written below.
      b.u32(263).text("instrument", 22).u8(0).u16(static_cast<int>(ins.samples.size())).u32(40);
      for (int k : ins.keymap) b.u8(k);
      // An envelope has room for 12 points in the file, and the unused ones stay zero. The point
      // counts in the settings below say how many are valid: 3 for volume and 2 for panning.
      const int volume_points[12][2] = {{0, 64}, {8, 32}, {16, 0}};
      for (const auto &p : volume_points) b.u16(p[0]).u16(p[1]);
      const int pan_points[12][2] = {{0, 32}, {4, 0}};
      for (const auto &p : pan_points) b.u16(p[0]).u16(p[1]);
      // In order: volume and pan point counts; volume sustain, loop start and loop end; the same
      // three for panning; the two envelope types; then vibrato waveform, sweep, depth and rate.
      // The values differ where they can, so that a swapped field shows in the flattening test.
      b.bytes({3, 2, 1, 0, 2, 1, 0, 1, ENV_ON | ENV_SUSTAIN | ENV_LOOP, ENV_ON, 1, 2, 3, 4});
      b.u16(0x400).zeros(22);
      // All sample headers of an instrument come before the first byte of its sample data, so this
      // takes two loops. The length is in bytes, not frames.
      for (const XmSample &s : ins.samples) {
        b.u32(static_cast<uint32_t>(s.data.size())).u32(s.loop_start).u32(s.loop_length);
        b.u8(s.volume).u8(s.finetune & 0xFF).u8(s.type).u8(s.pan).u8(s.relative_note & 0xFF).u8(0);
        b.text("sample", 22);
      }
      for (const XmSample &s : ins.samples)
        b.data.insert(b.data.end(), s.data.begin(), s.data.end());
    }
    return b;
  }
};

// The first instrument has an 8-bit and a 16-bit sample, split at key 48, and the second has none.
// Several tests expect the exact values and byte counts set here.
XmFile two_instrument_file() {
  XmSample narrow;
  // Each byte is added to the last value modulo 256: 10 + 246 = 256 wraps to 0, and 5 more gives
  // 5.
  narrow.data = {0, 10, 246, 5};  // 0, 10, 0, 5
  narrow.loop_start = 1;
  narrow.loop_length = 2;
  narrow.type = 1;
  narrow.volume = 40;
  narrow.finetune = -16;
  narrow.pan = 200;
  narrow.relative_note = -12;
  XmSample wide;
  wide.data = {0xE8, 0x03, 0x30, 0xF8};  // 1000, then -2000: 1000, -1000
  // Four bytes are two 16-bit frames, so the converted loop must end at frame 2.
  wide.loop_length = 4;
  wide.type = 0x10 | 2;
  XmInstrument first;
  first.samples = {narrow, wide};
  for (int k = 48; k < 96; k++) first.keymap[k] = 1;
  first.keymap[95] = 5;  // no such sample in the instrument
  XmFile file;
  file.instruments = {first, XmInstrument{}};
  return file;
}

}  // namespace

// Each case sits on a row of its own in channel 0 and is read back from the same row, so the order
// of the table is the order of the rows.
TEST(XmConvert, MapsEffectsToTheXmCodes) {
  const struct {
    int effect, parameter;
    int code, code_parameter;
  } cases[] = {
      {0x0, 0x37, FX_XM_ARPEGGIO, 0x37},
      {0x1, 0x05, FX_XM_PORTA_UP, 0x05},
      {0x2, 0x00, FX_XM_PORTA_DOWN, 0x00},
      {0x3, 0x10, FX_TONE_PORTA, 0x10},
      {0x5, 0x02, FX_XM_TONE_PORTA_VOLSLIDE, 0x02},
      {0x6, 0x20, FX_XM_VIBRATO_VOLSLIDE, 0x20},
      {0xA, 0x00, FX_XM_VOLSLIDE, 0x00},
      {0xE, 0x13, FX_EXTENDED, EX_XM_FINE_PORTA_UP | 3},
      {0xE, 0x24, FX_EXTENDED, EX_XM_FINE_PORTA_DOWN | 4},
      {0xE, 0xA5, FX_EXTENDED, EX_XM_FINE_VOLUME_UP | 5},
      {0xE, 0xB6, FX_EXTENDED, EX_XM_FINE_VOLUME_DOWN | 6},
      {0xE, 0x62, FX_EXTENDED, EX_PATTERN_LOOP | 2},
      {0xE, 0x93, FX_EXTENDED, EX_RETRIGGER | 3},
      {0xE, 0xC1, FX_EXTENDED, EX_NOTE_CUT | 1},
      {0xE, 0xE2, FX_EXTENDED, EX_PATTERN_DELAY | 2},
      {16, 0x20, FX_GLOBAL_VOLUME, 0x20},
      {17, 0x01, FX_GLOBAL_VOLSLIDE, 0x01},
      {20, 0x00, FX_KEY_OFF, 0x00},
      {21, 0x08, FX_ENVELOPE_POSITION, 0x08},
      {25, 0x10, FX_PAN_SLIDE, 0x10},
      {27, 0x13, FX_RETRIG_VOLSLIDE, 0x13},
      {29, 0x23, FX_TREMOR, 0x23},
      {33, 0x12, FX_XM_EXTRA_FINE_PORTA, 0x12},
      {33, 0x21, FX_XM_EXTRA_FINE_PORTA, 0x21},
  };
  XmFile file;
  // build() passes over cells beyond the last row, so the default 16 rows would lose the later
  // ones of these 24 cases. Keep this at least as large as the table.
  file.rows = 32;
  int row = 0;
  for (const auto &c : cases)
    file.patterns[0].push_back({row++, 0, 0, 0, 0, c.effect, c.parameter});
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(file.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  row = 0;
  for (const auto &c : cases) {
    const NOTE_INFO &got = cell(m.m, 0, row++, 0);
    EXPECT_EQ(got.command, c.code) << "effect " << c.effect << " " << std::hex << c.parameter;
    EXPECT_EQ(got.parameter, c.code_parameter)
        << "effect " << c.effect << " " << std::hex << c.parameter;
  }
  EXPECT_TRUE(warnings.empty());
}

TEST(XmConvert, MapsNotesVolumeColumnAndKeyOff) {
  XmFile file = two_instrument_file();
  // The first cell has all five fields and so is the one stored unpacked. Note 97 is key off, and
  // 98 is one past the last valid value.
  file.patterns[0] = {{0, 0, 49, 1, 0x40, 0xC, 0x20},
                      {0, 1, 97, 0, 0x65},
                      {1, 0, 0, 0, 0xC8},
                      {1, 1, 0, 0, 0xF3},
                      {2, 0, 0, 0, 0x55},
                      {2, 1, 0, 0, 0, 33, 0x51},
                      {3, 0, 0, 0, 0, 18, 0x11},
                      {3, 1, 98}};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(file.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->flags, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
  EXPECT_EQ(m->initial_speed, 4);
  EXPECT_EQ(m->initial_tempo, 150);
  EXPECT_EQ(m->channel_pan[0], 128);
  const NOTE_INFO &full = cell(m.m, 0, 0, 0);
  EXPECT_EQ(full.note, 49);
  EXPECT_EQ(full.sample, 1);
  EXPECT_EQ(full.volume, 0x40);
  EXPECT_EQ(full.command, FX_SET_VOLUME);
  EXPECT_EQ(full.parameter, 0x20);
  EXPECT_EQ(cell(m.m, 0, 0, 1).note, MUS_KEY_OFF);
  for (int v : {0x65, 0xC8, 0xF3, 0x55}) {
    // Notes lie row by row with two channels to a row, so the index is row x 2 + channel: 0x65 on
    // row 0, channel 1 is note 1, and 0x55 on row 2, channel 0 is note 4.
    int k = v == 0x65 ? 1 : v == 0xC8 ? 2 : v == 0xF3 ? 3 : 4;
    EXPECT_EQ(m->pattern_info[0].notes[k].volume, v);
  }
  EXPECT_EQ(cell(m.m, 0, 2, 1).command, 0);  // X5x has no code
  EXPECT_EQ(cell(m.m, 0, 3, 0).command, 0);  // I has no code
  EXPECT_EQ(cell(m.m, 0, 3, 1).note, 0);     // no note 98
  std::vector<std::string> expected = {
      "pattern 0, row 2, channel 2: XM effect X5 has no code; dropped",
      "pattern 0, row 3, channel 1: XM effect I has no code; dropped",
      "pattern 0, row 3, channel 2: note 98 out of range; dropped"};
  // The test does not depend on the order in which warnings arise. The expected list is already
  // written in sorted order.
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, expected);

  // With bit 0 of the flags clear, the same file must select the Amiga table instead of the linear
  // one.
  file.flags = 0;
  ModulePtr amiga(convert_bytes(file.build()));
  ASSERT_TRUE(amiga);
  EXPECT_EQ(amiga->flags, MUS_FLAG_INSTRUMENTS | MUS_FLAG_AMIGA_TABLE);
}

TEST(XmConvert, FlattensInstrumentsWithEnvelopesAndSamples) {
  ModulePtr m(convert_bytes(two_instrument_file().build()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->instrument_count, 2);
  // Both samples of the first instrument, then the empty one every unmapped note plays.
  ASSERT_EQ(m->sample_count, 3);
  const INSTRUMENT_INFO &first = m->instrument_info[0];
  // The map holds positions in the module's flat sample list: keys below 48 play sample 0, keys
  // from 48 sample 1, and the last key, whose sample does not exist, the empty sample 2.
  EXPECT_EQ(first.sample_map[0], 0);
  EXPECT_EQ(first.sample_map[48], 1);
  EXPECT_EQ(first.sample_map[95], 2);
  for (int k = 0; k < 96; k++) ASSERT_EQ(m->instrument_info[1].sample_map[k], 2);
  EXPECT_EQ(m->samples[2].len, 0u);

  EXPECT_EQ(first.volume_env_points, 3);
  EXPECT_EQ(first.volume_env_tick[1], 8);
  EXPECT_EQ(first.volume_env_value[1], 32);
  EXPECT_EQ(first.volume_env_type, ENV_ON | ENV_SUSTAIN | ENV_LOOP);
  EXPECT_EQ(first.volume_sustain_start, 1);
  EXPECT_EQ(first.volume_sustain_end, 1);
  EXPECT_EQ(first.volume_loop_start, 0);
  EXPECT_EQ(first.volume_loop_end, 2);
  EXPECT_EQ(first.pan_env_points, 2);
  EXPECT_EQ(first.pan_env_value[1], 0);
  EXPECT_EQ(first.pan_env_type, ENV_ON);
  EXPECT_EQ(first.pan_sustain_start, 1);
  EXPECT_EQ(first.pan_loop_start, 0);
  EXPECT_EQ(first.pan_loop_end, 1);
  EXPECT_EQ(first.volume_fadeout, 0x400);

  const SAMPLE_INFO &narrow = m->sample_info[0];
  // The signed finetune is stored shifted by 128, so -16 becomes 112.
  EXPECT_EQ(narrow.tuning, 128 - 16);
  EXPECT_EQ(narrow.relative_note, -12);
  EXPECT_EQ(narrow.default_volume, 40);
  EXPECT_EQ(narrow.default_pan, 200);
  EXPECT_EQ(narrow.loop_type, LOOP_FORWARD);
  EXPECT_EQ(narrow.vibrato_waveform, 1);
  EXPECT_EQ(narrow.vibrato_rate, 4);
  EXPECT_EQ(m->samples[0].loop_start, 1u);
  // The loop end is exclusive: start 1 plus length 2. The decoded values 0, 10, 0, 5 are then
  // moved to unsigned by adding 0x80.
  EXPECT_EQ(m->samples[0].loop_end, 3u);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x80, 0x8A, 0x80, 0x85}));

  EXPECT_EQ(m->samples[1].bits, 16);
  EXPECT_EQ(m->samples[1].len, 2u);
  EXPECT_EQ(m->samples[1].loop_end, 2u);
  EXPECT_EQ(m->sample_info[1].loop_type, LOOP_PINGPONG);
  // 1000 and -1000 around the 32768 zero line, little-endian.
  EXPECT_EQ(sample_bytes(m.m, 1), (std::vector<uint8_t>{0xE8, 0x83, 0x18, 0x7C}));
}

// The file may end anywhere in its instruments: a sample cut short keeps the frames the file
// holds, the rest silence (the unsigned zero line), and the samples and instruments it does not
// reach are silent. Cut in its header or patterns, it is refused.
TEST(XmConvert, KeepsInstrumentsCutShortAndRefusesCutHeadersAndPatterns) {
  const Bytes whole = two_instrument_file().build();
  ASSERT_TRUE(ModulePtr(convert_bytes(whole)));
  // The file ends with instrument 1's two sample data (4 bytes of 8 bits, then 4 of 16 bits)
  // and instrument 2's 29-byte header.
  const size_t second_header = whole.size() - 29, wide_at = second_header - 4, narrow_at = wide_at - 4;
  const std::vector<uint8_t> narrow = {0x80, 0x8A, 0x80, 0x85}, wide = {0xE8, 0x83, 0x18, 0x7C};
  const std::string second_silent = "instrument 2: the file ends before its data; silent";
  struct Cut {
    size_t size;
    int samples;  // in the module, the empty one included; 0 when refused
    std::vector<uint8_t> narrow, wide;
    std::vector<std::string> warnings;
  };
  // At three bytes into the wide sample only one whole frame is there, and the odd byte is dropped
  // rather than joined with silence. Taking 300 bytes off leaves 80 of the first instrument's
  // 263-byte header, so no sample survives but the empty one. 340 falls inside the pattern header
  // at 336, and 200 inside the order table.
  const Cut cuts[] = {
      {whole.size() - 1, 3, narrow, wide, {second_silent}},
      {wide_at + 3, 3, narrow, {0xE8, 0x83, 0x00, 0x80},
       {"instrument 1 sample 2: the file ends inside its data; 1 of 2 frames kept, the rest silent", second_silent}},
      {wide_at, 3, narrow, {}, {"instrument 1 sample 2 and 1 more: the file ends before their data; silent"}},
      {narrow_at + 2, 3, {0x80, 0x8A, 0x80, 0x80}, {},
       {"instrument 1 sample 1: the file ends inside its data; 2 of 4 frames kept, the rest silent",
        "instrument 1 sample 2 and 1 more: the file ends before their data; silent"}},
      {whole.size() - 300, 1, {}, {}, {"instrument 1 and 1 more: the file ends before their data; silent"}},
      {340, 0, {}, {}, {}},
      {200, 0, {}, {}, {}},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + " bytes");
    std::string error;
    std::vector<std::string> warnings;
    ModulePtr m(convert_bytes(first_bytes(whole, c.size), &error, &warnings));
    if (c.samples == 0) {
      EXPECT_FALSE(m);
      EXPECT_NE(error.find("XM"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(warnings, c.warnings);
    // The empty sample is always the last in the list: index 2 when both real samples were
    // declared, index 0 when the cut took the first instrument's header.
    ASSERT_EQ(m->sample_count, c.samples);
    if (c.samples == 3) {
      EXPECT_EQ(sample_bytes(m.m, 0), c.narrow);
      EXPECT_EQ(sample_bytes(m.m, 1), c.wide);
    }
    // Notes of an instrument the file does not reach play the empty sample.
    for (int k = 0; k < 96; k++) ASSERT_EQ(m->instrument_info[1].sample_map[k], c.samples - 1);
  }
  Bytes old = whole;
  // Only the version at offset 58 changes, so the refusal can have no other cause.
  old.put_u16(58, 0x0102);
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(old, &error)));
  EXPECT_EQ(error, "XM version 1.02 is not read; only 1.04");
}

TEST(XmConvert, RefusesASongWithoutOrdersAndPlaysAPatternWithoutRowsAsAnEmptyOne) {
  XmFile none = two_instrument_file();
  none.orders = {};
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(none.build(), &error)));
  EXPECT_EQ(error, "the song has no orders; there is nothing to play");

  XmFile empty = two_instrument_file();
  // Without rows the pattern is just its 9-byte header with a packed size of 0.
  empty.rows = 0;
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(empty.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern_info[0].rows, 64);
  for (int k = 0; k < 64 * m->channel_count; k++) ASSERT_EQ(m->pattern_info[0].notes[k].note, 0);
  EXPECT_EQ(warnings, (std::vector<std::string>{"pattern 0 has no rows; it plays as 64 empty rows"}));
}

// Which program saved an XM, as its header tells it to other players: openmpt123 --info names
// the first five so, and plays the FastTracker 2 ones 3 dB above the others and the ModPlug
// ones quieter by their channel count. The demo's own song names make_music.py.
TEST(XmConvert, TellsTheTrackerThatSavedTheFile) {
  const struct {
    std::string tracker;
    char tracker_padding, title_padding;
    bool empty_instrument;  // one written in 29 bytes, as neither FastTracker 2 nor ModPlug does
    TrackerWriter writer;
  } cases[] = {
      {"FastTracker v2.00", ' ', ' ', false, TrackerWriter::fasttracker},
      {"FastTracker v2.00", ' ', 0, false, TrackerWriter::modplug},     // ModPlug pads the title with zeros
      {"FastTracker v 2.00", ' ', 0, false, TrackerWriter::modplug},    // ModPlug Tracker 1.0
      {"FastTracker v2.00", 0, ' ', false, TrackerWriter::unknown},     // FastTracker pads its name with blanks
      {"FastTracker v2.00", ' ', ' ', true, TrackerWriter::unknown},
      {"MilkyTracker 1.00", 0, 0, false, TrackerWriter::fasttracker},
      {"OpenMPT 1.22.07.00", 0, 0, false, TrackerWriter::unknown},
      {"OpenMPT 1.23.00.00", 0, 0, false, TrackerWriter::fasttracker},
      {"DigiBooster Pro 2.21", 0, 0, false, TrackerWriter::unknown},
      {"make_music.py", ' ', ' ', false, TrackerWriter::this_demo},
  };
  for (const auto &c : cases) {
    XmFile file;
    file.tracker = c.tracker;
    file.tracker_padding = c.tracker_padding;
    file.title_padding = c.title_padding;
    // build() writes an instrument without samples in the short 29-byte form, which is the sign
    // this case needs.
    if (c.empty_instrument) file.instruments = {XmInstrument{}};
    const Bytes b = file.build();
    EXPECT_EQ(xm_writer(TrackerBytes(b.data.data(), b.size())), c.writer) << c.tracker;
  }
}

// FastTracker 2 counts an arpeggio's ticks down from the speed, and so do openmpt123 and libxmp
// for its XMs; openmpt123 keeps the order of the ticks for ModPlug Tracker's, and the demo's own
// song is written for the player's order.
TEST(XmConvert, ArpeggioTakesTheOrderOfTheTrackerThatSavedIt) {
  const struct {
    std::string tracker;
    char tracker_padding, title_padding;
    int code;
  } cases[] = {
      {"FastTracker v2.00", ' ', ' ', FX_XM_ARPEGGIO},
      {"MilkyTracker 1.00", 0, 0, FX_XM_ARPEGGIO},
      {"FastTracker v2.00", ' ', 0, FX_ARPEGGIO},
      {"make_music.py", ' ', ' ', FX_ARPEGGIO},
  };
  for (const auto &c : cases) {
    XmFile file;
    file.tracker = c.tracker;
    file.tracker_padding = c.tracker_padding;
    file.title_padding = c.title_padding;
    // An arpeggio is effect 0 with a parameter other than 0. Only the command code may depend on
    // the tracker; the parameter stays 0x37 in every case.
    file.patterns[0].push_back({0, 0, 0, 0, 0, 0x0, 0x37});
    ModulePtr m(convert_bytes(file.build()));
    ASSERT_TRUE(m);
    EXPECT_EQ(cell(m.m, 0, 0, 0).command, c.code) << c.tracker;
    EXPECT_EQ(cell(m.m, 0, 0, 0).parameter, 0x37) << c.tracker;
  }
}
