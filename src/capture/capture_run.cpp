// One capture from start to end: the outputs claimed before any work, the passes of the
// schedule with the music played in step with them, every frame handed to the outputs that
// want it, and the outputs committed whole, also when Ctrl-C ends the capture early.
#include "capture.h"

#include "contact_sheet.h"
#include "demo_music.h"
#include "demo_state.h"
#include "frame_files.h"
#include "frame_pictures.h"
#include "offline_display.h"
#include "output_file.h"
#include "progress_bar.h"
#include "scenes.h"
#include "sound_file.h"
#include "stop_signals.h"
#include "video_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The live demo starts its music, waits half a second and only then starts the timeline.
constexpr double music_lead_seconds = 0.5;

volatile std::sig_atomic_t stop_signal = 0;  // the signal that asked the capture to stop

void on_stop(int signal) {
  stop_signal = signal;
  // A second Ctrl-C ends the capture at once.
  std::signal(signal, SIG_DFL);
}

int fail(const std::string &message, int status = 1) {
  std::fprintf(stderr, "quillor-capture: %s\n", message.c_str());
  return status;
}

// Where the time of a capture goes, in seconds.
struct Timings {
  double scenes = 0, pictures = 0, sound = 0, encoding = 0, files = 0;
};

class Stopwatch {
 public:
  explicit Stopwatch(double &total) : total_(total), started_(std::chrono::steady_clock::now()) {}
  ~Stopwatch() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(); }

 private:
  double &total_;
  std::chrono::steady_clock::time_point started_;
};

// What the schedule gives between the first and the last tick, found before any work.
struct Plan {
  int64_t leader_frames = 0;  // frames of the half second before tick 0, while the music already plays
  int64_t frames = 0;         // the leader and every pass from the first tick to the last
  int64_t last_pass = 0;      // the index of the pass at or before the last tick
  std::vector<int32_t> pass_ticks_shown;  // the distinct ticks of those passes
};

bool make_plan(const CaptureOptions &options, bool with_sound, Plan &plan, std::string &error) {
  const CaptureSchedule &schedule = options.schedule;
  if (with_sound && options.first_tick == 0) {
    const double rate = 1 / pass_seconds(schedule, 1);
    plan.leader_frames = int64_t(std::ceil(music_lead_seconds * rate - 1e-9));
  }
  plan.frames = plan.leader_frames;
  size_t moment = 0;
  for (int64_t pass = 0;; ++pass) {
    const int32_t tick = pass_tick(schedule, pass);
    if (tick > options.last_tick) break;
    plan.last_pass = pass;
    for (; moment < options.dump_ticks.size() && options.dump_ticks[moment] <= tick; ++moment) {}
    if (tick < options.first_tick) continue;
    ++plan.frames;
    if (plan.pass_ticks_shown.empty() || plan.pass_ticks_shown.back() != tick) plan.pass_ticks_shown.push_back(tick);
  }
  if (moment < options.dump_ticks.size()) {
    error = "no pass of the schedule falls on tick " + std::to_string(options.dump_ticks[moment]) +
            " or after it, up to tick " + std::to_string(options.last_tick);
    return false;
  }
  return true;
}

// Creates the dump directory when missing and makes sure that no file the dump will write is
// there already.
bool prepare_dump(const CaptureOptions &options, const Plan &plan, std::string &error) {
  std::error_code failure;
  std::filesystem::create_directories(options.dump_directory, failure);
  if (failure) {
    error = options.dump_directory + ": " + failure.message();
    return false;
  }
  if (access(options.dump_directory.c_str(), W_OK | X_OK) != 0) {
    error = options.dump_directory + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<int32_t> &ticks = options.dump_ticks.empty() ? plan.pass_ticks_shown : options.dump_ticks;
  for (int32_t tick : ticks) {
    for (const std::string &path : frame_file_paths(options.dump_directory, tick)) {
      struct stat existing;
      if (lstat(path.c_str(), &existing) == 0) {
        error = path + ": exists already; the capture writes no file over another";
        return false;
      }
    }
  }
  return true;
}

// Loads demo_data from --data's file, or else from the first place that holds the demo's data,
// telling on standard error of a place passed over for a fault of its own; false with the
// reason in error. data_path is the file loaded.
bool load_data(const CaptureOptions &options, std::string &data_path, std::string &error) {
  if (!options.data_path.empty()) {
    DatafileProblem problem;
    demo_data = load_capture_data(options.data_path, options.password, &problem);
    data_path = options.data_path;
    if (!demo_data) error = "cannot load " + options.data_path + ": " + problem.reason;
    return demo_data != nullptr;
  }
  DataSearch search;
  demo_data = load_capture_data(options.data_places, options.password, &search);
  data_path = search.loaded;
  const std::string report = data_search_report(search);
  if (!demo_data) {
    error = report;
    return false;
  }
  if (!report.empty()) std::fprintf(stderr, "quillor-capture: %s\n", report.c_str());
  return true;
}

void report_timings(const Timings &timings, int64_t frames, double seconds, bool video) {
  std::fprintf(stderr, "quillor-capture: %lld frames in %.1f s: scenes %.1f s, ", static_cast<long long>(frames), seconds,
               timings.scenes);
  if (video) std::fprintf(stderr, "palette and scaling %.1f s, ", timings.pictures);
  std::fprintf(stderr, "mixing %.1f s, ", timings.sound);
  if (video) std::fprintf(stderr, "handing the frames to ffmpeg and waiting for it %.1f s, ", timings.encoding);
  std::fprintf(stderr, "files %.1f s\n", timings.files);
}

}  // namespace

