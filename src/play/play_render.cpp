// --render: each FILE to a sound file, or several into a directory under their own names.
#include "output_file.h"
#include "play_common.h"
#include "status_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// A song that jumps back on itself never reaches its end; without --seconds a render stops here.
constexpr double longest_unbounded_render = 3600;

const char *format_extension(SoundFormat format) {
  switch (format) {
    case SoundFormat::flac: return ".flac";
    case SoundFormat::ogg_vorbis: return ".ogg";
    default: return ".wav";
  }
}

// Where each input renders: OUT itself, or a file of the input's name in the directory OUT.
// Empty, after reporting, when two inputs would render to the same file.
std::vector<std::string> render_targets(const PlayOptions &options) {
  if (!renders_into_directory(options.render_path)) return {options.render_path};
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
      report_usage("--render " + options.render_path + ": two FILEs would render to " + target);
      return {};
    }
    targets.push_back(target);
  }
  return targets;
}

// The progress of a render on a terminal, fitted to its width: the seconds rendered of the
// song's, and how many times real time.
void show_progress(StatusLine &line, double seconds, double length, double spent) {
  char rendered[64], speed[32];
  if (length > 0)
    std::snprintf(rendered, sizeof rendered, "%.1f of %.1f s", seconds, length);
  else
    std::snprintf(rendered, sizeof rendered, "%.1f s", seconds);
  std::snprintf(speed, sizeof speed, "%.0fx", spent > 0 ? seconds / spent : 0.0);
  line.show({{{std::string("rendered ") + rendered, rendered}}, {{std::string(speed) + " real time", speed, ""}}},
            {0, 1, 1});
}

// Renders one input to `target`: 0, 1 after a failure, or 128 + the signal that cut it short.
int render_one(const PlayOptions &options, const std::string &input, const std::string &target) {
  const OutputRules rules{options.replace, input.c_str(), &play_stop_signal};
  std::string error;
  // Refused outputs are refused before anything is read or rendered.
  if (!OutputFile::check(target, rules, &error)) return report_failure(error);
  // Progress on a terminal tells the song's length, which the song played through first finds.
  const bool show = options.verbosity != Verbosity::quiet && isatty(STDERR_FILENO);
  LoadedModule loaded;
  if (!load_module_file(input, options.verbosity, options.rate, options.subsong > 0 || options.start_seconds > 0 || show, &loaded)) return 1;
  const int song_status = check_song_options(options, input, loaded);
  if (song_status >= 0) return song_status;
  RenderSettings settings;
  settings.song = song_settings(options, loaded);
  settings.seconds = options.seconds > 0 ? options.seconds : longest_unbounded_render;
  // Ctrl-C ends the render early but still leaves a whole file of what was rendered.
  settings.stop_requested = &play_stop_signal;

  OutputFile out;
  SoundFileWriter sound;
  if (!out.open(target, rules, &error) ||
      !sound.open(out, options.format, options.rate, 2, render_frame_limit(settings), &error)) {
    report_failure(error);
    // A signal may have ended a wait for a pipe's reader.
    return play_stop_signal ? 128 + play_stop_signal : 1;
  }
  const double length = loaded.subsongs.empty() || !loaded.subsongs[size_t(options.subsong)].ended
                            ? 0
                            : double(loaded.subsongs[size_t(options.subsong)].frames) / options.rate;
  StatusLine line;
  const auto started = std::chrono::steady_clock::now();
  auto progress = [&](int64_t frames) {
    if (!show) return;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    show_progress(line, double(frames) / options.rate, length, spent);
  };
  RenderOutcome outcome;
  const bool rendered = render_module(loaded.module, sound, settings, progress, &outcome, &error) == 0;
  line.end();
  if (!rendered || !sound.finish(&error) || !out.commit(&error)) return report_failure(error);
  if (options.verbosity != Verbosity::quiet) {
    std::fprintf(stderr, "%s: %s, %s\n", song_title(input, loaded).c_str(), song_counts(loaded).c_str(),
                 length_text(outcome.frames, options.rate).c_str());
  }
  if (outcome.stopped) {
    const std::string where = target == "-" ? "standard output" : target;
    char at[160];
    std::snprintf(at, sizeof at, "render cut short by %s at %.1f s (order %d, row %d); %s holds what was rendered",
                  signal_name(play_stop_signal).c_str(), double(outcome.frames) / options.rate, outcome.order,
                  outcome.row, where.c_str());
    report_failure(at);
    return 128 + play_stop_signal;
  }
  return 0;
}

}  // namespace

bool renders_into_directory(const std::string &render_path) {
  struct stat s;
  return stat(render_path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

int render_files(const PlayOptions &options) {
  const std::vector<std::string> targets = render_targets(options);
  if (targets.empty()) return play_usage_status;
  catch_stop_signals();
  int status = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const int one = render_one(options, options.inputs[i], targets[i]);
    if (one > 128) return one;
    if (one == play_usage_status) status = play_usage_status;
    if (one != 0 && status == 0) status = one;
  }
  return status;
}
