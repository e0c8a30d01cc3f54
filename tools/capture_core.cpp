/*
 * Draws the demo's scenes into a memory bitmap along a timeline counted in ticks, and writes
 * chosen frames to files. A run starts Allegro, loads the data, installs the offline display,
 * resets the timeline and seeds rand(); each pass then advances the tick counters, draws, and
 * writes the frames that are due. The display functions only record what they are given, and a
 * frame combines that recorded palette with the pixel indices in back_buffer. Ticks come from the
 * pass number and not from the clock, which serves the progress line alone.
 */
#include "capture_core.h"

#include "datafile_check.h"
#include "demo_state.h"
#include "display.h"
#include "scenes.h"
#include "shape_slots.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

constexpr int32_t timer_units_per_second = 1193181;  // Allegro's TIMERS_PER_SECOND
// 1193181 / 11930 gives about 100.015 ticks a second.
constexpr int32_t timer_units_per_tick = 11930;      // the demo timer's period

OfflineDisplay recorded;

void offline_wait_retrace() { ++recorded.retrace_waits; }
void offline_set_palette(const RGB *palette) {
  std::memcpy(recorded.palette, palette, sizeof(PALETTE));
  ++recorded.palette_writes;
}
void offline_set_color(int index, const RGB *colour) {
  recorded.palette[index] = *colour;
  ++recorded.colour_writes;
}
// The second volume is dropped. The recorded one stays -1 until the first call after
// install_offline_display().
void offline_set_volume(int digital, int) { recorded.digital_volume = digital; }

const DisplayPort offline_display_port = {offline_wait_retrace, offline_set_palette,
                                          offline_set_color, offline_set_volume};

// Five padded digits keep names in tick order up to 99999: tick 37 as png ends in "/00037.png".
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
  // A libpng call that fails below jumps back here with a nonzero value and goes on to the
  // cleanup. `written` is set only after the last of those calls, so it is still false then.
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
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  if (std::fclose(file) != 0) written = false;
  if (!written) error = "cannot write " + path;
  return written;
}

// Accepts 0 to INT32_MAX and leaves `tick` alone on failure. errno is cleared first because strtol
// reports overflow through it; "12x" fails as `end` stops at the x.
bool parse_tick(const std::string &text, int32_t &tick) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > INT32_MAX) return false;
  tick = static_cast<int32_t>(value);
  return true;
}

bool parse_tick_list(const std::string &text, std::vector<int32_t> &ticks) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    int32_t tick;
    if (!parse_tick(item, tick)) return false;
    ticks.push_back(tick);
  }
  // getline yields no empty item after a final comma, so "5,9," has to be caught here; "5,,9"
  // already failed in parse_tick.
  return !ticks.empty() && text.back() != ',';
}

// Redraws one status line on stderr, at most four times a second and only once the run has
// lasted a second, so short captures stay quiet.
class ProgressLine {
 public:
  explicit ProgressLine(int32_t last_tick) : last_tick_(last_tick), started_(clock::now()), shown_(started_) {}
  void update(int32_t tick) {
    auto now = clock::now();
    if (now - started_ < std::chrono::seconds(1) || now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    visible_ = true;
    std::fprintf(stderr, "\rquillor-capture: tick %d of %d", static_cast<int>(tick), static_cast<int>(last_tick_));
  }
  ~ProgressLine() {
    if (visible_) std::fputc('\n', stderr);
  }

 private:
  using clock = std::chrono::steady_clock;
  int32_t last_tick_;
  clock::time_point started_;
  // Must stay declared after started_, from which the constructor initialises it.
  clock::time_point shown_;
  bool visible_ = false;
};

}  // namespace

// A rate above 0 takes precedence over the fixed step. Each tick is computed from the pass number
// rather than summed, so rounding does not build up: at 60 passes a second, passes 1, 2 and 3 fall
// on ticks 1, 3 and 5. Rates above the tick rate give some ticks more than one pass.
int32_t pass_tick(const CaptureSchedule &schedule, int64_t pass_index) {
  if (schedule.passes_per_second > 0) {
    long double tick = static_cast<long double>(pass_index) * timer_units_per_second /
                       timer_units_per_tick / schedule.passes_per_second;
    return static_cast<int32_t>(std::floor(tick));
  }
  return static_cast<int32_t>(pass_index * schedule.step_ticks);
}

