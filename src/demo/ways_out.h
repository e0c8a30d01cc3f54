// The ways a user ends the demo besides the end of the timeline: Escape, the window's close
// button, and the signals a terminal or a session sends (SIGINT, SIGTERM, SIGHUP). The handlers
// only note what happened; the frame loop ends the demo on its own thread.
#pragma once

// Notes which of the three signals the demo was started with ignored (nohup, a background job
// of a script); they stay ignored. Call before allegro_init, which installs handlers of its own.
void note_ignored_signals();
// Replaces Allegro's handlers of the three signals with ones that note the signal, and asks
// Allegro to report the close button. Call after allegro_init.
void catch_ways_out();

// Escape held now, or pressed and released since the last look: the keyboard's buffer keeps
// a tap that falls between two passes. Empties the buffer.
bool escape_pressed();
bool close_button_pressed();
// The signal that asked the demo to end, or 0.
int ending_signal();
