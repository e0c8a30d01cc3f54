/*
 * Sends each display call through one switchable pointer to a table of functions; it starts at the
 * live table, so Allegro answers until another port is installed.
 */
#include "display.h"

namespace {

void live_wait_retrace() { vsync(); }
void live_set_palette(const RGB *palette) { set_palette(palette); }
void live_set_color(int index, const RGB *colour) { set_color(index, colour); }
void live_set_volume(int digital, int midi) { set_volume(digital, midi); }

const DisplayPort *active_port = &live_display_port;

}  // namespace

const DisplayPort live_display_port = {live_wait_retrace, live_set_palette, live_set_color,
                                       live_set_volume};

// Keeps the pointer, not a copy: the port must be non-null and outlive every later display call.
void use_display_port(const DisplayPort *port) { active_port = port; }

void display_vsync() { active_port->wait_retrace(); }
void display_set_palette(const RGB *palette) { active_port->set_palette(palette); }
void display_set_color(int index, const RGB *colour) { active_port->set_color(index, colour); }
void display_set_volume(int digital, int midi) { active_port->set_volume(digital, midi); }
