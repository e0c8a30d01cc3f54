// quillor-play: plays a music module (or any tracker file the converter takes) live through
// Allegro's digital voices, or renders it offline to a sound file.
#include <allegro.h>

#include "allegro_voices.h"
#include "command_line.h"
#include "converters.h"
#include "offline_render.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int live_voices = 32;
// A song that jumps back on itself never reaches its end; without --seconds a render stops here.
constexpr double longest_unbounded_render = 3600;
constexpr double longest_render = 24 * 3600;

struct Options {
  std::string input;
  std::string render_path;
  bool rendering = false;
  SoundFormat format = SoundFormat::wav16;
  bool format_given = false;
  bool replace = false;
  double seconds = 0;
  int rate = 44100;
  bool rate_given = false;
  bool looping = false;
  TickTiming timing = TickTiming::tracker;
  bool timing_given = false;
  int solo_channel = -1;
};

ToolCommandLine play_command_line(Options *o) {
  ToolCommandLine line;
  line.program = "quillor-play";
  line.synopsis = {"FILE [--loop]", "FILE --render OUT [--format FORMAT] [--force] [--seconds N] [--rate R]",
                   "     [--timing timer|tracker] [--solo CHANNEL] [--loop]"};
  line.about =
      "FILE is a Quillor music module or a MOD, S3M, XM or IT file.\n"
      "Live play needs Allegro's display and sound; Escape (in the window) or Ctrl-C stops it.\n"
      "A render stops at the end of the song, after N seconds, or after an hour. Its format comes\n"
      "from --format, else from OUT's extension (.wav, .flac, .ogg; 16-bit WAV without one).\n"
      "OUT - is standard output; a pipe or a device is written as a stream. A file is written\n"
      "under a temporary name beside OUT and takes OUT's name when whole. Ctrl-C ends a render\n"
      "early, leaving a whole file of what was rendered.\n"
      "--timing tracker (default) gives each tick the whole frames that trackers and other players\n"
      "give it, rate x 5 / (2 x tempo); timer spaces the ticks exactly as the live timer does.\n";
  const std::string most_seconds = std::to_string(int(longest_render));
  line.options = {
      {"--render", "OUT", "render to the sound file OUT (- for standard output) instead of playing",
       "a file to write (- for standard output)",
       [o](const std::string &v) {
         o->render_path = v;
         o->rendering = true;
         return !v.empty();
       }},
      {"--format", "FORMAT", std::string("the render's format: ") + sound_format_names(),
       std::string("one of ") + sound_format_names(),
       [o](const std::string &v) { return o->format_given = sound_format_named(v, &o->format); }},
      {"--force", "", "replace OUT if it exists", "", [o](const std::string &) { return o->replace = true; }},
      {"--seconds", "N", "render at most N seconds", "a number of seconds above 0, at most " + most_seconds + " (a day)",
       [o](const std::string &v) { return real_number(v, &o->seconds) && o->seconds > 0 && o->seconds <= longest_render; }},
      {"--rate", "R", "render at R Hz (default 44100)",
       "a whole number of Hz from " + std::to_string(SoftwareMixer::min_rate) + " to " +
           std::to_string(SoftwareMixer::max_rate),
       [o](const std::string &v) {
         long long rate = 0;
         if (!whole_number(v, SoftwareMixer::min_rate, SoftwareMixer::max_rate, &rate)) return false;
         o->rate = int(rate);
         return o->rate_given = true;
       }},
      {"--timing", "MODE", "tick spacing of a render: tracker (default) or timer", "timer or tracker",
       [o](const std::string &v) {
         if (v != "timer" && v != "tracker") return false;
         o->timing = v == "timer" ? TickTiming::timer : TickTiming::tracker;
         return o->timing_given = true;
       }},
      {"--solo", "CHANNEL", "render one channel (from 0) alone, to compare it with another player's",
       "a channel number from 0 to " + std::to_string(SoftwareMixer::max_voices - 1),
       [o](const std::string &v) {
         long long channel = 0;
         if (!whole_number(v, 0, SoftwareMixer::max_voices - 1, &channel)) return false;
         o->solo_channel = int(channel);
         return true;
       }},
      {"--loop", "", "play the song over again (a render then needs --seconds)", "",
       [o](const std::string &) { return o->looping = true; }},
      {"--help", "", "print this and exit", "", nullptr},
      {"--version", "", "print the version and exit", "", nullptr},
  };
  line.operand = [o](const std::string &arg, std::string *why) {
    if (!o->input.empty()) {
      *why = "one FILE at a time; \"" + arg + "\" is one too many";
      return false;
    }
    o->input = arg;
    return true;
  };
  return line;
}

// Options that depend on each other, once all are read; exit_usage after reporting, else -1.
int check_options(const ToolCommandLine &line, Options *o) {
  if (o->input.empty()) return usage_error(line, "no FILE to play (--help lists the options)");
  if (!o->rendering) {
    const char *render_only = o->seconds > 0   ? "--seconds"
                              : o->rate_given  ? "--rate"
                              : o->timing_given ? "--timing"
                              : o->solo_channel >= 0 ? "--solo"
                              : o->format_given ? "--format"
                              : o->replace      ? "--force"
                                                : nullptr;
    if (render_only) return usage_error(line, std::string(render_only) + " is for --render");
    return -1;
  }
  if (o->looping && o->seconds == 0)
    return usage_error(line, "--loop with --render wants --seconds, since a looping song never ends");
  if (!o->format_given && !sound_format_for_path(o->render_path, &o->format)) {
    return usage_error(line, "--render " + o->render_path +
                                 ": the name's extension is no format; use .wav, .flac or .ogg, or give --format");
  }
  return -1;
}

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal) { stop_signal = signal; }

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGHUP, on_stop_signal);
}

