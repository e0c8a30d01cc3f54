// quillor-play: plays a music module (or any tracker file the converter takes) live through
// Allegro's digital voices, or renders it offline to a WAV file.
#include <allegro.h>

#include "converters.h"
#include "allegro_voices.h"
#include "offline_render.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int live_voices = 32;
// A song that jumps back on itself never reaches its end; without --seconds a render stops here.
constexpr double longest_unbounded_render = 3600;

const char usage[] =
    "usage: quillor-play FILE [--loop]\n"
    "       quillor-play FILE --render OUT.wav [--seconds N] [--rate R] [--timing timer|tracker]\n"
    "                    [--solo CHANNEL] [--loop]\n"
    "FILE is a Quillor music module or a MOD, S3M or XM file.\n"
    "Live play needs Allegro's display and sound; Escape (in the window) or Ctrl-C stops it.\n"
    "--render writes 16-bit stereo WAV at R Hz (default 44100), stopping at the end of the song,\n"
    "after N seconds, or after an hour; --loop plays the song over again (with --render it needs --seconds).\n"
    "--timing tracker (default) gives each tick the whole frames that trackers and other players\n"
    "give it, rate x 5 / (2 x tempo); timer spaces the ticks exactly as the live timer does.\n"
    "--solo renders one channel (from 0) alone, to compare it with another player's.\n";

struct Options {
  const char *input = nullptr;
  const char *render_path = nullptr;
  double seconds = 0;
  int rate = 44100;
  bool looping = false;
  TickTiming timing = TickTiming::tracker;
  bool timing_given = false;
  int solo_channel = -1;
};

bool parse_number(const char *text, double *value) {
  char *end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0';
}

bool parse_options(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    double number = 0;
    if (arg == "--render" && has_value) {
      options->render_path = argv[++i];
    } else if (arg == "--seconds" && has_value) {
      if (!parse_number(argv[++i], &number) || !(number > 0) || number > 24 * 3600) {
        std::fprintf(stderr, "quillor-play: --seconds wants a number of seconds above 0\n");
        return false;
      }
      options->seconds = number;
    } else if (arg == "--rate" && has_value) {
      if (!parse_number(argv[++i], &number) || number < SoftwareMixer::min_rate || number > SoftwareMixer::max_rate ||
          number != int(number)) {
        std::fprintf(stderr, "quillor-play: --rate wants a whole number of Hz from %d to %d\n",
                     SoftwareMixer::min_rate, SoftwareMixer::max_rate);
        return false;
      }
      options->rate = int(number);
    } else if (arg == "--timing" && has_value) {
      const std::string timing = argv[++i];
      if (timing != "timer" && timing != "tracker") {
        std::fprintf(stderr, "quillor-play: --timing is timer or tracker\n");
        return false;
      }
      options->timing = timing == "timer" ? TickTiming::timer : TickTiming::tracker;
      options->timing_given = true;
    } else if (arg == "--solo" && has_value) {
      if (!parse_number(argv[++i], &number) || number < 0 || number >= SoftwareMixer::max_voices || number != int(number)) {
        std::fprintf(stderr, "quillor-play: --solo wants a channel from 0 to %d\n", SoftwareMixer::max_voices - 1);
        return false;
      }
      options->solo_channel = int(number);
    } else if (arg == "--loop") {
      options->looping = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quillor-play: unknown or incomplete option %s\n%s", arg.c_str(), usage);
      return false;
    } else if (!options->input) {
      options->input = argv[i];
    } else {
      std::fprintf(stderr, "%s", usage);
      return false;
    }
  }
  if (!options->input) {
    std::fprintf(stderr, "%s", usage);
    return false;
  }
  if (options->render_path && options->looping && options->seconds == 0) {
    std::fprintf(stderr, "quillor-play: a looping render never ends by itself; give --seconds\n");
    return false;
  }
  if (!options->render_path && (options->seconds != 0 || options->rate != 44100 ||
                                options->timing_given || options->solo_channel >= 0)) {
    std::fprintf(stderr, "quillor-play: --seconds, --rate, --timing and --solo are for --render\n");
    return false;
  }
  return true;
}

MUSIC_MODULE *load_module(const char *path) {
  std::string error;
  std::vector<std::string> warnings;
  MUSIC_MODULE *module = load_any_module(path, &error, &warnings);
  if (!module) std::fprintf(stderr, "quillor-play: %s: %s\n", path, error.c_str());
  return module;
}

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

int render(const Options &options) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
    std::fprintf(stderr, "quillor-play: cannot start Allegro\n");
    return 1;
  }
  MUSIC_MODULE *module = load_module(options.input);
  if (!module) return 1;
  RenderSettings settings;
  settings.rate = options.rate;
  settings.seconds = options.seconds > 0 ? options.seconds : longest_unbounded_render;
  settings.looping = options.looping;
  settings.timing = options.timing;
  settings.solo_channel = options.solo_channel;
  // Ctrl-C ends the render early but still leaves a whole WAV file of what was rendered.
  settings.stop_requested = &interrupted;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  std::fprintf(stderr, "%s: %d channels, %d orders, %d samples\n", module->name, module->channel_count,
               module->order_count, module->sample_count);
  const auto started = std::chrono::steady_clock::now();
  auto progress = [&](int64_t frames) {
    const double seconds = double(frames) / options.rate;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\rrendered %7.1f s", seconds);
    if (spent > 0) std::fprintf(stderr, " (%.0fx real time)", seconds / spent);
    std::fflush(stderr);
  };
  std::string error;
  const int result = render_module_to_wav(module, options.render_path, settings, progress, &error);
  std::fprintf(stderr, "\n");
  free_music_module(module);
  if (result != 0) {
    std::fprintf(stderr, "quillor-play: %s\n", error.c_str());
    std::remove(options.render_path);
    return 1;
  }
  return 0;
}

int play_live(const Options &options) {
  if (allegro_init() != 0) {
    std::fprintf(stderr, "quillor-play: cannot start Allegro (live play needs a display; try --render)\n");
    return 1;
  }
  install_timer();
  install_keyboard();
  reserve_voices(live_voices, -1);
  if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0) {
    std::fprintf(stderr, "quillor-play: cannot start digital sound: %s\n", allegro_error);
    return 1;
  }
  if (install_music_player(live_voices) < 0) {
    std::fprintf(stderr, "quillor-play: cannot start the music player: %s\n", music_error_text);
    return 1;
  }
  // The keyboard reaches an Allegro program through its window; without one only Ctrl-C works.
  set_color_depth(8);
  const bool windowed = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) == 0;
  if (windowed) {
    clear_to_color(screen, makecol(0, 0, 0));
    textout_ex(screen, font, "quillor-play: Escape stops", 8, 8, makecol(255, 255, 255), -1);
  }
  MUSIC_MODULE *module = load_module(options.input);
  if (!module) return 1;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  if (play_music(module, options.looping) != 0) {
    std::fprintf(stderr, "quillor-play: %s\n", music_error_text);
    free_music_module(module);
    return 1;
  }
  std::printf("%s\n", module->name);
  const auto started = std::chrono::steady_clock::now();
  while (!interrupted && !(windowed && key[KEY_ESC]) && music_playing()) {
    int order = 0, row = 0;
    get_music_position(&order, &row);
    const int elapsed = int(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("\rorder %3d  row %3d  %3d:%02d ", order, row, elapsed / 60, elapsed % 60);
    std::fflush(stdout);
    rest(40);
  }
  std::printf("\n");
  free_music_module(module);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) return 2;
  return options.render_path ? render(options) : play_live(options);
}
END_OF_MAIN()
