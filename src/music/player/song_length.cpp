#include "song_length.h"

#include <algorithm>

namespace {

// A tick lasts 2.5 ÷ tempo seconds, as trackers count it.
double tick_seconds(const MusicPlayer &player) { return 2.5 / std::max(player.tempo, 1); }

// Plays the song from its start under SongEnd's rule until it ends, passes the limit, or
// (when `stop_order` is not -1) first reaches `stop_order`. Returns true when it stopped there.
bool scan_song(const MUSIC_MODULE *module, int stop_order, double limit_seconds, SongTimeline *timeline,
               SongEnd *rows_played) {
  SilentOutput silence;
  MusicPlayer player;
  player_init(&player, &silence, player_max_channels);
  timeline->seconds = 0;
  timeline->ended = false;
  std::fill(std::begin(timeline->order_start), std::end(timeline->order_start), -1.0);
  rows_played->forget();
  if (player_start(&player, module, false) != 0) {
    timeline->ended = true;
    return false;
  }
  for (;;) {
    if (player.playing && player.tick == 0) {
      const int order = order_about_to_play(player);
      if (order == stop_order) return true;
      const bool in_song = order >= 0 && order < std::min(module->order_count, 256);
      if (in_song && timeline->order_start[order] < 0) timeline->order_start[order] = timeline->seconds;
    }
    if (rows_played->reached(player)) break;
    if (timeline->seconds >= limit_seconds) return false;
    player_tick(&player);
    if (!player.playing) break;
    timeline->seconds += tick_seconds(player);
  }
  timeline->ended = true;
  return false;
}

}  // namespace

int order_about_to_play(const MusicPlayer &player) {
  return player.requested_order >= 0 ? player.requested_order : player.order;
}

bool SongEnd::reached(const MusicPlayer &player) {
  if (!player.playing) return true;
  if (player.looping || player.tick != 0) return false;
  const int order = order_about_to_play(player);
  const int row = player.requested_order >= 0 ? 0 : player.row;
  const bool from_elsewhere = order != last_order_;
  last_order_ = order;
  if (order < 0 || order > 255 || row < 0 || row > 255) return false;
  const bool repeats = from_elsewhere && played_[order * 256 + row];
  played_[order * 256 + row] = true;
  return repeats;
}

void SongEnd::forget() {
  played_.reset();
  last_order_ = -1;
}

SongTimeline measure_song(const MUSIC_MODULE *module, double limit_seconds) {
  SongTimeline timeline;
  SongEnd rows_played;
  scan_song(module, -1, limit_seconds, &timeline, &rows_played);
  return timeline;
}

SongStart song_start_at(const MUSIC_MODULE *module, int order, double limit_seconds) {
  SongStart start;
  SongTimeline timeline;
  start.reached = scan_song(module, order, limit_seconds, &timeline, &start.rows_played);
  if (start.reached)
    start.seconds = timeline.seconds;
  else
    start.rows_played.forget();
  return start;
}
