/*
 * Holds what the ways of playing share: loading a file, checking the options against it, turning
 * both into mixer settings, and wording messages. load_module_file fills a LoadedModule,
 * check_song_options then tests the options against its subsongs, orders and channels, and
 * song_settings builds on that result, indexing the subsongs without a check of its own. Gain and
 * stereo width come from song_mix, which picks the defaults by the file's format and writer. The
 * one piece of shared state is play_stop_signal, set by the signal handler and polled by the
 * players.
 */
#include "play_common.h"

#include "stop_signals.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

// 0 until a signal comes, then its number. This is the type the language lets a signal handler
// write while the program reads it.
volatile std::sig_atomic_t play_stop_signal = 0;

namespace {

// Only stores the number, since printing or allocating is not allowed in a handler; the loops that
// poll the flag do the rest.
void on_stop_signal(int signal) { play_stop_signal = signal; }

void report(const std::string &what) { std::fprintf(stderr, "quillor-play: %s\n", what.c_str()); }

// Sorts a file by what decides its default mix: the format, and for XM and IT also the program
// that wrote it.
MixOrigin mix_origin(const LoadedModule &loaded) {
  const TrackerDescription &d = loaded.description;
  MixOrigin origin;
  // The description's count comes first; the module's stands in where the description gives none.
  origin.channels = d.channels > 0 ? d.channels : loaded.module->channel_count;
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
      // The sense is turned round: the description says stereo, the origin says mono.
      origin.s3m_mono = !d.s3m_stereo;
      origin.s3m_tracker = d.s3m_tracker;
      break;
    case TrackerFormat::xm:
      origin.kind = d.writer == TrackerWriter::fasttracker ? MixOrigin::fasttracker_xm
                    : d.writer == TrackerWriter::modplug   ? MixOrigin::modplug
                                                           : MixOrigin::other_xm;
      break;
    case TrackerFormat::it:
      origin.kind = d.writer == TrackerWriter::modplug ? MixOrigin::modplug : MixOrigin::it;
      origin.it_mix_volume = d.it_mix_volume;
      break;
    case TrackerFormat::music_module:
      origin.kind = MixOrigin::module_file;
      break;
  }
  return origin;
}

// A warning about cells names the first of them, "pattern 3, row 12, channel 2: ...", and may
// end with how many more of the pattern are alike, " (5 more in this pattern)".
struct WarningParts {
  std::string text;  // without the count of more
  int count;         // cells or things it stands for, 1..
  std::string kind;  // what warnings of its kind share: its words, every number taken out
};

// For example, "pattern 3, row 12, channel 2: volume 70 cut to 64 (5 more in this pattern)" gives
// the text without its bracket, a count of 6 and the kind "volume # cut to #". A warning without
// such an ending counts as 1.
WarningParts warning_parts(const std::string &warning) {
  WarningParts parts{warning, 1, ""};
  const std::string more = " more in this pattern)";
  const size_t open = warning.rfind(" (");
  // The size is compared first because the subtraction after it is unsigned and would wrap round
  // for a short warning.
  if (open != std::string::npos && warning.size() > more.size() &&
      warning.compare(warning.size() - more.size(), more.size(), more) == 0) {
    const std::string number = warning.substr(open + 2, warning.size() - more.size() - open - 2);
    // A bracket holding anything but digits is part of the message and stays in the text.
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
      parts.text = warning.substr(0, open);
      parts.count += std::atoi(number.c_str());
    }
  }
  std::string words = parts.text;
  // The place of the cell is cut off the kind, so the same trouble in two patterns counts as one
  // kind.
  if (words.compare(0, 8, "pattern ") == 0) {
    const size_t colon = words.find(": ");
    if (colon != std::string::npos) words = words.substr(colon + 2);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    // A run of digits becomes a single #, so 7 and 128 read alike. The cast is needed because
    // isdigit is undefined for a negative char.
    if (!std::isdigit(static_cast<unsigned char>(words[i]))) {
      parts.kind += words[i];
      continue;
    }
    parts.kind += '#';
    while (i + 1 < words.size() && std::isdigit(static_cast<unsigned char>(words[i + 1]))) ++i;
  }
  return parts;
}

