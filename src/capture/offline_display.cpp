/*
 * Keeps one shared record of what the scenes do to the display: install_offline_display resets it
 * and then puts the callback table in force, the callbacks update it, and offline_display hands
 * out a reference through which each later change shows.
 */
#include "offline_display.h"

#include "display_port.h"

#include <cstring>

namespace {

OfflineDisplay recorded;

void offline_wait_retrace() { ++recorded.retrace_waits; }
void offline_set_palette(const RGB *palette) {
  std::memcpy(recorded.palette, palette, sizeof(PALETTE));
  ++recorded.palette_writes;
}
void offline_set_color(int index, const RGB *colour) {
  recorded.palette[index] = *colour;
  ++recorded.colour_writes;
}
void offline_set_volume(int digital, int) { recorded.digital_volume = digital; }
// Throws instead of returning, so the scene that asked for the end runs no further.
void offline_shutdown() { throw TimelineEnded(); }

const DisplayPort offline_display_port = {offline_wait_retrace, offline_set_palette, offline_set_color,
                                          offline_set_volume, offline_shutdown};

}  // namespace

void install_offline_display() {
  std::memcpy(recorded.palette, default_palette, sizeof(PALETTE));
  recorded.digital_volume = -1;
  recorded.palette_writes = 0;
  recorded.colour_writes = 0;
  recorded.retrace_waits = 0;
  use_display_port(&offline_display_port);
}

const OfflineDisplay &offline_display() { return recorded; }
