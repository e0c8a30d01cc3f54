// quillor-play: plays music modules (or any tracker file the converters take) one after another
// on the sound device through ALSA, or through Allegro's digital voices as the demo does;
// renders them offline to sound files; or tells what they hold. Here are its options and which
// of them go together; the playing is the play library's.
#include <allegro.h>

#include "command_line.h"
#include "data_places.h"
#include "play.h"
#include "software_mixer.h"
#include "sound_file.h"

#include <initializer_list>
#include <new>
#include <string>

namespace {

// What a FILE cannot do exits as a usage error does.
static_assert(play_usage_status == exit_usage);

constexpr double longest_render = 24 * 3600;
constexpr double lowest_gain_db = -60, highest_gain_db = 24;

// What the command line asks for: the options the library plays by, which way it plays, and
// which options were given, for the checks of which go together.
struct PlayRequest {
  PlayOptions options;
  bool rendering = false;
  bool info = false;
  bool allegro = false;
  bool device_given = false;
  bool format_given = false;
  bool rate_given = false;
  bool timing_given = false;
  bool start_given = false;
  bool gain_given = false;
};

ToolCommandLine play_command_line(PlayRequest *r) {
  PlayOptions *o = &r->options;
  ToolCommandLine line;
  line.program = "quillor-play";
  line.synopsis = {"FILE... [--device NAME] [--loop] [--start-order N] [--gain DB] [--stereo PERCENT] [--rate R]",
                   "FILE... --render OUT [--format FORMAT] [--force] [--seconds N] [--rate R]",
                   "     [--timing timer|tracker] [--solo CHANNEL] [--loop] [--start-order N] [--gain DB]",
                   "     [--stereo PERCENT]",
                   "FILE... --info", "[FILE...] --allegro [--loop]"};
  line.about =
      "A FILE is a Quillor music module or a MOD, S3M, XM or IT file; several play one after another.\n"
      "Live play goes to ALSA's default sound device, or the one --device names. On a terminal,\n"
      "space pauses, the left and right arrows go to the previous and next order, + and - change\n"
      "the volume, n goes on to the next FILE, and q or Escape quits.\n"
      "--allegro plays through Allegro's digital voices, as the demo does; it needs a display.\n"
      "Without a FILE it plays the demo's own song, from quillor.dat where the demo finds it.\n"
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
       [o, r](const std::string &v) {
         o->render_path = v;
         r->rendering = true;
         return !v.empty();
       },
       true},
      {"--info", "", "tell each FILE's format, title, counts, names and length, and play nothing", "",
       [r](const std::string &) { return r->info = true; }},
      {"--device", "NAME", "play on the ALSA device NAME (default: default)", "an ALSA device name",
       [o, r](const std::string &v) {
         o->device = v;
         return r->device_given = !v.empty();
       }},
      {"--allegro", "", "play through Allegro's digital voices (needs a display)", "",
       [r](const std::string &) { return r->allegro = true; }},
      {"--format", "FORMAT", std::string("the render's format: ") + sound_format_names(),
       std::string("one of ") + sound_format_names(),
       [o, r](const std::string &v) { return r->format_given = sound_format_named(v, &o->format); }},
      {"--force", "", "replace OUT if it exists", "", [o](const std::string &) { return o->replace = true; }},
      {"--seconds", "N", "render at most N seconds", "a number of seconds above 0, at most " + most_seconds + " (a day)",
       [o](const std::string &v) { return real_number(v, &o->seconds) && o->seconds > 0 && o->seconds <= longest_render; }},
      {"--rate", "R", "play or render at R Hz (default 44100)",
       "a whole number of Hz from " + std::to_string(SoftwareMixer::min_rate) + " to " +
           std::to_string(SoftwareMixer::max_rate),
       [o, r](const std::string &v) {
         long long rate = 0;
         if (!whole_number(v, SoftwareMixer::min_rate, SoftwareMixer::max_rate, &rate)) return false;
         o->rate = int(rate);
         return r->rate_given = true;
       }},
      {"--timing", "MODE", "tick spacing of a render: tracker (default) or timer", "timer or tracker",
       [o, r](const std::string &v) {
         if (v != "timer" && v != "tracker") return false;
         o->timing = v == "timer" ? TickTiming::timer : TickTiming::tracker;
         return r->timing_given = true;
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
       [o, r](const std::string &v) {
         long long order = 0;
         if (!whole_number(v, 0, 255, &order)) return false;
         o->start_order = int(order);
         return r->start_given = true;
       }},
      {"--gain", "DB", "play DB decibels louder (or, below 0, quieter) than the module's own level",
       "a number of decibels from -60 to 24",
       [o, r](const std::string &v) {
         return r->gain_given = real_number(v, &o->gain_db) && o->gain_db >= lowest_gain_db && o->gain_db <= highest_gain_db;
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

// The first option given of a list, or null.
const char *first_given(std::initializer_list<std::pair<bool, const char *>> options) {
  for (const auto &[given, name] : options)
    if (given) return name;
  return nullptr;
}

// Options that depend on each other, once all are read; exit_usage after reporting, else -1.
int check_options(const ToolCommandLine &line, PlayRequest *r) {
  PlayOptions *o = &r->options;
  if (o->inputs.empty() && !r->allegro) return usage_error(line, "no FILE to play (--help lists the options)");
  const char *render_only = first_given({{o->seconds > 0, "--seconds"},
                                         {r->timing_given, "--timing"},
                                         {o->solo_channel >= 0, "--solo"},
                                         {r->format_given, "--format"},
                                         {o->replace, "--force"}});
  const char *device_only = first_given({{r->device_given, "--device"}, {r->allegro, "--allegro"}});
  const char *song_options = first_given({{r->rate_given, "--rate"},
                                          {o->looping, "--loop"},
                                          {r->start_given, "--start-order"},
                                          {r->gain_given, "--gain"},
                                          {o->stereo >= 0, "--stereo"}});
  if (r->info) {
    const char *other = r->rendering ? "--render" : render_only ? render_only : device_only ? device_only : song_options;
    if (other) return usage_error(line, std::string(other) + " does not go with --info, which plays nothing");
    return -1;
  }
  if (r->allegro) {
    const char *other = r->rendering ? "--render" : r->device_given ? "--device" : render_only;
    if (!other) other = first_given({{r->rate_given, "--rate"},
                                     {r->start_given, "--start-order"},
                                     {r->gain_given, "--gain"},
                                     {o->stereo >= 0, "--stereo"}});
    if (other) return usage_error(line, std::string(other) + " does not go with --allegro");
    return -1;
  }
  if (!r->rendering) {
    if (render_only) return usage_error(line, std::string(render_only) + " is for --render");
    return -1;
  }
  if (device_only) return usage_error(line, std::string(device_only) + " is for live play, not --render");
  if (o->looping && o->seconds == 0)
    return usage_error(line, "--loop with --render wants --seconds, since a looping song never ends");
  if (renders_into_directory(o->render_path)) return -1;
  if (o->inputs.size() > 1) {
    return usage_error(line, "--render " + o->render_path + ": several FILEs render into a directory, and " +
                                 o->render_path + " is none");
  }
  if (!r->format_given && !sound_format_for_path(o->render_path, &o->format)) {
    return usage_error(line, "--render " + o->render_path +
                                 ": the name's extension is no format; use .wav, .flac or .ogg, or give --format");
  }
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  PlayRequest request;
  const ToolCommandLine line = play_command_line(&request);
  int status = read_command_line(line, argc, argv);
  if (status < 0) status = check_options(line, &request);
  if (status >= 0) return status;
  if (request.allegro) {
    request.options.demo_data_places = demo_data_places(QUILLOR_INSTALLED_DATA);
    request.options.demo_data_password = QUILLOR_DAT_PASSWORD;
  }
  const PlayOptions &options = request.options;
  try {
    if (request.info) return show_info(options);
    if (request.rendering) return render_files(options);
    return request.allegro ? play_allegro(options) : play_live(options);
  } catch (const std::bad_alloc &) {
    return runtime_error(line, "out of memory");
  }
}
END_OF_MAIN()
