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
