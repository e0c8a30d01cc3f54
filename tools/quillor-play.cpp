// quillor-play: plays music modules (or any tracker file the converters take) one after another
// on the sound device through ALSA, or through Allegro's digital voices as the demo does;
// renders them offline to sound files; or tells what they hold.
#include <allegro.h>

#include "allegro_voices.h"
#include "command_line.h"
#include "live_play.h"
#include "mix_defaults.h"
#include "offline_render.h"
#include "tracker_description.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int live_voices = 32;
// A song that jumps back on itself never reaches its end; without --seconds a render stops here.
constexpr double longest_unbounded_render = 3600;
constexpr double longest_render = 24 * 3600;
constexpr double lowest_gain_db = -60, highest_gain_db = 24;

struct Options {
  std::vector<std::string> inputs;
  std::string render_path;
  bool rendering = false;
  bool info = false;
  bool allegro = false;
  std::string device = "default";
  bool device_given = false;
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
  int start_order = 0;
  bool start_given = false;
  double gain_db = 0;
  bool gain_given = false;
  int stereo = -1;  // 0..100, -1 the module's default
};

ToolCommandLine play_command_line(Options *o) {
  ToolCommandLine line;
  line.program = "quillor-play";
  line.synopsis = {"FILE... [--device NAME] [--loop] [--start-order N] [--gain DB] [--stereo PERCENT] [--rate R]",
                   "FILE... --render OUT [--format FORMAT] [--force] [--seconds N] [--rate R]",
                   "     [--timing timer|tracker] [--solo CHANNEL] [--loop] [--start-order N] [--gain DB]",
                   "     [--stereo PERCENT]",
                   "FILE... --info", "FILE... --allegro [--loop]"};
  line.about =
      "A FILE is a Quillor music module or a MOD, S3M, XM or IT file; several play one after another.\n"
      "Live play goes to ALSA's default sound device, or the one --device names. On a terminal,\n"
      "space pauses, the left and right arrows go to the previous and next order, + and - change\n"
      "the volume, n goes on to the next FILE, and q or Escape quits.\n"
      "--allegro plays through Allegro's digital voices, as the demo does; it needs a display.\n"
      "A song ends where it ends or would play again from a row it has played. Without --gain it\n"
      "plays about as loud as openmpt123 plays it, and without --stereo a MOD's hard panning is\n"
      "halved, as other players halve it.\n"
      "A render stops at the end of the song, after N seconds, or after an hour. Its format comes\n"
      "from --format, else from OUT's extension (.wav, .flac, .ogg; 16-bit WAV without one).\n"
      "OUT - is standard output; a pipe or a device is written as a stream. A file is written\n"
      "under a temporary name beside OUT and takes OUT's name when whole. When OUT is a\n"
      "directory (as several FILEs want), each FILE renders to a file of its own name there.\n"
      "Ctrl-C ends a render early, leaving a whole file of what was rendered.\n"
      "--timing tracker (default) gives each tick the whole frames that trackers and other players\n"
      "give it, rate x 5 / (2 x tempo); timer spaces the ticks exactly as the live timer does.\n";
  const std::string most_seconds = std::to_string(int(longest_render));
  line.options = {
      {"--render", "OUT", "render to the sound file or directory OUT (- for standard output) instead of playing",
       "a file to write (- for standard output)",
       [o](const std::string &v) {
         o->render_path = v;
         o->rendering = true;
         return !v.empty();
       }},
      {"--info", "", "tell each FILE's format, title, counts, names and length, and play nothing", "",
       [o](const std::string &) { return o->info = true; }},
      {"--device", "NAME", "play on the ALSA device NAME (default: default)", "an ALSA device name",
       [o](const std::string &v) {
         o->device = v;
         return o->device_given = !v.empty();
       }},
      {"--allegro", "", "play through Allegro's digital voices (needs a display)", "",
       [o](const std::string &) { return o->allegro = true; }},
      {"--format", "FORMAT", std::string("the render's format: ") + sound_format_names(),
       std::string("one of ") + sound_format_names(),
       [o](const std::string &v) { return o->format_given = sound_format_named(v, &o->format); }},
      {"--force", "", "replace OUT if it exists", "", [o](const std::string &) { return o->replace = true; }},
      {"--seconds", "N", "render at most N seconds", "a number of seconds above 0, at most " + most_seconds + " (a day)",
       [o](const std::string &v) { return real_number(v, &o->seconds) && o->seconds > 0 && o->seconds <= longest_render; }},
      {"--rate", "R", "play or render at R Hz (default 44100)",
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
      {"--start-order", "N", "start at row 0 of order N (from 0)", "an order number from 0 to 255",
       [o](const std::string &v) {
         long long order = 0;
         if (!whole_number(v, 0, 255, &order)) return false;
         o->start_order = int(order);
         return o->start_given = true;
       }},
      {"--gain", "DB", "play DB decibels louder (or, below 0, quieter) than the module's own level",
       "a number of decibels from -60 to 24",
       [o](const std::string &v) {
         return o->gain_given = real_number(v, &o->gain_db) && o->gain_db >= lowest_gain_db && o->gain_db <= highest_gain_db;
       }},
      {"--stereo", "PERCENT", "stereo width: 0 mono, 100 as the module pans (default 50 for MOD, else 100)",
       "a whole percentage from 0 to 100",
       [o](const std::string &v) {
         long long percent = 0;
         if (!whole_number(v, 0, 100, &percent)) return false;
         o->stereo = int(percent);
         return true;
       }},
      {"--help", "", "print this and exit", "", nullptr},
      {"--version", "", "print the version and exit", "", nullptr},
  };
  line.operand = [o](const std::string &arg, std::string *) {
    o->inputs.push_back(arg);
    return true;
  };
  return line;
}

bool is_directory(const std::string &path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The first option given of a list, or null.
const char *first_given(std::initializer_list<std::pair<bool, const char *>> options) {
  for (const auto &[given, name] : options)
    if (given) return name;
  return nullptr;
}

// Options that depend on each other, once all are read; exit_usage after reporting, else -1.
int check_options(const ToolCommandLine &line, Options *o) {
  if (o->inputs.empty()) return usage_error(line, "no FILE to play (--help lists the options)");
  const char *render_only = first_given({{o->seconds > 0, "--seconds"},
                                         {o->timing_given, "--timing"},
                                         {o->solo_channel >= 0, "--solo"},
                                         {o->format_given, "--format"},
                                         {o->replace, "--force"}});
  const char *device_only = first_given({{o->device_given, "--device"}, {o->allegro, "--allegro"}});
  const char *song_options = first_given({{o->rate_given, "--rate"},
                                          {o->looping, "--loop"},
                                          {o->start_given, "--start-order"},
                                          {o->gain_given, "--gain"},
                                          {o->stereo >= 0, "--stereo"}});
  if (o->info) {
    const char *other = o->rendering ? "--render" : render_only ? render_only : device_only ? device_only : song_options;
    if (other) return usage_error(line, std::string(other) + " does not go with --info, which plays nothing");
    return -1;
  }
  if (o->allegro) {
    const char *other = o->rendering ? "--render" : o->device_given ? "--device" : render_only;
    if (!other) other = first_given({{o->rate_given, "--rate"},
                                     {o->start_given, "--start-order"},
                                     {o->gain_given, "--gain"},
                                     {o->stereo >= 0, "--stereo"}});
    if (other) return usage_error(line, std::string(other) + " does not go with --allegro");
    return -1;
  }
  if (!o->rendering) {
    if (render_only) return usage_error(line, std::string(render_only) + " is for --render");
    return -1;
  }
  if (device_only) return usage_error(line, std::string(device_only) + " is for live play, not --render");
  if (o->looping && o->seconds == 0)
    return usage_error(line, "--loop with --render wants --seconds, since a looping song never ends");
  if (is_directory(o->render_path)) return -1;
  if (o->inputs.size() > 1) {
    return usage_error(line, "--render " + o->render_path + ": several FILEs render into a directory, and " +
                                 o->render_path + " is none");
  }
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

// A module with what its file says about itself, freed with it.
struct LoadedModule {
  MUSIC_MODULE *module = nullptr;
  TrackerDescription description;
  LoadedModule() = default;
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  ~LoadedModule() { free_music_module(module); }
};

// Loads `path`, showing the conversion's warnings as quillor-modconv shows them; false after
// reporting why it cannot.
bool load(const ToolCommandLine &line, const std::string &path, LoadedModule *loaded) {
  std::string error;
  std::vector<std::string> warnings;
  loaded->module = load_described_module(path.c_str(), &error, &warnings, &loaded->description);
  for (const std::string &warning : warnings)
    std::fprintf(stderr, "%s: %s: warning: %s\n", line.program.c_str(), path.c_str(), warning.c_str());
  if (!loaded->module) runtime_error(line, path + ": " + error);
  return loaded->module != nullptr;
}

MixOrigin mix_origin(const LoadedModule &loaded) {
  const TrackerDescription &d = loaded.description;
  MixOrigin origin;
  origin.channels = loaded.module->channel_count;
  switch (d.format) {
    case TrackerFormat::mod:
      origin.kind = MixOrigin::protracker_mod;
      break;
    case TrackerFormat::soundtracker_mod:
      origin.kind = MixOrigin::soundtracker_mod;
      break;
    case TrackerFormat::s3m:
      origin.kind = MixOrigin::s3m;
      origin.s3m_master_volume = d.s3m_master_volume;
      origin.s3m_mono = !d.s3m_stereo;
      break;
    case TrackerFormat::xm:
      origin.kind = d.tracker != "FastTracker v2.00" ? MixOrigin::other_xm
                    : d.title_padded_with_blanks     ? MixOrigin::modplug_xm
                                                     : MixOrigin::fasttracker_xm;
      break;
    case TrackerFormat::it:
      origin.kind = MixOrigin::it;
      origin.it_mix_volume = d.it_mix_volume;
      break;
    case TrackerFormat::music_module:
      origin.kind = MixOrigin::module_file;
      break;
  }
  return origin;
}

// The gain and width a module plays at: its own, moved as the options say.
MixDefaults mix_for(const Options &options, const LoadedModule &loaded) {
  MixDefaults mix = default_mix(mix_origin(loaded));
  mix.gain *= std::pow(10.0, options.gain_db / 20);
  if (options.stereo >= 0) mix.stereo_width = options.stereo;
  return mix;
}

// A start order the module lacks: exit_usage after reporting, else -1.
int check_start_order(const ToolCommandLine &line, const Options &options, const std::string &path,
                      const MUSIC_MODULE *module) {
  if (options.start_order == 0 || options.start_order < module->order_count) return -1;
  return usage_error(line, "--start-order " + std::to_string(options.start_order) + ": " + path + " has " +
                               std::to_string(module->order_count) + " orders, 0 to " +
                               std::to_string(module->order_count - 1));
}

std::string minutes(double seconds) {
  const long tenths = long(seconds * 10 + 0.5);
  char text[32];
  if (tenths >= 36000)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

int show_info(const ToolCommandLine &line, const Options &options) {
  int status = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string &path = options.inputs[i];
    LoadedModule loaded;
    if (!load(line, path, &loaded)) {
      status = 1;
      continue;
    }
    const MUSIC_MODULE &m = *loaded.module;
    const TrackerDescription &d = loaded.description;
    const SongTimeline timeline = measure_song(&m, longest_song_scan);
    if (i > 0) std::printf("\n");
    std::printf("file: %s\nformat: %s\ntitle: %s\n", path.c_str(), d.format_name.c_str(), d.title.c_str());
    // A tracker file's own counts; the module may hold a sample more (the converter's silence).
    const bool tracker = d.format != TrackerFormat::music_module;
    std::printf("channels: %d\norders: %d\npatterns: %d\nsamples: %zu\ninstruments: %zu\n", m.channel_count,
                m.order_count, m.pattern_count, tracker ? d.sample_names.size() : size_t(m.sample_count),
                tracker ? d.instrument_names.size() : size_t(m.instrument_count));
    if (timeline.ended)
      std::printf("duration: %s (%.2f s)\n", minutes(timeline.seconds).c_str(), timeline.seconds);
    else
      std::printf("duration: more than %s (a pattern loop keeps it playing)\n", minutes(timeline.seconds).c_str());
    for (size_t s = 0; s < d.sample_names.size(); ++s)
      if (!d.sample_names[s].empty()) std::printf("sample %zu: %s\n", s + 1, d.sample_names[s].c_str());
    for (size_t n = 0; n < d.instrument_names.size(); ++n)
      if (!d.instrument_names[n].empty()) std::printf("instrument %zu: %s\n", n + 1, d.instrument_names[n].c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return runtime_error(line, std::string("standard output: ") + std::strerror(errno));
  return status;
}

const char *format_extension(SoundFormat format) {
  switch (format) {
    case SoundFormat::flac: return ".flac";
    case SoundFormat::ogg_vorbis: return ".ogg";
    default: return ".wav";
  }
}

// Where each input renders: OUT itself, or a file of the input's name in the directory OUT.
// Empty, after reporting, when two inputs would render to the same file.
std::vector<std::string> render_targets(const ToolCommandLine &line, const Options &options) {
  if (!is_directory(options.render_path)) return {options.render_path};
  std::vector<std::string> targets;
  std::set<std::string> taken;
  for (const std::string &input : options.inputs) {
    std::string name = input.substr(input.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string target = options.render_path;
    if (target.back() != '/') target += '/';
    target += name + format_extension(options.format);
    if (!taken.insert(target).second) {
      usage_error(line, "--render " + options.render_path + ": two FILEs would render to " + target);
      return {};
    }
    targets.push_back(target);
  }
  return targets;
}

// Renders one input to `target`: 0, 1 after a failure, or 128 + the signal that cut it short.
int render_one(const ToolCommandLine &line, const Options &options, const std::string &input, const std::string &target) {
  const OutputRules rules{options.replace, input.c_str()};
  std::string error;
  // Refused outputs are refused before anything is read or rendered.
  if (!OutputFile::check(target, rules, &error)) return runtime_error(line, error);
  LoadedModule loaded;
  if (!load(line, input, &loaded)) return 1;
  const MUSIC_MODULE *module = loaded.module;
  if (options.solo_channel >= module->channel_count) {
    return usage_error(line, "--solo " + std::to_string(options.solo_channel) + ": " + input + " has " +
                                 std::to_string(module->channel_count) + " channels, 0 to " +
                                 std::to_string(module->channel_count - 1));
  }
  const int start_status = check_start_order(line, options, input, module);
  if (start_status >= 0) return start_status;
  const MixDefaults mix = mix_for(options, loaded);
  RenderSettings settings;
  settings.rate = options.rate;
  settings.seconds = options.seconds > 0 ? options.seconds : longest_unbounded_render;
  settings.looping = options.looping;
  settings.start_order = options.start_order;
  settings.gain = mix.gain;
  settings.stereo_width = mix.stereo_width;
  settings.timing = options.timing;
  settings.solo_channel = options.solo_channel;
  // Ctrl-C ends the render early but still leaves a whole file of what was rendered.
  settings.stop_requested = &stop_signal;

  OutputFile out;
  SoundFileWriter sound;
  if (!out.open(target, rules, &error) ||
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
    const std::string where = target == "-" ? "standard output" : target;
    char at[160];
    std::snprintf(at, sizeof at, "render cut short by %s at %.1f s (order %d, row %d); %s holds what was rendered",
                  signal_name(stop_signal).c_str(), double(outcome.frames) / options.rate, outcome.order, outcome.row,
                  where.c_str());
    runtime_error(line, at);
    return 128 + stop_signal;
  }
  return 0;
}

int render(const ToolCommandLine &line, const Options &options) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return runtime_error(line, "cannot start Allegro");
  const std::vector<std::string> targets = render_targets(line, options);
  if (targets.empty()) return exit_usage;
  catch_stop_signals();
  int status = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const int one = render_one(line, options, options.inputs[i], targets[i]);
    if (one > 128) return one;
    if (one == exit_usage) status = exit_usage;
    if (one != 0 && status == 0) status = one;
  }
  return status;
}

int play_allegro(const ToolCommandLine &line, const Options &options) {
  if (allegro_init() != 0) return runtime_error(line, "cannot start Allegro (--allegro needs a display)");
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
  catch_stop_signals();
  int status = 0;
  for (const std::string &input : options.inputs) {
    LoadedModule loaded;
    if (!load(line, input, &loaded)) {
      status = 1;
      continue;
    }
    if (play_music(loaded.module, options.looping) != 0) return runtime_error(line, music_error_text);
    std::printf("%s\n", loaded.module->name);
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
    stop_music();
    if (stop_signal || (windowed && key[KEY_ESC])) break;
  }
  return stop_signal ? 128 + stop_signal : status;
}

int play(const ToolCommandLine &line, const Options &options) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return runtime_error(line, "cannot start Allegro");
  catch_stop_signals();
  LivePlayer player(options.device, options.rate, &stop_signal);
  std::string error;
  if (!player.open(&error)) return runtime_error(line, error);
  int status = 0;
  for (const std::string &input : options.inputs) {
    LoadedModule loaded;
    if (!load(line, input, &loaded)) {
      status = 1;
      continue;
    }
    const int start_status = check_start_order(line, options, input, loaded.module);
    if (start_status >= 0) {
      status = start_status;
      continue;
    }
    const MixDefaults mix = mix_for(options, loaded);
    LiveSong song;
    song.module = loaded.module;
    song.looping = options.looping;
    song.start_order = options.start_order;
    song.gain = mix.gain;
    song.stereo_width = mix.stereo_width;
    const LivePlayer::Outcome outcome = player.play(input, song);
    if (outcome == LivePlayer::Outcome::failed) return runtime_error(line, player.failure());
    if (outcome == LivePlayer::Outcome::quit) break;
  }
  player.close();
  if (player.underruns() > 0)
    std::fprintf(stderr, "%s: %s: the sound ran dry %d times; a busy machine could not keep it fed\n",
                 line.program.c_str(), options.device.c_str(), player.underruns());
  if (stop_signal) return 128 + stop_signal;
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const ToolCommandLine line = play_command_line(&options);
  int status = read_command_line(line, argc, argv);
  if (status < 0) status = check_options(line, &options);
  if (status >= 0) return status;
  try {
    if (options.info) return show_info(line, options);
    if (options.rendering) return render(line, options);
    return options.allegro ? play_allegro(line, options) : play(line, options);
  } catch (const std::bad_alloc &) {
    return runtime_error(line, "out of memory");
  }
}
END_OF_MAIN()
