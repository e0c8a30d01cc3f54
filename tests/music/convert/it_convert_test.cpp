// The IT converter on small hand-made files: orders with their markers, channel pans and
// volumes, sample data plain and packed (IT 2.14 and 2.15), instruments with envelopes, the
// volume column and the effect letters.
#include "effects.h"
#include "music_test_support.h"
#include "tracker_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct ItCellSpec {
  int row, channel;
  int note = -1, instrument = 0, volume = -1, command = 0, parameter = 0;
};

struct ItSampleSpec {
  std::vector<uint8_t> data;  // as stored
  uint32_t frames = 0;
  int flags = 1, convert = 1;  // data present; signed
  int volume = 64, global_volume = 64, pan = -1;
  uint32_t c5speed = 8363, loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
  int vibrato_depth = 0;
};

struct ItEnvelopeSpec {
  int flags = 0;
  std::vector<std::pair<int, int>> points;  // value, tick
  int loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
};

struct ItInstrumentSpec {
  int new_note_action = 0, duplicate_check = 0, fadeout = 0, global_volume = 128, pan = -1;
  std::vector<int> keyboard = std::vector<int>(120, 1);  // sample per note
  int keyboard_note = -1;                                 // the note every key plays; -1 its own
  ItEnvelopeSpec volume, panning, pitch;
};

char letter(char c) { return static_cast<char>(c - 'A' + 1); }

struct ItFile {
  int flags = 0x0D;  // stereo, instruments, linear slides
  int created = 0x214, compatible = 0x214;
  uint32_t reserved = 0;  // the header's last word, Impulse Tracker's own
  int global_volume = 128, speed = 6, tempo = 125;
  std::vector<int> orders = {0};
  std::vector<std::vector<ItCellSpec>> patterns = {{}};
  int rows = 16;
  std::vector<int> pans = std::vector<int>(64, 32), volumes = std::vector<int>(64, 64);
  std::vector<ItInstrumentSpec> instruments;
  std::vector<ItSampleSpec> samples;

  static void envelope(Bytes *b, const ItEnvelopeSpec &e) {
    b->u8(e.flags).u8(static_cast<int>(e.points.size())).u8(e.loop_start).u8(e.loop_end);
    b->u8(e.sustain_start).u8(e.sustain_end);
    for (size_t j = 0; j < 25; j++) {
      auto [value, tick] = j < e.points.size() ? e.points[j] : std::pair<int, int>{0, 0};
      b->u8(value & 0xFF).u16(tick);
    }
    b->u8(0);
  }

  Bytes build() const {
    Bytes b;
    b.text("IMPM", 4).text("it fixture", 26).u16(0);
    b.u16(static_cast<int>(orders.size())).u16(static_cast<int>(instruments.size()));
    b.u16(static_cast<int>(samples.size())).u16(static_cast<int>(patterns.size()));
    b.u16(created).u16(compatible).u16(flags).u16(0);
    b.bytes({global_volume, 48, speed, tempo, 128, 0}).u16(0).u32(0).u32(reserved);
    for (int p : pans) b.u8(p);
    for (int v : volumes) b.u8(v);
    for (int o : orders) b.u8(o);
    const size_t table = b.size();
    b.zeros(4 * (instruments.size() + samples.size() + patterns.size()));
    std::vector<uint32_t> offsets;
    for (const ItInstrumentSpec &ins : instruments) {
      offsets.push_back(static_cast<uint32_t>(b.size()));
      if (compatible < 0x200) {
        // Before IT 2.00: one volume envelope of (tick, value) byte pairs, 0xFF ending them.
        const ItEnvelopeSpec &e = ins.volume;
        b.text("IMPI", 4).zeros(13).u8(e.flags).u8(e.loop_start).u8(e.loop_end).u8(e.sustain_start);
        b.u8(e.sustain_end).zeros(2).u16(ins.fadeout).u8(ins.new_note_action).u8(0).u16(0x100).u8(1).u8(0);
        b.text("old instrument", 26).zeros(6);
        for (int k = 0; k < 120; k++) b.u8(k).u8(ins.keyboard[k]);
        b.zeros(200);
        for (size_t j = 0; j < 25; j++) {
          if (j < e.points.size())
            b.u8(e.points[j].second).u8(e.points[j].first);
          else
            b.u8(0xFF).u8(0);
        }
        b.zeros(4);
        continue;
      }
      b.text("IMPI", 4).zeros(13).u8(ins.new_note_action).u8(ins.duplicate_check).u8(0).u16(ins.fadeout);
      b.u8(0).u8(60).u8(ins.global_volume).u8(ins.pan < 0 ? 0xA0 : ins.pan).u8(0).u8(0).u16(0x214).u8(1).u8(0);
      b.text("instrument", 26).zeros(6);
      for (int k = 0; k < 120; k++) b.u8(ins.keyboard_note < 0 ? k : ins.keyboard_note).u8(ins.keyboard[k]);
      envelope(&b, ins.volume);
      envelope(&b, ins.panning);
      envelope(&b, ins.pitch);
      b.zeros(4);
    }
    std::vector<size_t> data_pointers;
    for (const ItSampleSpec &s : samples) {
      offsets.push_back(static_cast<uint32_t>(b.size()));
      b.text("IMPS", 4).zeros(13).u8(s.global_volume).u8(s.flags).u8(s.volume).text("sample", 26);
      b.u8(s.convert).u8(s.pan < 0 ? 32 : 0x80 | s.pan);
      b.u32(s.frames).u32(s.loop_start).u32(s.loop_end).u32(s.c5speed).u32(s.sustain_start).u32(s.sustain_end);
      data_pointers.push_back(b.size());
      b.u32(0).u8(0).u8(s.vibrato_depth).u8(0).u8(0);
    }
    for (const auto &cells : patterns) {
      offsets.push_back(static_cast<uint32_t>(b.size()));
      Bytes packed;
      for (int row = 0; row < rows; row++) {
        for (const ItCellSpec &c : cells) {
          if (c.row != row) continue;
          const int mask = (c.note >= 0 ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume >= 0 ? 4 : 0) | (c.command ? 8 : 0);
          packed.u8(0x80 | (c.channel + 1)).u8(mask);
          if (c.note >= 0) packed.u8(c.note);
          if (c.instrument) packed.u8(c.instrument);
          if (c.volume >= 0) packed.u8(c.volume);
          if (c.command) packed.u8(c.command).u8(c.parameter);
        }
        packed.u8(0);
      }
      b.u16(static_cast<int>(packed.size())).u16(rows).zeros(4);
      b.data.insert(b.data.end(), packed.data.begin(), packed.data.end());
    }
    for (size_t i = 0; i < samples.size(); i++) {
      const uint32_t at = static_cast<uint32_t>(b.size());
      for (int k = 0; k < 4; k++) b.data[data_pointers[i] + k] = at >> (8 * k) & 0xFF;
      b.data.insert(b.data.end(), samples[i].data.begin(), samples[i].data.end());
    }
    for (size_t i = 0; i < offsets.size(); i++)
      for (int k = 0; k < 4; k++) b.data[table + 4 * i + k] = offsets[i] >> (8 * k) & 0xFF;
    return b;
  }
};

