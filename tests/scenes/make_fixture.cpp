// Writes the pictures and palettes of the scene tests' data file as BMPs, one per datafile
// position, for Allegro's dat tool to pack, and its music as a MOD file for the converter. Every
// picture is chosen so a misplaced, shifted or wrongly clipped draw shows in the captured frame.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A ProTracker MOD of one pattern, 7.68 seconds at speed 6 and 125 BPM, short enough that a
// capture of the timeline hears it loop many times: a decaying saw on every row, its pitch
// climbing an octave through eight notes, so no stretch of it sounds like another a row away,
// and a lower note on every fourth row in a second channel.
bool save_music(const char *directory) {
  std::vector<uint8_t> mod(1084, 0);
  std::snprintf(reinterpret_cast<char *>(mod.data()), 20, "scenes fixture");
  constexpr int sample_bytes = 2000;
  uint8_t *sample = mod.data() + 20;  // the first of 31 headers of 30 bytes
  sample[22] = sample_bytes / 2 >> 8;  // length in words, big-endian
  sample[23] = sample_bytes / 2 & 0xFF;
  sample[25] = 64;                     // volume
  sample[29] = 1;                      // a repeat of one word: no loop
  mod[950] = 1;                        // one order, playing pattern 0
  std::memcpy(mod.data() + 1080, "M.K.", 4);
  // 64 rows of 4 channels, 4 bytes a cell: sample and period, sample and effect, parameter.
  mod.resize(1084 + 64 * 4 * 4, 0);
  const int periods[8] = {428, 381, 339, 320, 285, 254, 226, 214};  // C-2 up to C-3
  for (int row = 0; row < 64; ++row) {
    for (int channel = 0; channel < 2; ++channel) {
      if (channel == 1 && row % 4 != 0) continue;
      const int period = channel == 0 ? periods[row % 8] : 856;  // 856: C-1
      const uint8_t cell[4] = {uint8_t(period >> 8), uint8_t(period & 0xFF), 0x10, 0};  // sample 1, no effect
      std::memcpy(mod.data() + 1084 + (row * 4 + channel) * 4, cell, 4);
    }
  }
  for (int i = 0; i < sample_bytes; ++i) {
    const double saw = ((i * 8) % 256) - 128;
    mod.push_back(static_cast<uint8_t>(static_cast<int8_t>(saw * (sample_bytes - i) / sample_bytes)));
  }
  const std::string path = directory + std::string("/e01.mod");
  FILE *file = std::fopen(path.c_str(), "wb");
  bool saved = file && std::fwrite(mod.data(), 1, mod.size(), file) == mod.size();
  if (file && std::fclose(file) != 0) saved = false;
  if (!saved) std::fprintf(stderr, "make_fixture: cannot write %s\n", path.c_str());
  return saved;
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
  ok &= save_music(dir);
  // The unused entry is plain bytes that nothing reads.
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
