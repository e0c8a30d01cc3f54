// quillor-play: plays music modules (or any tracker file the converters take) one after another
// on the sound device through ALSA, or through Allegro's digital voices as the demo does;
// renders them offline to sound files; or tells what they hold. Here are its options and which
// of them go together; the playing is the play library's.
#include "command_line.h"
#include "live_play.h"
#include "play.h"
#include "software_mixer.h"
#include "sound_file.h"

#include <cstdio>
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>

namespace {

// What a FILE cannot do exits as a usage error does.
static_assert(play_usage_status == exit_usage);

// In seconds, 86400. It bounds --start as well as --seconds, in live play as in a render.
constexpr double longest_render = 24 * 3600;
// In decibels. The text of --gain spells these two numbers out, so a change here needs one there.
constexpr double lowest_gain_db = -60, highest_gain_db = 24;
constexpr long long most_repeats = 10000;

// What the command line asks for: the options the library plays by, which way it plays, and
// which options were given, for the checks of which go together.
struct PlayRequest {
  // The callbacks write the values here; the flags below say how they came about.
  PlayOptions options;
  // Which way to play. With none of the three set it is live play through ALSA; check_options lets
  // at most one of them through.
  bool rendering = false;
  bool info = false;
  bool allegro = false;
  // From here on, the flags record that an option was given where its value might equal the
  // default. --force, --shuffle and --stereo have none, as their values in options tell it
  // themselves.
  bool device_given = false;
  bool format_given = false;
  bool rate_given = false;
  bool timing_given = false;
  bool start_order_given = false;
  bool start_given = false;
  bool seconds_given = false;
  bool repeat_given = false;
  // --loop only sets repeats to -1, as "--repeat -1" does, so this flag is what lets an error name
  // the option that was typed.
  bool loop_given = false;
  bool subsong_given = false;
  bool gain_given = false;
  bool interpolation_given = false;
  // Set by --mute and --solo alike; a solo mask that is not 0 tells which one to name.
  bool channels_given = false;
};

// "0,2-4,8": channels from 0, one by one or as ranges.
bool take_channels(const std::string &text, uint64_t *channels) {
  std::stringstream items(text);
  std::string item;
  // Bit c stands for channel c. "0,2-4,8" gives 1 + 4 + 8 + 16 + 256 = 285. The bits are gathered
  // here and merged into *channels only at the end, so a refused list changes nothing and a second
  // --mute adds to the first.
  uint64_t taken = 0;
  while (std::getline(items, item, ',')) {
    // Searched from the second character, so a leading dash is no range: "-3" stays whole and is
    // refused as below 0.
    const size_t dash = item.find('-', 1);
    long long first = 0, last = 0;
    if (!whole_number(item.substr(0, dash), 0, 63, &first)) return false;
    last = first;
    // The start of the range is the lower bound of its end: "4-2" is refused, and "3-3" is channel
    // 3 alone.
    if (dash != std::string::npos && (!whole_number(item.substr(dash + 1), first, 63, &last))) return false;
    // The cast makes the shift 64 bits wide; a plain int could not reach channels from 32 to 63.
    for (long long c = first; c <= last; ++c) taken |= uint64_t(1) << c;
  }
  // getline gives no item after a final comma, so "1," needs this test. An empty text is caught
  // first, before back() is called on it.
  if (text.empty() || text.back() == ',') return false;
  *channels |= taken;
  return true;
}

// "1:30", "1:30.5", "90" or "90.5": minutes and seconds, or seconds alone, at most a day.
bool take_time(const std::string &text, double *seconds) {
  // With a colon, "1:30.5" gives 1 minute and 30.5 seconds, so 90.5. Without one, the whole text
  // is seconds.
  const size_t colon = text.find(':');
  long long minutes = 0;
  double rest = 0;
  if (colon != std::string::npos) {
    // Minutes go up to 1440 and may pass 59, so "90:00" is 5400 seconds. The seconds after the
    // colon must be below 60 and carry no sign; the sign is tested by itself because real_number
    // takes "+5", and "-0" as 0, which the range alone would let through.
    if (!whole_number(text.substr(0, colon), 0, int(longest_render / 60), &minutes) ||
        !real_number(text.substr(colon + 1), &rest) || rest < 0 || rest >= 60 || text[colon + 1] == '-' ||
        text[colon + 1] == '+')
      return false;
  } else if (!real_number(text, &rest) || rest < 0) {
    return false;
  }
  *seconds = minutes * 60 + rest;
  // Both forms meet the limit here: "1440:30" passes the test of its minutes but makes 86430
  // seconds and is refused. *seconds has been written by then, which does not matter as the
  // refusal ends the program.
  return *seconds <= longest_render;
}

// Built from live_keys(), so the usage follows that list without a second copy of the keys.
std::string keys_text() {
  std::string text = "On a terminal these keys steer live play:\n";
  for (const auto &[keys, what] : live_keys()) {
    char line[128];
    // snprintf cuts a line at 127 characters, its line break included, so the texts of the keys
    // have to stay short.
    std::snprintf(line, sizeof line, "  %-12s %s\n", keys.c_str(), what.c_str());
    text += line;
  }
  return text;
}

// Builds the option table. Its callbacks keep r and o and write through them during
// read_command_line, so the PlayRequest must outlive the table and stay where it is.
ToolCommandLine play_command_line(PlayRequest *r) {
  PlayOptions *o = &r->options;
  ToolCommandLine line;
  line.program = "quillor-play";
  line.synopsis = {"FILE... [-q | -v] [--device NAME] [--subsong N] [--start TIME | --start-order N] [--seconds N]",
                   "     [--repeat N | --loop] [--shuffle] [--mute LIST] [--solo LIST] [--gain DB] [--stereo PERCENT]",
                   "     [--interpolation MODE] [--rate R]",
                   "FILE... --render OUT [--format FORMAT] [--force] [--timing timer|tracker] [-q | -v]",
                   "     [--subsong N] [--start TIME | --start-order N] [--seconds N] [--repeat N | --loop]",
                   "     [--mute LIST] [--solo LIST] [--gain DB] [--stereo PERCENT] [--interpolation MODE] [--rate R]",
                   "FILE... --info [-q | -v]", "[FILE...] --allegro [--repeat N | --loop] [-q | -v]"};
  line.about =
      "A FILE is a Quillor music module or a MOD, S3M, XM or IT file; several play one after another.\n"
      "Live play goes to ALSA's default sound device, or the one --device names (aplay -L lists\n"
      "them); one status line tells the file, title, subsong, order and row, time and length, pass,\n"
      "volume and muted channels, shortened to fit the terminal. The volume, muted channels and a\n"
      "pause carry over from one file to the next. " +
      keys_text() +
      "--allegro plays through Allegro's digital voices, as the demo does; it needs a display.\n"
      "Without a FILE, --allegro plays the demo's own song, from quillor.dat where the demo finds it.\n"
      "A song ends where it ends or would play again from a row it has played; its subsongs are the\n"
      "stretches of orders the song from order 0 never reaches, numbered from 0 as --info lists them.\n"
      "Channels are numbered from 0, as --info counts them. Without --gain a song plays about as\n"
      "loud as openmpt123 plays it, and without --stereo a MOD's hard panning is halved, as other\n"
      "players halve it. The default interpolation, cubic, leaves little alias at a render's speed.\n"
      "A render stops at the end of the song, after N seconds, or after an hour. Its format comes\n"
      "from --format, else from OUT's extension (.wav, .flac, .ogg; 16-bit WAV without one).\n"
      "OUT - is standard output; a pipe or a device is written as a stream. A file is written\n"
      "under a temporary name beside OUT and takes OUT's name when whole. When OUT is a\n"
      "directory (as several FILEs want), each FILE renders to a file of its own name there.\n"
      "Ctrl-C ends a render early, leaving a whole file of what was rendered.\n"
      "--timing tracker (default) gives each tick the whole frames that trackers and other players\n"
      "give it, rate x 5 / (2 x tempo); timer spaces the ticks exactly as the live timer does.\n";
  // Through int, so the usage says 86400 and not 86400.000000.
  const std::string most_seconds = std::to_string(int(longest_render));
  line.options = {
      {"--quiet", "", "no warnings and no status line; only errors", "",
       [o](const std::string &) {
         // --quiet and --verbose set the same member, so the later of the two holds.
         o->verbosity = Verbosity::quiet;
         return true;
       },
       false, "-q"},
      {"--verbose", "", "every warning of a FILE's conversion, not only each kind's first and count", "",
       [o](const std::string &) {
         o->verbosity = Verbosity::verbose;
         return true;
       },
       false, "-v"},
      {"--info", "", "tell each FILE's format, title, counts, names, length and subsongs, and play nothing", "",
       [r](const std::string &) { return r->info = true; }},
      {"--render", "OUT", "render to the sound file or directory OUT (- for standard output) instead of playing",
       "a file to write (- for standard output)",
       [o, r](const std::string &v) {
         o->render_path = v;
         // The mode follows from the option having been given, not from the path, so main need not
         // look at render_path to choose.
         r->rendering = true;
         return !v.empty();
       },
       true},
      {"--format", "FORMAT", std::string("the render's format: ") + sound_format_names(),
       std::string("one of ") + sound_format_names(),
       [o, r](const std::string &v) { return r->format_given = sound_format_named(v, &o->format); }},
      {"--force", "", "replace OUT if it exists", "", [o](const std::string &) { return o->replace = true; }},
      {"--timing", "MODE", "tick spacing of a render: tracker (default) or timer", "timer or tracker",
       [o, r](const std::string &v) {
         // Other words are turned away first, so the choice below may read whatever is not "timer"
         // as "tracker".
         if (v != "timer" && v != "tracker") return false;
         o->timing = v == "timer" ? TickTiming::timer : TickTiming::tracker;
         return r->timing_given = true;
       }},
      {"--device", "NAME", "play on the ALSA device NAME (default: default)", "an ALSA device name",
       [o, r](const std::string &v) {
         o->device = v;
         // An empty name leaves the flag false and is refused in the same step.
         return r->device_given = !v.empty();
       }},
      {"--allegro", "", "play through Allegro's digital voices (needs a display)", "",
       [r](const std::string &) { return r->allegro = true; }},
      {"--subsong", "N", "play subsong N (from 0) of each FILE instead of the whole song", "a subsong number from 0 to 255",
       [o, r](const std::string &v) {
         long long subsong = 0;
         if (!whole_number(v, 0, 255, &subsong)) return false;
         o->subsong = int(subsong);
         return r->subsong_given = true;
       }},
      {"--start", "TIME", "start TIME (minutes:seconds, or seconds) into the song, played silently up to there",
       "a time as minutes:seconds or seconds, at most " + most_seconds + " s (a day)",
       [o, r](const std::string &v) { return r->start_given = take_time(v, &o->start_seconds); }},
      {"--start-order", "N", "start at row 0 of order N (from 0)", "an order number from 0 to 255",
       [o, r](const std::string &v) {
         long long order = 0;
         if (!whole_number(v, 0, 255, &order)) return false;
         o->start_order = int(order);
         return r->start_order_given = true;
       }},
      {"--seconds", "N", "play or render each FILE at most N seconds",
       "a number of seconds above 0, at most " + most_seconds + " (a day)",
       [o, r](const std::string &v) {
         // The tests run from left to right, so the range is looked at only after a number was
         // stored. 0 is refused because check_options reads 0 seconds as no limit given.
         return r->seconds_given = real_number(v, &o->seconds) && o->seconds > 0 && o->seconds <= longest_render;
       }},
      {"--repeat", "N", "play each song N times more (0 once, the default; -1 for ever)",
       "a number of repeats from -1 (for ever) to " + std::to_string(most_repeats),
       [o, r](const std::string &v) {
         long long repeats = 0;
         // -1 stands for ever; other negative numbers are refused, so check_options can test for
         // repeats below 0.
         if (!whole_number(v, -1, most_repeats, &repeats)) return false;
         o->repeats = int(repeats);
         return r->repeat_given = true;
       }},
      {"--loop", "", "play each song over and over, as --repeat -1 (a render then needs --seconds)", "",
       [o, r](const std::string &) {
         o->repeats = -1;
         return r->loop_given = true;
       }},
      {"--shuffle", "", "play the FILEs in an order of chance", "", [o](const std::string &) { return o->shuffle = true; }},
      {"--mute", "LIST", "silence the channels of LIST (from 0), as 0,2-4", "a list of channels from 0 to 63, as 0,2-4",
       [o, r](const std::string &v) { return r->channels_given = take_channels(v, &o->muted); }},
      {"--solo", "LIST", "sound the channels of LIST alone (less those --mute silences)",
       "a list of channels from 0 to 63, as 0,2-4",
       [o, r](const std::string &v) { return r->channels_given = take_channels(v, &o->solo); }},
      {"--gain", "DB", "play DB decibels louder (or, below 0, quieter) than the module's own level",
       "a number of decibels from -60 to 24",
       [o, r](const std::string &v) {
         // Both ends are allowed, and a negative value may follow as its own argument: "--gain -6"
         // works because only values starting with two dashes are refused.
         return r->gain_given = real_number(v, &o->gain_db) && o->gain_db >= lowest_gain_db && o->gain_db <= highest_gain_db;
       }},
      {"--stereo", "PERCENT", "stereo width: 0 mono, 100 as the module pans (default 50 for MOD, else 100)",
       "a whole percentage from 0 to 100",
       [o](const std::string &v) {
         long long percent = 0;
         if (!whole_number(v, 0, 100, &percent)) return false;
         // From 0 to 100 once given. check_options takes a value of 0 or more as a sign that
         // --stereo was there, so the default in PlayOptions has to be negative.
         o->stereo = int(percent);
         return true;
       }},
      {"--interpolation", "MODE", "how a sample is read between its frames: nearest, linear, cubic (default) or sinc",
       "nearest, linear, cubic or sinc",
       [o, r](const std::string &v) {
         // The place in this list becomes the Interpolation value, so "cubic" is Interpolation(2).
         // The order here must stay that of the enumerators, and the loop's bound must follow the
         // length of the list.
         const char *names[] = {"nearest", "linear", "cubic", "sinc"};
         for (int i = 0; i < 4; ++i) {
           if (v == names[i]) {
             o->interpolation = Interpolation(i);
             return r->interpolation_given = true;
           }
         }
         return false;
       }},
      {"--rate", "R", "play or render at R Hz (default 44100)",
       "a whole number of Hz from " + std::to_string(SoftwareMixer::min_rate) + " to " +
           std::to_string(SoftwareMixer::max_rate),
       [o, r](const std::string &v) {
         long long rate = 0;
         // The same two constants make the error text above, so the range told and the range
         // checked stay the same.
         if (!whole_number(v, SoftwareMixer::min_rate, SoftwareMixer::max_rate, &rate)) return false;
         o->rate = int(rate);
         return r->rate_given = true;
       }},
      {"--help", "", "print this and exit", "", nullptr, false, "-h"},
      {"--version", "", "print the version and exit", "", nullptr, false, "-V"},
  };
  // Takes any number of FILEs, in the order given and with repeats kept. It never refuses, so it
  // has no use for the reason.
  line.operand = [o](const std::string &arg, std::string *) {
    o->inputs.push_back(arg);
    return true;
  };
  return line;
}

// The first option given of a list, or null.
const char *first_given(std::initializer_list<std::pair<bool, const char *>> options) {
  // The order of the list decides which name is reported when several were given. The names passed
  // in are string literals, so the pointer stays good after the list itself is gone.
  for (const auto &[given, name] : options)
    if (given) return name;
  return nullptr;
}

// Options that depend on each other, once all are read; exit_usage after reporting, else -1.
int check_options(const ToolCommandLine &line, PlayRequest *r) {
  PlayOptions *o = &r->options;
  // --allegro may go without a FILE, as it then plays the demo's own song. "--info --allegro"
  // without one also gets past this line, but is refused below because --allegro counts as live
  // only.
  if (o->inputs.empty() && !r->allegro) return usage_error(line, "no FILE to play (--help lists the options)");
  if (r->start_given && r->start_order_given) return usage_error(line, "--start and --start-order exclude each other");
  if (r->repeat_given && r->loop_given) return usage_error(line, "--repeat and --loop both say how often; give one");
  // Three groups follow: what only a render uses, what only live play uses, and what shapes how a
  // song sounds or how long it lasts. Each holds the first option given of its group, or null, and
  // the modes below refuse the groups that do not fit them.
  const char *render_only = first_given({{r->timing_given, "--timing"}, {r->format_given, "--format"}, {o->replace, "--force"}});
  const char *live_only = first_given({{r->device_given, "--device"}, {r->allegro, "--allegro"}, {o->shuffle, "--shuffle"}});
  // An accepted --solo list has at least one channel, so its mask cannot be 0; with both --solo
  // and --mute given, --solo is the one named.
  const char *song_options = first_given({{r->rate_given, "--rate"},
                                          {r->loop_given, "--loop"},
                                          {r->repeat_given, "--repeat"},
                                          {r->subsong_given, "--subsong"},
                                          {r->start_given, "--start"},
                                          {r->start_order_given, "--start-order"},
                                          {r->seconds_given, "--seconds"},
                                          {r->channels_given, o->solo ? "--solo" : "--mute"},
                                          {r->gain_given, "--gain"},
                                          {o->stereo >= 0, "--stereo"},
                                          {r->interpolation_given, "--interpolation"}});
  // The modes are tested in the order info, allegro, live, render, and each block returns, so a
  // later one may take the earlier ones as not set.
  if (r->info) {
    const char *other = r->rendering ? "--render" : render_only ? render_only : live_only ? live_only : song_options;
    if (other) return usage_error(line, std::string(other) + " does not go with --info, which plays nothing");
    return -1;
  }
  // Needs a list of its own: it is song_options without --loop and --repeat, which --allegro does
  // take.
  if (r->allegro) {
    const char *other = r->rendering ? "--render" : r->device_given ? "--device" : o->shuffle ? "--shuffle" : render_only;
    if (!other) other = first_given({{r->rate_given, "--rate"},
                                     {r->subsong_given, "--subsong"},
                                     {r->start_given, "--start"},
                                     {r->start_order_given, "--start-order"},
                                     {r->seconds_given, "--seconds"},
                                     {r->channels_given, o->solo ? "--solo" : "--mute"},
                                     {r->gain_given, "--gain"},
                                     {o->stereo >= 0, "--stereo"},
                                     {r->interpolation_given, "--interpolation"}});
    if (other) return usage_error(line, std::string(other) + " does not go with --allegro");
    // What remains is 0, once, or -1, for ever. A count such as "--repeat 3" cannot be carried out
    // by a player that only loops or does not.
    if (o->repeats > 0) return usage_error(line, "--repeat with --allegro takes 0 or -1: Allegro's player loops or not");
    return -1;
  }
  // Live play through ALSA takes the song options and its own, so only the render's options are
  // left to refuse.
  if (!r->rendering) {
    if (render_only) return usage_error(line, std::string(render_only) + " is for --render");
    return -1;
  }
  // Only --device or --shuffle can be named here, as --allegro has returned above.
  if (live_only) return usage_error(line, std::string(live_only) + " is for live play, not --render");
  // Endless repeats need a limit in a render: "--loop --seconds 90" passes, "--loop" alone does
  // not.
  if (o->repeats < 0 && o->seconds == 0) {
    return usage_error(line, std::string(r->loop_given ? "--loop" : "--repeat -1") +
                                 " with --render wants --seconds, since a song played for ever never ends");
  }
  // For a directory the tests below do not apply: several FILEs are welcome, and OUT's own name is
  // not asked for a format.
  if (renders_into_directory(o->render_path)) return -1;
  if (o->inputs.size() > 1) {
    return usage_error(line, "--render " + o->render_path + ": several FILEs render into a directory, and " +
                                 o->render_path + " is none");
  }
  // With --format given the extension is not looked at, so it cannot overwrite the chosen format.
  // Otherwise the call fills in o->format, which is why the request comes here as a pointer that
  // may be written through.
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
  // Run only when reading said to go on; a status from --help or from an error already reported
  // must not be replaced.
  if (status < 0) status = check_options(line, &request);
  if (status >= 0) return status;
  // Only this mode can play without a FILE and so needs to find the demo's data file and open it.
  if (request.allegro) {
    request.options.demo_data_from_program = QUILLOR_INSTALLED_DATA;
    request.options.demo_data_password = QUILLOR_DAT_PASSWORD;
  }
  const PlayOptions &options = request.options;
  try {
    // check_options has refused each pair of --info, --render and --allegro, so the order of these
    // tests does not change the outcome.
    if (request.info) return show_info(options);
    if (request.rendering) return render_files(options);
    return request.allegro ? play_allegro(options) : play_live(options);
  } catch (const std::bad_alloc &) {
    // Memory running out in any of the modes ends as a reported failure with status 1 instead of
    // an uncaught exception.
    return runtime_error(line, "out of memory");
  }
}
