// The display port of the offline capture: it keeps the palette, the digital volume and a count
// of the calls the scenes make, where the live demo would reach Allegro's display.
#pragma once

#include <allegro.h>

#include <stdexcept>

// What the scenes did to the display, as the offline port records it.
struct OfflineDisplay {
  PALETTE palette;          // the colours on screen, 0..63 per component
  int digital_volume;       // -1 until a scene sets one, else 0..255
  int palette_writes;       // whole-palette sets since the port was installed
  int colour_writes;        // single-entry sets since the port was installed
  int retrace_waits;        // vsync calls since the port was installed
};

// The finale's end of the program, offline. A capture stops its passes before that tick, so
// only a test that plays the last tick meets it.
struct TimelineEnded : std::runtime_error {
  TimelineEnded() : std::runtime_error("the timeline ended") {}
};

// Installs the offline port, starting from the palette the live demo shows before any scene
// sets one (Allegro's default palette of its 8-bit modes).
void install_offline_display();
const OfflineDisplay &offline_display();
