#include "display_port.h"

#include <cstdlib>

namespace {

const DisplayPort *active_port = nullptr;

}  // namespace

const char exit_banner[] =
    "########################################\n"
    "# Quillor - code, art and music: crew  #\n"
    "#  https://quillor.example.org/        #\n"
    "#    Free to copy, share and show.     #\n"
    "########################################\n";

void use_display_port(const DisplayPort *port) { active_port = port; }

void display_vsync() { active_port->wait_retrace(); }
void display_set_palette(const RGB *palette) { active_port->set_palette(palette); }
void display_set_color(int index, const RGB *colour) { active_port->set_color(index, colour); }
void display_set_volume(int digital, int midi) { active_port->set_volume(digital, midi); }

void shutdown_demo() {
  active_port->shutdown();
  // A shutdown that came back would let the finale draw past the end of the timeline.
  std::abort();
}
