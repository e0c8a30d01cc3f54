// --info: what each FILE holds and how long it plays, and nothing played.
#include "play_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string minutes(double seconds) {
  const long tenths = long(seconds * 10 + 0.5);
  char text[32];
  if (tenths >= 36000)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

}  // namespace

int show_info(const PlayOptions &options) {
  int status = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string &path = options.inputs[i];
    LoadedModule loaded;
    if (!load_module_file(path, &loaded)) {
      status = 1;
      continue;
    }
    const MUSIC_MODULE &m = *loaded.module;
    const TrackerDescription &d = loaded.description;
    const SongTimeline timeline = measure_song(&m, longest_song_scan);
    if (i > 0) std::printf("\n");
    std::printf("file: %s\nformat: %s\ntitle: %s\n", path.c_str(), d.format_name.c_str(), d.title.c_str());
    // A tracker file's own counts; the module may hold a sample more (the converter's silence),
    // and channels and patterns more where notes ring on.
    const bool tracker = d.format != TrackerFormat::music_module;
    std::printf("channels: %d\norders: %d\npatterns: %d\nsamples: %zu\ninstruments: %zu\n",
                tracker ? d.channels : m.channel_count, m.order_count, tracker ? d.patterns : m.pattern_count, tracker ? d.sample_names.size() : size_t(m.sample_count),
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
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report_failure(std::string("standard output: ") + std::strerror(errno));
  return status;
}