std::string plural(long count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int report_failure(const std::string &what) {
  report(what);
  return 1;
}

int report_usage(const std::string &what) {
  report(what);
  return play_usage_status;
}

void catch_stop_signals() { catch_stop_signals_with(on_stop_signal); }

std::string signal_name(int signal) { return signal == SIGINT ? "Ctrl-C" : strsignal(signal); }

// Groups warnings by kind, in the order the kinds first appear, and words each group by its first
// warning.
std::vector<std::string> summed_up_warnings(const std::vector<std::string> &warnings, size_t kinds) {
  struct Kind {
    std::string first;  // the first warning of the kind, without its count of more
    long count = 0;     // of all the kind's warnings, with the alike cells they stand for
  };
  std::vector<Kind> found;
  std::map<std::string, size_t> index;
  for (const std::string &warning : warnings) {
    const WarningParts parts = warning_parts(warning);
    // emplace leaves an existing entry alone, so `at` holds the kind's place in `found` either
    // way, and `fresh` tells when that place must still be added.
    const auto [at, fresh] = index.emplace(parts.kind, found.size());
    if (fresh) found.push_back({parts.text, 0});
    found[at->second].count += parts.count;
  }
  // A last line for the rest only when it stands for more than one kind.
  const size_t shown = found.size() <= kinds + 1 ? found.size() : kinds;
  std::vector<std::string> lines;
  for (size_t k = 0; k < shown; ++k) {
    // The first warning stands for itself, so a count of 6 reads "(and 5 more like it)".
    const long more = found[k].count - 1;
    lines.push_back(found[k].first + (more > 0 ? " (and " + std::to_string(more) + " more like it)" : ""));
  }
  long rest = 0;
  // With kinds at 3, four kinds are shown in full, but of five only three, and the last line sums
  // up the other two.
  for (size_t k = shown; k < found.size(); ++k) rest += found[k].count;
  if (rest > 0) {
    lines.push_back(plural(long(found.size() - shown), "more kind", "more kinds") + " of warning, " +
                    plural(rest, "warning", "warnings") + " (--verbose lists them all)");
  }
  return lines;
}

// Warnings are printed before the result is looked at, so a file that fails to load still shows
// them. Quiet hides the warnings but not the error.
bool load_module_file(const std::string &path, Verbosity verbosity, int rate, bool subsongs, LoadedModule *loaded) {
  std::string error;
  std::vector<std::string> warnings;
  loaded->module = load_described_module(path.c_str(), &error, &warnings, &loaded->description);
  if (verbosity != Verbosity::quiet) {
    const std::vector<std::string> shown = verbosity == Verbosity::verbose ? warnings : summed_up_warnings(warnings);
    for (const std::string &warning : shown)
      std::fprintf(stderr, "quillor-play: %s: warning: %s\n", path.c_str(), warning.c_str());
  }
  if (!loaded->module) {
    report_failure(path + ": " + error);
    return false;
  }
  // Without `subsongs` the list is left as it came, which is enough for a caller that does not
  // choose or seek within subsongs.
  if (subsongs) loaded->subsongs = find_subsongs(loaded->module, rate, longest_song_scan);
  return true;
}

MixDefaults song_mix(const PlayOptions &options, const LoadedModule &loaded) {
  MixDefaults mix = default_mix(mix_origin(loaded));
  // Decibels to a factor on top of the default gain: 6 dB is about 2 times, 0 dB leaves it
  // unchanged.
  mix.gain *= std::pow(10.0, options.gain_db / 20);
  // Below 0 means not asked for; 0 is a real choice, mono.
  if (options.stereo >= 0) mix.stereo_width = options.stereo;
  return mix;
}

// Solo silences its complement, and a mute wins over a solo: solo 0x5 with muted 0x1 leaves only
// channel 2 sounding. A solo of 0 is no solo, or it would silence everything.
uint64_t silent_channels(const PlayOptions &options) { return options.muted | (options.solo ? ~options.solo : 0); }

// Returns -1 when the options fit, otherwise the usage status with the reason already printed. It
// must pass before song_settings is called, which relies on the subsong being in range.
int check_song_options(const PlayOptions &options, const std::string &path, const LoadedModule &loaded) {
  const MUSIC_MODULE *module = loaded.module;
  const int subsongs = int(loaded.subsongs.size());
  // Subsong 0 passes even when no subsongs were looked for, as it is the whole song.
  if (options.subsong > 0 && options.subsong >= subsongs) {
    return report_usage("--subsong " + std::to_string(options.subsong) + ": " + path + " has " +
                        plural(subsongs, "subsong", "subsongs") + ", 0 to " + std::to_string(subsongs - 1));
  }
  if (options.start_order >= module->order_count) {
    return report_usage("--start-order " + std::to_string(options.start_order) + ": " + path + " has " +
                        std::to_string(module->order_count) + " orders, 0 to " +
                        std::to_string(module->order_count - 1));
  }
  // A start past the end of every pass would play nothing; a song that plays on past the scan's
  // limit is let be.
  const Subsong *song = loaded.subsongs.empty() ? nullptr : &loaded.subsongs[size_t(options.subsong)];
  if (options.start_seconds > 0 && options.repeats >= 0 && song && song->ended) {
    // A song of 441000 frames with one repeat has 882000; at 44100 Hz a start at 20 seconds is
    // refused and one at 19 seconds passes.
    const int64_t frames = song->frames * (options.repeats + 1);
    if (int64_t(options.start_seconds * options.rate) >= frames) {
      const double seconds = double(frames) / options.rate;
      return report_usage("--start " + clock_time(options.start_seconds, true) + ": " + path + " plays " +
                          clock_time(seconds, true) + (options.repeats > 0 ? " with its repeats" : ""));
    }
  }
  const uint64_t named[] = {options.solo, options.muted};
  const char *option[] = {"--solo", "--mute"};
  for (int i = 0; i < 2; ++i) {
    // Shifting out the module's channels leaves the bits that name none of its own. With 64
    // channels none can be beyond, and a shift by 64 would be undefined.
    const uint64_t beyond = module->channel_count >= 64 ? 0 : named[i] >> module->channel_count;
    if (beyond) {
      // The lowest bit left gives the channel to name: 0x11 with 4 channels shifts to 1, so
      // channel 4. The count of trailing zeros is undefined for 0, hence the test before it.
      const int channel = module->channel_count + __builtin_ctzll(beyond);
      return report_usage(std::string(option[i]) + " " + std::to_string(channel) + ": " + path + " has " +
                          std::to_string(module->channel_count) + " channels, 0 to " +
                          std::to_string(module->channel_count - 1));
    }
  }
  return -1;
}

SongSettings song_settings(const PlayOptions &options, const LoadedModule &loaded) {
  const MixDefaults mix = song_mix(options, loaded);
  SongSettings settings;
  settings.rate = options.rate;
  settings.gain = mix.gain;
  settings.stereo_width = mix.stereo_width;
  settings.interpolation = options.interpolation;
  settings.timing = options.timing;
  // Subsong 0 starts at order 0 without a look at the list, so this works when the subsongs were
  // not scanned.
  settings.first_order = options.subsong > 0 ? loaded.subsongs[size_t(options.subsong)].first_order : 0;
  settings.start_order = options.start_order;
  settings.start_frame = int64_t(options.start_seconds * options.rate);
  settings.repeats = options.repeats;
  settings.muted = silent_channels(options);
  return settings;
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string file_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string song_title(const std::string &path, const LoadedModule &loaded) {
  return loaded.description.title.empty() ? file_name(path) : loaded.description.title;
}

std::string song_counts(const LoadedModule &loaded) {
  const MUSIC_MODULE &m = *loaded.module;
  const TrackerDescription &d = loaded.description;
  // A tracker file's own counts; the module may hold a sample more (the converter's silence).
  const bool tracker = d.format != TrackerFormat::music_module;
  return plural(m.channel_count, "channel", "channels") + ", " + plural(m.order_count, "order", "orders") + ", " +
         plural(long(tracker ? d.sample_names.size() : size_t(m.sample_count)), "sample", "samples");
}

// Rounding before the split lets a carry reach the minutes: 59.97 seconds with tenths is 600
// tenths, "1:00.0", while without tenths it is "0:59". Hours appear from 3600 seconds.
std::string clock_time(double seconds, bool tenths) {
  // Tenths to the nearest, whole seconds as a clock shows them, each until the next comes.
  const long whole = tenths ? long(seconds * 10 + 0.5) : long(seconds);
  const long s = tenths ? whole / 10 : whole;
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  std::string shown = text;
  if (tenths) shown += "." + std::to_string(whole % 10);
  return shown;
}

// 441000 frames at 44100 Hz read "0:10.0 (10.00 s)".
std::string length_text(int64_t frames, int rate) {
  const double seconds = double(frames) / rate;
  char exact[48];
  std::snprintf(exact, sizeof exact, " (%.2f s)", seconds);
  return clock_time(seconds, true) + exact;
}