std::string signal_name(int signal) { return signal == SIGINT ? "Ctrl-C" : strsignal(signal); }

MUSIC_MODULE *load_module(const ToolCommandLine &line, const std::string &path) {
  std::string error;
  std::vector<std::string> warnings;
  MUSIC_MODULE *module = load_any_module(path.c_str(), &error, &warnings);
  for (const std::string &warning : warnings)
    std::fprintf(stderr, "%s: %s: warning: %s\n", line.program.c_str(), path.c_str(), warning.c_str());
  if (!module) runtime_error(line, path + ": " + error);
  return module;
}

int render(const ToolCommandLine &line, const Options &options) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return runtime_error(line, "cannot start Allegro");
  const OutputRules rules{options.replace, options.input.c_str()};
  std::string error;
  // Refused outputs are refused before anything is read or rendered.
  if (!OutputFile::check(options.render_path, rules, &error)) return runtime_error(line, error);
  MUSIC_MODULE *module = load_module(line, options.input);
  if (!module) return 1;
  struct ModuleOwner {
    MUSIC_MODULE *m;
    ~ModuleOwner() { free_music_module(m); }
  } owner{module};
  if (options.solo_channel >= module->channel_count) {
    return usage_error(line, "--solo " + std::to_string(options.solo_channel) + ": " + options.input + " has " +
                                 std::to_string(module->channel_count) + " channels, 0 to " +
                                 std::to_string(module->channel_count - 1));
  }
  RenderSettings settings;
  settings.rate = options.rate;
  settings.seconds = options.seconds > 0 ? options.seconds : longest_unbounded_render;
  settings.looping = options.looping;
  settings.timing = options.timing;
  settings.solo_channel = options.solo_channel;
  // Ctrl-C ends the render early but still leaves a whole file of what was rendered.
  settings.stop_requested = &stop_signal;
  catch_stop_signals();

  OutputFile out;
  SoundFileWriter sound;
  if (!out.open(options.render_path, rules, &error) ||
      !sound.open(out, options.format, options.rate, 2, render_frame_limit(settings), &error))
    return runtime_error(line, error);
  std::fprintf(stderr, "%s: %d channels, %d orders, %d samples\n", module->name, module->channel_count,
               module->order_count, module->sample_count);
  const bool show_progress = isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto progress = [&](int64_t frames) {
    if (!show_progress) return;
    const double seconds = double(frames) / options.rate;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\rrendered %7.1f s", seconds);
    if (spent > 0) std::fprintf(stderr, " (%.0fx real time)", seconds / spent);
    std::fflush(stderr);
  };
  RenderOutcome outcome;
  const bool rendered = render_module(module, sound, settings, progress, &outcome, &error) == 0;
  if (show_progress) std::fprintf(stderr, "\n");
  if (!rendered || !sound.finish(&error) || !out.commit(&error)) return runtime_error(line, error);
  if (outcome.stopped) {
    const std::string where = options.render_path == "-" ? "standard output" : options.render_path;
    char at[160];
    std::snprintf(at, sizeof at, "render cut short by %s at %.1f s (order %d, row %d); %s holds what was rendered",
                  signal_name(stop_signal).c_str(), double(outcome.frames) / options.rate, outcome.order, outcome.row,
                  where.c_str());
    runtime_error(line, at);
    return 128 + stop_signal;
  }
  return 0;
}

int play_live(const ToolCommandLine &line, const Options &options) {
  if (allegro_init() != 0) return runtime_error(line, "cannot start Allegro (live play needs a display; try --render)");
  install_timer();
  install_keyboard();
  reserve_voices(live_voices, -1);
  if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
    return runtime_error(line, std::string("cannot start digital sound: ") + allegro_error);
  if (install_music_player(live_voices) < 0)
    return runtime_error(line, std::string("cannot start the music player: ") + music_error_text);
  // The keyboard reaches an Allegro program through its window; without one only Ctrl-C works.
  set_color_depth(8);
  const bool windowed = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) == 0;
  if (windowed) {
    clear_to_color(screen, makecol(0, 0, 0));
    textout_ex(screen, font, "quillor-play: Escape stops", 8, 8, makecol(255, 255, 255), -1);
  }
  MUSIC_MODULE *module = load_module(line, options.input);
  if (!module) return 1;
  catch_stop_signals();
  if (play_music(module, options.looping) != 0) {
    free_music_module(module);
    return runtime_error(line, music_error_text);
  }
  std::printf("%s\n", module->name);
  const auto started = std::chrono::steady_clock::now();
  while (!stop_signal && !(windowed && key[KEY_ESC]) && music_playing()) {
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
  const ToolCommandLine line = play_command_line(&options);
  int status = read_command_line(line, argc, argv);
  if (status < 0) status = check_options(line, &options);
  if (status >= 0) return status;
  try {
    return options.rendering ? render(line, options) : play_live(line, options);
  } catch (const std::bad_alloc &) {
    return runtime_error(line, options.input + ": out of memory");
  }
}
END_OF_MAIN()
