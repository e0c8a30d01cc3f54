/*
 * Checks the tick-by-tick music player against periods, volumes, pans, row positions and voice
 * calls worked out by hand. A test fills a ModuleBuilder, sets orders and header values, calls
 * build() and passes the module to a player that reports to a RecordingOutput; it then runs a
 * counted number of ticks and compares. Tick counts add up within a test, so a later check depends
 * on the ticks run before it. The first tick of a row reads its cells and per-tick slides act on
 * the ticks after it, which is why a slide counts three times at speed 4. The module lives in the
 * builder's memory, so the builder must outlive the run.
 */
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The division drops the fraction as the player's whole-Hz frequencies do: 14318184 / 856 is
// 16726. Expected values must go through it rather than through floating point to match exactly.
int period_hz(int period) { return 14318184 / period; }

// The voice volume a channel volume gets with every other factor at its maximum.
int full_voice_volume(int channel_volume) {
  // The three 64-based factors are channel volume, envelope and global volume, 32768 is an unfaded
  // note and 255 the music volume. Both shifts round down, and in this order: volume 64 gives 256
  // and then 255, volume 32 gives 128 and then 127.
  return (255 * 64 * ((channel_volume * 64 * 32768) >> 19)) >> 14;
}

// One row of a single-channel table: the cell, then a channel field expected at the row's end.
struct RowCase {
  // The expected value is the state after the row's last tick and builds on the rows before it,
  // effect memories included. Inserting, removing or reordering a row in a table therefore changes
  // what the following rows must expect.
  NOTE_INFO cell;
  int expected;
  const char *what;
};

// Plays the rows one after the other, `speed` ticks each, checking `field` after every row.
template <typename Field>
void play_table(const std::vector<RowCase> &rows, Field field, int flags = 0, int speed = 4) {
  // The whole table becomes one pattern on one channel, a row for each case, so slides and
  // memories carry over from case to case within a single run.
  ModuleBuilder b(1, flags);
  b.add_sample();
  // An instrument is added just for the mode that looks samples up through instruments; in period
  // mode the cell's number names the sample directly.
  if (flags & MUS_FLAG_INSTRUMENTS) b.add_instrument(0);
  const int pattern = b.add_pattern(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) b.cell(pattern, static_cast<int>(r), 0) = rows[r].cell;
  b.set_orders({pattern});
  b.module().initial_speed = speed;
  PlayerRun run(b.build());
  for (const RowCase &row : rows) {
    // A row lasts exactly speed ticks, so the check falls between the last tick of one row and the
    // first of the next. A cell that changed the speed or delayed the row would put the following
    // checks out of step.
    run.ticks(speed);
    EXPECT_EQ(field(run.channel(0)), row.expected) << row.what;
  }
}

int period_of(const PlayerChannel &ch) { return ch.period; }
int volume_of(const PlayerChannel &ch) { return ch.volume; }
int pan_of(const PlayerChannel &ch) { return ch.pan; }

// Parameters count in quarters of an Amiga unit step, so an ordinary slide moves P by 4 x xx on
// each of the row's three later ticks: from 1712, 0x02 gives 1712 - 3 x 8 = 1688. Fine slides act
// once for the whole row. The table mixes MOD, S3M and XM codes on one channel to show which codes
// share a memory and which keep one of their own, so the zero-parameter rows matter as much as the
// others.
TEST(PlayerSlides, PitchSlidesAndTheirMemories) {
  play_table(
      {
          {note_cell(reference_hz, 1, FX_PORTA_UP, 0x02), 1688, "1xx: P falls by 4 x xx on 3 ticks"},
          {effect_cell(FX_PORTA_UP, 0x00), 1664, "100 repeats the last speed"},
          {effect_cell(FX_PORTA_DOWN, 0x00), 1688, "200 shares the memory of code 1"},
          {effect_cell(FX_PORTA_DOWN, 0x04), 1736, "2xx: P rises by 4 x xx"},
          {effect_cell(FX_S3M_PORTA_UP, 0x03), 1700, "S3M Fxx slides on the later ticks"},
          {effect_cell(FX_S3M_PORTA_DOWN, 0x00), 1736, "S3M E00 shares the memory of Fxx"},
          {effect_cell(FX_S3M_PORTA_UP, 0xF2), 1728, "S3M FF2: fine, 4 x 2 once"},
          {effect_cell(FX_S3M_PORTA_UP, 0xE3), 1725, "S3M FE3: extra fine, 3 once"},
          {effect_cell(FX_S3M_PORTA_DOWN, 0x00), 1728, "S3M E00 repeats the extra fine slide"},
          {effect_cell(FX_EXTENDED, 0x13), 1716, "MOD E13: fine up by 12 once"},
          {effect_cell(FX_EXTENDED, 0x1013), 1716, "code 14 past 0x14F does nothing"},
          {effect_cell(FX_EXTENDED, 0x10), 1704, "MOD E10 repeats a fine slide that went up"},
          {effect_cell(FX_EXTENDED, 0x20), 1704, "MOD E20 does not repeat an upward slide"},
          {effect_cell(FX_XM_EXTRA_FINE_PORTA, 0x12), 1702, "XM X12: P falls by 2"},
          {effect_cell(FX_XM_EXTRA_FINE_PORTA, 0x10), 1700, "XM X10 repeats the last X1x"},
          {effect_cell(FX_XM_EXTRA_FINE_PORTA, 0x21), 1701, "XM X21: P rises by 1"},
          {effect_cell(FX_EXTENDED, 0x112), 1693, "XM E12: fine up by 8 once"},
          {effect_cell(FX_EXTENDED, 0x110), 1685, "XM E10 repeats it"},
          {effect_cell(FX_XM_PORTA_UP, 0x10), 1493, "XM 1xx: 64 per tick"},
          {effect_cell(FX_XM_PORTA_DOWN, 0x00), 1493, "XM 200 has its own, still empty, memory"},
          {effect_cell(FX_XM_PORTA_DOWN, 0x01), 1505, "XM 201: 4 per tick"},
          {effect_cell(FX_EXTENDED, 0x120), 1505, "XM E20 has its own, still empty, memory"},
          {effect_cell(FX_EXTENDED, 0x123), 1517, "XM E23: fine down by 12 once"},
          {effect_cell(FX_EXTENDED, 0x120), 1529, "XM E20 repeats it"},
          {effect_cell(FX_XM_EXTRA_FINE_PORTA, 0x20), 1530, "XM X20 repeats the last X2x, rows back"},
          {effect_cell(FX_XM_PORTA_UP, 0xFF), 40, "XM 1xx stops at 40"},
          {effect_cell(FX_PORTA_UP, 0xFF), 1, "MOD 1xx never takes P to 0"},
      },
      period_of);
}

// The sample's default volume of 32 is the starting point, and a per-tick slide acts three times a
// row: 32 - 3 x 2 = 26. Column values from 0x10 up set the volume with 0x10 taken off, so 0x20
// sets 16. The zero-parameter rows separate codes that repeat their last slide from codes that do
// nothing.
TEST(PlayerSlides, VolumeSlidesAndTheirMemories) {
  play_table(
      {
          {note_cell(reference_hz, 1, FX_VOLSLIDE, 0x02), 26, "MOD A02: down 2 on 3 ticks"},
          {effect_cell(FX_VOLSLIDE, 0x00), 26, "MOD A00 has no memory"},
          {effect_cell(FX_VOLSLIDE, 0x31), 35, "MOD A31: x wins, up 3"},
          {effect_cell(FX_XM_VOLSLIDE, 0x01), 32, "XM A01: down 1"},
          {effect_cell(FX_XM_VOLSLIDE, 0x00), 29, "XM A00 repeats"},
          {effect_cell(FX_S3M_VOLSLIDE, 0x3F), 32, "S3M D3F: fine up 3 once"},
          {effect_cell(FX_S3M_VOLSLIDE, 0x00), 35, "S3M D00 repeats the fine slide"},
          {effect_cell(FX_S3M_VOLSLIDE, 0xF2), 33, "S3M DF2: fine down 2 once"},
          {effect_cell(FX_S3M_VOLSLIDE, 0x20), 39, "S3M D20: up 2 per tick"},
          {effect_cell(FX_S3M_VOLSLIDE, 0x37), 39, "S3M D37: two non-zero nibbles, no effect"},
          {effect_cell(FX_S3M_TONE_PORTA_VOLSLIDE, 0x40), 51, "S3M L40: slides as Dxy"},
          {effect_cell(FX_S3M_VIBRATO_VOLSLIDE, 0x00), 63, "S3M K00 shares the Dxy memory"},
          {effect_cell(0, 0, 0x65), 48, "column 0x65: down 5 per tick"},
          {effect_cell(0, 0, 0x72), 54, "column 0x72: up 2 per tick"},
          {effect_cell(0, 0, 0x84), 50, "column 0x84: fine down 4"},
          {effect_cell(0, 0, 0x93), 53, "column 0x93: fine up 3"},
          {effect_cell(0, 0, 0x20), 16, "column 0x20: set 16"},
          {effect_cell(FX_SET_VOLUME, 0x70), 64, "Cxx above 64 counts as 64"},
          {effect_cell(FX_EXTENDED, 0xB4), 60, "MOD EB4: fine down 4"},
          {effect_cell(FX_EXTENDED, 0x143), 57, "XM EB3: fine down 3"},
          {effect_cell(FX_EXTENDED, 0x140), 54, "XM EB0 repeats it"},
          {effect_cell(FX_EXTENDED, 0x132), 56, "XM EA2: fine up 2"},
          {effect_cell(FX_VOLSLIDE, 0x0F), 11, "A0F: down 15 per tick"},
          {effect_cell(FX_VOLSLIDE, 0x0F), 0, "and never below 0"},
          {effect_cell(FX_XM_VOLSLIDE, 0xF0), 45, "XM AF0: up 15 per tick"},
          {effect_cell(FX_XM_VOLSLIDE, 0xF0), 64, "and never above 64"},
          {effect_cell(FX_XM_VIBRATO_VOLSLIDE, 0x03), 55, "XM 603: down 3 while the vibrato goes on"},
          {effect_cell(FX_XM_TONE_PORTA_VOLSLIDE, 0x00), 46, "XM 500 shares the memory of 6xy and Axy"},
          {effect_cell(FX_VIBRATO_VOLSLIDE, 0x00), 46, "MOD 600 has no memory"},
          {effect_cell(FX_VIBRATO_VOLSLIDE, 0x20), 52, "MOD 620: up 2"},
          {effect_cell(FX_EXTENDED, 0x130), 54, "XM EA0 repeats the last EAx, rows back"},
          {effect_cell(FX_EXTENDED, 0x140), 51, "XM EB0 keeps a memory of its own"},
          // The column's fine slides as OpenMPT and libxmp play FastTracker 2's, but that libxmp
          // also repeats the last one on x = 0: any other x is what EA0 and EB0 repeat.
          {effect_cell(0, 0, 0x90), 51, "column 0x90: fine up by 0, nothing"},
          {effect_cell(0, 0, 0x80), 51, "column 0x80: fine down by 0, nothing"},
          {effect_cell(0, 0, 0x82), 49, "column 0x82: fine down 2"},
          {effect_cell(FX_EXTENDED, 0x140), 47, "XM EB0 repeats the column's fine down"},
          {effect_cell(0, 0, 0x91), 48, "column 0x91: fine up 1"},
          {effect_cell(FX_EXTENDED, 0x130), 49, "XM EA0 repeats the column's fine up"},
      },
      volume_of);
}

