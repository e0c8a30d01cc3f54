/*
 * Opens the capture's outputs without replacing files and turns frames into PNG, index and palette
 * files. Everything goes through an OutputFile, which is opened, filled and then committed, so a
 * failed write leaves its target name untaken. PNG bytes reach it through libpng's callbacks,
 * where a failure jumps back into write_png, which abandons the file and passes on the first
 * reason recorded.
 */
#include "frame_files.h"

#include "demo_state.h"
#include "frame_pictures.h"
#include "offline_display.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Where libpng's bytes go: the output file, the first failure kept for the message.
struct PngSink {
  OutputFile *file;
  std::string error;
};

void write_to_sink(png_structp png, png_bytep bytes, size_t count) {
  auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
  // png_error does not return: it runs keep_png_error, which finds the reason that the file has
  // just left in the sink.
  if (!sink->file->write(bytes, count, &sink->error)) png_error(png, "write failed");
}

// libpng's own handlers print their line on standard error; the capture tells a failure once,
// in its own line, so its handlers only keep the reason and leave.
void keep_png_error(png_structp png, png_const_charp message) {
  auto *sink = static_cast<PngSink *>(png_get_error_ptr(png));
  // After a failed write the sink already holds the real cause, which the bare "write failed" must
  // not replace.
  if (sink->error.empty()) sink->error = sink->file->path() + ": cannot make the PNG picture: " + message;
  // libpng requires an error handler never to return, so it has to jump to the setjmp in
  // write_png.
  png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

// Given no flush function, libpng would install its default, which takes the io pointer for a
// FILE; here it is a PngSink.
void flush_nothing(png_structp) {}

bool write_bytes(const std::string &path, const void *bytes, size_t size, const OutputRules &rules,
                 std::string &error) {
  OutputFile file;
  return open_capture_output(file, path, rules, error) && file.write(bytes, size, &error) && file.commit(&error);
}

}  // namespace

bool open_capture_output(OutputFile &file, const std::string &path, const OutputRules &rules, std::string &error) {
  struct stat existing;
  // lstat looks at the name itself, so a symbolic link is refused even when its target is missing,
  // while pipes and devices go on to open.
  if (lstat(path.c_str(), &existing) == 0 && (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode))) {
    error = path + ": exists already; the capture writes no file over another";
    return false;
  }
  return file.open(path, rules, &error);
}

std::vector<std::string> frame_file_paths(const std::string &directory, int32_t tick) {
  char name[16];
  // Tick 42 becomes 00042, so files sorted by name are also in tick order.
  std::snprintf(name, sizeof name, "%05d", static_cast<int>(tick));
  const std::string stem = directory + "/" + name;
  return {stem + ".png", stem + ".raw", stem + ".pal"};
}

bool write_png(OutputFile &file, int width, int height, const uint8_t *rgb, std::string &error) {
  PngSink sink{&file, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keep_png_error, ignore_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool written = false;  // kept across the longjmp of a libpng error
  // An error in any libpng call below lands here again with a nonzero value, skips the block and
  // leaves written false.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &sink, write_to_sink, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!written) {
    error = sink.error.empty() ? file.path() + ": cannot make the PNG picture" : sink.error;
    file.abandon();
    return false;
  }
  return file.commit(&error);
}

bool write_frame(const std::string &directory, int32_t tick, const OutputRules &rules, std::string &error) {
  const RGB *palette = offline_display().palette;
  // These static buffers are shared by all calls, so two threads must not write frames at once.
  static uint8_t indices[screen_w * screen_h];
  static uint8_t rgb[screen_w * screen_h * 3];
  for (int y = 0; y < screen_h; ++y) std::memcpy(indices + y * screen_w, back_buffer->line[y], screen_w);
  frame_rgb(back_buffer, palette, rgb);
  uint8_t palette_bytes[256 * 3];
  for (int i = 0; i < 256; ++i) {
    // The components are stored in the palette's own 0 to 63 range, not widened to 8 bits as in
    // the PNG.
    palette_bytes[3 * i] = palette[i].r;
    palette_bytes[3 * i + 1] = palette[i].g;
    palette_bytes[3 * i + 2] = palette[i].b;
  }
  const std::vector<std::string> paths = frame_file_paths(directory, tick);
  OutputFile picture;
  // The files are committed one after another and the chain stops at the first failure; those
  // committed before it stay.
  return open_capture_output(picture, paths[0], rules, error) && write_png(picture, screen_w, screen_h, rgb, error) &&
         write_bytes(paths[1], indices, sizeof indices, rules, error) &&
         write_bytes(paths[2], palette_bytes, sizeof palette_bytes, rules, error);
}