// The packed form's bit stream, written lowest bit first, with the width codes of its rule.
struct PackedBits {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  int width, top;
  bool sixteen;
  explicit PackedBits(bool wide) : width(wide ? 17 : 9), top(wide ? 17 : 9), sixteen(wide) {}

  void put(uint32_t value, int count) {
    for (int i = 0; i < count; i++, bit++) {
      if (bit / 8 >= bytes.size()) bytes.push_back(0);
      bytes[bit / 8] |= ((value >> i) & 1) << (bit % 8);
    }
  }
  // Changes the width: from the top by a value with the top bit set, from below 7 bits by the
  // escape value and the new width, from 7 bits up by a value just above the border.
  void change_width(int to) {
    if (to == width) return;
    if (width == top) {
      put((1u << (top - 1)) | static_cast<uint32_t>(to - 1), width);
    } else if (width < 7) {
      put(1u << (width - 1), width);
      put(static_cast<uint32_t>(to < width ? to - 1 : to - 2), sixteen ? 4 : 3);
    } else {
      const uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (top - width)) - (sixteen ? 8 : 4);
      put(border + static_cast<uint32_t>(to < width ? to : to - 1), width);
    }
    width = to;
  }
  // Whether a difference can be written at the current width without reading as a width code.
  bool fits(int value) const {
    if (width == top) return true;
    const uint32_t bits = static_cast<uint32_t>(value) & ((1u << width) - 1);
    if (width < 7) return value > -(1 << (width - 1)) && value < (1 << (width - 1));
    const uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (top - width)) - (sixteen ? 8 : 4);
    const bool in_range = value >= -(1 << (width - 1)) && value < (1 << (width - 1));
    return in_range && !(bits > border && bits <= border + (sixteen ? 16 : 8));
  }
  void difference(int value) {
    if (!fits(value)) change_width(top);
    // At the top width a difference fills the sample's width and leaves the top bit clear.
    const int bits = width == top ? top - 1 : width;
    put(static_cast<uint32_t>(value) & ((1u << bits) - 1), width);
  }
};

// Where a block changes its width: before its frame `at`, to `width` bits.
struct WidthChange {
  size_t at;
  int width;
};
using WidthChanges = std::vector<WidthChange>;

// A ramp packed block by block, the differences (IT 2.14) or differences of differences (2.15)
// written in the widths `widths` sets from the first frames on, as the packer would. For each
// frame, `frame_ends` gets the bits of the data up to its last one, block byte counts included.
std::vector<uint8_t> packed_ramp(const std::vector<int> &frames, bool sixteen, bool double_delta,
                                 const WidthChanges &widths, std::vector<size_t> *frame_ends) {
  std::vector<uint8_t> out;
  const size_t block = sixteen ? 0x4000 : 0x8000;
  for (size_t start = 0; start < frames.size(); start += block) {
    PackedBits bits(sixteen);
    int first = 0, second = 0;
    for (size_t i = start; i < std::min(frames.size(), start + block); i++) {
      const int d1 = frames[i] - first;
      const int d = double_delta ? d1 - second : d1;
      first = frames[i];
      second = d1;
      for (const WidthChange &change : widths)
        if (i == start + change.at) bits.change_width(change.width);
      bits.difference(d);
      frame_ends->push_back(8 * (out.size() + 2) + bits.bit);
    }
    out.push_back(bits.bytes.size() & 0xFF);
    out.push_back(bits.bytes.size() >> 8);
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
  }
  return out;
}

std::vector<uint8_t> stored_8(const std::vector<int> &frames) {
  std::vector<uint8_t> out;
  for (int f : frames) out.push_back(static_cast<uint8_t>(f ^ 0x80));
  return out;
}

std::vector<uint8_t> stored_16(const std::vector<int> &frames) {
  std::vector<uint8_t> out;
  for (int f : frames) {
    const uint16_t v = static_cast<uint16_t>(f + 32768);
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  }
  return out;
}

ItFile one_sample_file(const ItSampleSpec &sample) {
  ItFile f;
  f.flags = 0x09;  // sample mode
  f.samples = {sample};
  f.patterns = {{{0, 0, 60, 1}}};
  return f;
}

bool warned(const std::vector<std::string> &warnings, const std::string &part) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const std::string &w) { return w.find(part) != std::string::npos; });
}

TEST(ItConvert, OrdersSkipTheirMarkersEndAtTheEndMarkerAndJumpsFollow) {
  ItFile f;
  f.orders = {0, 254, 1, 255, 0};
  f.patterns = {{{0, 0, -1, 0, -1, letter('B'), 2}}, {}};
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->order_count, 2);
  EXPECT_EQ(m->order_table[0], 0);
  EXPECT_EQ(m->order_table[1], 1);
  // Order 2 of the file follows the marker: it is song position 1.
  EXPECT_EQ(cell(m.m, 0, 0, 0).command, FX_POSITION_JUMP);
  EXPECT_EQ(cell(m.m, 0, 0, 0).parameter, 1);
}

