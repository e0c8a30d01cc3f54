// Makes stand-in sources for quillor.dat while the real art is missing, so that the data file
// always builds and meets the size contract the scenes rely on:
//   placeholder_art bitmap WIDTH HEIGHT STYLE OUT.bmp   (STYLE: logo, strip, texture, sprite)
//   placeholder_art palette HUE OUT.bmp                 (a small image carrying the palette)
//   placeholder_art module OUT.mod                      (a silent one-pattern 4-channel MOD)
#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void grey_ramp(PALETTE palette) {
  for (int i = 0; i < 256; ++i) palette[i].r = palette[i].g = palette[i].b = i / 4;
}

// Colour 0 black, the rest a ramp from dark to bright along one of six hues.
void hue_ramp(PALETTE palette, int hue) {
  static const int weights[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  const int *w = weights[((hue % 6) + 6) % 6];
  for (int i = 0; i < 256; ++i) {
    int level = i / 4;
    palette[i].r = w[0] ? level : level / 4;
    palette[i].g = w[1] ? level : level / 4;
    palette[i].b = w[2] ? level : level / 4;
  }
}

// The text drawn large in colour 255 (the only colour the logo shows).
void draw_big_text(BITMAP *target, const char *text, int scale) {
  int width = text_length(font, text), height = text_height(font);
  BITMAP *small = create_bitmap_ex(8, width, height);
  clear_to_color(small, 0);
  textout_ex(small, font, text, 0, 0, 255, -1);
  int x = (target->w - width * scale) / 2, y = (target->h - height * scale) / 2;
  stretch_blit(small, target, 0, 0, width, height, x, y, width * scale, height * scale);
  destroy_bitmap(small);
}

BITMAP *make_bitmap(int width, int height, const std::string &style) {
  BITMAP *bitmap = create_bitmap_ex(8, width, height);
  clear_to_color(bitmap, 0);
  if (style == "logo") {
    draw_big_text(bitmap, "QUILLOR", 4);
  } else if (style == "strip") {
    for (int x = 0; x < width; x += 400) {
      BITMAP *part = create_sub_bitmap(bitmap, x, 0, width - x < 400 ? width - x : 400, height);
      draw_big_text(part, "QUILLOR", 6);
      destroy_bitmap(part);
    }
  } else if (style == "texture") {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) putpixel(bitmap, x, y, ((x / 10 + y / 10) % 2) ? 200 : 60);
  } else {
    double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, radius = (width < height ? width : height) / 2.0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double d = std::hypot(x - cx, y - cy) / radius;
        putpixel(bitmap, x, y, d < 1 ? static_cast<int>((1 - d) * 120) : 0);
      }
  }
  return bitmap;
}

bool save_image(const char *path, BITMAP *bitmap, PALETTE palette) {
  bool saved = save_bmp(path, bitmap, palette) == 0;
  destroy_bitmap(bitmap);
  return saved;
}

void put_be16(unsigned char *at, int value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

bool save_silent_module(const char *path) {
  constexpr int header_size = 1084, pattern_size = 64 * 4 * 4, sample_words = 32;
  unsigned char module[header_size + pattern_size + sample_words * 2] = {};
  std::memcpy(module, "quillor placeholder", 19);
  unsigned char *first_sample = module + 20;
  std::memcpy(first_sample, "silence", 7);
  put_be16(first_sample + 22, sample_words);
  first_sample[25] = 64;  // volume
  put_be16(first_sample + 28, 1);  // repeat length in words: none
  module[950] = 1;                 // one position in the song
  module[951] = 127;
  std::memcpy(module + 1080, "M.K.", 4);
  FILE *out = std::fopen(path, "wb");
  if (!out) return false;
  bool written = std::fwrite(module, sizeof module, 1, out) == 1;
  return std::fclose(out) == 0 && written;
}

int usage() {
  std::fprintf(stderr,
               "usage: placeholder_art bitmap WIDTH HEIGHT STYLE OUT.bmp | palette HUE OUT.bmp | module OUT.mod\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  std::string kind = argv[1];
  if (kind == "module") return save_silent_module(argv[2]) ? 0 : 1;
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_conversion(COLORCONV_NONE);
  PALETTE palette;
  if (kind == "bitmap" && argc == 6) {
    int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if (width <= 0 || height <= 0) return usage();
    grey_ramp(palette);
    return save_image(argv[5], make_bitmap(width, height, argv[4]), palette) ? 0 : 1;
  }
  if (kind == "palette" && argc == 4) {
    hue_ramp(palette, std::atoi(argv[2]));
    BITMAP *swatch = create_bitmap_ex(8, 16, 16);
    for (int i = 0; i < 256; ++i) putpixel(swatch, i % 16, i / 16, i);
    return save_image(argv[3], swatch, palette) ? 0 : 1;
  }
  return usage();
}
END_OF_MAIN()
