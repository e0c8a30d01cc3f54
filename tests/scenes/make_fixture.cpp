// Writes the pictures and palettes of the scene tests' data file as BMPs, one per datafile
// position, for Allegro's dat tool to pack. Every picture is chosen so a misplaced, shifted
// or wrongly clipped draw shows in the captured frame.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

PALETTE grey;

std::string path_of(const char *directory, int position) {
  char name[32];
  std::snprintf(name, sizeof name, "/e%02d.bmp", position);
  return directory + std::string(name);
}

bool save(const char *directory, int position, BITMAP *picture, const RGB *palette) {
  bool saved = save_bmp(path_of(directory, position).c_str(), picture, palette) == 0;
  destroy_bitmap(picture);
  if (!saved) std::fprintf(stderr, "make_fixture: cannot write %s\n", path_of(directory, position).c_str());
  return saved;
}

template <typename Pixel>
BITMAP *painted(int w, int h, Pixel pixel) {
  BITMAP *picture = create_bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture->line[y][x] = static_cast<unsigned char>(pixel(x, y));
  return picture;
}

// A palette travels as the palette of a 1 x 1 picture.
bool save_palette(const char *directory, int position, int seed) {
  PALETTE palette;
  for (int i = 0; i < 256; ++i) {
    palette[i].r = static_cast<unsigned char>((i * 3 + seed * 11) % 64);
    palette[i].g = static_cast<unsigned char>((i * 5 + seed * 7) % 64);
    palette[i].b = static_cast<unsigned char>((i * 7 + seed * 13) % 64);
  }
  return save(directory, position, painted(1, 1, [](int, int) { return 0; }), palette);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixture DIR\n");
    return 2;
  }
  const char *dir = argv[1];
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  for (int i = 0; i < 256; ++i) grey[i].r = grey[i].g = grey[i].b = static_cast<unsigned char>(i / 4);

  bool ok = true;
  // Logo: 255 only on its first and last rows, 254 between, so each column's wave offset can
  // be read off the frame and a drawn 254 is a fault.
  ok &= save(dir, 0, painted(300, 40, [](int, int y) { return y == 0 || y == 39 ? 255 : 254; }), grey);
  // Music and the unused entry are plain bytes: nothing offline plays or reads them.
  ok &= save(dir, 1, painted(1, 1, [](int, int) { return 1; }), grey);
  // Scroll strip of exactly the contracted 3500 x 80; neighbouring columns always differ.
  ok &= save(dir, 2, painted(3500, 80, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0 ? 1 + x % 200 : 0; }), grey);
  ok &= save_palette(dir, 3, 3);
  // Texture larger than the 50 x 50 it may read; outside that corner it is 0, inside never;
  // its column 0 is all 255, the brightest a fade can spoil.
  ok &= save(dir, 4, painted(60, 60, [](int x, int y) {
               if (x >= 50 || y >= 50) return 0;
               if (x == 0) return 255;
               return 1 + (y * 13 + x * 7 + (x * y) % 11) % 254;
             }), grey);
  ok &= save(dir, 5, painted(21, 11, [](int, int) { return 3; }), grey);
  ok &= save(dir, 6, painted(1, 1, [](int, int) { return 9; }), grey);
  // The orbit and drop bitmaps: a body value of their own and a brighter top-left corner,
  // so each copy's position is found by its corner.
  ok &= save(dir, 7, painted(50, 50, [](int x, int y) { return x == 0 && y == 0 ? 107 : 7; }), grey);
  ok &= save(dir, 8, painted(130, 130, [](int x, int y) { return x == 0 && y == 0 ? 108 : 8; }), grey);
  ok &= save(dir, 9, painted(40, 30, [](int x, int y) { return x == 0 && y == 0 ? 109 : 9; }), grey);
  ok &= save(dir, 10, painted(50, 50, [](int x, int y) { return x == 0 && y == 0 ? 110 : 10; }), grey);
  ok &= save_palette(dir, 11, 11);
  ok &= save(dir, 12, painted(50, 50, [](int x, int y) { return x == 0 && y == 0 ? 112 : 12; }), grey);
  ok &= save_palette(dir, 13, 13);
  ok &= save_palette(dir, 14, 14);
  return ok ? 0 : 1;
}
