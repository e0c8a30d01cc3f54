// --info: what each FILE holds, how long it plays and its subsongs, and nothing played.
#include "play_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "1:24.5 (84.48 s)", or "more than 4:00:00.0 (a pattern loop keeps it playing)".
std::string duration(const Subsong &subsong, int rate) {
  if (subsong.ended) return length_text(subsong.frames, rate);
  return "more than " + clock_time(double(subsong.frames) / rate, true) + " (a pattern loop keeps it playing)";
}

}  // namespace

int show_info(const PlayOptions &options) {
  int status = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string &path = options.inputs[i];
    LoadedModule loaded;
    if (!load_module_file(path, options.verbosity, options.rate, true, &loaded)) {
      status = 1;
      continue;
    }
    const MUSIC_MODULE &m = *loaded.module;
    const TrackerDescription &d = loaded.description;
    if (i > 0) std::printf("\n");
    std::printf("file: %s\nformat: %s\ntitle: %s\n", path.c_str(), d.format_name.c_str(), d.title.c_str());
    // A tracker file's own counts; the module may hold a sample more (the converter's silence),
    // and channels and patterns more where notes ring on.
    const bool tracker = d.format != TrackerFormat::music_module;
    std::printf("channels: %d\norders: %d\npatterns: %d\nsamples: %zu\ninstruments: %zu\n",
                tracker ? d.channels : m.channel_count, m.order_count, tracker ? d.patterns : m.pattern_count, tracker ? d.sample_names.size() : size_t(m.sample_count),
                tracker ? d.instrument_names.size() : size_t(m.instrument_count));
    std::printf("duration: %s\n", duration(loaded.subsongs[0], options.rate).c_str());
    if (loaded.subsongs.size() > 1) {
      std::printf("subsongs: %zu\n", loaded.subsongs.size());
      for (size_t s = 0; s < loaded.subsongs.size(); ++s)
        std::printf("subsong %zu: order %d, %s\n", s, loaded.subsongs[s].first_order,
                    duration(loaded.subsongs[s], options.rate).c_str());
    }
    for (size_t s = 0; s < d.sample_names.size(); ++s)
      if (!d.sample_names[s].empty()) std::printf("sample %zu: %s\n", s + 1, d.sample_names[s].c_str());
    for (size_t n = 0; n < d.instrument_names.size(); ++n)
      if (!d.instrument_names[n].empty()) std::printf("instrument %zu: %s\n", n + 1, d.instrument_names[n].c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report_failure(std::string("standard output: ") + std::strerror(errno));
  return status;
}
