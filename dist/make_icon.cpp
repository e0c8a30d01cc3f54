// make_icon LOGO.BMP SIZE OUT.PNG: the desktop icon, drawn from the demo's logo at build time.
// The logo's first letter, the striped Q of "QUILLOR", in the logo's own colour on a rounded
// black square, as the demo shows it on its black screen; SIZE x SIZE pixels, RGBA, the
// edges smoothed by sampling each pixel 8 x 8 times.
#include <allegro.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int logo_colour = 255;  // the logo is a mask of this index (make_art.py)
constexpr int samples = 8;        // per pixel, each way
// Empty rows that part the title from the subtitle; the title's stripes leave one at a time.
constexpr int rows_between_lines = 3;

struct Box {
  int left, top, right, bottom;  // inclusive
};

bool row_empty(const BITMAP *logo, int y, int left, int right) {
  for (int x = left; x <= right; ++x)
    if (logo->line[y][x] == logo_colour) return false;
  return true;
}

bool column_empty(const BITMAP *logo, int x, int top, int bottom) {
  for (int y = top; y <= bottom; ++y)
    if (logo->line[y][x] == logo_colour) return false;
  return true;
}

// The first letter of the title: the top line of the logo, from its first column to the first
// empty column after it. False when the logo holds no such letter.
bool first_letter(const BITMAP *logo, Box *letter) {
  int top = 0;
  while (top < logo->h && row_empty(logo, top, 0, logo->w - 1)) ++top;
  if (top == logo->h) return false;
  int bottom = top, empty_run = 0;
  for (int y = top + 1; y < logo->h && empty_run < rows_between_lines; ++y) {
    if (row_empty(logo, y, 0, logo->w - 1)) {
      ++empty_run;
    } else {
      empty_run = 0;
      bottom = y;
    }
  }
  int left = 0;
  while (column_empty(logo, left, top, bottom)) ++left;
  int right = left;
  while (right + 1 < logo->w && !column_empty(logo, right + 1, top, bottom)) ++right;
  *letter = {left, top, right, bottom};
  return true;
}

// Whether the point (x, y), in pixels of a size x size icon, lies on the rounded square.
bool on_background(double x, double y, int size) {
  const double radius = size / 6.0;
  const double cx = std::fmin(std::fmax(x, radius), size - radius);
  const double cy = std::fmin(std::fmax(y, radius), size - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The icon as RGBA rows: the letter fills three quarters of the icon's height (or width, if
// wider), centred, and each pixel takes the share of its samples that fall on the letter.
std::vector<uint8_t> draw_icon(const BITMAP *logo, const Box &letter, const RGB &colour, int size) {
  const int width = letter.right - letter.left + 1, height = letter.bottom - letter.top + 1;
  const double scale = 0.75 * size / std::fmax(width, height);
  const double left = (size - width * scale) / 2, top = (size - height * scale) / 2;
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int on_square = 0, on_letter = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
          if (!on_background(px, py, size)) continue;
          ++on_square;
          const double lx = std::floor((px - left) / scale), ly = std::floor((py - top) / scale);
          if (lx >= 0 && lx < width && ly >= 0 && ly < height &&
              logo->line[letter.top + int(ly)][letter.left + int(lx)] == logo_colour)
            ++on_letter;
        }
      }
      uint8_t *pixel = &rgba[(size_t(y) * size + x) * 4];
      // A 0..63 component as 8 bits, the way Allegro shows it on a true-colour screen.
      const auto lit = [&](unsigned char component) {
        return uint8_t((component * 255 / 63) * on_letter / std::max(on_square, 1));
      };
      pixel[0] = lit(colour.r);
      pixel[1] = lit(colour.g);
      pixel[2] = lit(colour.b);
      pixel[3] = uint8_t(255 * on_square / (samples * samples));
    }
  }
  return rgba;
}

// The picture as PNG rows into the open file; false when libpng fails.
bool encode_png(FILE *file, int size, const std::vector<uint8_t> &rgba) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool written = false;  // kept across the longjmp of a libpng error
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * size * 4]));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return written;
}

// Writes the PNG under a temporary name of its own beside `path`, which it takes when whole.
bool write_png(const std::string &path, int size, const std::vector<uint8_t> &rgba) {
  std::string partial = path + ".XXXXXX";
  const int descriptor = mkstemp(partial.data());
  if (descriptor < 0) return false;
  FILE *file = fchmod(descriptor, 0644) == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (!file) {
    close(descriptor);
    std::remove(partial.c_str());
    return false;
  }
  const bool written = encode_png(file, size, rgba);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

int fail(const std::string &what) {
  std::fprintf(stderr, "make_icon: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return fail("usage: make_icon LOGO.BMP SIZE OUT.PNG");
  const int size = std::atoi(argv[2]);
  if (size < 16 || size > 1024) return fail(std::string("SIZE must be 16 to 1024, not ") + argv[2]);
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return fail("cannot start Allegro");
  set_color_conversion(COLORCONV_NONE);
  PALETTE palette;
  BITMAP *logo = load_bmp(argv[1], palette);
  if (!logo || bitmap_color_depth(logo) != 8) return fail(std::string(argv[1]) + ": not an 8-bit BMP picture");
  Box letter;
  if (!first_letter(logo, &letter)) return fail(std::string(argv[1]) + ": no letter in the logo");
  const std::vector<uint8_t> rgba = draw_icon(logo, letter, palette[logo_colour], size);
  destroy_bitmap(logo);
  if (!write_png(argv[3], size, rgba)) return fail(std::string(argv[3]) + ": " + std::strerror(errno));
  return 0;
}
END_OF_MAIN()
