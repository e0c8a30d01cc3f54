// --render: each FILE to a sound file, or several into a directory under their own names.
#include <allegro.h>

#include "output_file.h"
#include "play_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Renders one input to `target`: 0, 1 after a failure, or 128 + the signal that cut it short.
int render_one(const PlayOptions &options, const std::string &input, const std::string &target) {
  const OutputRules rules{options.replace, input.c_str(), &play_stop_signal};
  std::string error;
  // Refused outputs are refused before anything is read or rendered.
  if (!OutputFile::check(target, rules, &error)) return report_failure(error);
  LoadedModule loaded;
  if (!load_module_file(input, &loaded)) return 1;
  const MUSIC_MODULE *module = loaded.module;
  if (options.solo_channel >= module->channel_count) {
    return report_usage("--solo " + std::to_string(options.solo_channel) + ": " + input + " has " +
                        std::to_string(module->channel_count) + " channels, 0 to " +
                        std::to_string(module->channel_count - 1));
  }
  const int start_status = check_start_order(options, input, module);
  if (start_status >= 0) return start_status;
  const MixDefaults mix = song_mix(options, loaded);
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
  settings.stop_requested = &play_stop_signal;

  OutputFile out;
  SoundFileWriter sound;
  if (!out.open(target, rules, &error) ||
      !sound.open(out, options.format, options.rate, 2, render_frame_limit(settings), &error)) {
    report_failure(error);
    // A signal may have ended a wait for a pipe's reader.
    return play_stop_signal ? 128 + play_stop_signal : 1;
  }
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
  if (!rendered || !sound.finish(&error) || !out.commit(&error)) return report_failure(error);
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
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return report_failure("cannot start Allegro");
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
