// The demo's four player operations, on Allegro's digital voices and an Allegro timer.
#pragma once

#include "music_module.h"

// Allocates the voices, registers the MUS datafile object type and the player's exit routine.
// Negative on failure (music_error_text tells why).
int install_music_player(int voices);
void set_music_volume(int volume);  // 0..255, clamped
// Plays from the start of the song on the player's own timer; 0, or negative on failure.
int play_music(MUSIC_MODULE *module, int loop);
void stop_music();
// What the player is doing, for a display: false once a song played without looping has ended.
bool music_playing();
// The current song position and row; both 0 while nothing plays.
void get_music_position(int *order, int *row);