TEST(ItConvert, HeaderGivesModeSpeedTempoGlobalVolumeAndChannelPans) {
  ItFile f;
  f.flags = 0x05;  // stereo, instruments, Amiga slides
  f.speed = 3;
  f.tempo = 150;
  f.global_volume = 96;
  f.pans[0] = 0;
  f.pans[1] = 64;
  f.pans[2] = 100;  // surround
  f.patterns = {{{0, 2, 60}}};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(f.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->flags, MUS_FLAG_INSTRUMENTS | MUS_FLAG_AMIGA_TABLE);
  EXPECT_EQ(m->initial_speed, 3);
  EXPECT_EQ(m->initial_tempo, 150);
  EXPECT_EQ(m->global_volume, 48);  // 0..128 halved
  EXPECT_EQ(m->channel_count, 3);   // the highest channel written to
  EXPECT_EQ(m->channel_pan[0], 0);
  EXPECT_EQ(m->channel_pan[1], 255);
  EXPECT_EQ(m->channel_pan[2], 128);
  EXPECT_TRUE(warned(warnings, "channel 3 is surround"));
  f.flags = 0x0C;  // mono: every channel in the centre
  ModulePtr mono(convert_bytes(f.build()));
  EXPECT_EQ(mono->channel_pan[0], 128);
  EXPECT_EQ(mono->flags, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
}

TEST(ItConvert, PlainSampleDataInEachFormTakeTheStoredForm) {
  const std::vector<int> frames = {0, 1, -1, 127, -128, 64};
  std::vector<uint8_t> as_signed, as_unsigned, as_delta;
  int previous = 0;
  for (int v : frames) {
    as_signed.push_back(static_cast<uint8_t>(v));
    as_unsigned.push_back(static_cast<uint8_t>(v + 128));
    as_delta.push_back(static_cast<uint8_t>(v - previous));
    previous = v;
  }
  const std::vector<int> wide = {0, 1000, -1000, 32767, -32768, 5};
  std::vector<uint8_t> little, big;
  for (int v : wide) {
    little.push_back(v & 0xFF);
    little.push_back(v >> 8 & 0xFF);
    big.push_back(v >> 8 & 0xFF);
    big.push_back(v & 0xFF);
  }
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    int flags, convert;
    std::vector<uint8_t> stored;
  } cases[] = {
      {"8-bit signed", as_signed, 1, 1, stored_8(frames)},
      {"8-bit unsigned", as_unsigned, 1, 0, stored_8(frames)},
      {"8-bit delta", as_delta, 1, 5, stored_8(frames)},
      {"16-bit signed", little, 3, 1, stored_16(wide)},
      {"16-bit big-endian", big, 3, 3, stored_16(wide)},
      {"stereo keeps the left half", [&] { auto d = as_signed; d.insert(d.end(), 6, 0x55); return d; }(), 5, 1,
       stored_8(frames)},
  };
  for (const Case &c : cases) {
    ItSampleSpec s;
    s.data = c.data;
    s.frames = 6;
    s.flags = c.flags;
    s.convert = c.convert;
    ModulePtr m(convert_bytes(one_sample_file(s).build()));
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(sample_bytes(m.m, 0), c.stored) << c.what;
  }
}

