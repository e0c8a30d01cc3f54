// The MOD converter on small hand-made files: signatures, 15-sample files, periods, finetunes,
// signed samples and the mapping of effects to codes 0..15.
#include "effects.h"
#include "music_test_support.h"

#include <gtest/gtest.h>

namespace {

struct ModCell {
  int row, channel, sample, period, effect, parameter;
};

struct ModSample {
  int words = 0, finetune = 0, volume = 64, repeat_start = 0, repeat_words = 1;
  std::vector<int8_t> data;
};

Bytes mod_file(const std::string &signature, int channels, std::vector<ModSample> samples,
               const std::vector<ModCell> &cells, std::vector<int> orders = {0}) {
  bool original = signature.empty();
  int sample_count = original ? 15 : 31;
  samples.resize(sample_count);
  Bytes b;
  b.text("fixture song", 20);
  for (const ModSample &s : samples) {
    b.text("", 22)
        .u16be(s.words)
        .u8(s.finetune)
        .u8(s.volume)
        .u16be(s.repeat_start)
        .u16be(s.repeat_words);
  }
  b.u8(static_cast<int>(orders.size())).u8(127);
  for (int o = 0; o < 128; o++) b.u8(o < static_cast<int>(orders.size()) ? orders[o] : 0);
  if (!original) b.text(signature, 4);
  int patterns = 1;
  for (int o : orders) patterns = std::max(patterns, o + 1);
  size_t start = b.size();
  b.zeros(static_cast<size_t>(patterns) * 64 * channels * 4);
  for (const ModCell &c : cells) {
    size_t at = start + (static_cast<size_t>(c.row) * channels + c.channel) * 4;
    b.data[at] = (c.sample & 0xF0) | (c.period >> 8);
    b.data[at + 1] = c.period & 0xFF;
    b.data[at + 2] = (c.sample & 0x0F) << 4 | c.effect;
    b.data[at + 3] = c.parameter;
  }
  for (const ModSample &s : samples) {
    for (int k = 0; k < 2 * s.words; k++) b.u8(k < static_cast<int>(s.data.size()) ? s.data[k] : 0);
  }
  return b;
}

}  // namespace

