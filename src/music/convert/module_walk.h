// The song of a converted module played through on voices that sound nothing, so that a
// tracker's rule can be written into the cells from what each row meets: the channel's sample,
// volume, pan and effect memories as the player has them, the speed, the song's ticks so far.
#pragma once

#include "music_module.h"
#include "player.h"

#include <cstdint>
#include <functional>

struct RowVisit {
  int order;                   // 0..order_count - 1
  int pattern;                 // the order's pattern
  int row;                     // 0..rows - 1
  bool first;                  // the song reaches this pattern row for the first time
  int64_t tick;                // ticks played before the row
  const MusicPlayer *player;   // the channels and song state just before the row is read
};

// Calls `visit` before every row the song plays, from its start until it ends as renders end
// it (past the last order, or back at a row it has played), or after an hour of song. The
// cells of the visited row may be rewritten in the call; the player reads them after it.
void walk_module(MUSIC_MODULE *m, const std::function<void(const RowVisit &)> &visit);
