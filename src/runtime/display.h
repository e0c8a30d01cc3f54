// The few display and sound calls the scenes make. The live demo forwards them to Allegro;
// the offline capture installs its own port, which records the palette instead, so the
// same scene code runs without a display.
#pragma once

#include <allegro.h>

struct DisplayPort {
  void (*wait_retrace)();                             // vsync
  void (*set_palette)(const RGB *palette);            // the whole 256-colour palette
  void (*set_color)(int index, const RGB *colour);    // one palette entry
  void (*set_volume)(int digital, int midi);          // Allegro's set_volume
};

extern const DisplayPort live_display_port;  // Allegro's own calls
void use_display_port(const DisplayPort *port);

void display_vsync();
void display_set_palette(const RGB *palette);
void display_set_color(int index, const RGB *colour);
void display_set_volume(int digital, int midi);