TEST(ModConvert, MapsPeriodsSamplesAndEffects) {
  ModSample looped;
  looped.words = 4;
  looped.finetune = 1;
  looped.volume = 48;
  looped.repeat_start = 1;
  looped.repeat_words = 2;
  looped.data = {0, 127, -128, -1, 1, 2, 3, 4};
  ModSample low;
  low.words = 1;
  low.finetune = 0xF;
  low.volume = 70;
  low.data = {5, -6};
  const struct {
    ModCell in;
    NOTE_INFO out;  // sample, note, volume, command, parameter
  } cases[] = {
      {{0, 0, 1, 428, 0xC, 0x20}, {1, 8363, 0, FX_SET_VOLUME, 0x20}},
      {{0, 1, 17, 214, 0xE, 0x13}, {0, 16726, 0, FX_EXTENDED, EX_MOD_FINE_PORTA_UP | 3}},
      {{0, 2, 0, 0, 0xE, 0xA2}, {0, 0, 0, FX_EXTENDED, EX_MOD_FINE_VOLUME_UP | 2}},
      {{0, 3, 0, 0, 0xF, 0x1F}, {0, 0, 0, FX_SPEED_TEMPO, 0x1F}},
      {{1, 0, 2, 856, 0x0, 0x00}, {2, 4181, 0, 0, 0}},
      {{1, 1, 0, 0, 0x0, 0x37}, {0, 0, 0, FX_ARPEGGIO, 0x37}},
      {{1, 2, 0, 0, 0x8, 0x80}, {0, 0, 0, FX_SET_PAN, 0x80}},
      {{1, 3, 0, 0, 0xB, 0x01}, {0, 0, 0, FX_POSITION_JUMP, 1}},
      {{2, 0, 0, 0, 0x3, 0x08}, {0, 0, 0, FX_TONE_PORTA, 8}},
      {{2, 1, 0, 0, 0xE, 0xD2}, {0, 0, 0, FX_EXTENDED, EX_NOTE_DELAY | 2}},
      {{2, 2, 0, 0, 0xA, 0x0F}, {0, 0, 0, FX_VOLSLIDE, 0x0F}},
      {{2, 3, 0, 0, 0xD, 0x10}, {0, 0, 0, FX_PATTERN_BREAK, 0x10}},
  };
  std::vector<ModCell> cells;
  for (const auto &c : cases) cells.push_back(c.in);
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(mod_file("M.K.", 4, {looped, low}, cells), nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->name, "fixture song");
  EXPECT_EQ(m->flags, 0);
  EXPECT_EQ(m->channel_count, 4);
  EXPECT_EQ(m->sample_count, 31);
  EXPECT_EQ(m->initial_speed, 6);
  EXPECT_EQ(m->initial_tempo, 125);
  EXPECT_EQ(m->channel_pan[0], 0);
  EXPECT_EQ(m->channel_pan[1], 255);
  EXPECT_EQ(m->channel_pan[2], 255);
  EXPECT_EQ(m->channel_pan[3], 0);
  for (const auto &c : cases) {
    const NOTE_INFO &got = cell(m.m, 0, c.in.row, c.in.channel);
    SCOPED_TRACE("row " + std::to_string(c.in.row) + " channel " + std::to_string(c.in.channel));
    EXPECT_EQ(got.note, c.out.note);
    EXPECT_EQ(got.command, c.out.command);
    EXPECT_EQ(got.parameter, c.out.parameter);
    EXPECT_EQ(got.volume, 0);
  }
  EXPECT_EQ(cell(m.m, 0, 0, 0).sample, 1);
  EXPECT_EQ(cell(m.m, 0, 0, 1).sample, 17);

  // ProTracker plays a finetuned note at the period of its finetune table, on the PAL clock of
  // 3546895 Hz: C-2 at +1 at 428 × 2^(-1/96) = 425, C-1 at -1 at 856 × 2^(1/96) = 862, both
  // rounded. The player derives its period from the cell's note and the sample's tuning.
  struct Pitch {
    int row, sample, amiga_period;
  };
  for (const Pitch &p : {Pitch{0, 0, 425}, Pitch{1, 1, 862}}) {
    const int64_t divisor = int64_t(cell(m.m, 0, p.row, 0).note) * m->sample_info[p.sample].tuning / 8363;
    ASSERT_GT(divisor, 0);
    const double played = 14318184.0 / (14318184 / divisor);
    EXPECT_NEAR(played / (3546895.0 / p.amiga_period), 1.0, 0.0005) << "sample " << p.sample + 1;
  }
  EXPECT_EQ(m->sample_info[0].default_volume, 48);
  EXPECT_EQ(m->sample_info[1].default_volume, 64);
  EXPECT_EQ(m->samples[0].loop_start, 2u);
  EXPECT_EQ(m->samples[0].loop_end, 6u);
  EXPECT_EQ(m->sample_info[0].loop_type, LOOP_FORWARD);
  EXPECT_EQ(m->sample_info[1].loop_type, 0);  // a one-word repeat is no loop
  EXPECT_EQ(sample_bytes(m.m, 0),
            (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F, 0x81, 0x82, 0x83, 0x84}));
  EXPECT_EQ(sample_bytes(m.m, 1), (std::vector<uint8_t>{0x85, 0x7A}));  // its own, after the first's
  EXPECT_EQ(m->samples[2].len, 0u);
  EXPECT_TRUE(warnings.empty());
}