TEST(ItConvert, PackedSamplesOfBothKindsUnpackToTheirRamp) {
  std::vector<int> ramp8, ramp16;
  for (int i = 0; i < 300; i++) ramp8.push_back((i % 40) * 3 - 60);
  // Two 16-bit blocks: 0x4000 frames and the rest, each starting its sums afresh.
  for (int i = 0; i < 20000; i++) ramp16.push_back((i % 500) * 7 - 1750);
  // Each way of changing the width: from the top, from below 7 bits by the escape value and a
  // width narrower or wider, and from 7 bits up by a value just above the border, narrower or
  // wider, the widest of them to the top (8-bit 7 to 8 and 8 to 9, 16-bit 16 to 17).
  const WidthChanges narrowing = {{2, 3}, {5, 5}, {8, 8}, {11, 4}};
  const WidthChanges widening_8 = {{2, 4}, {5, 7}, {8, 8}, {11, 9}};
  const WidthChanges widening_16 = {{2, 4}, {5, 16}, {8, 17}};
  struct Case {
    const char *what;
    bool sixteen, double_delta;
    const std::vector<int> &frames;
    const WidthChanges &widths;
  } cases[] = {{"8-bit IT 2.14", false, false, ramp8, narrowing},
               {"8-bit IT 2.15", false, true, ramp8, narrowing},
               {"16-bit IT 2.14", true, false, ramp16, narrowing},
               {"16-bit IT 2.15", true, true, ramp16, narrowing},
               {"8-bit IT 2.14 widening from 7 bits up", false, false, ramp8, widening_8},
               {"8-bit IT 2.15 widening from 7 bits up", false, true, ramp8, widening_8},
               {"16-bit IT 2.14 widening from 16 bits to the top", true, false, ramp16, widening_16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ItSampleSpec s;
    std::vector<size_t> frame_ends;
    const std::vector<uint8_t> packed = packed_ramp(c.frames, c.sixteen, c.double_delta, c.widths, &frame_ends);
    s.data = packed;
    s.frames = static_cast<uint32_t>(c.frames.size());
    s.flags = 1 | 8 | (c.sixteen ? 2 : 0);
    s.convert = 1 | (c.double_delta ? 4 : 0);
    std::string error;
    ModulePtr m(convert_bytes(one_sample_file(s).build(), &error));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(sample_bytes(m.m, 0), c.sixteen ? stored_16(c.frames) : stored_8(c.frames));

    // The data close the file, so cutting them cuts the file. The frames kept are those whose
    // bits, and the width codes before them, all lie in the bytes left; the sample keeps its
    // length in silence after them. Three bytes off the end take the last 24 bits of the last
    // block, which starts at frame 0 of the 8-bit ramp and at frame 16384 of the 16-bit one.
    // Half the 16-bit ramp's second byte count keeps the first block's 16384 frames, whole.
    const int32_t last_block = c.sixteen ? 0x4000 : 0;
    const size_t second_count = 2 + (packed[0] | packed[1] << 8);
    struct Cut {
      size_t held;
      int32_t above, below;  // the frames kept lie between
    };
    std::vector<Cut> cuts = {{packed.size() - 3, last_block, static_cast<int32_t>(c.frames.size())}};
    if (c.sixteen) cuts.push_back({second_count + 1, 0x4000 - 1, 0x4000 + 1});
    for (const Cut &cut_to : cuts) {
      const size_t held = cut_to.held;
      SCOPED_TRACE(std::to_string(held) + " of " + std::to_string(packed.size()) + " bytes held");
      const int32_t kept = static_cast<int32_t>(
          std::upper_bound(frame_ends.begin(), frame_ends.end(), 8 * held) - frame_ends.begin());
      ASSERT_GT(kept, cut_to.above);
      ASSERT_LT(kept, cut_to.below);
      s.data.assign(packed.begin(), packed.begin() + static_cast<long>(held));
      std::vector<std::string> warnings;
      ModulePtr cut(convert_bytes(one_sample_file(s).build(), &error, &warnings));
      ASSERT_TRUE(cut) << error;
      std::vector<int> heard = c.frames;
      std::fill(heard.begin() + kept, heard.end(), 0);
      EXPECT_EQ(sample_bytes(cut.m, 0), c.sixteen ? stored_16(heard) : stored_8(heard));
      EXPECT_EQ(warnings, (std::vector<std::string>{"sample 1: the file ends inside its data; " + std::to_string(kept) +
                                                    " of " + std::to_string(c.frames.size()) +
                                                    " frames kept, the rest silent"}));
    }
  }
}

TEST(ItConvert, LoopsVolumesAndTuningOfASample) {
  ItSampleSpec s;
  s.data = std::vector<uint8_t>(100, 0x40);
  s.frames = 100;
  s.flags = 1 | 0x10 | 0x40 | 0x20;  // loop, ping-pong loop, and a forward sustain loop
  s.loop_start = 10;
  s.loop_end = 90;
  s.sustain_start = 20;
  s.sustain_end = 30;
  s.volume = 40;
  s.global_volume = 32;  // half: the data are scaled, into 16 bits
  s.c5speed = 16726;     // an octave above 8363
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(one_sample_file(s).build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  const SAMPLE_INFO &info = m->sample_info[0];
  EXPECT_EQ(info.repeat_start, 20);
  EXPECT_EQ(info.repeat_end, 30);
  EXPECT_EQ(info.loop_type, LOOP_FORWARD);
  EXPECT_TRUE(warned(warnings, "sustain loop is kept"));
  EXPECT_EQ(info.default_volume, 40);
  EXPECT_EQ(info.relative_note, 12);
  EXPECT_EQ(info.tuning, 128);
  EXPECT_EQ(m->samples[0].bits, 16);
  EXPECT_EQ(sample_bytes(m.m, 0)[0] | sample_bytes(m.m, 0)[1] << 8, 32768 + 0x40 * 256 / 2);
  // C-5 is the player's note 49, which plays the sample at its C5 speed.
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 49);

  // A quarter tone above 8363 Hz: relative note and finetune add up to half a semitone.
  s.c5speed = static_cast<uint32_t>(std::lround(8363 * std::pow(2.0, 1.0 / 24)));
  s.flags = 1 | 0x10 | 0x40;
  ModulePtr quarter(convert_bytes(one_sample_file(s).build()));
  const SAMPLE_INFO &q = quarter->sample_info[0];
  EXPECT_NEAR(q.relative_note + (q.tuning - 128) / 128.0, 0.5, 1 / 128.0);
}

TEST(ItConvert, PingPongLoopsPlayAsImpulseTrackerTurnsThem) {
  // Frames 2..5 loop back and forth: 2 3 4 5 5 4 3 2 3 ..., the last frame twice and the first
  // once, a cycle of 7 frames as openmpt123 and libxmp play IT files. Written out, the way back
  // follows the loop and the whole loops forward; frames 6 and 7 after the loop are never heard.
  ItSampleSpec s;
  s.data = {0, 1, 2, 3, 4, 5, 6, 7};
  s.frames = 8;
  s.flags = 1 | 0x10 | 0x40;
  s.loop_start = 2;
  s.loop_end = 6;
  ModulePtr m(convert_bytes(one_sample_file(s).build()));
  ASSERT_TRUE(m);
  EXPECT_EQ(sample_bytes(m.m, 0), stored_8({0, 1, 2, 3, 4, 5, 5, 4, 3}));
  EXPECT_EQ(m->sample_info[0].loop_type, LOOP_FORWARD);
  EXPECT_EQ(m->sample_info[0].repeat_start, 2);
  EXPECT_EQ(m->sample_info[0].repeat_end, 9);
}

ItInstrumentSpec enveloped_instrument() {
  ItInstrumentSpec ins;
  ins.fadeout = 16;
  ins.volume = {0x05, {{64, 0}, {48, 10}, {32, 20}, {16, 40}}, 0, 0, 1, 1};  // on, sustain at point 1
  ins.panning = {0x03, {{-32, 0}, {32, 8}, {0, 16}}, 1, 2, 0, 0};          // on, loop 1..2
  return ins;
}

TEST(ItConvert, InstrumentsKeepEnvelopesSustainLoopsFadeOutAndKeyboard) {
  ItFile f;
  ItInstrumentSpec ins = enveloped_instrument();
  for (int k = 72; k < 120; k++) ins.keyboard[k] = 2;
  f.instruments = {ins};
  ItSampleSpec s;
  s.data = {1, 2};
  s.frames = 2;
  f.samples = {s, s};
  f.patterns = {{{0, 0, 60, 1}, {1, 0, 72, 1}}};
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->instrument_count, 1);
  const INSTRUMENT_INFO &i = m->instrument_info[0];
  EXPECT_EQ(i.volume_env_type, ENV_ON | ENV_SUSTAIN);
  EXPECT_EQ(i.volume_sustain_start, 1);
  EXPECT_EQ(i.volume_env_value[1], 48);
  EXPECT_EQ(i.volume_env_tick[3], 40);
  // IT fades a note out once its envelope has run to its end, not at the key off: the fade of
  // 16 from 1024 takes 64 ticks, a last point of the envelope.
  ASSERT_EQ(i.volume_env_points, 5);
  EXPECT_EQ(i.volume_env_tick[4], 40 + 64);
  EXPECT_EQ(i.volume_env_value[4], 0);
  EXPECT_EQ(i.volume_fadeout, 0);
  EXPECT_EQ(i.pan_env_type, ENV_ON | ENV_LOOP);
  EXPECT_EQ(i.pan_env_value[0], 0);  // -32..32 around the centre 32
  EXPECT_EQ(i.pan_env_value[1], 64);
  EXPECT_EQ(i.pan_loop_start, 1);
  EXPECT_EQ(i.pan_loop_end, 2);
  // The keyboard's C-6 and up play the second sample: the player's note 61 and up.
  EXPECT_NE(i.sample_map[59], i.sample_map[60]);
  EXPECT_EQ(i.sample_map[0], i.sample_map[59]);

  ItInstrumentSpec wobble = enveloped_instrument();
  wobble.volume = {0x05, {{64, 0}, {20, 5}, {64, 10}, {0, 40}}, 0, 0, 0, 2};  // sustain loop 0..2
  f.instruments = {wobble};
  std::vector<std::string> warnings;
  ModulePtr held(convert_bytes(f.build(), nullptr, &warnings));
  EXPECT_EQ(held->instrument_info[0].volume_sustain_start, 0);
  EXPECT_TRUE(warned(warnings, "sustain loop holds at its first point"));

  // A looping envelope fades from the key off, as the player does: IT counts the fade from
  // 1024, the player from 32768.
  ItInstrumentSpec looping = enveloped_instrument();
  looping.volume.flags = 0x03;
  f.instruments = {looping};
  ModulePtr looped(convert_bytes(f.build()));
  EXPECT_EQ(looped->instrument_info[0].volume_env_points, 4);
  EXPECT_EQ(looped->instrument_info[0].volume_fadeout, 16 * 32);

  // No envelope: a key off must start the fade, not silence the note, so a level envelope holds.
  ItInstrumentSpec plain;
  plain.fadeout = 8;
  f.instruments = {plain};
  ModulePtr faded(convert_bytes(f.build()));
  EXPECT_EQ(faded->instrument_info[0].volume_env_type, ENV_ON | ENV_SUSTAIN);
  EXPECT_EQ(faded->instrument_info[0].volume_env_value[0], 64);
}