void install_offline_display() {
  // Gives frames their colours even if no palette is set before they are written.
  std::memcpy(recorded.palette, default_palette, sizeof(PALETTE));
  recorded.digital_volume = -1;
  recorded.palette_writes = 0;
  recorded.colour_writes = 0;
  recorded.retrace_waits = 0;
  use_display_port(&offline_display_port);
}

const OfflineDisplay &offline_display() { return recorded; }

bool start_offline_allegro() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
  // Bitmaps created from here on have one byte per pixel, which write_frame relies on when it
  // copies rows as palette indices.
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  return true;
}

DATAFILE *load_capture_data(const std::string &path, const std::string &password) {
  packfile_password(password.c_str());
  DATAFILE *data = load_demo_datafile(path.c_str());
  // Clears the password so that it does not apply to packfiles opened later.
  packfile_password(nullptr);
  return data;
}

// Needs Allegro started, as the first call creates the bitmap; later calls reuse and clear it.
void reset_timeline() {
  if (!back_buffer) back_buffer = create_bitmap(screen_w, screen_h);
  clear_bitmap(back_buffer);
  demo_ticks.store(0);
  pace_counters[0].store(0);
  pace_counters[1].store(0);
  palette_stage = 0;
  std::fill(std::begin(shape_slots), std::end(shape_slots), ShapeSlot{0, 0});
}

// Going from tick 10 to 13 adds 3 to demo_ticks and 15 to each pace counter. The counters are
// added to, not set, so changes made to them between passes are kept. A tick already reached
// changes nothing.
void advance_timeline_to(int32_t tick) {
  for (int32_t t = current_tick(); t < tick; ++t) {
    demo_ticks.fetch_add(1);
    pace_counters[0].fetch_add(5);
    pace_counters[1].fetch_add(5);
  }
}

bool write_frame(const std::string &directory, int32_t name_tick, std::string &error) {
  uint8_t indices[screen_w * screen_h];
  uint8_t rgb[screen_w * screen_h * 3];
  for (int y = 0; y < screen_h; ++y) {
    std::memcpy(indices + y * screen_w, back_buffer->line[y], screen_w);
  }
  for (int i = 0; i < screen_w * screen_h; ++i) {
    const RGB &colour = recorded.palette[indices[i]];
    // Palette components run from 0 to 63 and the table stretches them to 0 to 255; the min keeps
    // a larger value inside its 64 entries.
    rgb[3 * i] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.r, 63)]);
    rgb[3 * i + 1] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.g, 63)]);
    rgb[3 * i + 2] = static_cast<uint8_t>(_rgb_scale_6[std::min<int>(colour.b, 63)]);
  }
  // The .pal file keeps the unscaled components, so together with the .raw indices it holds the
  // frame as the display had it.
  uint8_t palette_bytes[256 * 3];
  for (int i = 0; i < 256; ++i) {
    palette_bytes[3 * i] = recorded.palette[i].r;
    palette_bytes[3 * i + 1] = recorded.palette[i].g;
    palette_bytes[3 * i + 2] = recorded.palette[i].b;
  }
  return write_png(frame_path(directory, name_tick, "png"), rgb, error) &&
         write_bytes(frame_path(directory, name_tick, "raw"), indices, sizeof indices, error) &&
         write_bytes(frame_path(directory, name_tick, "pal"), palette_bytes, sizeof palette_bytes, error);
}