// Pan runs from 0 at the left to 255 at the right and slides act on three ticks: 64 + 3 x 2 = 70.
// Four-bit settings are scaled by 17 so that 15 reaches 255. The last row would go from 34 to 34 -
// 45, which checks the lower limit.
TEST(PlayerSlides, PanSettingsAndSlides) {
  play_table(
      {
          {note_cell(reference_hz, 1, FX_SET_PAN, 0x40), 64, "8xx sets the pan"},
          {effect_cell(FX_PAN_SLIDE, 0x20), 70, "XM P20: right 2 per tick"},
          {effect_cell(FX_PAN_SLIDE, 0x00), 76, "XM P00 repeats"},
          {effect_cell(FX_PAN_SLIDE, 0x03), 67, "XM P03: left 3 per tick"},
          {effect_cell(0, 0, 0xC4), 68, "column 0xC4: 17 x 4"},
          {effect_cell(0, 0, 0xE2), 74, "column 0xE2: right 2 per tick"},
          {effect_cell(0, 0, 0xE0), 80, "column 0xE0 repeats the last right slide"},
          {effect_cell(0, 0, 0xD1), 77, "column 0xD1: left 1 per tick"},
          {effect_cell(FX_EXTENDED, 0x8F), 255, "E8F: 17 x 15"},
          {effect_cell(FX_S3M_SET_PAN, 0x40), 127, "S3M X40: 2 x xx - 1"},
          {effect_cell(FX_S3M_SET_PAN, 0x80), 255, "S3M X80: full right"},
          {effect_cell(FX_S3M_SET_PAN, 0x90), 255, "S3M X90: no effect"},
          {effect_cell(FX_S3M_SET_PAN, 0x00), 0, "S3M X00: full left"},
          {effect_cell(FX_EXTENDED, 0x103), 187, "S3M SA3: 17 x (3 + 8)"},
          {effect_cell(FX_EXTENDED, 0x10A), 34, "S3M SAA: 17 x (10 - 8)"},
          {effect_cell(FX_PAN_SLIDE, 0x0F), 0, "a pan slide stops at the left"},
      },
      pan_of);
}

// Follows one note through rows that change its goal, speed and volume. Speed 0x40 moves P by 4 x
// 64 = 256 a tick, so three ticks take 1712 to 944; the next row would overshoot 856 and must stop
// on it. Going back toward 1712, three full steps reach 856 + 768 = 1624. Column 0xF1 sets a new
// speed of 64 a tick toward P 3424, giving 1624 + 192 = 1816.
TEST(PlayerTonePortamento, SlidesToTheNoteWithoutRestartingIt) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(6);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1);
  b.cell(p, 1, 0) = note_cell(2 * reference_hz, 0, FX_TONE_PORTA, 0x40);
  b.cell(p, 2, 0) = effect_cell(FX_TONE_PORTA, 0x00);
  b.cell(p, 3, 0) = effect_cell(FX_TONE_PORTA_VOLSLIDE, 0x02);
  b.cell(p, 4, 0) = note_cell(reference_hz, 1, FX_TONE_PORTA, 0x00);
  b.cell(p, 5, 0) = note_cell(reference_hz / 2, 0, 0, 0, 0xF1);
  b.set_orders({p});
  b.module().initial_speed = 4;
  PlayerRun run(b.build());
  struct {
    int period, volume;
    const char *what;
  } expected[] = {
      {1712, 32, "the note starts"},
      {944, 32, "3 ticks of 256 toward P 856"},
      {856, 32, "300 keeps speed and target and stops there"},
      {856, 26, "5xy slides the volume while the portamento holds"},
      {1624, 32, "a sample with the portamento gives its volume, not a restart"},
      {1816, 32, "column 0xF1: 64 per tick toward the lower note"},
  };
  for (const auto &row : expected) {
    run.ticks(4);
    EXPECT_EQ(run.channel(0).period, row.period) << row.what;
    EXPECT_EQ(run.channel(0).volume, row.volume) << row.what;
  }
  // The single start belongs to row 0: notes and sample numbers that come with a portamento must
  // change the goal or the volume without touching the voice's sample position.
  EXPECT_EQ(run.output.voices[0].starts, 1);
}

// In the linear table an octave is 768 units, 64 to the semitone. Speed 0xFF moves 1020 units a
// tick, more than the octave from key 49 to 61, so the slide arrives on its first tick and has to
// stay on the goal.
TEST(PlayerTonePortamento, InstrumentModeDoesNotRestartEither) {
  ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
  b.add_sample({.length = 1000, .default_volume = 40, .tuning = 128});
  b.add_instrument(0);
  const int p = b.add_pattern(2);
  b.cell(p, 0, 0) = note_cell(49, 1);
  b.cell(p, 1, 0) = note_cell(61, 1, FX_TONE_PORTA, 0xFF);
  b.set_orders({p});
  b.module().initial_speed = 4;
  PlayerRun run(b.build());
  run.ticks(8);
  EXPECT_EQ(run.channel(0).period, 4608 - 768);
  EXPECT_EQ(run.output.voices[0].starts, 1);
}

// Semitones above the start note heard on ticks 1 to 3 of a portamento row with glissando on.
TEST(PlayerTonePortamento, GlissandoSoundsWholeSemitones) {
  // The heard pitch is the semitone nearest to the sliding period, while the period itself keeps
  // moving. P 1648 lies 0.66 semitones above the start and sounds as 1, P 1584 lies 1.34 above and
  // still sounds as 1, and P 1520 lies 2.06 above. In the linear table 32 units are half a
  // semitone, and the exact halves, 0.5 and 1.5, sound as the lower one.
  struct {
    int flags, note, target, speed;
    int semitones[3];
    const char *what;
  } cases[] = {
      {0, reference_hz, 2 * reference_hz, 0x10, {1, 1, 2}, "period mode, P 1648, 1584, 1520"},
      {MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE, 49, 61, 0x08, {0, 1, 1}, "linear, 32 units a tick"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, c.flags);
    // The tuning field means different things by mode: 128 is a finetune of zero with instruments,
    // 8363 is the reference rate in Hz without them.
    b.add_sample({.tuning = c.flags ? 128 : 8363});
    b.add_instrument(0);
    const int p = b.add_pattern(3);
    b.cell(p, 0, 0) = note_cell(c.note, 1);
    // The glissando switch sits in a row of its own before the slide, so the test also shows that
    // it stays on for later rows.
    b.cell(p, 1, 0) = effect_cell(FX_EXTENDED, 0x31);
    b.cell(p, 2, 0) = note_cell(c.target, 0, FX_TONE_PORTA, c.speed);
    b.set_orders({p});
    b.module().initial_speed = 4;
    PlayerRun run(b.build());
    // Two rows of four ticks and the first tick of the third, on which the portamento has not
    // moved yet; the loop then sees its ticks 1 to 3.
    run.ticks(9);
    for (int t = 0; t < 3; ++t) {
      run.ticks(1);
      const double expected = reference_hz * std::pow(2.0, c.semitones[t] / 12.0);
      // A tolerance of 0.3 percent absorbs the rounding of periods and whole Hz yet stays far
      // below a semitone, which is about 6 percent.
      EXPECT_NEAR(run.output.voices[0].frequency, expected, expected * 0.003) << c.what << ", tick " << t + 1;
    }
  }
}

