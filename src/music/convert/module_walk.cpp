#include "module_walk.h"

#include "song_length.h"
#include "voice_output.h"

#include <algorithm>
#include <vector>

namespace {

// Ticks of an hour at the fastest tempo, 255 beats a minute (102 ticks a second).
constexpr int64_t longest_walk = int64_t(3600) * 102;

// The pattern the player reads at `order`, or -1 when the order names none it can play.
int playable_pattern(const MUSIC_MODULE *m, int order) {
  if (order < 0 || order >= std::min(m->order_count, 256)) return -1;
  const int pattern = m->order_table[order];
  if (pattern < 0 || pattern >= m->pattern_count) return -1;
  const PATTERN_INFO &info = m->pattern_info[pattern];
  return info.rows > 0 && info.notes ? pattern : -1;
}

}  // namespace

void walk_module(MUSIC_MODULE *m, const std::function<void(const RowVisit &)> &visit) {
  SilentOutput silence;
  MusicPlayer player;
  player_init(&player, &silence, player_max_channels);
  if (player_start(&player, m, false) != 0) return;
  SongEnd end;
  std::vector<std::vector<bool>> seen(m->pattern_count);
  for (int p = 0; p < m->pattern_count; ++p) seen[p].assign(std::max(m->pattern_info[p].rows, 0), false);
  for (int64_t tick = 0; tick < longest_walk; ++tick) {
    if (end.reached(player)) return;
    if (player.tick == 0) {
      // The row the tick reads, passing over orders that name nothing to play as the player does.
      int order = order_about_to_play(player);
      int row = player.requested_order >= 0 ? 0 : player.row;
      while (order < std::min(m->order_count, 256) && playable_pattern(m, order) < 0) {
        ++order;
        row = 0;
      }
      const int pattern = playable_pattern(m, order);
      if (pattern >= 0 && row < m->pattern_info[pattern].rows) {
        const bool first = !seen[pattern][row];
        seen[pattern][row] = true;
        visit(RowVisit{order, pattern, row, first, tick, &player});
      }
    }
    player_tick(&player);
  }
}
