// A song as renders and live play hear it: its passes, a subsong, a start moment, muted
// channels. What each plays is checked against the sound of the same song played whole.
#include "player_fixture.h"
#include "song_play.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int rate = 22050;
constexpr int tick = 441;  // frames at tempo 125 and 22050 Hz
// A note's start glides in over a ramp of rate / 1000 frames, and the sound it replaces out.
constexpr int ramp = rate / 1000;

// Two channels and `orders` orders of four rows at speed 3: on row 0 of each order a looped
// square starts on channel 0, at a pitch of its own for each order, and a looped saw on
// channel 1 at a fifth above. `last` is the effect on the last order's last row.
struct Song {
  ModuleBuilder b{2};
  const MUSIC_MODULE *module;
  explicit Song(int orders, NOTE_INFO last = NOTE_INFO{}) {
    SampleShape shape;
    shape.length = 64;
    shape.default_volume = 48;
    shape.loop_type = LOOP_FORWARD;
    shape.loop_end = 64;
    const int square = b.add_sample(shape);
    const int saw = b.add_sample(shape);
    for (int i = 0; i < 64; ++i) {
      b.sample_frames(square)[i] = uint8_t(i < 32 ? 200 : 56);
      b.sample_frames(saw)[i] = uint8_t(64 + 2 * i);
    }
    std::vector<int> table;
    for (int o = 0; o < orders; ++o) {
      b.add_pattern(4);
      b.cell(o, 0, 0) = note_cell(reference_hz + 500 * o, square);
      b.cell(o, 0, 1) = note_cell((reference_hz + 500 * o) * 3 / 2, saw);
      table.push_back(o);
    }
    b.cell(orders - 1, 3, 0).command = last.command;
    b.cell(orders - 1, 3, 0).parameter = last.parameter;
    b.set_orders(table);
    b.module().initial_speed = 3;
    module = b.build();
  }
  static constexpr int order_frames = 4 * 3 * tick;
};

SongSettings at_rate() {
  SongSettings settings;
  settings.rate = rate;
  return settings;
}

// Everything the play writes, asked in pieces of `piece`.
std::vector<int16_t> played(SongPlay &song, int piece = 1000) {
  std::vector<int16_t> out;
  std::vector<int16_t> block(2 * size_t(piece));
  for (;;) {
    const int32_t got = song.render(block.data(), piece);
    out.insert(out.end(), block.begin(), block.begin() + 2 * got);
    if (got < piece) return out;
  }
}

std::vector<int16_t> frames_of(const std::vector<int16_t> &sound, int64_t first, int64_t count) {
  return std::vector<int16_t>(sound.begin() + 2 * first, sound.begin() + 2 * (first + count));
}

TEST(SongPlay, EachPassPlaysTheSongAgainAndItsTimeStaysWithinIt) {
  struct Case {
    const char *what;
    NOTE_INFO last;     // on order 2's last row
    int64_t again_at;   // where each pass after the first begins, in frames of the song
  };
  const Case cases[] = {
      {"past the last order the song begins again", NOTE_INFO{}, 0},
      {"a jump back to order 1 goes on there", effect_cell(FX_POSITION_JUMP, 1), Song::order_frames},
  };
  for (const Case &c : cases) {
    Song song(3, c.last);
    SongSettings once = at_rate();
    SongPlay whole(song.module, once);
    const std::vector<int16_t> first = played(whole);
    ASSERT_EQ(first.size(), 2u * 3 * Song::order_frames) << c.what;

    SongSettings settings = at_rate();
    settings.repeats = 2;
    SongPlay three(song.module, settings);
    std::vector<int16_t> sound;
    std::vector<int16_t> block(2 * 500);
    int64_t written = 0;
    for (int32_t got = 500; got == 500;) {
      got = three.render(block.data(), 500);
      sound.insert(sound.end(), block.begin(), block.begin() + 2 * got);
      written += got;
      const SongPosition at = three.position();
      ASSERT_LE(at.frame, 3 * Song::order_frames) << c.what << ": the time ran past the song's length";
      const int64_t again = 3 * Song::order_frames - c.again_at;
      const int64_t into = written <= 3 * Song::order_frames ? written : (written - 3 * Song::order_frames - 1) % again + 1;
      if (!at.ended) {
        ASSERT_EQ(at.pass, written <= 3 * Song::order_frames ? 0 : 1 + (written - 3 * Song::order_frames - 1) / again)
            << c.what << ", frame " << written;
        ASSERT_EQ(at.frame, written <= 3 * Song::order_frames ? written : c.again_at + into) << c.what;
      }
    }
    const int64_t pass = 3 * Song::order_frames - c.again_at;
    ASSERT_EQ(sound.size(), first.size() + 2 * 2 * size_t(pass)) << c.what;
    EXPECT_EQ(frames_of(sound, 0, 3 * Song::order_frames), first) << c.what;
    // The later passes sound as the song does from where they begin, once the notes the jump
    // cut have faded.
    for (int p = 0; p < 2; ++p) {
      const int64_t begins = 3 * Song::order_frames + p * pass;
      EXPECT_EQ(frames_of(sound, begins + ramp, pass - ramp), frames_of(first, c.again_at + ramp, pass - ramp))
          << c.what << ", pass " << p + 2;
    }
  }

  Song song(1);
  SongSettings for_ever = at_rate();
  for_ever.repeats = -1;
  SongPlay endless(song.module, for_ever);
  std::vector<int16_t> block(2 * 1000);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(endless.render(block.data(), 1000), 1000);
  EXPECT_EQ(endless.position().pass, 60 * 1000 / Song::order_frames);
  EXPECT_EQ(endless.position().frame, 60 * 1000 % Song::order_frames);
}