TEST(ItConvert, InstrumentsOfBeforeIt200KeepTheirEnvelopeAndFadeOut) {
  ItFile f;
  f.compatible = 0x100;
  ItInstrumentSpec ins;
  ins.fadeout = 4;  // counted from 512
  ins.volume = {0x03, {{64, 0}, {32, 6}, {48, 12}}, 1, 2, 0, 0};  // on, loop 1..2
  f.instruments = {ins};
  ItSampleSpec s;
  s.data = {1, 2};
  s.frames = 2;
  f.samples = {s};
  f.patterns = {{{0, 0, 60, 1}}};
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  const INSTRUMENT_INFO &i = m->instrument_info[0];
  EXPECT_EQ(i.volume_env_points, 3);
  EXPECT_EQ(i.volume_env_type, ENV_ON | ENV_LOOP);
  EXPECT_EQ(i.volume_env_tick[1], 6);
  EXPECT_EQ(i.volume_env_value[1], 32);
  EXPECT_EQ(i.volume_env_value[2], 48);
  EXPECT_EQ(i.volume_loop_start, 1);
  EXPECT_EQ(i.volume_loop_end, 2);
  EXPECT_EQ(i.volume_fadeout, 4 * 64);
}

TEST(ItConvert, WhatThePlayerCannotDoIsWarnedWherePlayed) {
  ItFile f;
  ItInstrumentSpec ins;
  ins.new_note_action = 3;
  ins.volume = {0x05, {{64, 0}, {64, 4}, {0, 20}}, 0, 0, 1, 1};  // on, sustain at point 1
  ins.pitch = {0x01, {{0, 0}, {16, 10}}};
  f.instruments = {ins};
  ItSampleSpec s;
  s.data = {1, 2};
  s.frames = 2;
  s.vibrato_depth = 8;
  f.samples = {s};
  f.patterns = {{{3, 1, 60, 1}, {5, 0, -1, 0, -1, letter('Z'), 0x10}, {6, 0, 130}}};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(f.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  for (const char *w : {"pattern 0, row 3, channel 2: instrument 1's note fade leaves its envelope's sustain",
                        "pattern 0, row 3, channel 2: instrument 1's pitch envelope is dropped",
                        "pattern 0, row 3, channel 2: instrument 1 plays a sample with vibrato",
                        "pattern 0, row 5, channel 1: MIDI macro (Z)",
                        "pattern 0, row 6, channel 1: note fade plays as note off"})
    EXPECT_TRUE(warned(warnings, w)) << w;
  EXPECT_EQ(cell(m.m, 0, 6, 0).note, MUS_KEY_OFF);
}

TEST(ItConvert, EffectLettersTakeThePlayersCodes) {
  struct Case {
    char letter;
    int parameter;
    bool old_effects;
    int command, expected;
  } cases[] = {
      {'A', 0x04, false, FX_S3M_SPEED, 0x04},
      {'C', 0x10, false, FX_PATTERN_BREAK, 0x16},  // row 16, given in binary
      {'D', 0x0F, false, FX_S3M_VOLSLIDE, 0x0F},
      {'E', 0xF2, false, FX_S3M_PORTA_DOWN, 0xF2},
      {'F', 0xE3, false, FX_S3M_PORTA_UP, 0xE3},
      {'G', 0x20, false, FX_TONE_PORTA, 0x20},
      {'H', 0x46, false, FX_VIBRATO, 0x43},  // the new effects' vibrato, half as deep
      {'H', 0x46, true, FX_VIBRATO, 0x46},
      {'I', 0x23, false, FX_TREMOR, 0x12},  // 2 ticks on, 3 off
      {'I', 0x23, true, FX_TREMOR, 0x23},
      {'J', 0x37, false, FX_S3M_ARPEGGIO, 0x37},
      {'K', 0x02, false, FX_S3M_VIBRATO_VOLSLIDE, 0x02},
      {'L', 0x20, false, FX_S3M_TONE_PORTA_VOLSLIDE, 0x20},
      {'O', 0x12, false, FX_SAMPLE_OFFSET, 0x12},
      {'P', 0x20, false, FX_PAN_SLIDE, 0x08},  // left by 2 quarter steps: 8 of 255
      {'P', 0x03, false, FX_PAN_SLIDE, 0xC0},
      {'Q', 0x43, false, FX_RETRIG_VOLSLIDE, 0x43},
      {'T', 0x90, false, FX_S3M_TEMPO, 0x90},
      {'U', 0x24, false, FX_FINE_VIBRATO, 0x22},
      {'V', 0x80, false, FX_GLOBAL_VOLUME, 0x40},
      {'W', 0x40, false, FX_GLOBAL_VOLSLIDE, 0x20},
      {'X', 0xC0, false, FX_SET_PAN, 0xC0},
      {'S', 0x13, false, FX_EXTENDED, EX_GLISSANDO | 3},
      {'S', 0x31, false, FX_EXTENDED, EX_VIBRATO_WAVEFORM | 1},
      {'S', 0x42, false, FX_EXTENDED, EX_TREMOLO_WAVEFORM | 2},
      {'S', 0x8C, false, FX_EXTENDED, EX_SET_PAN | 0xC},
      {'S', 0xB2, false, FX_EXTENDED, EX_PATTERN_LOOP | 2},
      {'S', 0xC3, false, FX_EXTENDED, EX_NOTE_CUT | 3},
      {'S', 0xC0, false, FX_EXTENDED, EX_NOTE_CUT | 1},  // IT cuts on the tick after the row's first
      {'R', 0x48, false, FX_S3M_TREMOLO, 0x48},          // as deep in both effect modes
      {'S', 0xD2, false, FX_EXTENDED, EX_NOTE_DELAY | 2},
      {'S', 0xE1, false, FX_EXTENDED, EX_PATTERN_DELAY | 1},
  };
  for (const Case &c : cases) {
    ItFile f;
    f.flags = c.old_effects ? 0x1D : 0x0D;
    f.patterns = {{{0, 0, -1, 0, -1, letter(c.letter), c.parameter}}};
    ModulePtr m(convert_bytes(f.build()));
    ASSERT_TRUE(m);
    EXPECT_EQ(cell(m.m, 0, 0, 0).command, c.command) << c.letter << std::hex << c.parameter;
    EXPECT_EQ(cell(m.m, 0, 0, 0).parameter, c.expected) << c.letter << std::hex << c.parameter;
  }
  // S00 repeats the channel's last S command; SAx and panbrello have no code.
  ItFile f;
  f.patterns = {{{0, 0, -1, 0, -1, letter('S'), 0xC2},
                 {1, 0, -1, 0, -1, letter('S'), 0x00},
                 {2, 0, -1, 0, -1, letter('Y'), 0x44}}};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(f.build(), nullptr, &warnings));
  EXPECT_EQ(cell(m.m, 0, 1, 0).parameter, EX_NOTE_CUT | 2);
  EXPECT_EQ(cell(m.m, 0, 2, 0).command, 0);
  EXPECT_TRUE(warned(warnings, "row 2, channel 1: panbrello"));
}