// Output periods of the six ticks of a vibrato row (speed 8, depth 8) after E4x.
TEST(PlayerVibrato, WaveformsShapeThePitch) {
  // The expected periods follow a cycle of 64 steps that advances by the speed, 8, after each
  // later tick, so ticks 0 to 5 use positions 0, 0, 8, 16, 24 and 32. The sine at position 8 is
  // 180, and 180 x 8 / 32 = 45 gives 1757; at 16 it is 255, and 63 gives 1775. The square turns
  // negative at 32: 1712 - 63 = 1649.
  struct {
    int waveform;
    int periods[6];
    const char *what;
  } cases[] = {
      {0x40, {1712, 1712, 1757, 1775, 1757, 1712}, "sine: up to 255 x 8 / 32 at a quarter"},
      {0x41, {1775, 1775, 1759, 1743, 1727, 1712}, "ramp down from the top"},
      {0x42, {1775, 1775, 1775, 1775, 1775, 1649}, "square: high for half the cycle, then low"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = effect_cell(FX_EXTENDED, c.waveform);
    b.cell(p, 1, 0) = note_cell(reference_hz, 1, FX_VIBRATO, 0x88);
    b.set_orders({p});
    b.module().initial_speed = 6;
    PlayerRun run(b.build());
    // The first row just selects the waveform; the note and its vibrato come on the second, so the
    // loop below starts at the note's first tick.
    run.ticks(6);
    for (int t = 0; t < 6; ++t) {
      run.ticks(1);
      // The voice's frequency is compared, because vibrato is added to what is heard and is not
      // expected in the channel's own period.
      EXPECT_EQ(run.output.voices[0].frequency, period_hz(c.periods[t])) << c.what << ", tick " << t;
    }
  }
}

// Both notes use speed 8 and depth 8, the second through parameter 00. Five later ticks of the
// first row bring the position to 40. If the new note restarts it, the third tick stands at 8 and
// gives 1757; if it runs on, the third tick stands at 48, three quarters of the cycle, and gives
// 1712 - 63 = 1649.
TEST(PlayerVibrato, NewNoteRestartsThePositionUnlessTheWaveformSaysNot) {
  struct {
    int waveform;
    int third_tick_period;
    const char *what;
  } cases[] = {
      {0x40, 1757, "sine restarts at every note"},
      {0x44, 1649, "E44 keeps the position running across notes"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(3);
    b.cell(p, 0, 0) = effect_cell(FX_EXTENDED, c.waveform);
    b.cell(p, 1, 0) = note_cell(reference_hz, 1, FX_VIBRATO, 0x88);
    b.cell(p, 2, 0) = note_cell(reference_hz, 1, FX_VIBRATO, 0x00);
    b.set_orders({p});
    b.module().initial_speed = 6;
    PlayerRun run(b.build());
    // Two full rows, then ticks 0, 1 and 2 of the row with the second note.
    run.ticks(12 + 3);
    EXPECT_EQ(run.output.voices[0].frequency, period_hz(c.third_tick_period)) << c.what;
  }
}

// Both checks fall on a row's tick 3, where the sine stands at its peak of 255. The fine form
// divides by 128: 255 x 8 / 128 = 15, so P is 1727. The column effect carries a depth and no
// speed, so it reaches the peak at the same tick only if it takes over speed 8 from the row
// before: 255 x 4 / 32 = 31, so P is 1743.
TEST(PlayerVibrato, FineVibratoAndColumnVibratoShareTheMemory) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(3);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_FINE_VIBRATO, 0x88);
  b.cell(p, 1, 0) = note_cell(reference_hz, 1, 0, 0, 0xB4);
  b.set_orders({p});
  b.module().initial_speed = 6;
  PlayerRun run(b.build());
  run.ticks(4);
  EXPECT_EQ(run.output.voices[0].frequency, period_hz(1712 + 255 * 8 / 128)) << "Uxy: a quarter deep";
  run.ticks(6);
  EXPECT_EQ(run.output.voices[0].frequency, period_hz(1712 + 255 * 4 / 32))
      << "column 0xB4: depth 4 at the speed of the Uxy before";
}

// Speed 8 gives the same sine positions as the vibrato test. At the peak 255 x 4 / 64 = 15 lifts
// 32 to 47, and at position 8 the sine's 180 gives 11 and so 43. The S3M form divides by 128 and
// gets 7 and 5 instead.
TEST(PlayerTremolo, ShapesTheVoiceVolumeNotTheChannelVolume) {
  struct {
    int command, parameter;
    int volumes[6];
    const char *what;
  } cases[] = {
      {FX_TREMOLO, 0x84, {32, 32, 43, 47, 43, 32}, "7xy: sine x depth 4 / 64"},
      {FX_S3M_TREMOLO, 0x84, {32, 32, 37, 39, 37, 32}, "S3M Rxy: half as deep"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(1);
    b.cell(p, 0, 0) = note_cell(reference_hz, 1, c.command, c.parameter);
    b.set_orders({p});
    PlayerRun run(b.build());
    for (int t = 0; t < 6; ++t) {
      run.ticks(1);
      EXPECT_EQ(run.output.voices[0].volume, full_voice_volume(c.volumes[t])) << c.what << ", tick " << t;
      // The channel volume must hold still, or each tick would add its swing to the one before and
      // the volume would drift away from the 32 the sample set.
      EXPECT_EQ(run.channel(0).volume, 32);
    }
  }
}

// Frequencies of the ticks of an arpeggio row, checked against the musical interval.
TEST(PlayerArpeggio, CyclesThroughTheChord) {
  // Parameter 0x37 holds two offsets, 3 and 7 semitones, and ticks 0, 1 and 2 play the note, the
  // first and the second offset in turn. Semitones are computed differently in period mode and in
  // the two tables, so the check is on the ratio 2^(s / 12) within 0.3 percent and not on exact
  // values.
  struct {
    int flags, note, command, parameter;
    const char *what;
  } cases[] = {
      {0, reference_hz, FX_ARPEGGIO, 0x37, "period mode, through the semitone table"},
      {MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE, 49, FX_ARPEGGIO, 0x37, "linear table"},
      {MUS_FLAG_INSTRUMENTS | MUS_FLAG_AMIGA_TABLE, 49, FX_ARPEGGIO, 0x37, "Amiga table"},
      {0, reference_hz, FX_S3M_ARPEGGIO, 0x37, "S3M Jxy"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, c.flags);
    b.add_sample({.tuning = c.flags ? 128 : 8363});
    b.add_instrument(0);
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(c.note, 1, c.command, c.parameter);
    // The S3M code gets a 0 here to show that it repeats its last parameter; the other code has no
    // such memory, as its parameter 0 means no effect, so its cell repeats 0x37.
    b.cell(p, 1, 0) = effect_cell(c.command, c.command == FX_S3M_ARPEGGIO ? 0 : c.parameter);
    b.set_orders({p});
    PlayerRun run(b.build());
    const int semitones[6] = {0, 3, 7, 0, 3, 7};
    // Two rows at the default speed of 6. Since 6 is a multiple of 3, a count kept within the row
    // and one that runs on across rows would give the same steps here.
    for (int t = 0; t < 12; ++t) {
      run.ticks(1);
      const double expected = reference_hz * std::pow(2.0, semitones[t % 6] / 12.0);
      EXPECT_NEAR(run.output.voices[0].frequency, expected, expected * 0.003) << c.what << ", tick " << t;
    }
  }
}

// Code 40 steps as FastTracker 2 does: tick 0 of a row plays the note, tick t after it step
// (speed - t mod speed) mod 3 (0 the note, 1 the first offset, 2 the second), as openmpt123 and
// libxmp play an XM's arpeggio, the repeat of a delayed row included.
TEST(PlayerArpeggio, FastTrackerCountsTheTicksLeftInTheRow) {
  // Speeds that are not multiples of 3 show that the count runs down toward the row's end. At
  // speed 4, ticks 1, 2 and 3 give 3, 2 and 1 mod 3, hence 0, 2, 1 after the opening note. In the
  // delayed case the repeat's own tick 0 is not a first tick, so it takes 4 mod 3 = 1 instead of
  // the note.
  struct {
    int speed, delay;
    const char *steps;  // the note and offsets of the two rows' ticks, as peers play them
  } cases[] = {
      {3, 0, "021021"},      // (3 - 1) mod 3 = 2, (3 - 2) mod 3 = 1
      {4, 0, "00210021"},
      {5, 0, "0102101021"},
      {6, 0, "021021021021"},
      {4, 1, "002110210021"},  // the first row lasts two rows of 4; its repeat has no first tick
  };
  for (const auto &c : cases) {
    // The delay sits on a second channel, leaving the arpeggio's cells as they are.
    ModuleBuilder b(2, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
    b.add_sample({.tuning = 128});
    b.add_instrument(0);
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(49, 1, FX_XM_ARPEGGIO, 0x37);
    if (c.delay) b.cell(p, 0, 1) = effect_cell(FX_EXTENDED, EX_PATTERN_DELAY | c.delay);
    b.cell(p, 1, 0) = effect_cell(FX_XM_ARPEGGIO, 0x37);
    b.set_orders({p});
    b.module().initial_speed = c.speed;
    PlayerRun run(b.build());
    const int semitones[3] = {0, 3, 7};
    // The length of the string sets how many ticks are run, so a case must spell out both rows in
    // full, 2 x speed characters and speed more for each repeat of a delayed row.
    for (size_t t = 0; c.steps[t]; ++t) {
      run.ticks(1);
      const double expected = 8363 * std::pow(2.0, semitones[c.steps[t] - '0'] / 12.0);
      EXPECT_NEAR(run.output.voices[0].frequency, expected, expected * 0.003)
          << "speed " << c.speed << ", delay " << c.delay << ", tick " << t;
    }
  }
}

// Six ticks without a pitch change must cause one frequency call in total, made when the note
// starts; this pins down that the player compares with the last value sent instead of sending it
// on each tick.
TEST(PlayerArpeggio, CommandZeroWithParameterZeroDoesNothing) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_ARPEGGIO, 0);
  b.set_orders({p});
  PlayerRun run(b.build());
  for (int t = 0; t < 6; ++t) {
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].frequency, reference_hz);
  }
  EXPECT_EQ(run.output.count(VoiceCall::frequency, 0), 1) << "an unchanged frequency is sent once";
}

