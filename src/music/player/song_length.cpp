#include "song_length.h"

#include <algorithm>

namespace {

int song_orders(const MUSIC_MODULE *module) { return std::clamp<int>(module->order_count, 0, 256); }

// Whether the player plays order `order`: it names a pattern with rows, as the player's own
// skip over unplayable orders counts.
bool playable(const MUSIC_MODULE *module, int order) {
  const int pattern = module->order_table[order];
  return module->pattern_info && pattern >= 0 && pattern < module->pattern_count &&
         module->pattern_info[pattern].rows > 0 && module->pattern_info[pattern].notes;
}

// Plays the song from row 0 of `first_order` on voices that sound nothing, under SongEnd's rule
// with the rows already in *rows_played counting as played, telling `at_row(order, row, frames)`
// at the first tick of every row it reads; a true answer stops it there, and the scan returns
// true. Otherwise it plays until the song ends (*ended set) or has played `limit_seconds`.
// *frames counts the frames of the ticks played.
template <typename AtRow>
bool scan_song(const MUSIC_MODULE *module, int first_order, int rate, double limit_seconds, SongEnd *rows_played,
               int64_t *frames, bool *ended, AtRow at_row) {
  SilentOutput silence;
  MusicPlayer player;
  player_init(&player, &silence, player_max_channels);
  *frames = 0;
  *ended = false;
  rows_played->begin_again();
  if (player_start(&player, module, false) != 0) {
    *ended = true;
    return false;
  }
  if (first_order > 0) player_request_order(&player, first_order);
  const int64_t limit = int64_t(limit_seconds * rate);
  for (;;) {
    if (player.playing && player.tick == 0) {
      const int row = player.requested_order >= 0 ? 0 : player.row;
      if (at_row(order_about_to_play(player), row, *frames)) return true;
    }
    if (rows_played->reached(player)) break;
    if (*frames >= limit) return false;
    player_tick(&player);
    if (!player.playing) break;
    *frames += tracker_tick_frames(player.tempo, rate);
  }
  *ended = true;
  return false;
}

}  // namespace

int32_t tracker_tick_frames(int tempo, int rate) { return int32_t(int64_t(rate) * 5 / (2 * std::max(tempo, 1))); }

int order_about_to_play(const MusicPlayer &player) {
  return player.requested_order >= 0 ? player.requested_order : player.order;
}

bool SongEnd::reached(const MusicPlayer &player) {
  if (!player.playing) return true;
  if (player.tick != 0) return false;
  const int order = order_about_to_play(player);
  if (player.module && order >= song_orders(player.module)) return true;
  const int row = player.requested_order >= 0 ? 0 : player.row;
  // Back within the order is a pattern loop while one counts its repeats; otherwise a jump or a
  // break to the same order brought the song there, as from another order.
  bool pattern_loop = false;
  for (int c = 0; c < player.played_channels; ++c) pattern_loop |= player.channels[c].loop_count > 0;
  const bool from_elsewhere = order != last_order_ || (row <= last_row_ && !pattern_loop);
  last_order_ = order;
  last_row_ = row;
  if (order < 0 || order > 255 || row < 0 || row > 255) return false;
  const bool repeats = from_elsewhere && played_[order * 256 + row];
  played_[order * 256 + row] = true;
  return repeats;
}

void SongEnd::forget() {
  played_.reset();
  begin_again();
}

void SongEnd::begin_again() {
  last_order_ = -1;
  last_row_ = -1;
}

namespace {

// Each subsong in turn until the next would start at or past `before_order`, the rows of each
// joining *rows_played; the subsongs found, when asked for.
void scan_subsongs(const MUSIC_MODULE *module, int rate, double limit_seconds, int before_order, SongEnd *rows_played,
                   std::vector<Subsong> *subsongs) {
  const int orders = song_orders(module);
  bool reached[256] = {};
  int first = 0;
  do {
    Subsong subsong;
    subsong.first_order = first;
    if (first < orders) reached[first] = true;
    scan_song(module, first, rate, limit_seconds, rows_played, &subsong.frames, &subsong.ended,
              [&](int order, int, int64_t) {
                if (order >= 0 && order < orders) reached[order] = true;
                return false;
              });
    if (subsongs) subsongs->push_back(subsong);
    while (first < orders && (reached[first] || !playable(module, first))) ++first;
  } while (first < orders && first < before_order);
}

}  // namespace

SongEnd rows_of_earlier_subsongs(const MUSIC_MODULE *module, int first_order, int rate, double limit_seconds) {
  SongEnd rows_played;
  if (first_order > 0) scan_subsongs(module, rate, limit_seconds, first_order, &rows_played, nullptr);
  return rows_played;
}

SongTimeline measure_song(const MUSIC_MODULE *module, int first_order, int rate, double limit_seconds) {
  SongTimeline timeline;
  std::fill(std::begin(timeline.order_start), std::end(timeline.order_start), -1);
  const int orders = song_orders(module);
  SongEnd rows_played = rows_of_earlier_subsongs(module, first_order, rate, limit_seconds);
  scan_song(module, first_order, rate, limit_seconds, &rows_played, &timeline.frames, &timeline.ended,
            [&](int order, int, int64_t frames) {
              if (order >= 0 && order < orders && timeline.order_start[order] < 0) timeline.order_start[order] = frames;
              return false;
            });
  return timeline;
}

std::vector<Subsong> find_subsongs(const MUSIC_MODULE *module, int rate, double limit_seconds) {
  std::vector<Subsong> subsongs;
  SongEnd rows_played;
  scan_subsongs(module, rate, limit_seconds, 256, &rows_played, &subsongs);
  return subsongs;
}

SongStart song_start_at(const MUSIC_MODULE *module, int first_order, int order, int rate, double limit_seconds) {
  SongStart start;
  const SongEnd earlier = rows_of_earlier_subsongs(module, first_order, rate, limit_seconds);
  start.rows_played = earlier;
  bool ended = false;
  start.reached = scan_song(module, first_order, rate, limit_seconds, &start.rows_played, &start.frames, &ended,
                            [order](int at, int, int64_t) { return at == order; });
  if (!start.reached) {
    start.rows_played = earlier;
    start.frames = 0;
  }
  return start;
}

int64_t frames_until_row(const MUSIC_MODULE *module, int first_order, int order, int row, int rate,
                         double limit_seconds) {
  SongEnd rows_played = rows_of_earlier_subsongs(module, first_order, rate, limit_seconds);
  int64_t frames = 0;
  bool ended = false;
  const bool found = scan_song(module, first_order, rate, limit_seconds, &rows_played, &frames, &ended,
                               [order, row](int at_order, int at_row, int64_t) { return at_order == order && at_row == row; });
  return found ? frames : -1;
}
