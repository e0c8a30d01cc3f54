// Where a song ends and how long it lasts: the rule renders and live play stop by, and the
// player run on voices that sound nothing to find the song's length and where each order
// begins, or the state a song is in when it first reaches an order.
#pragma once

#include "player.h"

#include <bitset>

// A song played without looping ends past its last order, or where a jump or a break brings it
// back to a row it has played, as trackers count a song's length: songs that loop by a jump
// would otherwise play on forever. Pattern loops go back within their order and are part of
// the song.
class SongEnd {
 public:
  // Asked before every tick: true when the song ends there, because the player has stopped or
  // because the row it is about to read is one the song came back to. Marks that row played.
  bool reached(const MusicPlayer &player);
  // The rows played so far no longer count.
  void forget();

 private:
  std::bitset<256 * 256> played_;  // order × 256 + row
  int last_order_ = -1;            // the order of the last row read, -1 before the first
};

// The order whose row the next tick reads: a requested position, or where the song stands.
int order_about_to_play(const MusicPlayer &player);

// The song from its start, played under SongEnd's rule.
struct SongTimeline {
  double seconds = 0;        // until it ends, or the limit
  bool ended = false;        // false when it still played at the limit
  double order_start[256];   // seconds at which each order is first read; -1 for orders never read
};
SongTimeline measure_song(const MUSIC_MODULE *module, double limit_seconds);

// The song from its start until it first reaches `order`: the rows played on the way, so that a
// song started at `order` ends where the whole song ends, and the time it took. `reached` is
// false when the song ends (or passes the limit) first; `rows_played` then holds nothing.
struct SongStart {
  SongEnd rows_played;
  double seconds = 0;
  bool reached = false;
};
SongStart song_start_at(const MUSIC_MODULE *module, int order, double limit_seconds);