// The first 1 in each count is the start on row 0. Volume changes apply at each retrigger and
// round down: with x = 6, 32 becomes 21, 14 and 9 over three of them, and with x = 15 it doubles
// to 64 and then stays at that limit.
TEST(PlayerRetrigger, RestartsTheNoteEveryFewTicks) {
  struct {
    NOTE_INFO second_row;
    int starts_after_two_rows;
    int volume;
    const char *what;
  } cases[] = {
      {effect_cell(FX_EXTENDED, 0x93), 1 + 1, 32, "E93 at speed 6: again at tick 3"},
      {effect_cell(FX_EXTENDED, 0x90), 1, 32, "E90 does nothing"},
      // Without a note of its own, Q finds no count left from the note's row: at once, then every y.
      {effect_cell(FX_RETRIG_VOLSLIDE, 0x23), 1 + 2, 28, "Q23: at ticks 0 and 3, volume down 2"},
      {effect_cell(FX_RETRIG_VOLSLIDE, 0x62), 1 + 3, 9, "Q62: at ticks 0, 2 and 4, two thirds each"},
      {effect_cell(FX_RETRIG_VOLSLIDE, 0xF3), 1 + 2, 64, "QF3: doubled, at most 64"},
      {effect_cell(FX_RETRIG_VOLSLIDE, 0x83), 1 + 2, 32, "Q83: volume unchanged"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(reference_hz, 1);
    b.cell(p, 1, 0) = c.second_row;
    b.set_orders({p});
    PlayerRun run(b.build());
    // Two rows at the default speed of 6, so a retrigger that would fall on tick 6 of the second
    // row is not seen: E93 restarts at tick 3 alone.
    run.ticks(12);
    EXPECT_EQ(run.output.voices[0].starts, c.starts_after_two_rows) << c.what;
    EXPECT_EQ(run.channel(0).volume, c.volume) << c.what;
  }
}

// The second row's parameter 00 has to bring back both halves of 0x23, the interval and the volume
// step. Three retriggers in the twelve ticks take the volume from 32 to 32 - 3 x 2 = 26, and with
// the note itself they make four starts.
TEST(PlayerRetrigger, RetriggerVolumeSlideRemembersItsParameter) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(2);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_RETRIG_VOLSLIDE, 0x23);
  b.cell(p, 1, 0) = effect_cell(FX_RETRIG_VOLSLIDE, 0x00);
  b.set_orders({p});
  PlayerRun run(b.build());
  run.ticks(12);
  // Ticks 3, 6 (the count runs on into the next row) and 9.
  EXPECT_EQ(run.output.voices[0].starts, 4);
  EXPECT_EQ(run.channel(0).volume, 26);
}

// The count of code 24 runs across rows at speed 6 as the trackers count it: a note restarts it,
// a row without the effect holds it, and a new y takes over once the old count has run out.
TEST(PlayerRetrigger, CountsItsTicksAcrossRows) {
  // The third case shows how the count is held. It is renewed at tick 3, ticks 4 and 5 use up two
  // of its three, the row without the effect leaves the last one in place, and tick 12 uses it;
  // the next restart follows three ticks later, at 15.
  struct {
    int second, third;  // parameters of rows 1 and 2 after the note row's Q03; -1 no effect
    std::vector<int> restart_ticks;
    const char *what;
  } cases[] = {
      {0x03, 0x03, {3, 6, 9, 12, 15}, "every third tick, on rows' first ticks too"},
      {0x05, -1, {3, 6, 11}, "Q05 after the count of Q03 runs out at tick 6"},
      {-1, 0x03, {3, 12, 15}, "a row without Q holds the count, which runs out on the next Q row's first tick"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(3);
    // The upper digit 8 leaves the volume unchanged, so these rows test the timing alone.
    b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_RETRIG_VOLSLIDE, 0x83);
    if (c.second >= 0) b.cell(p, 1, 0) = effect_cell(FX_RETRIG_VOLSLIDE, 0x80 | c.second);
    if (c.third >= 0) b.cell(p, 2, 0) = effect_cell(FX_RETRIG_VOLSLIDE, 0x80 | c.third);
    b.set_orders({p});
    PlayerRun run(b.build());
    std::vector<int> restarts;
    for (int tick = 0; tick < 18; ++tick) {
      const int before = run.output.voices[0].starts;
      run.ticks(1);
      // Tick 0 is left out because its start is the note's own and not a retrigger.
      if (tick > 0 && run.output.voices[0].starts > before) restarts.push_back(tick);
    }
    EXPECT_EQ(restarts, c.restart_ticks) << c.what;
  }
}

// Nine ticks in one row show a full cycle and the start of the next. The first tick sounds without
// being counted; ticks 1 and 2 are on, 3 to 5 off, 6 and 7 on, and 8 begins the next silence.
// Silence is expected as volume 0 on the voice.
TEST(PlayerTremor, AlternatesSoundAndSilence) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_TREMOR, 0x12);
  b.set_orders({p});
  b.module().initial_speed = 9;
  PlayerRun run(b.build());
  // on for x + 1 = 2 ticks after the first, off for y + 1 = 3, on again
  const bool sounding[9] = {true, true, true, false, false, false, true, true, false};
  for (int t = 0; t < 9; ++t) {
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].volume, sounding[t] ? full_voice_volume(32) : 0) << "tick " << t;
  }
}

TEST(PlayerNoteCutAndDelay, CutSilencesAtItsTick) {
  // silent_from is the first tick of the second row on which the voice volume must be 0; 99 lies
  // beyond the row and so stands for no cut. Comparing the two conditions on all six ticks catches
  // a cut that comes early as well as one that comes late or does not last.
  struct {
    NOTE_INFO cell;
    int silent_from;
    const char *what;
  } cases[] = {
      {note_cell(reference_hz, 1, FX_EXTENDED, 0xC2), 2, "EC2 cuts at tick 2"},
      {note_cell(reference_hz, 1, FX_EXTENDED, 0xC0), 0, "EC0 cuts at once"},
      {note_cell(reference_hz, 1, FX_EXTENDED, 0xC9), 99, "EC9 beyond the row never cuts"},
      {note_cell(MUS_NOTE_CUT, 1), 0, "a note of -1 cuts"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(reference_hz, 1);
    b.cell(p, 1, 0) = c.cell;
    b.set_orders({p});
    PlayerRun run(b.build());
    // A plain note plays for a whole row first, so the voice is sounding when the row under test
    // begins and silence can come from the cut alone.
    run.ticks(6);
    for (int t = 0; t < 6; ++t) {
      run.ticks(1);
      EXPECT_EQ(run.output.voices[0].volume == 0, t >= c.silent_from) << c.what << ", tick " << t;
    }
  }
}

// Until its tick comes, a delayed cell must leave the sounding note, its pitch and its volume
// alone. The second sample has default volume 50 so that three outcomes can be told apart: 32 is
// the old note, 50 the new sample without its column, and 24 the column's 0x28 less 0x10.
TEST(PlayerNoteCutAndDelay, DelayedNoteStartsAtItsTickWithItsColumn) {
  ModuleBuilder b(1);
  b.add_sample();
  b.add_sample({.default_volume = 50});
  const int p = b.add_pattern(2);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1);
  b.cell(p, 1, 0) = note_cell(2 * reference_hz, 2, FX_EXTENDED, 0xD3, 0x28);
  b.set_orders({p});
  PlayerRun run(b.build());
  // The whole first row and ticks 0 to 2 of the second; the next single tick is the one the delay
  // names.
  run.ticks(6 + 3);
  EXPECT_EQ(run.output.voices[0].starts, 1) << "nothing before tick 3";
  EXPECT_EQ(run.output.voices[0].frequency, reference_hz) << "the old note is left alone";
  EXPECT_EQ(run.channel(0).volume, 32);
  run.ticks(1);
  EXPECT_EQ(run.output.voices[0].starts, 2);
  EXPECT_EQ(run.output.voices[0].sample, b.sample_record(2));
  EXPECT_EQ(run.output.voices[0].frequency, period_hz(856));
  EXPECT_EQ(run.channel(0).volume, 24) << "the column's 0x28 applies with the note";
}