TEST(ItConvert, VolumeColumnTakesThePlayersColumnOrTheEffectColumn) {
  struct Case {
    int column, effect;
    int volume, command, parameter;
  } cases[] = {
      {0, 0, 0x10, 0, 0},
      {64, 0, 0x50, 0, 0},
      {65 + 3, 0, 0x93, 0, 0},   // a3: fine volume up
      {75 + 4, 0, 0x84, 0, 0},   // b4: fine volume down
      {85 + 2, 0, 0x72, 0, 0},   // c2: slide up
      {95 + 9, 0, 0x69, 0, 0},   // d9: slide down
      {105 + 2, 0, 0, FX_S3M_PORTA_DOWN, 8},  // e2: four times the E step
      {115 + 1, 0, 0, FX_S3M_PORTA_UP, 4},
      {128 + 32, 0, 0, FX_SET_PAN, 128},
      {128 + 32, letter('D'), 0xC8, FX_S3M_VOLSLIDE, 0x01},  // the effect column is taken
      {193 + 4, 0, 0, FX_TONE_PORTA, 16},
      {193 + 6, letter('D'), 0xF4, FX_S3M_VOLSLIDE, 0x01},
      {203 + 6, 0, 0xB3, 0, 0},  // h6: vibrato depth, halved as the new effects have it
  };
  for (const Case &c : cases) {
    ItFile f;
    f.patterns = {{{0, 0, -1, 0, c.column, c.effect, c.effect ? 0x01 : 0}}};
    ModulePtr m(convert_bytes(f.build()));
    ASSERT_TRUE(m);
    const NOTE_INFO &n = cell(m.m, 0, 0, 0);
    EXPECT_EQ(n.volume, c.volume) << c.column;
    EXPECT_EQ(n.command, c.command) << c.column;
    EXPECT_EQ(n.parameter, c.parameter) << c.column;
  }
}

TEST(ItConvert, ChannelVolumeIsFoldedIntoTheNotesVolumes) {
  ItFile f;
  f.volumes[0] = 32;
  f.instruments = {ItInstrumentSpec{}};
  ItSampleSpec s;
  s.data = {1, 2};
  s.frames = 2;
  s.volume = 48;
  f.samples = {s};
  f.patterns = {{{0, 0, 60, 1},                               // default volume 48 at half
                 {1, 0, -1, 0, 40},                           // volume 40 at half
                 {2, 0, -1, 0, -1, letter('D'), 0x40},        // slide steps at half
                 {3, 0, -1, 0, -1, letter('M'), 0x00},        // channel silenced: the note too
                 {4, 0, 60, 1, -1, letter('M'), 0x40},        // full again, a new note
                 {5, 0, 60, 0, 10},
                 {6, 0, -1, 1}}};                             // an instrument alone: its volume again
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  EXPECT_EQ(cell(m.m, 0, 0, 0).volume, 0x10 + 24);
  EXPECT_EQ(cell(m.m, 0, 1, 0).volume, 0x10 + 20);
  EXPECT_EQ(cell(m.m, 0, 2, 0).parameter, 0x20);
  EXPECT_EQ(cell(m.m, 0, 3, 0).volume, 0x10);
  EXPECT_EQ(cell(m.m, 0, 3, 0).command, 0);
  EXPECT_EQ(cell(m.m, 0, 4, 0).volume, 0);  // the sample's own volume, at full channel volume
  EXPECT_EQ(cell(m.m, 0, 6, 0).volume, 0x10 + 48);
}

TEST(ItConvert, AnInstrumentWithoutPanPlaysAtTheChannelsPan) {
  ItFile f;
  f.pans[0] = 0;
  f.pans[1] = 64;
  f.instruments = {ItInstrumentSpec{}, ItInstrumentSpec{}};
  f.instruments[1].pan = 16;
  ItSampleSpec s;
  s.data = {1, 2};
  s.frames = 2;
  f.samples = {s};
  f.instruments[1].keyboard = std::vector<int>(120, 1);
  f.patterns = {{{0, 0, 60, 1}, {0, 1, 60, 1}, {1, 0, 60, 2}, {1, 1, 60, 2}}};
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  // Instrument 1 on two channels of their own pans, instrument 2 at its own pan on both.
  ASSERT_EQ(m->instrument_count, 3);
  auto pan_of = [&](int row, int channel) {
    const INSTRUMENT_INFO &i = m->instrument_info[cell(m.m, 0, row, channel).sample - 1];
    return m->sample_info[i.sample_map[48]].default_pan;
  };
  EXPECT_EQ(pan_of(0, 0), 0);
  EXPECT_EQ(pan_of(0, 1), 255);
  EXPECT_EQ(pan_of(1, 0), 64);
  EXPECT_EQ(cell(m.m, 0, 1, 0).sample, cell(m.m, 0, 1, 1).sample);
}

TEST(ItConvert, NotesCutsAndOffsTakeThePlayersValues) {
  ItFile f;
  f.patterns = {{{0, 0, 60}, {1, 0, 254}, {2, 0, 255}, {3, 0, 12}, {4, 0, 107}}};
  ModulePtr m(convert_bytes(f.build()));
  ASSERT_TRUE(m);
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 49);
  EXPECT_EQ(cell(m.m, 0, 1, 0).note, MUS_NOTE_CUT);
  EXPECT_EQ(cell(m.m, 0, 2, 0).note, MUS_KEY_OFF);
  EXPECT_EQ(cell(m.m, 0, 3, 0).note, 1);
  EXPECT_EQ(cell(m.m, 0, 4, 0).note, 96);
  // A song reaching below C-1 moves up, its samples down, as long as 8 octaves hold it.
  f.patterns = {{{0, 0, 0}, {1, 0, 60}}};
  ModulePtr low(convert_bytes(f.build()));
  EXPECT_EQ(cell(low.m, 0, 0, 0).note, 1);
  EXPECT_EQ(cell(low.m, 0, 1, 0).note, 61);
}

