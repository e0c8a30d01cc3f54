/*
 * Keeps the palette and volume the scenes set through the display port in one shared object, and
 * turns the back buffer into RGBA through that palette. Installing comes first: it fills in the
 * palette and routes the port's calls here.
 */
#include "web_display.h"

#include "demo_state.h"
#include "display_port.h"

#include <algorithm>
#include <cstring>

namespace {

WebDisplay shown;

void no_wait() {}
// The size is taken from the type because the parameter is only a pointer.
void keep_palette(const RGB *palette) { std::memcpy(shown.palette, palette, sizeof(PALETTE)); }
void keep_color(int index, const RGB *colour) { shown.palette[index] = *colour; }
void keep_volume(int digital, int) { shown.digital_volume = digital < 0 ? 0 : digital > 255 ? 255 : digital; }
void end_show() { throw ShowEnded(); }

// The scale table has 64 entries, so a component above 63 is read as 63.
uint8_t component_8bit(unsigned char component) {
  return static_cast<uint8_t>(_rgb_scale_6[std::min<int>(component, 63)]);
}

const DisplayPort web_display_port = {no_wait, keep_palette, keep_color, keep_volume, end_show};

}  // namespace

void install_web_display() {
  std::memcpy(shown.palette, default_palette, sizeof(PALETTE));
  shown.digital_volume = 255;
  use_display_port(&web_display_port);
}

WebDisplay &web_display() { return shown; }

void picture_rgba(uint8_t *rgba) {
  uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) {
    colours[i][0] = component_8bit(shown.palette[i].r);
    colours[i][1] = component_8bit(shown.palette[i].g);
    colours[i][2] = component_8bit(shown.palette[i].b);
    colours[i][3] = 255;
  }
  for (int y = 0; y < screen_h; ++y) {
    const uint8_t *row = back_buffer->line[y];
    for (int x = 0; x < screen_w; ++x, rgba += 4) std::memcpy(rgba, colours[row[x]], 4);
  }
}