// The volume 40 differs from the sample's 32 so that the moment the note arrives can be seen.
// Column 0x62 slides down 2 a tick and applies on the arrival tick too: 32 - 2 = 30 at tick 3,
// then 28 and 26. A slide that ignored the delay would already lower the 40 on tick 1.
TEST(PlayerNoteCutAndDelay, DelayedRowSlidesOnlyOnceItsNoteStarts) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(2);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_SET_VOLUME, 40);
  b.cell(p, 1, 0) = note_cell(reference_hz, 1, FX_EXTENDED, 0xD3, 0x62);
  b.set_orders({p});
  PlayerRun run(b.build());
  const int volumes[6] = {40, 40, 40, 30, 28, 26};  // the note brings the sample's 32, then slides
  for (int t = 0; t < 6; ++t) {
    // The first pass runs the whole first row and tick 0 of the second; later passes add one tick.
    run.ticks(t == 0 ? 7 : 1);
    EXPECT_EQ(run.channel(0).volume, volumes[t]) << "tick " << t;
  }
}

// Rows visited, one tick per row, through a pattern of four rows.
TEST(PlayerPatternFlow, PatternLoopRepeatsTheMarkedRows) {
  // Parameter 0x60 marks the start row and 0x62 goes back to it twice, so rows 0 and 1 play three
  // times in all. The player gets one voice for two channels, and the loop commands sit in channel
  // 1.
  ModuleBuilder b(2);
  b.add_sample();
  const int p = b.add_pattern(4);
  const int q = b.add_pattern(1);
  b.cell(p, 0, 1) = effect_cell(FX_EXTENDED, 0x60);
  b.cell(p, 1, 1) = effect_cell(FX_EXTENDED, 0x62);
  b.set_orders({p, q});
  b.module().initial_speed = 1;
  PlayerRun run(b.build(), false, 1);  // the loop sits in a channel without a voice
  std::vector<int> rows;
  for (int t = 0; t < 9; ++t) {
    // Read before the tick, this is the row about to play. Order and row are folded into one
    // number, so 100 is row 0 of the second order and shows that playback leaves the pattern after
    // row 3.
    rows.push_back(run.player.order * 100 + run.player.row);
    run.ticks(1);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 0, 1, 0, 1, 2, 3, 100}));
}

// The repeats take the row's full speed each time: speed 2 with 15 repeats is 2 + 15 x 2 = 32
// ticks.
TEST(PlayerPatternFlow, PatternDelayLengthensTheRow) {
  struct {
    int speed, parameter, ticks_in_row;
    const char *what;
  } cases[] = {
      {6, 0xE3, 24, "EE3 at speed 6: 6 + 3 x 6 ticks"},
      {3, 0xE0, 3, "EE0: no delay"},
      {2, 0xEF, 32, "EEF at speed 2"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_EXTENDED, c.parameter);
    b.set_orders({p});
    b.module().initial_speed = c.speed;
    PlayerRun run(b.build());
    // The row number moves on during the row's last tick. Checking one tick before the end and
    // again on it fixes the length exactly, so a row that is too short fails as well as one that
    // is too long.
    run.ticks(c.ticks_in_row - 1);
    EXPECT_EQ(run.player.row, 0) << c.what;
    run.ticks(1);
    EXPECT_EQ(run.player.row, 1) << c.what;
  }
}

TEST(PlayerPatternFlow, JumpsAndBreaks) {
  // The parameter of a break is read as two decimal digits, not as a hexadecimal number: 0x12 is
  // row 12 and 0x16 is row 16. The patterns have 16 rows, so rows 16 and 40 are both brought back
  // to 15, the last one. A jump and a break in the same row combine whichever channel holds them,
  // while of two jumps the one in the higher channel counts.
  struct {
    NOTE_INFO channel0, channel1;
    int order, row;
    bool playing;
    const char *what;
  } cases[] = {
      {effect_cell(FX_POSITION_JUMP, 2), effect_cell(FX_PATTERN_BREAK, 0x12), 2, 12, true,
       "the jump chooses the order, the break the row"},
      {effect_cell(FX_PATTERN_BREAK, 0x12), effect_cell(FX_POSITION_JUMP, 2), 2, 12, true,
       "in either channel order"},
      {effect_cell(FX_PATTERN_BREAK, 0x05), {}, 1, 5, true, "a break alone goes to the next order"},
      {effect_cell(FX_POSITION_JUMP, 2), {}, 2, 0, true, "a jump alone starts at row 0"},
      {effect_cell(FX_PATTERN_BREAK, 0x16), {}, 1, 15, true, "a break to the row count lands on the last row"},
      {effect_cell(FX_PATTERN_BREAK, 0x40), {}, 1, 15, true, "a break beyond the pattern does too"},
      {effect_cell(FX_POSITION_JUMP, 1), effect_cell(FX_POSITION_JUMP, 0), 0, 0, true,
       "the later channel wins"},
      {effect_cell(FX_POSITION_JUMP, 9), {}, 9, 0, false, "a jump past the end ends the song"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(2);
    b.add_sample();
    for (int i = 0; i < 3; ++i) b.add_pattern(16);
    b.cell(0, 0, 0) = c.channel0;
    b.cell(0, 0, 1) = c.channel1;
    b.set_orders({0, 1, 2});
    b.module().initial_speed = 1;
    PlayerRun run(b.build());
    // At speed 1 this tick is the whole first row, after which order and row already name the next
    // position.
    run.ticks(1);
    EXPECT_EQ(run.player.order, c.order) << c.what;
    EXPECT_EQ(run.player.row, c.row) << c.what;
    // A position past the last order is noticed when the next tick tries to fetch it. That is why
    // the jump to order 9 shows order 9 after the first tick and a stopped player after the
    // second.
    run.ticks(1);
    EXPECT_EQ(run.player.playing, c.playing) << c.what;
  }
}

TEST(PlayerTiming, SpeedAndTempo) {
  // Below 32 the shared MOD code sets the speed and from 32 on the tempo, so 31 and 32 stand on
  // either side of the border. The S3M codes have no such border, but tempo parameters below 0x20
  // are slides over the five later ticks: 125 + 5 x 5 = 150 and 125 - 5 x 3 = 110.
  struct {
    NOTE_INFO cell;
    int speed, tempo;
    const char *what;
  } cases[] = {
      {effect_cell(FX_SPEED_TEMPO, 31), 31, 125, "F31 is still a speed"},
      {effect_cell(FX_SPEED_TEMPO, 32), 6, 32, "F32 is a tempo"},
      {effect_cell(FX_SPEED_TEMPO, 0), 6, 125, "F00 does nothing"},
      {effect_cell(FX_S3M_SPEED, 0x40), 64, 125, "S3M A40 sets any speed"},
      {effect_cell(FX_S3M_SPEED, 0), 6, 125, "S3M A00 does nothing"},
      {effect_cell(FX_S3M_TEMPO, 0x20), 6, 32, "S3M T20 sets the tempo"},
      {effect_cell(FX_S3M_TEMPO, 0x05), 6, 150, "S3M T05 raises it by 5 on each of 5 ticks"},
      {effect_cell(FX_S3M_TEMPO, 0x13), 6, 110, "S3M T13 lowers it by 3 on each of 5 ticks"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(2);
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 1) = c.cell;
    b.set_orders({p});
    PlayerRun run(b.build());
    // Six ticks are needed for the slides to finish; a new speed or tempo is set on the first of
    // them.
    run.ticks(6);
    EXPECT_EQ(run.player.speed, c.speed) << c.what;
    EXPECT_EQ(run.player.tempo, c.tempo) << c.what;
    // The interval must follow a tempo changed in mid-song, rounded down to whole units: 71590860
    // / (24 x 125) = 23863 for the unchanged tempo.
    EXPECT_EQ(player_tick_interval(&run.player), 71590860 / (24 * c.tempo)) << c.what;
  }
}

// Parameter 0x1F slides down by 15 a tick, so from 40 the first step would give 25 and is held at
// 32. The limit also keeps the divisor 24 x tempo away from 0. Dividing 71590860 by 960 and by 768
// gives the two intervals, rounded down.
TEST(PlayerTiming, IntervalFollowsTheTempoAndSlidesStayAudible) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = effect_cell(FX_S3M_TEMPO, 0x1F);
  b.set_orders({p});
  b.module().initial_tempo = 40;
  PlayerRun run(b.build());
  EXPECT_EQ(player_tick_interval(&run.player), 74573) << "tempo 40";
  run.ticks(6);
  EXPECT_EQ(run.player.tempo, 32) << "a slide stops at 32 instead of reaching 0";
  EXPECT_EQ(player_tick_interval(&run.player), 93217);
}

// Channels are read in order and the later speed wins, even from a channel that has no voice.
// Channel 3's note must then be dropped silently: a call for voice 2 or above would mean that the
// player used voices it was not given.
TEST(PlayerTiming, SongLevelEffectsOfChannelsWithoutVoicesStillCount) {
  ModuleBuilder b(4);
  b.add_sample();
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = effect_cell(FX_SPEED_TEMPO, 5);
  b.cell(p, 0, 3) = note_cell(reference_hz, 1, FX_SPEED_TEMPO, 3);
  b.set_orders({p});
  PlayerRun run(b.build(), false, 2);
  run.ticks(1);
  EXPECT_EQ(run.player.speed, 3) << "channel 3 has no voice, and being later it wins";
  for (const VoiceCall &call : run.output.calls) EXPECT_LT(call.voice, 2);
}

EnvelopeShape sustained_volume() {
  // The sustain index 1 is the middle point, tick 4 with value 0, so an envelope that fails to
  // hold there is seen rising again.
  return {.points = {{0, 64}, {4, 0}, {8, 64}}, .type = ENV_ON | ENV_SUSTAIN, .sustain = 1};
}