int run_capture(const CaptureOptions &options) {
  const auto started = std::chrono::steady_clock::now();
  const bool video = !options.video_path.empty();
  const bool wav = !options.wav_path.empty();
  const bool with_sound = video || wav;
  const bool dump = !options.dump_directory.empty();
  const bool sheet = !options.sheet_path.empty();
  const bool dump_every_pass = dump && options.dump_ticks.empty();
  std::string error;

  // From here on Ctrl-C, kill or the terminal closing stops the capture at the next pass, and no
  // temporary file is left.
  stop_signal = 0;
  catch_stop_signals_with(on_stop);

  // Every output is claimed before any work, so a wrong path costs nothing.
  Plan plan;
  if (!make_plan(options, with_sound, plan, error)) return fail(error, 2);
  VideoContainer container = VideoContainer::mp4;
  if (video && !container_for(options.video_path, container)) return fail("--video needs .mp4, .mkv or .webm", 2);
  if (video && !ffmpeg_installed())
    return fail("--video needs the ffmpeg program, which is not installed; install it with: apt-get install ffmpeg");
  // ffmpeg writes the video by name and seeks back in it to complete it.
  const std::string video_not_a_file = options.video_path + ": --video writes a file, not a stream or a device";
  if (video && OutputFile::streams_to(options.video_path)) return fail(video_not_a_file, 2);
  // The data come first, so that no output can be opened over the file they come from.
  if (!start_offline_allegro()) return fail(std::string("cannot start Allegro: ") + allegro_error);
  std::string data_path;
  if (!load_data(options, data_path, error)) return fail(error);
  OutputRules rules;
  rules.input = data_path.c_str();
  rules.stop = &stop_signal;
  // A signal that ends a wait for a pipe's reader ends the capture with its status.
  auto not_opened = [&] { return fail(error, stop_signal ? 128 + stop_signal : 1); };
  OutputFile video_file, wav_file, sheet_file;
  if (video && !open_capture_output(video_file, options.video_path, rules, error)) return not_opened();
  if (video && video_file.temporary_path().empty()) return fail(video_not_a_file, 2);
  if (wav && !open_capture_output(wav_file, options.wav_path, rules, error)) return not_opened();
  if (sheet && !open_capture_output(sheet_file, options.sheet_path, rules, error)) return not_opened();
  if (dump && !prepare_dump(options, plan, error)) return fail(error);

  install_offline_display();
  reset_timeline();
  std::srand(options.seed);

  const CaptureSchedule &schedule = options.schedule;
  const int64_t first_pass = -plan.leader_frames;
  // The sound frame at which the frame of pass k begins, counted from the music's start.
  auto sound_position = [&](int64_t pass) {
    return std::llround((pass_seconds(schedule, pass) + music_lead_seconds) * DemoMusic::rate);
  };
  DemoMusic music;
  if (with_sound &&
      !music.start(static_cast<const MUSIC_MODULE *>(demo_data[1].dat), first_pass < 0 ? sound_position(first_pass) : 0, error))
    return fail(data_path + ": cannot play its music: " + error);

  ScaledFrame picture(options.scale);
  VideoEncoder encoder;
  ProgressBar progress(plan.frames);
  if (video) {
    VideoStreams streams;
    streams.width = picture.width();
    streams.height = picture.height();
    streams.frame_rate = pass_rate_text(schedule);
    streams.sample_rate = DemoMusic::rate;
    streams.channels = DemoMusic::channels;
    if (!encoder.start(video_file.temporary_path(), options.video_path, container, streams, error)) return fail(error);
  }
  SoundFileWriter sound_file;
  const int64_t sound_frames = sound_position(plan.last_pass + 1) - sound_position(first_pass);
  if (wav && !sound_file.open(wav_file, SoundFormat::wav16, DemoMusic::rate, DemoMusic::channels, sound_frames, &error))
    return fail(error);
  ContactSheet moments_sheet;
  // A failure once the progress bar may show ends its line first.
  auto failed = [&](const std::string &message) {
    progress.close();
    return fail(message);
  };

  Timings timings;
  std::vector<int16_t> sound;
  size_t next_moment = 0;
  int32_t last_dumped_tick = -1;
  int32_t last_tick_shown = -1;
  int64_t frames_done = 0;
  // With only chosen moments to write, the passes after the last of them change nothing.
  const bool stop_after_moments = !options.dump_ticks.empty() && !with_sound;
  bool stopped = false;
  for (int64_t pass = first_pass;; ++pass) {
    if (stop_signal != 0) {
      stopped = true;
      break;
    }
    int32_t tick = -1;
    if (pass >= 0) {
      tick = pass_tick(schedule, pass);
      if (tick > options.last_tick) break;
      Stopwatch watch(timings.scenes);
      advance_timeline_to(tick);
      draw_scene_pass();
    }
    const bool shown = pass < 0 || tick >= options.first_tick;
    if (with_sound) {
      Stopwatch watch(timings.sound);
      if (offline_display().digital_volume >= 0) music.set_digital_volume(offline_display().digital_volume);
      sound.clear();
      if (shown) music.render_until(sound_position(pass + 1), sound);
      else music.skip_until(sound_position(pass + 1));
    }
    if (!shown) continue;
    if (video) {
      {
        Stopwatch watch(timings.pictures);
        picture.convert(back_buffer, offline_display().palette);
      }
      Stopwatch watch(timings.encoding);
      if (!encoder.write_frame({{picture.luma(), picture.luma_size()}, {picture.chroma(), picture.chroma_size()}},
                               sound.data(), sound.size(), error))
        return failed(error);
    }
    {
      Stopwatch watch(timings.files);
      if (wav && !sound_file.write(sound.data(), int32_t(sound.size() / DemoMusic::channels), &error)) return failed(error);
      if (pass >= 0) {
        if (dump_every_pass && tick != last_dumped_tick) {
          if (!write_frame(options.dump_directory, tick, rules, error)) return failed(error);
          last_dumped_tick = tick;
        }
        for (; next_moment < options.dump_ticks.size() && options.dump_ticks[next_moment] <= tick; ++next_moment) {
          if (dump && !write_frame(options.dump_directory, options.dump_ticks[next_moment], rules, error))
            return failed(error);
          if (sheet) moments_sheet.add(options.dump_ticks[next_moment]);
        }
        last_tick_shown = tick;
      }
    }
    ++frames_done;
    progress.update(frames_done, video ? encoder.frames_encoded() : -1);
    if (stop_after_moments && next_moment == options.dump_ticks.size()) break;
  }

  if (stopped && frames_done == 0) {
    progress.close();
    std::fprintf(stderr, "quillor-capture: stopped before the first frame; nothing is written\n");
    return 128 + stop_signal;
  }
  if (video) {
    encoder.on_wait([&] { progress.finishing(encoder.frames_encoded()); });
    Stopwatch watch(timings.encoding);
    if (!encoder.finish(error) || !video_file.commit(&error)) return failed(error);
  }
  if (wav && (!sound_file.finish(&error) || !wav_file.commit(&error))) return failed(error);
  if (sheet && moments_sheet.empty()) sheet_file.abandon();
  if (sheet && !moments_sheet.empty() && !moments_sheet.write(sheet_file, error)) return failed(error);
  progress.close();
  if (progress.shown())
    report_timings(timings, frames_done, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                   video);
  if (stopped) {
    std::fprintf(stderr, "quillor-capture: stopped; what is written ends at tick %d\n", static_cast<int>(last_tick_shown));
    return 128 + stop_signal;
  }
  return 0;
}