// Cut short inside its sample data, a file keeps what it holds and the rest of the sample is
// silence (the unsigned zero line: 0x80, or 0x00 0x80 for 16 bits); a sample whose data start
// past the end is silent and empty, as in the other formats.
TEST(ItConvert, KeepsPlainSampleDataCutShortAndSilencesSamplesPastTheEnd) {
  ItSampleSpec narrow, wide;
  narrow.data = {0x10, 0x20, 0x30, 0x40};
  narrow.frames = 4;
  wide.data = {0x34, 0x12, 0xCC, 0xED};  // 0x1234 and -0x1234
  wide.frames = 2;
  wide.flags = 3;
  ItFile f = one_sample_file(narrow);
  f.samples = {narrow, wide};
  f.patterns = {{{0, 0, 60, 1}, {0, 1, 60, 2}}};
  const Bytes whole = f.build();
  // The data close the file, the 8-bit sample's first; the module's samples follow the order
  // of their first notes, the empty one last.
  const size_t wide_at = whole.size() - 4, narrow_at = wide_at - 4;
  const std::vector<uint8_t> narrow_bytes = {0x90, 0xA0, 0xB0, 0xC0}, wide_bytes = {0x34, 0x92, 0xCC, 0x6D};
  struct Cut {
    size_t size;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<std::string> warnings;
  };
  const Cut cuts[] = {
      {whole.size(), {narrow_bytes, wide_bytes, {}}, {}},
      {whole.size() - 1, {narrow_bytes, {0x34, 0x92, 0x00, 0x80}, {}},
       {"sample 2: the file ends inside its data; 1 of 2 frames kept, the rest silent"}},
      {wide_at + 1, {narrow_bytes, {0x00, 0x80, 0x00, 0x80}, {}},
       {"sample 2: the file ends inside its data; 0 of 2 frames kept, the rest silent"}},
      {wide_at, {narrow_bytes, {}}, {"sample 2: the file ends before its data; silent"}},
      {narrow_at + 1, {{0x90, 0x80, 0x80, 0x80}, {}},
       {"sample 1: the file ends inside its data; 1 of 4 frames kept, the rest silent",
        "sample 2: the file ends before its data; silent"}},
      {narrow_at, {{}}, {"sample 1 and 1 more: the file ends before their data; silent"}},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + " bytes");
    std::string error;
    std::vector<std::string> warnings;
    ModulePtr m(convert_bytes(first_bytes(whole, c.size), &error, &warnings));
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(warnings, c.warnings);
    ASSERT_EQ(m->sample_count, static_cast<int>(c.samples.size()));
    for (size_t i = 0; i < c.samples.size(); i++) EXPECT_EQ(sample_bytes(m.m, static_cast<int>(i)), c.samples[i]) << i;
  }
}

TEST(ItConvert, APatternWithoutRowsPlaysAsAnEmptyOne) {
  ItSampleSpec s;
  s.data = {1, 2, 3, 4};
  s.frames = 4;
  ItFile f = one_sample_file(s);
  f.rows = 0;
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(f.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern_info[0].rows, 64);
  for (int k = 0; k < 64 * m->channel_count; k++) ASSERT_EQ(m->pattern_info[0].notes[k].note, 0);
  EXPECT_EQ(warnings, (std::vector<std::string>{"pattern 0 has no rows; it plays as 64 empty rows"}));
}

TEST(ItConvert, DamagedFilesAreRefusedWithTheirReason) {
  ItSampleSpec s;
  s.data = {1, 2, 3, 4};
  s.frames = 4;
  const Bytes good = one_sample_file(s).build();
  // Packed 8-bit data of one block, whole in the file: a 9-bit 0x1FF, whose top bit makes it a
  // width code, asks for (0x1FF + 1) & 0xFF = 0 bits; one byte cannot hold a 9-bit value.
  ItSampleSpec zero_width = s, short_block = s;
  zero_width.flags = short_block.flags = 1 | 8;
  zero_width.data = {2, 0, 0xFF, 0x01};
  short_block.data = {1, 0, 0x00};
  // A sample whose data pass the bound alone, and one that passes it with the 4 bytes before.
  ItSampleSpec huge = s, wide = s;
  huge.frames = 0x20000000;
  wide.frames = 0x8000000;
  wide.flags = 3;
  // A drum kit's instrument plays C-5 on every key, each key a copy of its sample tuned apart:
  // the player's 96 notes make 96 copies of 2,796,203 frames, 268,435,488 bytes, where the one
  // sample the file declares fits.
  ItSampleSpec kit_sample = s;
  kit_sample.frames = 2796203;
  ItInstrumentSpec drums;
  drums.keyboard_note = 60;
  ItFile kit;
  kit.instruments = {drums};
  kit.samples = {kit_sample};
  kit.patterns = {{{0, 0, 60, 1}}};
  struct Case {
    const char *what;
    Bytes bytes;
    const char *reason;
  } cases[] = {
      {"header cut", [&] { Bytes b = good; b.data.resize(200); return b; }(), "IT header ends early"},
      {"pattern beyond the file",
       [&] { Bytes b = good; const size_t at = 192 + 1 + 4; b.data[at + 3] = 0x7F; return b; }(), "IT file ends inside pattern 0"},
      {"only markers in the order list", [&] { ItFile f = one_sample_file(s); f.orders = {254, 254, 255}; return f.build(); }(),
       "the song has no orders; there is nothing to play"},
      {"packed block of an impossible width", one_sample_file(zero_width).build(),
       "IT sample 1: packed block 1 sets a width of 0 bits"},
      {"packed block short of its frames", one_sample_file(short_block).build(),
       "IT sample 1: packed block 1 ends before its frames"},
      {"sample data past the bound", one_sample_file(huge).build(),
       "IT sample 1 brings the sample data to 536870912 bytes, more than the 256 MiB a module is read up to"},
      {"16-bit sample data past the bound with those before",
       [&] { ItFile f = one_sample_file(s); f.samples = {s, wide}; return f.build(); }(),
       "IT sample 2 brings the sample data to 268435460 bytes, more than the 256 MiB a module is read up to"},
      {"copies of a sample past the bound", kit.build(),
       "IT sample 1 played as module sample 96 brings the sample data to 268435488 bytes, more than the 256 MiB a "
       "module is read up to"},
  };
  for (const Case &c : cases) {
    std::string error;
    ModulePtr m(convert_bytes(c.bytes, &error));
    EXPECT_FALSE(m) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

}  // namespace

namespace {

// A song of one channel of notes on a looped sample: instrument 1 acts as `ins` says, and each
// of `cells` plays on channel 1.
ItFile ringing_song(const ItInstrumentSpec &ins, const std::vector<ItCellSpec> &cells) {
  ItSampleSpec s;
  s.data = std::vector<uint8_t>(64, 0x40);
  s.frames = 64;
  s.flags = 0x11;  // present, looped
  s.loop_end = 64;
  ItFile f;
  f.instruments = {ins};
  f.samples = {s};
  f.patterns = {cells};
  return f;
}

ItInstrumentSpec acting(int new_note_action) {
  ItInstrumentSpec ins;
  ins.new_note_action = new_note_action;
  return ins;
}

}  // namespace

// A note that rings on keeps its module channel and the next goes to a free one after the
// song's own channels; a cut keeps to one. A note without an instrument names the one it
// plays there, at the volume the channel had (Impulse Tracker keeps it).
TEST(ItConvert, NotesThatRingOnTakeModuleChannelsOfTheirOwn) {
  ModulePtr cut(convert_bytes(ringing_song(acting(0), {{0, 0, 60, 1, 32}, {4, 0, 62}, {8, 0, 64, 1}}).build()));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->channel_count, 1);

  ModulePtr m(convert_bytes(ringing_song(acting(1), {{0, 0, 60, 1, 32}, {4, 0, 62}, {8, 0, 64, 1}}).build()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->channel_count, 3);  // the looped notes never end: three at once
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 49);
  EXPECT_EQ(cell(m.m, 0, 4, 0).note, 0);
  EXPECT_EQ(cell(m.m, 0, 4, 1).note, 51);
  EXPECT_EQ(cell(m.m, 0, 4, 1).sample, 1);
  EXPECT_EQ(cell(m.m, 0, 4, 1).volume, 0x10 + 32);
  EXPECT_EQ(cell(m.m, 0, 8, 2).note, 53);
  EXPECT_EQ(m->channel_pan[1], m->channel_pan[0]);
}