TEST(PlayerEnvelopes, SustainHoldsAndLoopRepeats) {
  // Between points the value moves in a straight line, 64 over 4 ticks or 16 a tick. When the loop
  // reaches its last point at tick 8 that tick also counts as the first point, so 64 is followed
  // at once by 48 and the loop is 8 ticks long, not 9.
  struct {
    EnvelopeShape envelope;
    std::vector<int> values;
    const char *what;
  } cases[] = {
      {sustained_volume(), {64, 48, 32, 16, 0, 0, 0, 0, 0, 0}, "held at the sustain point"},
      {{.points = {{0, 64}, {4, 0}, {8, 64}}, .type = ENV_ON | ENV_LOOP, .loop_start = 0, .loop_end = 2},
       {64, 48, 32, 16, 0, 16, 32, 48, 64, 48},
       "looped from the last point to the first"},
      {{.points = {{0, 64}, {4, 0}, {8, 64}}, .type = ENV_ON}, {64, 48, 32, 16, 0, 16, 32, 48, 64, 64},
       "held at the last point"},
      {{.points = {{0, 64}, {4, 0}}, .type = ENV_SUSTAIN}, {64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
       "without ENV_ON the envelope is off"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
    b.add_sample({.tuning = 128});
    b.add_instrument(0, c.envelope);
    const int p = b.add_pattern(4);
    b.cell(p, 0, 0) = note_cell(49, 1);
    b.set_orders({p});
    PlayerRun run(b.build());
    std::vector<int> values;
    for (int t = 0; t < 10; ++t) {
      run.ticks(1);
      // The value is read after each tick and the first reading is already the envelope's first
      // point, so the n-th entry belongs to envelope tick n - 1.
      values.push_back(run.channel(0).volume_env_value);
    }
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST(PlayerEnvelopes, EnvelopePositionMovesTheVolumeEnvelope) {
  ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
  b.add_sample({.tuning = 128});
  b.add_instrument(0, {.points = {{0, 64}, {4, 0}, {8, 64}}, .type = ENV_ON});
  const int p = b.add_pattern(2);
  b.cell(p, 0, 0) = note_cell(49, 1);
  b.cell(p, 1, 0) = effect_cell(FX_ENVELOPE_POSITION, 0x02);
  b.set_orders({p});
  PlayerRun run(b.build());
  run.ticks(6 + 1);
  EXPECT_EQ(run.channel(0).volume_env_value, 32) << "L02 after six ticks: back to tick 2, halfway down";
}

TEST(PlayerEnvelopes, PanEnvelopeMovesThePanWithinTheRoomLeft) {
  // The envelope is centred on 32 and scaled by the distance from the pan to the nearer edge, so
  // it cannot push past that edge: 64 + (48 - 32) x 64 / 32 = 96 and 224 - 16 x 32 / 32 = 208.
  // From the centre the formula reaches 256, which has to be cut to 255.
  struct {
    int channel_pan, envelope_value, voice_pan;
    const char *what;
  } cases[] = {
      {128, 32, 128, "centre envelope leaves the pan"},
      {128, 64, 255, "full right from the centre, limited to 255"},
      {128, 0, 0, "full left from the centre"},
      {64, 48, 96, "half right with 64 to the near edge"},
      {224, 16, 208, "half left with 32 to the near edge"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
    b.add_sample({.tuning = 128, .default_pan = c.channel_pan});
    // An envelope of one point holds a single value, so one tick is enough for each case.
    b.add_instrument(0, {}, 0, {.points = {{0, c.envelope_value}}, .type = ENV_ON});
    const int p = b.add_pattern(1);
    b.cell(p, 0, 0) = note_cell(49, 1);
    b.set_orders({p});
    PlayerRun run(b.build());
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].pan, c.voice_pan) << c.what;
  }
}

TEST(PlayerEnvelopes, KeyOffWithAndWithoutAnEnvelope) {
  // The envelope holds 48 at its sustain point, then falls to 16 over 8 ticks, 4 a tick: six ticks
  // after the release it is 48 - 6 x 4 = 24. In the cases without an envelope the envelope value
  // stays at 64, so the silence checked there does not come from it.
  struct {
    bool envelope;
    NOTE_INFO key_off;
    int env_value_later;
    bool silent_at_once;
    const char *what;
  } cases[] = {
      {false, note_cell(MUS_KEY_OFF), 64, true, "note -2 without an envelope: silent at once"},
      {false, effect_cell(FX_KEY_OFF, 0), 64, true, "code 36 without an envelope: the same"},
      {true, note_cell(MUS_KEY_OFF), 24, false, "with an envelope it leaves the sustain"},
      {true, effect_cell(FX_KEY_OFF, 0), 24, false, "code 36 with an envelope: the same"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
    b.add_sample({.tuning = 128});
    const EnvelopeShape held_at_48 = {.points = {{0, 64}, {2, 48}, {10, 16}}, .type = ENV_ON | ENV_SUSTAIN, .sustain = 1};
    b.add_instrument(0, c.envelope ? held_at_48 : EnvelopeShape{}, 1024);
    const int p = b.add_pattern(3);
    b.cell(p, 0, 0) = note_cell(49, 1);
    b.cell(p, 1, 0) = c.key_off;
    b.set_orders({p});
    PlayerRun run(b.build());
    // The first row and the tick that reads the key-off, because the cases differ in whether the
    // voice goes silent on that same tick.
    run.ticks(6 + 1);
    EXPECT_EQ(run.output.voices[0].volume == 0, c.silent_at_once) << c.what;
    run.ticks(6);
    EXPECT_EQ(run.channel(0).volume_env_value, c.env_value_later) << c.what << " (6 ticks past the sustain)";
    if (c.envelope) {
      // The fade-out already takes its first 1024 on the key-off tick, so after six more ticks it
      // has fallen seven times.
      EXPECT_EQ(run.channel(0).fade_level, 32768 - 7 * 1024) << c.what;
    }
  }
}

// The key-off sits in the same cell as the note, so the fade starts on the first tick: 32768 -
// 10000 = 22768. The step does not divide the range evenly, so the fourth fall would pass 0 and
// checks that the level stops there.
TEST(PlayerEnvelopes, FadeOutFallsPerTickAfterKeyOffAndANoteRestoresIt) {
  ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE);
  b.add_sample({.default_volume = 64, .tuning = 128});
  b.add_instrument(0, {.points = {{0, 64}}, .type = ENV_ON | ENV_SUSTAIN, .sustain = 0}, 10000);
  const int p = b.add_pattern(3);
  b.cell(p, 0, 0) = note_cell(49, 1, FX_KEY_OFF, 0);
  b.cell(p, 2, 0) = effect_cell(0, 0);
  // The cell gets an instrument number and no note, which is what brings the fade back on row 2.
  b.cell(p, 2, 0).sample = 1;
  b.set_orders({p});
  b.module().initial_speed = 3;
  PlayerRun run(b.build());
  const int fades[6] = {22768, 12768, 2768, 0, 0, 0};
  for (int t = 0; t < 6; ++t) {
    run.ticks(1);
    EXPECT_EQ(run.channel(0).fade_level, fades[t]) << "tick " << t;
    // The same product as in full_voice_volume with the channel volume at 64 and the fade level
    // left variable; at 22768 it gives 177 and then 176.
    EXPECT_EQ(run.output.voices[0].volume, (255 * 64 * ((64 * 64 * fades[t]) >> 19)) >> 14);
  }
  // Two rows of three ticks have passed, so this is the first tick of row 2.
  run.ticks(1);
  EXPECT_EQ(run.channel(0).fade_level, 32768) << "an instrument without a note restarts the fade";
  EXPECT_FALSE(run.channel(0).key_off);
}

// The scaling has to reach exactly 255 with nothing lost to the shifts, and to follow the music
// volume from there: at 128 the product is 128 x 64 x 256 >> 14 = 128.
TEST(PlayerVoice, VolumeIs255WithEveryFactorAtItsMaximum) {
  ModuleBuilder b(1, MUS_FLAG_INSTRUMENTS | MUS_FLAG_AMIGA_TABLE);
  b.add_sample({.default_volume = 64, .tuning = 128});
  b.add_instrument(0, {.points = {{0, 64}}, .type = ENV_ON});
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = note_cell(49, 1);
  b.set_orders({p});
  PlayerRun run(b.build());
  run.ticks(1);
  EXPECT_EQ(run.output.voices[0].volume, 255);
  // The setter limits the stored value at once; the voice gets a new volume on the next tick,
  // which is why the second change is followed by one.
  player_set_music_volume(&run.player, 999);
  EXPECT_EQ(run.player.music_volume, 255) << "clamped";
  player_set_music_volume(&run.player, 128);
  run.ticks(1);
  EXPECT_EQ(run.output.voices[0].volume, 128);
}

TEST(PlayerVoice, GlobalVolumeEffects) {
  ModuleBuilder b(2);
  b.add_sample({.default_volume = 64});
  const int p = b.add_pattern(3);
  // 0x50 is 80 and is limited to 64. The header starts at 10, so the loud voice shows that the
  // effect replaced the header's value.
  b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_GLOBAL_VOLUME, 0x50);
  // The slide sits in the channel without a note, yet it lowers the volume of the whole song: 64 -
  // 5 x 5 = 39, and another 25 in the next row gives 14.
  b.cell(p, 1, 1) = effect_cell(FX_GLOBAL_VOLSLIDE, 0x05);
  b.cell(p, 2, 1) = effect_cell(FX_GLOBAL_VOLSLIDE, 0x00);
  b.set_orders({p});
  b.module().global_volume = 10;
  PlayerRun run(b.build());
  run.ticks(1);
  EXPECT_EQ(run.player.global_volume, 64) << "Vxx is at most 64";
  EXPECT_EQ(run.output.voices[0].volume, 255);
  // The rest of the first row and the whole second, so the slide's five later ticks are complete.
  run.ticks(11);
  EXPECT_EQ(run.player.global_volume, 39) << "H05: down 5 on the 5 later ticks";
  run.ticks(6);
  EXPECT_EQ(run.player.global_volume, 14) << "H00 repeats it";
}

// Pitch of a note on a sample, by mode; the frequency checked against the musical pitch.
TEST(PlayerPitch, BothModesAndBothTablesMeetAtTheReference) {
  // The modes reach the same pitch from different units. The linear period is 4608 at C-4, falls
  // by 64 a semitone and by half the finetune: finetune 64 gives 4608 - 32 = 4576. For key 1 with
  // relative note -5 the semitone is held at 0, four octaves down: 4608 + 48 x 64 = 7680, and
  // finetune -128 adds 64 for 7744. In period mode the period is inversely proportional to pitch
  // and tuning, so doubling either one halves 1712 to 856.
  const int linear = MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE;
  const int amiga = MUS_FLAG_INSTRUMENTS | MUS_FLAG_AMIGA_TABLE;
  struct {
    int flags, note, tuning, relative_note, period;
    double hz;
    const char *what;
  } cases[] = {
      {0, reference_hz, 8363, 0, 1712, 8363, "period mode reference"},
      {0, 2 * reference_hz, 8363, 0, 856, 16726, "period mode octave up"},
      {0, reference_hz, 16726, 0, 856, 16726, "a sample tuned an octave up"},
      {0, reference_hz, 0, 0, 3375, 4242, "tuning 0 counts as 4242"},
      {linear, 49, 128, 0, 4608, 8363, "linear C-4"},
      {linear, 61, 128, 0, 3840, 16726, "linear C-5"},
      {linear, 49, 128, 12, 3840, 16726, "relative note transposes"},
      {linear, 49, 192, 0, 4576, 8363 * std::pow(2.0, 1 / 24.0), "finetune +64 is half a semitone"},
      {linear, 1, 0, -5, 7744, 8363 / 16.0 * std::pow(2.0, -1 / 12.0), "n limited to 0, finetune -128"},
      {amiga, 49, 128, 0, 1712, 8363, "Amiga C-4"},
      {amiga, 37, 128, 0, 3424, 8363 / 2.0, "Amiga C-3"},
      {amiga, 59, 128, 0, 960, 8363 * std::pow(2.0, 10 / 12.0), "Amiga A#-4"},
      {amiga, 49, 136, 0, 1706, 8363 * std::pow(2.0, 1 / 192.0), "Amiga finetune between table steps"},
      {amiga, 60, 255, 0, 856, 8363 * std::pow(2.0, 12 / 12.0), "Amiga B-4, finetune 127: next C's steps"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, c.flags);
    b.add_sample({.tuning = c.tuning, .relative_note = c.relative_note});
    b.add_instrument(0);
    const int p = b.add_pattern(1);
    b.cell(p, 0, 0) = note_cell(c.note, 1);
    b.set_orders({p});
    PlayerRun run(b.build());
    run.ticks(1);
    // The period is allowed to differ by 1 for table rounding. The smallest finetune case moves
    // the frequency by about 0.36 percent, less than the 0.5 percent allowed on the next line, so
    // the period check is the one that catches it.
    EXPECT_NEAR(run.channel(0).period, c.period, 1) << c.what;
    EXPECT_NEAR(run.output.voices[0].frequency, c.hz, c.hz * 0.005) << c.what;
  }
}

// Impulse Tracker's S3M notes (MUS_RULE_IT_PITCH) play C2SPD x 2^(semitones from C-4 / 12) in
// whole Hz, from its ratios round(65536 x 2^(s / 12)), where the player's own period mode gives
// 14318184 / P for a whole P. Each cell's pitch is the one the converter stores for its semitone
// (3579546 / its nearest Amiga period); the rule takes the semitone, not the pitch.
TEST(PlayerPitch, ImpulseTrackerRulePlaysS3mNotesAtItsWholeHz) {
  struct {
    int note, tuning;
    int32_t with_rule, without;
    const char *what;
  } cases[] = {
      {reference_hz, 8363, 8363, 8363, "C-4 is the sample's own rate"},
      // 8363 x 98193 = 821188059, >> 16: 12530; P 14318184 / 12515 = 1144 plays 12515.
      {12515, 8363, 12530, 12515, "G-4, period 286"},
      // 8363 x 65536 >> 19: 1045 (1045.375 rounded down).
      {3579546 / 3424, 8363, 1045, 1045, "C-1, period 3424"},
      // 32421 x 123715 = 4010964015, >> 14: 244809; the stored 62799 gives P 58: 246865.
      {3579546 / 57, 32421, 244809, 246865, "B-6 on a high C2SPD, period 57"},
      // 4242 x 98193 = 416534706, >> 16: 6355; P 14318184 / (12515 x 4242 / 8363) = 2255: 6349.
      {12515, 0, 6355, 6349, "tuning 0 counts as 4242"},
  };
  for (const auto &c : cases) {
    // Each note plays with and without the rule on the same cell, so a difference can come from
    // tracker_rules alone. C-4 and C-1 expect the same rate both ways.
    for (bool rule : {true, false}) {
      ModuleBuilder b(1);
      b.module().tracker_rules = rule ? MUS_RULE_IT_PITCH : 0;
      b.add_sample({.tuning = c.tuning});
      const int p = b.add_pattern(1);
      b.cell(p, 0, 0) = note_cell(c.note, 1);
      b.set_orders({p});
      PlayerRun run(b.build());
      run.ticks(1);
      EXPECT_EQ(run.output.voices[0].frequency, rule ? c.with_rule : c.without) << c.what << (rule ? "" : ", no rule");
    }
  }
}

// Slides move the rate as they move the period; a tone portamento that arrives plays its goal's
// own rate. C-6 at 8363 x 4 = 33452 Hz has P 14318184 / 33452 = 428; S3M F08 takes 32 a tick:
// 33452 x 428 / 396 = 36155 on the first. E-6, 8363 x 82570 >> 14 = 42146 Hz, has P 339, which a
// portamento of 64 a tick reaches from 332 at once. The player's own rule plays the stored
// pitches 33453 (Amiga period 107) and 42112 (period 85) on P 428 and 340: 33453, 36157, 42112.
TEST(PlayerPitch, ImpulseTrackerRuleSlidesFromTheNotesRate) {
  for (bool rule : {true, false}) {
    ModuleBuilder b(1);
    b.module().tracker_rules = rule ? MUS_RULE_IT_PITCH : 0;
    b.add_sample();
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(3579546 / 107, 1, FX_S3M_PORTA_UP, 0x08);
    b.cell(p, 1, 0) = note_cell(3579546 / 85, 0, FX_TONE_PORTA, 0x10);
    b.set_orders({p});
    b.module().initial_speed = 4;
    PlayerRun run(b.build());
    const char *what = rule ? "the rule" : "no rule";
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].frequency, rule ? 33452 : 33453) << what;
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].frequency, rule ? 36155 : 36157) << what;
    // The last two ticks of the first row and the first two of the second. The portamento does
    // nothing on its row's first tick and arrives on the next: three slides of 32 have taken P
    // from 428 to 332, so a step of 64 more than covers the distance to the goal.
    run.ticks(2 + 2);
    // The goal's period is a whole number, and converting it back would give 14318184 / 339 =
    // 42236 Hz. The expected 42146 shows that on arrival the rate is taken from the goal note, not
    // worked out from its period.
    EXPECT_EQ(run.channel(0).period, rule ? 339 : 340) << what;
    EXPECT_EQ(run.output.voices[0].frequency, rule ? 42146 : 42112) << what;
  }
}