// A MOD was composed on a PAL Amiga, whose Paula plays period p at 7093789.2 Hz / (2 p), and
// ProTracker plays a note of finetune f at the period its finetuned period table gives. This
// is the table's column of C-2, finetune 0 to +7 and then -8 to -1, as the sample's finetune
// nibble 0 to 15 orders them. Each converted C-2 must sound where the Amiga plays it: at the
// module's pitch of the note, f x T / 8363 Hz for the cell's f and the sample's tuning T,
// before the player rounds it to a whole period.
TEST(ModConvert, EveryFinetuneSoundsCTwoAtProTrackersPeriodOnThePalClock) {
  constexpr int protracker_c2[16] = {428, 425, 422, 419, 416, 413, 410, 407, 453, 450, 447, 444, 441, 437, 434, 431};
  std::vector<ModSample> samples(16);
  std::vector<ModCell> cells;
  for (int nibble = 0; nibble < 16; nibble++) {
    samples[nibble].words = 1;
    samples[nibble].finetune = nibble;
    cells.push_back({nibble, 0, nibble + 1, 428, 0, 0});
  }
  ModulePtr m(convert_bytes(mod_file("M.K.", 4, samples, cells)));
  ASSERT_TRUE(m);
  for (int nibble = 0; nibble < 16; nibble++) {
    SCOPED_TRACE("finetune nibble " + std::to_string(nibble));
    const NOTE_INFO &c2 = cell(m.m, 0, nibble, 0);
    ASSERT_EQ(c2.sample, nibble + 1);
    const double sounding = double(c2.note) * m->sample_info[nibble].tuning / 8363;
    EXPECT_NEAR(sounding, 7093789.2 / (2 * protracker_c2[nibble]), 0.5);
  }
}

TEST(ModConvert, TakesTheChannelCountFromTheSignature) {
  const struct {
    const char *signature;
    int channels;
  } cases[] = {{"M.K.", 4}, {"M!K!", 4},  {"FLT4", 4}, {"6CHN", 6},
               {"8CHN", 8}, {"12CH", 12}, {"32CH", 32}};
  for (const auto &c : cases) {
    // The last channel of row 1 sits right after row 0's cells only if the width is right.
    ModulePtr m(
        convert_bytes(mod_file(c.signature, c.channels, {}, {{1, c.channels - 1, 0, 428, 0, 0}})));
    ASSERT_TRUE(m) << c.signature;
    EXPECT_EQ(m->channel_count, c.channels) << c.signature;
    EXPECT_EQ(cell(m.m, 0, 1, c.channels - 1).note, 8363) << c.signature;
  }
}

TEST(ModConvert, ReadsTheOriginalFifteenSampleLayout) {
  ModSample one;
  one.words = 2;
  one.data = {-1, 0, 1, 2};
  std::vector<std::string> warnings;
  ModulePtr m(convert_bytes(
      mod_file("", 4, {one}, {{0, 3, 1, 428, 0xC, 0x10}, {1, 0, 16, 428, 0, 0}}, {0, 1, 0}),
      nullptr, &warnings));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sample_count, 15);
  EXPECT_EQ(m->pattern_count, 2);
  EXPECT_EQ(m->order_count, 3);
  EXPECT_EQ(cell(m.m, 0, 0, 3).note, 8363);
  EXPECT_EQ(cell(m.m, 0, 0, 3).command, FX_SET_VOLUME);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x7F, 0x80, 0x81, 0x82}));
  // A 15-sample file has no sample 16: the cell keeps its note and loses the sample.
  EXPECT_EQ(cell(m.m, 0, 1, 0).sample, 0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "pattern 0, row 1, channel 1: sample 16 does not exist; dropped");

  // Without a signature the patterns the header announces tell a MOD; its sample data may still
  // be cut short.
  Bytes whole = mod_file("", 4, {one}, {}, {0, 1, 0});
  Bytes cut;
  cut.data.assign(whole.data.begin(), whole.data.end() - 1);
  ModulePtr shorter(convert_bytes(cut));
  ASSERT_TRUE(shorter);
  EXPECT_EQ(sample_bytes(shorter.m, 0), (std::vector<uint8_t>{0x7F, 0x80, 0x81, 0x80}));
  cut.data.assign(whole.data.begin(), whole.data.begin() + 600 + 2 * 1024 - 1);
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(cut, &error)));
  EXPECT_EQ(error, "not a MOD, S3M, XM or IT module");
}