// Note off and note fade key the old note off on the new note's row; a note that has fallen
// silent for good is stopped once its envelope, released at row 4 (tick 24) and 16 ticks long
// from its sustain, has run out: on row 7, tick 42, with a note of an instrument the module
// lacks, which plays its silent sample.
TEST(ItConvert, OldNotesAreKeyedOffAndStoppedOnceSilent) {
  ItInstrumentSpec ins = acting(2);
  ins.volume = {0x05, {{64, 0}, {64, 4}, {0, 20}}, 0, 0, 1, 1};
  ModulePtr m(convert_bytes(ringing_song(ins, {{0, 0, 60, 1}, {4, 0, 62, 1}}).build()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->channel_count, 2);
  EXPECT_EQ(cell(m.m, 0, 4, 0).note, MUS_KEY_OFF);
  EXPECT_EQ(cell(m.m, 0, 4, 1).note, 51);
  EXPECT_EQ(cell(m.m, 0, 6, 0).note, 0);
  EXPECT_GT(cell(m.m, 0, 7, 0).sample, m->instrument_count);
  EXPECT_GT(cell(m.m, 0, 7, 0).note, 0);
}

// The effects the player reads for the whole song stay on the IT channel's own module channel,
// where a pattern loop's start and end meet; the cut of a past-note effect goes to the notes in
// the background.
TEST(ItConvert, SongEffectsStayHomeAndPastNoteEffectsReachTheBackground) {
  ModulePtr m(convert_bytes(ringing_song(acting(1), {{0, 0, 60, 1},
                                                     {4, 0, 62, 1, -1, letter('S'), 0xB0},
                                                     {8, 0, -1, 0, -1, letter('S'), 0x70}})
                                .build()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->channel_count, 2);
  EXPECT_EQ(cell(m.m, 0, 4, 0).command, FX_EXTENDED);
  EXPECT_EQ(cell(m.m, 0, 4, 0).parameter, EX_PATTERN_LOOP | 0);
  EXPECT_EQ(cell(m.m, 0, 4, 1).note, 51);
  EXPECT_EQ(cell(m.m, 0, 4, 1).command, 0);
  EXPECT_GT(cell(m.m, 0, 8, 0).sample, m->instrument_count) << "the note at rest on channel 1 is stopped";
}

// A song that needs more channels at once than a module holds keeps to 64, ending its oldest
// notes, and says so; past 32 it says too what Allegro's voices leave out.
TEST(ItConvert, NotesRingingOnKeepToTheModulesChannels) {
  std::vector<ItCellSpec> cells;
  for (int row = 0; row < 64; row++) cells.push_back({row, 0, 24 + row, 1});
  ItFile f = ringing_song(acting(1), cells);
  f.rows = 64;
  f.orders = {0, 0};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(f.build(), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->channel_count, 64);
  EXPECT_TRUE(warned(warnings, "need more than the module's 64 channels at once")) << warnings.size();
  EXPECT_TRUE(warned(warnings, "on the 32 Allegro voices (--allegro) those past the 32nd are not heard"));
}

// Which program saved an IT file, as openmpt123 --info tells it: ModPlug Tracker up to 1.16
// writes created with 2.17, compatible with 2.00 and leaves the last header word empty, OpenMPT
// 1.17 writes 8.88, Impulse Tracker 2.14p3 writes 2.17 with a word of its own. openmpt123 mixes
// the first two 3.5 dB lower at up to five channels, and quieter as the channels grow.
TEST(ItConvert, TellsTheTrackerThatSavedTheFile) {
  const struct {
    int created, compatible;
    uint32_t reserved;
    TrackerWriter writer;
  } cases[] = {
      {0x214, 0x214, 0, TrackerWriter::unknown},
      {0x217, 0x214, 0, TrackerWriter::unknown},
      {0x217, 0x200, 0, TrackerWriter::modplug},
      {0x217, 0x200, 0x12345678, TrackerWriter::unknown},
      {0x888, 0x888, 0, TrackerWriter::modplug},
      {0x5130, 0x5130, 0, TrackerWriter::unknown},
  };
  for (const auto &c : cases) {
    ItFile f;
    f.created = c.created;
    f.compatible = c.compatible;
    f.reserved = c.reserved;
    const Bytes b = f.build();
    EXPECT_EQ(it_writer(TrackerBytes(b.data.data(), b.size())), c.writer) << std::hex << c.created << " " << c.reserved;
  }
}