TEST(PlayerSamples, OutOfRangeNumbersPlayTheLastSample) {
  const int linear = MUS_FLAG_INSTRUMENTS | MUS_FLAG_LINEAR_TABLE;
  // The one instrument maps to the first sample in the second case, so expecting record 3 there
  // shows that a bad instrument number leads to the last sample and not to the last instrument's
  // map.
  struct {
    int flags;
    int sample_field;
    int map_entry;
    int expected_sample;  // 1-based record
    const char *what;
  } cases[] = {
      {linear, 1, 0, 1, "a valid instrument and map entry"},
      {linear, 5, 0, 3, "an instrument beyond instrument_count"},
      {linear, 1, 7, 3, "a map entry beyond the samples"},
      {0, 2, 0, 2, "a valid period-mode sample"},
      {0, 9, 0, 3, "a period-mode sample beyond sample_count"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1, c.flags);
    for (int i = 0; i < 3; ++i) b.add_sample({.tuning = c.flags ? 128 : 8363});
    b.add_instrument(c.map_entry);
    const int p = b.add_pattern(1);
    b.cell(p, 0, 0) = note_cell(c.flags ? 49 : reference_hz, c.sample_field);
    b.set_orders({p});
    PlayerRun run(b.build());
    run.ticks(1);
    EXPECT_EQ(run.output.voices[0].sample, b.sample_record(c.expected_sample)) << c.what;
  }
}

