#include "effects.h"
#include "offline_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A one-channel module with silent cells and no samples: only its timing matters here.
struct TimingModule {
  std::vector<NOTE_INFO> notes;
  PATTERN_INFO pattern{};
  MUSIC_MODULE module{};

  TimingModule(int rows, int speed, int tempo) : notes(rows) {
    pattern.notes = notes.data();
    pattern.rows = rows;
    module.pattern_info = &pattern;
    module.pattern_count = 1;
    module.order_count = 1;
    module.channel_count = 1;
    module.initial_speed = speed;
    module.initial_tempo = tempo;
    module.global_volume = 64;
  }
};

int64_t interval_of(int tempo) { return 71590860 / (24 * tempo); }

// Frames from the song's start to the end of tick `ticks` on the timer: no remainder is lost.
int64_t timer_frames_until(int64_t units, int rate) { return units * rate / TIMERS_PER_SECOND; }

TEST(OfflineRenderer, EachTickLastsItsIntervalInFramesWithTheRemainderCarried) {
  struct Case {
    int tempo, rate;
  };
  const Case cases[] = {{125, 44100}, {125, 48000}, {32, 44100}, {255, 48000}, {140, 44100}};
  for (const Case &c : cases) {
    TimingModule song(64, 6, c.tempo);
    SoftwareMixer mixer(c.rate, 1);
    MusicPlayer player;
    player_init(&player, &mixer, 1);
    ASSERT_EQ(player_start(&player, &song.module, true), 0);
    OfflineRenderer renderer(player, mixer);
    int64_t frames = 0;
    for (int tick = 1; tick <= 300; ++tick) {
      frames += renderer.tick();
      ASSERT_EQ(frames, timer_frames_until(tick * interval_of(c.tempo), c.rate))
          << "tempo " << c.tempo << ", " << c.rate << " Hz, tick " << tick;
    }
  }
}

TEST(OfflineRenderer, ATempoChangeTakesEffectFromTheTickThatReadsIt) {
  // Row 1 sets tempo 32; its first tick, the 7th, already lasts the new interval.
  TimingModule song(4, 6, 125);
  song.notes[1] = NOTE_INFO{0, 0, 0, FX_SPEED_TEMPO, 32};
  SoftwareMixer mixer(44100, 1);
  MusicPlayer player;
  player_init(&player, &mixer, 1);
  ASSERT_EQ(player_start(&player, &song.module, false), 0);
  OfflineRenderer renderer(player, mixer);
  int64_t frames = 0;
  for (int tick = 1; tick <= 12; ++tick) {
    frames += renderer.tick();
    const int64_t units = std::min(tick, 6) * interval_of(125) + std::max(tick - 6, 0) * interval_of(32);
    EXPECT_EQ(frames, timer_frames_until(units, 44100)) << "tick " << tick;
  }
}

TEST(OfflineRenderer, TrackerTimingGivesEveryTickItsWholeFrames) {
  struct Case {
    int tempo, rate, frames;
  };
  const Case cases[] = {{125, 44100, 882}, {140, 44100, 787}, {112, 48000, 1071}, {32, 44100, 3445}};
  for (const Case &c : cases) {
    TimingModule song(64, 6, c.tempo);
    SoftwareMixer mixer(c.rate, 1);
    MusicPlayer player;
    player_init(&player, &mixer, 1);
    ASSERT_EQ(player_start(&player, &song.module, true), 0);
    OfflineRenderer renderer(player, mixer, TickTiming::tracker);
    for (int tick = 0; tick < 50; ++tick) ASSERT_EQ(renderer.tick(), c.frames) << "tempo " << c.tempo;
  }
}

TEST(OfflineRenderer, RenderStopsWithTheSongUnlessItLoops) {
  // Two rows of 3 ticks: the song lasts exactly its six ticks.
  const int64_t song_frames = timer_frames_until(6 * interval_of(125), 44100);
  for (bool looping : {false, true}) {
    TimingModule song(2, 3, 125);
    SoftwareMixer mixer(44100, 1);
    MusicPlayer player;
    player_init(&player, &mixer, 1);
    ASSERT_EQ(player_start(&player, &song.module, looping), 0);
    OfflineRenderer renderer(player, mixer);
    std::vector<int16_t> out(2 * 60000);
    // Asked in uneven pieces, so ticks fall inside a request as well as on its edges.
    int64_t got = 0;
    for (int32_t piece : {1000, 1, 777, 50000}) got += renderer.render(out.data(), piece);
    if (looping)
      EXPECT_EQ(got, 1000 + 1 + 777 + 50000);
    else
      EXPECT_EQ(got, song_frames);
    EXPECT_EQ(renderer.render(out.data(), 10), looping ? 10 : 0);
  }
}

TEST(OfflineRenderer, ASongThatJumpsBackEndsWhereItWouldRepeatButItsPatternLoopsPlay) {
  // Order 0 loops its two rows once (four rows), order 1 jumps back to order 0 after its two.
  TimingModule song(2, 3, 125);
  std::vector<NOTE_INFO> second(2);
  song.notes[1].command = FX_EXTENDED;
  song.notes[1].parameter = EX_PATTERN_LOOP | 1;
  second[1].command = FX_POSITION_JUMP;
  PATTERN_INFO patterns[2] = {song.pattern, song.pattern};
  patterns[1].notes = second.data();
  song.module.pattern_info = patterns;
  song.module.pattern_count = 2;
  song.module.order_count = 2;
  song.module.order_table[1] = 1;
  for (bool looping : {false, true}) {
    SoftwareMixer mixer(44100, 1);
    MusicPlayer player;
    player_init(&player, &mixer, 1);
    ASSERT_EQ(player_start(&player, &song.module, looping), 0);
    OfflineRenderer renderer(player, mixer);
    std::vector<int16_t> out(2 * 60000);
    const int64_t got = renderer.render(out.data(), 60000);
    EXPECT_EQ(got, looping ? 60000 : timer_frames_until(6 * 3 * interval_of(125), 44100));
  }
}

}  // namespace