// A file cut short inside its sample data keeps what it holds: the cut sample its declared
// length, the rest of it silence (0x80, the unsigned zero line), and the samples past the end
// none. Cut inside its patterns or its header, it is refused.
TEST(ModConvert, KeepsSampleDataCutShortAndRefusesCutPatterns) {
  ModSample first, second;
  first.words = 100;
  for (int k = 0; k < 200; k++) first.data.push_back(static_cast<int8_t>(k - 100));
  second.words = 2;
  second.data = {1, 2, 3, 4};
  const Bytes whole = mod_file("M.K.", 4, {first, second}, {});
  const size_t samples_at = 1084 + 1024;
  ASSERT_EQ(whole.size(), samples_at + 204);
  struct Cut {
    size_t size;
    int first_kept, second_kept;       // frames of the file's own data; -1 when refused
    std::vector<std::string> warnings;
  };
  const Cut cuts[] = {
      {whole.size(), 200, 4, {}},
      {whole.size() - 1, 200, 3, {"sample 2: the file ends inside its data; 3 of 4 frames kept, the rest silent"}},
      {samples_at + 200, 200, 0, {"sample 2: the file ends before its data; silent"}},
      {samples_at + 199, 199, 0,
       {"sample 1: the file ends inside its data; 199 of 200 frames kept, the rest silent",
        "sample 2: the file ends before its data; silent"}},
      {samples_at, 0, 0, {"sample 1 and 1 more: the file ends before their data; silent"}},
      {samples_at - 1, -1, -1, {}},
      {1084 + 1000, -1, -1, {}},
      {1083, -1, -1, {}},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + " bytes");
    std::string error;
    std::vector<std::string> warnings;
    ModulePtr m(convert_bytes(first_bytes(whole, c.size), &error, &warnings));
    if (c.first_kept < 0) {
      EXPECT_FALSE(m);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(warnings, c.warnings);
    const struct {
      const ModSample &sample;
      int kept;
    } expected[] = {{first, c.first_kept}, {second, c.second_kept}};
    for (int i = 0; i < 2; i++) {
      std::vector<uint8_t> bytes;
      const int frames = expected[i].kept == 0 ? 0 : 2 * expected[i].sample.words;
      for (int k = 0; k < frames; k++)
        bytes.push_back(k < expected[i].kept ? static_cast<uint8_t>(expected[i].sample.data[k]) ^ 0x80 : 0x80);
      EXPECT_EQ(sample_bytes(m.m, i), bytes) << "sample " << i + 1;
    }
  }
  Bytes text;
  text.text("just some text, not music at all", 2000);
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(text, &error)));
  EXPECT_EQ(error, "not a MOD, S3M, XM or IT module");
}

TEST(ModConvert, RefusesASongWithoutOrders) {
  Bytes b = mod_file("M.K.", 4, {}, {});
  b.data[950] = 0;  // song length
  std::string error;
  EXPECT_FALSE(ModulePtr(convert_bytes(b, &error)));
  EXPECT_EQ(error, "the song has no orders; there is nothing to play");
}

TEST(ModConvert, IgnoresJunkOrdersPastTheSongWhenTheFileCannotHoldThem) {
  ModSample one;
  one.words = 2;
  one.data = {1, 2, 3, 4};
  Bytes b = mod_file("M.K.", 4, {one}, {{0, 0, 1, 428, 0, 0}});
  b.data[952 + 5] = 60;
  ModulePtr m(convert_bytes(b));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern_count, 1);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x81, 0x82, 0x83, 0x84}));
}
