// Where a song ends and how long it lasts: the rule renders and live play stop by, and the
// player run on voices that sound nothing to find the song's length, its subsongs, where each
// order begins, or the state a song is in when it first reaches an order. Lengths are counted in
// frames at a rate, each tick as long as trackers and the peers make it, so that a length told
// is the length a render at that rate writes.
#pragma once

#include "player.h"

#include <bitset>
#include <cstdint>
#include <vector>

// A tick's frames at `rate`: rate × 5 ÷ (2 × tempo), the remainder dropped, as the trackers' own
// mixers (and openmpt and libxmp) count. At tempo 140 and 44,100 Hz a tick is 787 frames.
int32_t tracker_tick_frames(int tempo, int rate);

// A song played without looping ends past its last order, or where a jump or a break brings it
// back to a row it has played, as trackers count a song's length: songs that loop by a jump
// would otherwise play on forever. A jump may lead back into its own order. Pattern loops go
// back within their order and are part of the song.
class SongEnd {
 public:
  // Asked before every tick: true when the song ends there, because the player has stopped, is
  // past the song's last order, or is about to read a row the song came back to. Marks that row
  // played.
  bool reached(const MusicPlayer &player);
  // The rows played so far no longer count.
  void forget();
  // The next row is read as if from elsewhere: a song begins again, its rows played still
  // counting.
  void begin_again();

 private:
  std::bitset<256 * 256> played_;  // order × 256 + row
  int last_order_ = -1;            // the order of the last row read, -1 before the first
  int last_row_ = -1;              // and the row
};

// The order whose row the next tick reads: a requested position, or where the song stands.
int order_about_to_play(const MusicPlayer &player);

// The song from row 0 of `first_order` (0 for the whole song, or a subsong's first order),
// played under SongEnd's rule, the rows of the subsongs before it counting as played: a subsong
// ends where it comes to one of them, as openmpt123 ends it.
struct SongTimeline {
  int64_t frames = 0;        // until it ends, or the limit
  bool ended = false;        // false when it still played at the limit
  int64_t order_start[256];  // frames at which each order is first read; -1 for orders never read
};
SongTimeline measure_song(const MUSIC_MODULE *module, int first_order, int rate, double limit_seconds);

// The stretches of orders a song plays, as openmpt123 and xmp find them: the song from order 0,
// then from the first order none before reached, and so on until every order with rows is
// reached by one of them. Numbered from 0, the whole song first. Each ends as the song does, or
// where it comes to a row an earlier one played.
struct Subsong {
  int first_order = 0;
  int64_t frames = 0;  // its length, or the limit
  bool ended = false;  // false when it still played at the limit
};
std::vector<Subsong> find_subsongs(const MUSIC_MODULE *module, int rate, double limit_seconds);

// The rows the subsongs starting before `first_order` play, none for 0.
SongEnd rows_of_earlier_subsongs(const MUSIC_MODULE *module, int first_order, int rate, double limit_seconds);

// The song from row 0 of `first_order` until it first reaches `order`: the rows played on the
// way (with those of earlier subsongs), so that a song started at `order` ends where the whole
// song ends, and the frames it took. `reached` is false when the song ends (or passes the
// limit) first; `rows_played` then holds the earlier subsongs' rows alone.
struct SongStart {
  SongEnd rows_played;
  int64_t frames = 0;
  bool reached = false;
};
SongStart song_start_at(const MUSIC_MODULE *module, int first_order, int order, int rate, double limit_seconds);

// The frames from row 0 of `first_order` until the song first reads row `row` of `order`, or -1
// when it ends (or passes the limit) first.
int64_t frames_until_row(const MUSIC_MODULE *module, int first_order, int order, int row, int rate,
                         double limit_seconds);
