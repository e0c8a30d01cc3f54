// The browser's side of the display port: the palette and the digital volume the scenes set,
// kept for the page, which shows the back buffer through that palette on its canvas and plays
// the music at that volume. The passes are paced by the page, one per frame of the display, so
// the scenes' retrace waits wait for nothing.
#pragma once

#include "demo_state.h"

#include <allegro.h>

#include <cstdint>

struct WebDisplay {
  PALETTE palette;     // the colours on the canvas, 0..63 per component
  int digital_volume;  // 0..255: Allegro's digital volume, as the finale lowers it
};

// The finale's end of the timeline, thrown by the port's shutdown back to the pass that met it.
struct ShowEnded {};

// Installs the browser's port, starting as the desktop's screen starts: Allegro's default
// palette of its 8-bit modes and the digital volume at its top.
void install_web_display();
WebDisplay &web_display();

constexpr int picture_bytes = screen_w * screen_h * 4;

// The back buffer through the palette in force as RGBA, row by row, each component's 6 bits
// widened to 8 the way Allegro shows them on a true-colour screen, alpha opaque.
void picture_rgba(uint8_t *rgba);
