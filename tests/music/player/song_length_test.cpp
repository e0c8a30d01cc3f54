#include "player_fixture.h"
#include "song_length.h"

#include <gtest/gtest.h>

namespace {

// A tick lasts 44100 × 5 ÷ (2 × tempo) frames at 44,100 Hz, the remainder dropped: 882 at
// tempo 125 (0.02 s), 3445 at tempo 32 (3445.3).
constexpr int rate = 44100;
constexpr int64_t tick_125 = 882;
constexpr int64_t tick_32 = 3445;

// Orders 0, 1, 2 on patterns of 4, 2 and 3 rows, speed 6, two silent channels; `change` edits
// the cells before the module is built.
template <typename Change>
const MUSIC_MODULE *three_orders(ModuleBuilder &b, Change change) {
  b.add_sample();
  b.add_pattern(4);
  b.add_pattern(2);
  b.add_pattern(3);
  b.set_orders({0, 1, 2});
  change(b);
  return b.build();
}

TEST(SongLength, CountsEveryTickUntilTheSongEndsOrComesBack) {
  struct Case {
    const char *what;
    void (*change)(ModuleBuilder &);
    int64_t frames;
    int64_t order_start[3];
  };
  const Case cases[] = {
      {"to the end of the last order: 9 rows of 6 ticks", [](ModuleBuilder &) {}, 9 * 6 * tick_125,
       {0, 4 * 6 * tick_125, 6 * 6 * tick_125}},
      {"a jump back to order 1 on order 2's second row ends the song there: 8 rows",
       [](ModuleBuilder &b) { b.cell(2, 1, 0) = effect_cell(FX_POSITION_JUMP, 1); }, 8 * 6 * tick_125,
       {0, 4 * 6 * tick_125, 6 * 6 * tick_125}},
      {"a jump on order 2's second row to order 2 itself ends the song there too: 8 rows",
       [](ModuleBuilder &b) { b.cell(2, 1, 0) = effect_cell(FX_POSITION_JUMP, 2); }, 8 * 6 * tick_125,
       {0, 4 * 6 * tick_125, 6 * 6 * tick_125}},
      {"a break back into order 0 at row 2 ends it too: 4 + 2 rows",
       [](ModuleBuilder &b) {
         b.cell(1, 1, 0) = effect_cell(FX_POSITION_JUMP, 0);
         b.cell(1, 1, 1) = effect_cell(FX_PATTERN_BREAK, 0x02);
       },
       6 * 6 * tick_125, {0, 4 * 6 * tick_125, -1}},
      {"a pattern loop plays its rows again within the song: rows 0 and 1 three times, 13 rows",
       [](ModuleBuilder &b) {
         b.cell(0, 0, 0) = effect_cell(FX_EXTENDED, 0x60);
         b.cell(0, 1, 0) = effect_cell(FX_EXTENDED, 0x62);
       },
       13 * 6 * tick_125, {0, 8 * 6 * tick_125, 10 * 6 * tick_125}},
      {"tempo 32 from order 1 on: 4 rows at 125, 5 at 32",
       [](ModuleBuilder &b) { b.cell(1, 0, 0) = effect_cell(FX_SPEED_TEMPO, 32); },
       4 * 6 * tick_125 + 5 * 6 * tick_32, {0, 4 * 6 * tick_125, 4 * 6 * tick_125 + 2 * 6 * tick_32}},
  };
  for (const Case &c : cases) {
    ModuleBuilder b(2);
    const SongTimeline timeline = measure_song(three_orders(b, c.change), 0, rate, 3600);
    EXPECT_TRUE(timeline.ended) << c.what;
    EXPECT_EQ(timeline.frames, c.frames) << c.what;
    for (int order = 0; order < 3; ++order) EXPECT_EQ(timeline.order_start[order], c.order_start[order]) << c.what;
    EXPECT_EQ(timeline.order_start[3], -1) << c.what;
  }
}

TEST(SongLength, StopsAtTheLimitWithoutCallingTheSongEnded) {
  ModuleBuilder b(2);
  const SongTimeline timeline = measure_song(three_orders(b, [](ModuleBuilder &) {}), 0, rate, 0.5);
  EXPECT_FALSE(timeline.ended);
  EXPECT_NEAR(double(timeline.frames), 0.5 * rate, double(tick_125));
}

// Plays `module` from row 0 of `order`, as a render started there does, and returns the frames
// until the song ends.
int64_t frames_from(const MUSIC_MODULE *module, int order) {
  PlayerRun run(module);
  SongEnd end = song_start_at(module, 0, order, rate, 3600).rows_played;
  player_request_order(&run.player, order);
  int64_t frames = 0;
  while (!end.reached(run.player) && frames < 100 * rate) {
    run.ticks(1);
    if (run.player.playing) frames += tracker_tick_frames(run.player.tempo, rate);
  }
  return frames;
}

TEST(SongLength, ASongStartedAtAnOrderEndsWhereTheWholeSongEnds) {
  // Order 2 jumps back to order 0 on its last row: the whole song is 9 rows long, and reaches
  // order 1 after 4 of them.
  ModuleBuilder b(2);
  const MUSIC_MODULE *song = three_orders(b, [](ModuleBuilder &b) { b.cell(2, 2, 0) = effect_cell(FX_POSITION_JUMP, 0); });
  const SongStart start = song_start_at(song, 0, 1, rate, 3600);
  EXPECT_TRUE(start.reached);
  EXPECT_EQ(start.frames, 4 * 6 * tick_125);
  EXPECT_EQ(frames_from(song, 1), 5 * 6 * tick_125) << "orders 1 and 2, not order 0 again";
  EXPECT_EQ(frames_from(song, 0), 9 * 6 * tick_125);

  // Orders 1 and 2 both jump back to 0 on their last rows: order 2 is never reached from the
  // start, and a song started there plays on until it comes back to a row it played itself.
  ModuleBuilder c(2);
  const MUSIC_MODULE *unreached = three_orders(c, [](ModuleBuilder &b) {
    b.cell(1, 1, 0) = effect_cell(FX_POSITION_JUMP, 0);
    b.cell(2, 2, 0) = effect_cell(FX_POSITION_JUMP, 0);
  });
  const SongStart never = song_start_at(unreached, 0, 2, rate, 3600);
  EXPECT_FALSE(never.reached);
  EXPECT_EQ(frames_from(unreached, 2), (3 + 4 + 2) * 6 * tick_125) << "order 2, then 0 and 1";
}

TEST(SongPosition, ARequestedOrderStartsOnTheNextTickAndKeepsTheSongsPace) {
  ModuleBuilder b(1);
  b.add_sample();
  for (int i = 0; i < 3; ++i) b.add_pattern(4);
  b.cell(0, 0, 0) = note_cell(reference_hz, 1, FX_SPEED_TEMPO, 3);
  b.cell(0, 1, 0) = effect_cell(FX_SPEED_TEMPO, 100);
  b.set_orders({0, 1, 2});
  PlayerRun run(b.build());
  run.ticks(4);  // row 1 has set speed 3 and tempo 100
  ASSERT_TRUE(run.output.voices[0].playing);
  player_request_order(&run.player, 2);
  EXPECT_EQ(order_about_to_play(run.player), 2);
  run.ticks(1);
  EXPECT_EQ(run.player.order, 2);
  EXPECT_EQ(run.player.row, 0);
  EXPECT_FALSE(run.output.voices[0].playing) << "the jump stops every voice";
  EXPECT_EQ(run.player.speed, 3);
  EXPECT_EQ(run.player.tempo, 100);

  player_request_order(&run.player, -5);
  run.ticks(1);
  EXPECT_EQ(run.player.order, 0) << "an order below 0 asks for order 0, which restarts the song";
  EXPECT_EQ(run.player.tempo, 125);

  player_request_order(&run.player, 7);
  run.ticks(1);
  EXPECT_FALSE(run.player.playing) << "an order past the end ends the song";
}

}  // namespace