TEST(SongPlay, ASubsongPlaysFromItsFirstOrderAsTheSongWouldThere) {
  // Order 1 jumps back to order 0, so orders 2 and 3 are a subsong of their own: the song from
  // order 0 never reaches them.
  Song song(4);
  song.b.cell(1, 3, 0) = effect_cell(FX_POSITION_JUMP, 0);
  const std::vector<Subsong> subsongs = find_subsongs(song.module, rate, 60);
  ASSERT_EQ(subsongs.size(), 2u);
  EXPECT_EQ(subsongs[0].first_order, 0);
  EXPECT_EQ(subsongs[0].frames, 2 * Song::order_frames);
  EXPECT_EQ(subsongs[1].first_order, 2);
  EXPECT_EQ(subsongs[1].frames, 2 * Song::order_frames);

  SongSettings second = at_rate();
  second.first_order = 2;
  SongPlay subsong(song.module, second);
  EXPECT_EQ(subsong.position().order, 2);
  const std::vector<int16_t> sound = played(subsong);
  EXPECT_EQ(sound.size(), 2u * subsongs[1].frames);
  // The same orders played from a start order of the whole song sound the same.
  SongSettings from_order = at_rate();
  from_order.start_order = 2;
  SongPlay whole(song.module, from_order);
  EXPECT_EQ(frames_of(played(whole), 0, subsongs[1].frames), sound);
}

TEST(SongPlay, AStartMomentSoundsAsTheSongDoesThere) {
  Song song(3);
  SongPlay whole(song.module, at_rate());
  const std::vector<int16_t> all = played(whole);
  // Inside a tick and a note, and on an order's first frame.
  for (int64_t start : {int64_t(5001), int64_t(Song::order_frames)}) {
    SongSettings settings = at_rate();
    settings.start_frame = start;
    SongPlay later(song.module, settings);
    EXPECT_EQ(later.position().frame, start);
    const std::vector<int16_t> rest = played(later, 777);
    EXPECT_EQ(rest, frames_of(all, start, int64_t(all.size() / 2) - start)) << "from frame " << start;
  }
  SongSettings past = at_rate();
  past.start_frame = 10 * Song::order_frames;
  SongPlay beyond(song.module, past);
  EXPECT_TRUE(beyond.position().ended);
  std::vector<int16_t> block(200);
  EXPECT_EQ(beyond.render(block.data(), 100), 0);
}

TEST(SongPlay, AMutedChannelSoundsNothingAndComesBackAtOnce) {
  Song song(2);
  SongPlay both(song.module, at_rate());
  const std::vector<int16_t> all = played(both);
  // The same song with channel 1's cells taken out.
  Song alone(2);
  alone.b.cell(0, 0, 1) = NOTE_INFO{};
  alone.b.cell(1, 0, 1) = NOTE_INFO{};
  SongPlay first_channel(alone.module, at_rate());
  const std::vector<int16_t> expected = played(first_channel);

  SongSettings muted = at_rate();
  muted.muted = uint64_t(1) << 1;
  SongPlay without(song.module, muted);
  const std::vector<int16_t> half = [&] {
    std::vector<int16_t> out(2 * 3000);
    without.render(out.data(), 3000);
    return out;
  }();
  EXPECT_EQ(half, frames_of(expected, 0, 3000));
  // Unmuted in the middle of its note, channel 1 sounds again within a ramp, as if never muted.
  without.set_muted(0);
  std::vector<int16_t> rest = played(without);
  EXPECT_EQ(frames_of(rest, ramp, 2000), frames_of(all, 3000 + ramp, 2000));
}

}  // namespace