bool parse_capture_options(int argc, char **argv, CaptureOptions &options, std::string &error) {
  bool step_given = false;
  bool at_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      return true;
    }
    // Past this point each option takes the next argument as its value, even one that looks like
    // an option.
    if (i + 1 >= argc) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected argument " + option;
      return false;
    }
    std::string value = argv[++i];
    int32_t number = 0;
    if (option == "--data") {
      options.data_path = value;
    } else if (option == "--password") {
      options.password = value;
    } else if (option == "--seed") {
      if (!parse_tick(value, number)) {
        error = "--seed needs a non-negative integer";
        return false;
      }
      options.seed = static_cast<unsigned>(number);
    } else if (option == "--step") {
      if (!parse_tick(value, number) || number < 1) {
        error = "--step needs a whole number of ticks, 1 or more";
        return false;
      }
      options.schedule.step_ticks = number;
      step_given = true;
    } else if (option == "--fps") {
      char *end = nullptr;
      double rate = std::strtod(value.c_str(), &end);
      // Written as !(rate > 0) so that NaN is refused too; isfinite refuses infinity.
      if (value.empty() || *end != '\0' || !(rate > 0) || !std::isfinite(rate)) {
        error = "--fps needs a positive number of passes per second";
        return false;
      }
      options.schedule.passes_per_second = rate;
    } else if (option == "--to") {
      if (!parse_tick(value, number)) {
        error = "--to needs a tick, 0 or more";
        return false;
      }
      options.last_tick = std::min(number, timeline_end_tick - 1);
    } else if (option == "--dump") {
      options.dump_directory = value;
    } else if (option == "--at") {
      if (!parse_tick_list(value, options.dump_ticks)) {
        error = "--at needs a comma-separated list of ticks";
        return false;
      }
      at_given = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  // Checked after the loop, so the order of the options does not matter.
  if (step_given && options.schedule.passes_per_second > 0) {
    error = "--step and --fps exclude each other";
    return false;
  }
  if (at_given != !options.dump_directory.empty()) {
    error = "--dump and --at go together";
    return false;
  }
  // run_capture walks the list once with a single index and takes its last entry as the latest
  // tick, so it must be sorted.
  std::sort(options.dump_ticks.begin(), options.dump_ticks.end());
  for (int32_t tick : options.dump_ticks) {
    if (tick > options.last_tick) {
      error = "tick " + std::to_string(tick) + " is after the last pass of the capture";
      return false;
    }
  }
  return true;
}

int run_capture(const CaptureOptions &options) {
  if (!start_offline_allegro()) {
    std::fprintf(stderr, "quillor-capture: cannot start Allegro: %s\n", allegro_error);
    return 1;
  }
  demo_data = load_capture_data(options.data_path, options.password);
  if (!demo_data) {
    std::fprintf(stderr, "quillor-capture: cannot load %s (missing, damaged, another password or not the demo's contents)\n",
                 options.data_path.c_str());
    return 1;
  }
  install_offline_display();
  reset_timeline();
  srand(options.seed);

  // With frames to write and no end asked for, the passes after the last frame change nothing.
  bool stop_after_frames = !options.dump_ticks.empty() && options.last_tick == timeline_end_tick - 1;
  ProgressLine progress(stop_after_frames ? options.dump_ticks.back() : options.last_tick);
  size_t next_dump = 0;
  for (int64_t pass = 0;; ++pass) {
    int32_t tick = pass_tick(options.schedule, pass);
    if (tick > options.last_tick) break;
    advance_timeline_to(tick);
    draw_scene_pass();
    // A frame comes from the first pass at or after its tick but is named by the tick asked for.
    // With a step of 4, ticks 5 and 7 are both written from the pass at tick 8.
    for (; next_dump < options.dump_ticks.size() && options.dump_ticks[next_dump] <= tick; ++next_dump) {
      std::string error;
      if (!write_frame(options.dump_directory, options.dump_ticks[next_dump], error)) {
        std::fprintf(stderr, "quillor-capture: %s\n", error.c_str());
        return 1;
      }
    }
    if (stop_after_frames && next_dump == options.dump_ticks.size()) break;
    progress.update(tick);
  }
  // Passes can step over the end: with a step of 4, a last tick of 10 and a frame at 9, the passes
  // fall on 0, 4 and 8, and the next would be 12.
  if (next_dump < options.dump_ticks.size()) {
    std::fprintf(stderr, "quillor-capture: no pass at or after tick %d before the end\n",
                 static_cast<int>(options.dump_ticks[next_dump]));
    return 1;
  }
  return 0;
}
