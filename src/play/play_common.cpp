#include "play_common.h"

#include "stop_signals.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

volatile std::sig_atomic_t play_stop_signal = 0;

namespace {

void on_stop_signal(int signal) { play_stop_signal = signal; }

void report(const std::string &what) { std::fprintf(stderr, "quillor-play: %s\n", what.c_str()); }

MixOrigin mix_origin(const LoadedModule &loaded) {
  const TrackerDescription &d = loaded.description;
  MixOrigin origin;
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

bool load_module_file(const std::string &path, LoadedModule *loaded) {
  std::string error;
  std::vector<std::string> warnings;
  loaded->module = load_described_module(path.c_str(), &error, &warnings, &loaded->description);
  for (const std::string &warning : warnings)
    std::fprintf(stderr, "quillor-play: %s: warning: %s\n", path.c_str(), warning.c_str());
  if (!loaded->module) report_failure(path + ": " + error);
  return loaded->module != nullptr;
}

MixDefaults song_mix(const PlayOptions &options, const LoadedModule &loaded) {
  MixDefaults mix = default_mix(mix_origin(loaded));
  mix.gain *= std::pow(10.0, options.gain_db / 20);
  if (options.stereo >= 0) mix.stereo_width = options.stereo;
  return mix;
}

int check_start_order(const PlayOptions &options, const std::string &path, const MUSIC_MODULE *module) {
  if (options.start_order == 0 || options.start_order < module->order_count) return -1;
  return report_usage("--start-order " + std::to_string(options.start_order) + ": " + path + " has " +
                      std::to_string(module->order_count) + " orders, 0 to " +
                      std::to_string(module->order_count - 1));
}
