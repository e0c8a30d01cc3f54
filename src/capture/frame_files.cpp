#include "frame_files.h"

#include "demo_state.h"
#include "offline_display.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::string frame_path(const std::string &directory, int32_t tick, const char *extension) {
  char name[32];
  std::snprintf(name, sizeof name, "/%05d.%s", static_cast<int>(tick), extension);
  return directory + name;
}

bool write_bytes(const std::string &path, const void *bytes, size_t size, std::string &error) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file || std::fwrite(bytes, 1, size, file.get()) != size) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool write_png(const std::string &path, const uint8_t *rgb, std::string &error) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_w, screen_h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < screen_h; ++y) {
      png_write_row(png, const_cast<png_bytep>(rgb + y * screen_w * 3));
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (std::fclose(file) != 0) written = false;
  if (!written) error = "cannot write " + path;
  return written;
}

}  // namespace

bool write_frame(const std::string &directory, int32_t name_tick, std::string &error) {
  const RGB *palette = offline_display().palette;
  uint8_t indices[screen_w * screen_h];
  uint8_t rgb[screen_w * screen_h * 3];
  for (int y = 0; y < screen_h; ++y) {
    std::memcpy(indices + y * screen_w, back_buffer->line[y], screen_w);
  }
  for (int i = 0; i < screen_w * screen_h; ++i) {
    const RGB &colour = palette[indices[i]];
    rgb[3 * i] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.r, 63)]);
    rgb[3 * i + 1] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.g, 63)]);
    rgb[3 * i + 2] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.b, 63)]);
  }
  uint8_t palette_bytes[256 * 3];
  for (int i = 0; i < 256; ++i) {
    palette_bytes[3 * i] = palette[i].r;
    palette_bytes[3 * i + 1] = palette[i].g;
    palette_bytes[3 * i + 2] = palette[i].b;
  }
  return write_png(frame_path(directory, name_tick, "png"), rgb, error) &&
         write_bytes(frame_path(directory, name_tick, "raw"), indices, sizeof indices, error) &&
         write_bytes(frame_path(directory, name_tick, "pal"), palette_bytes, sizeof palette_bytes, error);
}