TEST(PlayerSamples, PlaymodeAndOffset) {
  struct {
    // An offset counts in blocks of 256 frames: 0x02 is 512, 0x03 is 768, and 0x10 is 4096, beyond
    // the 1000 frames of the sample. The limit is the sample's length, not its loop end, as 512 is
    // kept with a loop that ends at 500. An empty second row leaves what the first row started;
    // where a start is suppressed, position and count keep the first row's values.
    SampleShape sample;
    NOTE_INFO second_row;
    int playmode, position, starts;
    const char *what;
  } cases[] = {
      {{.loop_type = LOOP_FORWARD, .loop_start = 100, .loop_end = 500}, {}, PLAYMODE_LOOP, 512, 1,
       "forward loop, from the offset of 902"},
      {{.loop_type = LOOP_PINGPONG, .loop_start = 100, .loop_end = 500}, {}, PLAYMODE_LOOP | PLAYMODE_BIDIR,
       512, 1, "ping-pong loop"},
      {{.loop_type = LOOP_FORWARD, .loop_start = 100, .loop_end = 100}, {}, PLAYMODE_PLAY, 512, 1,
       "an empty loop plays once"},
      {{}, note_cell(reference_hz, 0, FX_SAMPLE_OFFSET, 0), PLAYMODE_PLAY, 512, 2,
       "900 takes the last offset"},
      {{}, effect_cell(FX_SAMPLE_OFFSET, 0x03), PLAYMODE_PLAY, 512, 1, "an offset without a note or sample"},
      {{}, note_cell(0, 1, FX_SAMPLE_OFFSET, 0x03), PLAYMODE_PLAY, 768, 2, "the same sample again restarts"},
      {{}, note_cell(reference_hz, 0, FX_SAMPLE_OFFSET, 0x10), PLAYMODE_PLAY, 512, 1,
       "past the end of a one-shot sample: silent"},
      {{.loop_type = LOOP_FORWARD, .loop_start = 100, .loop_end = 500},
       note_cell(reference_hz, 0, FX_SAMPLE_OFFSET, 0x10), PLAYMODE_LOOP, 100, 2,
       "past the end of a looped sample: at its loop"},
  };
  for (const auto &c : cases) {
    ModuleBuilder b(1);
    b.add_sample(c.sample);
    const int p = b.add_pattern(2);
    b.cell(p, 0, 0) = note_cell(reference_hz, 1, FX_SAMPLE_OFFSET, 0x02);
    b.cell(p, 1, 0) = c.second_row;
    b.set_orders({p});
    PlayerRun run(b.build());
    // The first row and the tick that reads the second.
    run.ticks(7);
    const RecordingOutput::Voice &v = run.output.voices[0];
    EXPECT_EQ(v.playmode, c.playmode) << c.what;
    EXPECT_EQ(v.position, c.position) << c.what;
    EXPECT_EQ(v.starts, c.starts) << c.what;
  }
}

// A sample number alone sets the volume even when there is no pitch to play it at. The second
// sample is tuned an octave higher, so working out the pitch afresh from the old note would give
// 16726 Hz; the expected 8363 shows that the current period is kept.
TEST(PlayerSamples, PeriodModeSampleWithoutNoteChangesSampleAtThePitch) {
  ModuleBuilder b(1);
  b.add_sample();
  b.add_sample({.default_volume = 20, .tuning = 16726});
  const int p = b.add_pattern(3);
  b.cell(p, 0, 0) = note_cell(0, 1);
  b.cell(p, 1, 0) = note_cell(reference_hz, 1);
  b.cell(p, 2, 0) = note_cell(0, 2);
  b.set_orders({p});
  PlayerRun run(b.build());
  run.ticks(6);
  EXPECT_EQ(run.output.voices[0].starts, 0) << "no pitch yet: a sample alone does not sound";
  EXPECT_EQ(run.channel(0).volume, 32);
  run.ticks(12);
  EXPECT_EQ(run.output.voices[0].starts, 2);
  EXPECT_EQ(run.output.voices[0].sample, b.sample_record(2));
  EXPECT_EQ(run.output.voices[0].frequency, reference_hz) << "the new sample keeps the current pitch";
  EXPECT_EQ(run.channel(0).volume, 20);
}

TEST(PlayerSong, EndWithAndWithoutLooping) {
  for (bool looping : {false, true}) {
    ModuleBuilder b(1);
    b.add_sample();
    for (int i = 0; i < 3; ++i) b.add_pattern(1);
    // Tempo 64 is set in order 0, which the loop does not return to as restart_position is 1. If
    // the restart kept the running tempo, 64 would therefore still be there at the end of the
    // looping run.
    b.cell(0, 0, 0) = note_cell(reference_hz, 1, FX_SPEED_TEMPO, 0x40);
    b.cell(1, 0, 0) = note_cell(reference_hz, 1, FX_SPEED_TEMPO, 1);
    b.set_orders({0, 1, 2});
    b.module().restart_position = 1;
    b.module().initial_speed = 1;
    PlayerRun run(b.build(), looping);
    std::vector<int> orders;
    for (int t = 0; t < 7; ++t) {
      // The order is noted before the tick that plays it, and -1 stands for a stopped player.
      // Order 3 is past the last one and lasts one tick, in which the player notices the end.
      orders.push_back(run.player.playing ? run.player.order : -1);
      run.ticks(1);
    }
    if (!looping) {
      EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, -1, -1, -1})) << "stops after the last order";
      // A finished song lets go of its module, so the player holds no pointer into the builder's
      // memory once the music has ended.
      EXPECT_EQ(run.player.module, nullptr);
      EXPECT_GE(run.output.count(VoiceCall::stop, 0), 1);
      continue;
    }
    // the tick at order 3 ends the song and restarts it; the next one serves order 1
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 0, 2, 3}));
    EXPECT_EQ(run.player.tempo, 125) << "the header tempo is back after the loop";
  }
}

TEST(PlayerSong, UnplayableOrdersAndBadHeadersDoNotStopTheMusic) {
  ModuleBuilder b(1);
  b.add_sample();
  b.add_pattern(0);
  b.add_pattern(2);
  b.cell(1, 0, 0) = note_cell(reference_hz, 1);
  // The table names a pattern with no rows, then a number beyond the two patterns, then the
  // playable one; both bad entries must be passed within the first tick.
  b.set_orders({0, 7, 1});
  b.module().initial_speed = 0;
  b.module().initial_tempo = 0;
  b.module().restart_position = 99;
  PlayerRun run(b.build(), true);
  run.ticks(1);
  EXPECT_EQ(run.player.order, 2) << "a pattern without rows and a pattern number beyond the module are passed";
  EXPECT_EQ(run.output.voices[0].starts, 1);
  EXPECT_GT(player_tick_interval(&run.player), 0);
  // Speed 0 has to count as one tick a row for the second start to come this soon: the pattern's
  // two rows and the restart fit into these ticks, while at a speed of 6 the first row would not
  // even be over.
  run.ticks(4);
  EXPECT_TRUE(run.player.playing);
  EXPECT_EQ(run.output.voices[0].starts, 2) << "a restart position beyond the song restarts at order 0";
}

TEST(PlayerSong, AnOrderCountBeyondTheTableEndsTheSongAtItsEnd) {
  ModuleBuilder b(1);
  b.add_sample();
  b.add_pattern(1);
  // The table is filled to its last entry with the same one-row pattern, so at speed 1 one tick
  // plays one order.
  b.set_orders(std::vector<int>(256, 0));
  // Comes after set_orders, which would otherwise put the count back to 256.
  b.module().order_count = 300;
  for (int &pan : b.module().channel_pan) pan = 0;  // what lies past the order table reads as pattern 0
  b.module().initial_speed = 1;
  PlayerRun run(b.build());
  // The last table entry must still play, and the tick after it must end the song although the
  // header claims 44 more orders.
  run.ticks(256);
  EXPECT_TRUE(run.player.playing);
  run.ticks(1);
  EXPECT_FALSE(run.player.playing);
}

TEST(PlayerOperations, StartStopAndTheBusyMark) {
  ModuleBuilder b(1);
  b.add_sample();
  const int p = b.add_pattern(1);
  b.cell(p, 0, 0) = note_cell(reference_hz, 1);
  b.set_orders({p});
  // Output and player are set up by hand instead of through PlayerRun, because the test needs the
  // player before it is started and the result of player_start.
  RecordingOutput output;
  MusicPlayer player;
  player_init(&player, &output, 4);
  EXPECT_EQ(player_start(&player, nullptr, true), -1);
  EXPECT_STRNE(music_error_text, "");
  ASSERT_EQ(player_start(&player, b.build(), true), 0);
  player.busy = true;
  player_tick(&player);
  // The log is still empty here, so neither player_init nor the successful player_start has called
  // the output; the first calls come with the first tick that runs.
  EXPECT_TRUE(output.calls.empty()) << "a busy player skips its tick";
  player.busy = false;
  player_tick(&player);
  // The note of row 0 starts now, so the skipped tick did not move the song forward.
  EXPECT_EQ(output.voices[0].starts, 1);
  player_stop(&player);
  EXPECT_FALSE(player_is_playing(&player));
  for (int v = 0; v < 4; ++v) EXPECT_FALSE(output.voices[v].playing);
  // The count is taken after the stop, so the stop calls themselves are not mistaken for activity
  // in the tick that follows.
  const size_t calls = output.calls.size();
  player_tick(&player);
  EXPECT_EQ(output.calls.size(), calls) << "a stopped player does nothing";
}

}  // namespace
