/*
 * Holds live playback to a reference: a small generated song is rendered directly through the
 * player and mixer, and the frames that fill hands out must equal that render sample for sample.
 * Both paths get the same rate, gain and width, which is what makes them comparable. The tests
 * then pull frames in device-sized pieces and pause, swap, turn down or mute the song between
 * pulls, so the order of calls is part of what they check.
 */
#include "live_playback.h"
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int rate = 22050;

// Two orders of four rows at speed 3, tempo 125 (a tick of 441 frames at 22050 Hz): a looped
// square wave started on row 0 of each, so every stretch of the song sounds.
struct SquareSong {
  ModuleBuilder b{1};
  const MUSIC_MODULE *module;
  SquareSong() {
    SampleShape shape;
    shape.length = 64;
    shape.default_volume = 64;
    shape.loop_type = LOOP_FORWARD;
    shape.loop_end = 64;
    const int sample = b.add_sample(shape);
    // Unsigned 8-bit frames centre on 128, so 200 and 56 are +72 and -72: a symmetric square with
    // no zero frame in it.
    for (int i = 0; i < 64; ++i) b.sample_frames(sample)[i] = uint8_t(i < 32 ? 200 : 56);
    b.add_pattern(4);
    b.add_pattern(4);
    b.cell(0, 0, 0) = note_cell(reference_hz, sample);
    // Twice the pitch of pattern 0, so playing the wrong order changes the sound and not only the
    // reported position.
    b.cell(1, 0, 0) = note_cell(reference_hz * 2, sample);
    b.set_orders({0, 1});
    b.module().initial_speed = 3;
    module = b.build();
  }
  // The song's frames: 8 rows of 3 ticks of 441 frames.
  static constexpr int32_t frames = 8 * 3 * 441;
};

SongSettings settings(double gain, int width) {
  SongSettings s;
  s.rate = rate;
  s.gain = gain;
  s.stereo_width = width;
  return s;
}

// The song as the player and the mixer play it without live play's controls.
std::vector<int16_t> offline(const MUSIC_MODULE *module, double gain, int width) {
  SoftwareMixer mixer(rate, SoftwareMixer::max_voices);
  mixer.set_gain(gain);
  mixer.set_stereo_width(width);
  mixer.set_soft_clip(true);
  MusicPlayer player;
  player_init(&player, &mixer, SoftwareMixer::max_voices);
  player_start(&player, module, false);
  OfflineRenderer renderer(player, mixer, TickTiming::tracker);
  // Leaves room for 1000 frames past the end, so a song that runs long shows in the trimmed size.
  std::vector<int16_t> out(2 * (SquareSong::frames + 1000));
  out.resize(2 * size_t(renderer.render(out.data(), SquareSong::frames + 1000)));
  return out;
}

// Asks the playback for `count` frames in pieces of `piece`, as a device's periods would.
std::vector<int16_t> filled(LivePlayback &live, int32_t count, int32_t piece) {
  std::vector<int16_t> out(2 * size_t(count));
  // The last piece is cut to what is left: 11084 frames in pieces of 331 make 33 full fills and
  // one of 161.
  for (int32_t done = 0; done < count; done += piece) live.fill(out.data() + 2 * done, std::min(piece, count - done));
  return out;
}

bool silent(const std::vector<int16_t> &frames) {
  for (int16_t v : frames)
    if (v != 0) return false;
  return true;
}

TEST(LivePlayback, SoundsAsARenderOfTheSameSongThenFallsSilentAtItsEnd) {
  SquareSong song;
  const std::vector<int16_t> render = offline(song.module, 0.7, 50);
  ASSERT_EQ(render.size(), 2u * SquareSong::frames);
  ASSERT_FALSE(silent(render));
  LivePlayback live;
  EXPECT_TRUE(silent(filled(live, 500, 100))) << "silence before a song";
  live.play(std::make_unique<SongPlay>(song.module, settings(0.7, 50)));
  EXPECT_TRUE(live.status().playing);
  // 331 does not divide the 441-frame tick, so fills end mid-tick. The song ends inside the 32nd
  // fill (32 × 331 = 10592), which must add 8 silent frames after it.
  const std::vector<int16_t> played = filled(live, SquareSong::frames + 500, 331);
  EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + render.size()), render);
  EXPECT_TRUE(silent(std::vector<int16_t>(played.begin() + render.size(), played.end())));
  EXPECT_FALSE(live.status().playing);
  // Silence after the end is not counted: the position stays at 10584 although 11084 frames were
  // asked for.
  EXPECT_EQ(live.status().position.frame, SquareSong::frames);
}

TEST(LivePlayback, APauseHoldsTheSongWhereItIsAndASongPutInItsPlaceKeepsIt) {
  SquareSong song;
  const std::vector<int16_t> render = offline(song.module, 1, 100);
  LivePlayback live;
  live.play(std::make_unique<SongPlay>(song.module, settings(1, 100)));
  // Stops inside the fifth tick (4 × 441 = 1764), so going on must resume mid-tick.
  std::vector<int16_t> played = filled(live, 2000, 500);
  const LiveStatus before = live.status();
  live.set_paused(true);
  EXPECT_TRUE(silent(filled(live, 3000, 500)));
  const LiveStatus during = live.status();
  EXPECT_TRUE(during.paused);
  EXPECT_EQ(during.position.frame, before.position.frame);
  EXPECT_EQ(during.position.order, before.position.order);
  EXPECT_EQ(during.position.row, before.position.row);
  live.set_paused(false);
  const std::vector<int16_t> after = filled(live, 2000, 500);
  played.insert(played.end(), after.begin(), after.end());
  EXPECT_EQ(played, std::vector<int16_t>(render.begin(), render.begin() + 2 * 4000)) << "the song goes on as if never paused";

  // Another order while paused stays paused; going on plays it.
  live.set_paused(true);
  SongSettings from_order = settings(1, 100);
  from_order.start_order = 1;
  // At frame 4000 the old song is still in order 0, which lasts 5292 frames, so reaching order 1
  // takes a real jump.
  const std::unique_ptr<SongPlay> old = live.play(std::make_unique<SongPlay>(song.module, from_order));
  EXPECT_EQ(old->position().frame, 4000) << "the song put aside is handed back as it stood";
  EXPECT_TRUE(silent(filled(live, 1000, 500)));
  EXPECT_EQ(live.status().position.order, 1);
  EXPECT_EQ(live.status().position.frame, 4 * 3 * 441) << "order 1 begins after 4 rows of 3 ticks";
  live.set_paused(false);
  EXPECT_FALSE(silent(filled(live, 1000, 500)));
}

TEST(LivePlayback, GainAndMutesReachTheSongPlaying) {
  SquareSong song;
  LivePlayback live;
  live.play(std::make_unique<SongPlay>(song.module, settings(1, 100)));
  const std::vector<int16_t> loud = filled(live, 1000, 500);
  live.set_gain(0.5);
  const std::vector<int16_t> soft = filled(live, 1000, 500);
  int loud_peak = 0, soft_peak = 0;
  for (int16_t v : loud) loud_peak = std::max(loud_peak, std::abs(int(v)));
  for (int16_t v : soft) soft_peak = std::max(soft_peak, std::abs(int(v)));
  EXPECT_NEAR(soft_peak, loud_peak / 2, loud_peak / 50);
  live.set_muted(1);
  filled(live, 200, 100);  // the voice's volume glides down over a ramp
  // Only 3200 of the song's 10584 frames have been asked for by now, so this silence comes from
  // the mute and not from the song's end.
  EXPECT_TRUE(silent(filled(live, 1000, 500)));
}

}  // namespace
