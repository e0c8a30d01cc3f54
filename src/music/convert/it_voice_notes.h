// What spreading an IT song over voices needs to know of a channel's note as the player has
// it: how long it will be heard, and the effect memories the channel carries, which a note that
// moves to another module channel takes with it.
#pragma once

#include "music_module.h"
#include "player.h"

#include <cstdint>
#include <limits>

// A note heard longer than can be told.
constexpr int64_t forever = std::numeric_limits<int64_t>::max() / 4;

// Ticks until the channel's volume, envelope and fade hold its note silent, left as it is or
// keyed off now; `forever` when they never do.
int64_t silent_ticks(const MUSIC_MODULE *m, const PlayerChannel &ch, bool released);
// Ticks until a sample that does not loop ends, at the pitch the channel has and the song's
// tempo, `ticks_played` after it began; `forever` for one that loops.
int64_t sample_ticks(const MUSIC_MODULE *m, const MusicPlayer &p, const PlayerChannel &ch, int64_t ticks_played);

// The last parameters of the effects whose parameter 0 repeats the last one, as the player
// keeps them on one channel.
struct Memories {
  int volume_slide = 0, porta = 0, tone_porta = 0, vibrato_speed = 0, vibrato_depth = 0;
  int tremolo_speed = 0, tremolo_depth = 0, offset = 0, arpeggio = 0, retrig = 0, pan_slide = 0;
};
Memories memories_of(const PlayerChannel &ch);
// A parameter of 0 repeats the channel's last one; on a module channel that last heard
// another (`voice`), the IT channel's last one (`channel`) is written out. Nibbles of 0 alike.
void resolve_memories(NOTE_INFO *cell, const Memories &channel, Memories *voice);
