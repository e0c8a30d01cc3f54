// The few calls the scenes make beyond the back buffer: the retrace wait, the palette, the
// digital volume and the end of the program. The live demo answers them with Allegro and its
// own shutdown; the offline capture installs a port that records the palette instead, and the
// web page one that keeps it for its canvas, so the same scene code runs without a display.
#pragma once

#include <allegro.h>

struct DisplayPort {
  void (*wait_retrace)();                             // vsync
  void (*set_palette)(const RGB *palette);            // the whole 256-colour palette
  void (*set_color)(int index, const RGB *colour);    // one palette entry
  void (*set_volume)(int digital, int midi);          // Allegro's set_volume
  void (*shutdown)();                                 // ends the program; never returns
};

// Every program that runs the scenes installs its port before the first pass.
void use_display_port(const DisplayPort *port);

void display_vsync();
void display_set_palette(const RGB *palette);
void display_set_color(int index, const RGB *colour);
void display_set_volume(int digital, int midi);

// The end of the demo, called by the main loop after Escape and by the finale at the end of
// the timeline, through the installed port.
[[noreturn]] void shutdown_demo();

// The five lines every platform shows after a normal end, each 40 characters and a line feed.
extern const char exit_banner[];
