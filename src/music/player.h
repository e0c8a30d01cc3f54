// The module player's core: pure computation over a read-only module and the player's own state.
// Each tick it tells a VoiceOutput what to play; whoever calls player_tick sets the pace, by
// Allegro's timer live or by a render loop offline.
#pragma once

#include "music_module.h"
#include "voice_output.h"

#include <cstdint>

constexpr int player_max_channels = 64;

// The player's state; fields are the player's own (see player.cpp for their meaning).
struct MusicPlayer {
  const MUSIC_MODULE *module = nullptr;
  VoiceOutput *output = nullptr;
  int voice_count = 0;     // channels at or above this are not played
  bool looping = false;
  bool playing = false;
  int music_volume = 255;  // 0..255
};

void player_init(MusicPlayer *player, VoiceOutput *output, int voice_count);
// Starts the module from the beginning of the song; 0, or -1 with music_error_text set.
int player_start(MusicPlayer *player, const MUSIC_MODULE *module, bool looping);
// Stops every voice, silences it and forgets the module.
void player_stop(MusicPlayer *player);
// One tick of the song; does nothing when not playing. Integer arithmetic only, no allocation.
void player_tick(MusicPlayer *player);
bool player_is_playing(const MusicPlayer *player);
// Timer units (TIMERS_PER_SECOND a second) between this tick and the next, from the tempo.
int32_t player_tick_interval(const MusicPlayer *player);
void player_set_music_volume(MusicPlayer *player, int volume);  // clamped to 0..255
int player_order(const MusicPlayer *player);                     // current song position
int player_row(const MusicPlayer *player);
