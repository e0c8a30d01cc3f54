/*
 * Colours 8-bit pixels in two steps: convert_palette packs the 256 palette entries for one depth,
 * and widen_in_colour looks each pixel up in that table and stores the result `factor` times along
 * a single row. The table has to be made for the depth that widen_in_colour is given, and made
 * again when the palette or the graphics mode's pixel format changes. Repeating the row downwards
 * is left to the caller.
 */
#include "colour_picture.h"

namespace {

// A pixel of 16 or 32 bits is stored as Allegro's bmp_write16 and bmp_write32 store it, a
// whole word in the machine's byte order; `factor` of them at once.
template <typename Pixel, int factor>
void widen(const uint8_t *from, int width, const uint32_t *colours, uint8_t *to) {
  for (int x = 0; x < width; ++x) {
    Pixel run[factor];
    for (Pixel &pixel : run) pixel = static_cast<Pixel>(colours[from[x]]);
    // Copied as bytes, so `to` need not be aligned for Pixel; at 32 bits and factor 3 each source
    // pixel fills 12 bytes.
    std::memcpy(to, run, sizeof run);
    to += sizeof run;
  }
}

template <typename Pixel>
void widen_by(int factor, const uint8_t *from, int width, const uint32_t *colours, uint8_t *to) {
  // Turns the run-time factor into a compile-time one, so each loop has a run of fixed length; a
  // factor outside 1..8 writes nothing.
  switch (factor) {
    case 1: widen<Pixel, 1>(from, width, colours, to); break;
    case 2: widen<Pixel, 2>(from, width, colours, to); break;
    case 3: widen<Pixel, 3>(from, width, colours, to); break;
    case 4: widen<Pixel, 4>(from, width, colours, to); break;
    case 5: widen<Pixel, 5>(from, width, colours, to); break;
    case 6: widen<Pixel, 6>(from, width, colours, to); break;
    case 7: widen<Pixel, 7>(from, width, colours, to); break;
    case 8: widen<Pixel, 8>(from, width, colours, to); break;
  }
}

// Three bytes a pixel, in the order of Allegro's bmp_write24.
void widen_24(int factor, const uint8_t *from, int width, const uint32_t *colours, uint8_t *to) {
  for (int x = 0; x < width; ++x) {
    const uint32_t colour = colours[from[x]];
    for (int k = 0; k < factor; ++k, to += 3) bmp_write24(reinterpret_cast<uintptr_t>(to), static_cast<int>(colour));
  }
}

}  // namespace

void convert_palette(const RGB *palette, int depth, uint32_t colours[256]) {
  for (int i = 0; i < 256; ++i) {
    // _rgb_scale_6 is indexed by the component itself, which must be 0..63; 63 becomes 255.
    colours[i] = static_cast<uint32_t>(
        makecol_depth(depth, _rgb_scale_6[palette[i].r], _rgb_scale_6[palette[i].g], _rgb_scale_6[palette[i].b]));
  }
}

void widen_in_colour(const uint8_t *pixels, int count, const uint32_t colours[256], int depth, int factor,
                     uint8_t *to) {
  switch (depth) {
    // 15-bit pixels fill two bytes just as 16-bit ones do; only the packing in `colours` differs.
    case 15:
    case 16: widen_by<uint16_t>(factor, pixels, count, colours, to); break;
    case 24: widen_24(factor, pixels, count, colours, to); break;
    case 32: widen_by<uint32_t>(factor, pixels, count, colours, to); break;
  }
}
