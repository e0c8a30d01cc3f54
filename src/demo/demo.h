// The live demo: start-up, the demo timer, the frame loop and the end, shutdown_demo, which
// the main loop and the finale reach through the display port.
#pragma once

// Brings up Allegro, sound, the music player, the 8-bit graphics mode the settings ask for,
// quillor.dat and the back buffer, starts the music and then the demo timer. On a start-up
// failure it prints one line and ends the process with status 1.
void init_demo();

// The demo timer's callback, about 100 times a second on Allegro's timer thread.
void demo_timer_tick();

// Start-up, then the frame loop, one pass per frame of the display by default, until Escape,
// the close button, a signal or the end of the timeline.
[[noreturn]] void run_demo();
