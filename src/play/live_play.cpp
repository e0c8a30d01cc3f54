#include "live_play.h"

#include <allegro.h>

#include "play_common.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int key_wait_ms = 50;
constexpr double volume_step_db = 1;
constexpr double lowest_volume_db = -60, highest_volume_db = 24;

std::string clock_time(double seconds) {
  const long whole = long(seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// Whether standard error is a terminal this program has the foreground of: a job in the
// background writes no status line over the shell's.
bool on_terminal_foreground() { return isatty(STDERR_FILENO) && tcgetpgrp(STDERR_FILENO) == getpgrp(); }

}  // namespace

LivePlayer::LivePlayer(std::string device, int rate, const volatile std::sig_atomic_t *stop)
    : device_(std::move(device)), rate_(rate), stop_(stop), playback_(rate) {}

bool LivePlayer::open(std::string *error) {
  if (!stream_.open(device_, rate_, error)) return false;
  if (!stream_.start([this](int16_t *frames, int32_t count) { playback_.fill(frames, count); }, error)) return false;
  keys_.begin();
  return true;
}

void LivePlayer::close() {
  stream_.stop();
  playback_.stop();
  keys_.end();
  end_status_line();
}

void LivePlayer::end_status_line() {
  // In the background the shell has gone on to lines of its own.
  if (status_shown_ && on_terminal_foreground()) std::fprintf(stderr, "\n");
  status_shown_ = false;
}

LivePlayer::Outcome LivePlayer::play(const std::string &name, const LiveSong &song) {
  const SongTimeline timeline = measure_song(song.module, longest_song_scan);
  const SongStart start = song_start_at(song.module, song.start_order, longest_song_scan);
  playback_.play(song, song.start_order > 0 ? &start : nullptr);
  double volume_db = 0;
  auto last_status = std::chrono::steady_clock::time_point{};
  Outcome outcome = Outcome::ended;
  for (;;) {
    if (*stop_) {
      outcome = Outcome::quit;
      break;
    }
    if (!stream_.failure().empty()) {
      outcome = Outcome::failed;
      break;
    }
    const LiveStatus status = playback_.status();
    if (!status.playing) {
      // What the device still holds is the song's end: let it sound.
      std::this_thread::sleep_for(std::chrono::microseconds(int64_t(stream_.buffer_frames()) * 1000000 / rate_));
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_status >= std::chrono::milliseconds(100)) {
      show_status(name, status, song.module->order_count, timeline, volume_db);
      last_status = now;
    }
    const Key key = keys_.next_key(key_wait_ms);
    if (key == Key::quit) {
      outcome = Outcome::quit;
      break;
    }
    if (key == Key::next) {
      outcome = Outcome::next;
      break;
    }
    if (key == Key::space) playback_.set_paused(!status.paused);
    if (key == Key::left || key == Key::right) {
      const int order = std::max(status.order + (key == Key::left ? -1 : 1), 0);
      playback_.jump(order, song_start_at(song.module, order, longest_song_scan));
      last_status = {};
    }
    if (key == Key::plus || key == Key::minus) {
      volume_db = std::clamp(volume_db + (key == Key::plus ? volume_step_db : -volume_step_db), lowest_volume_db,
                             highest_volume_db);
      playback_.set_gain(song.gain * std::pow(10.0, volume_db / 20));
      last_status = {};
    }
  }
  end_status_line();
  return outcome;
}

void LivePlayer::show_status(const std::string &name, const LiveStatus &status, int orders,
                             const SongTimeline &timeline, double volume_db) {
  if (!on_terminal_foreground()) return;
  const std::string duration = timeline.ended ? clock_time(timeline.seconds) : "?";
  std::fprintf(stderr, "\r%s  order %d/%d row %d  %s / %s  volume %+.0f dB%s\033[K", name.c_str(), status.order,
               orders, status.row, clock_time(status.seconds).c_str(), duration.c_str(), volume_db,
               status.paused ? "  paused" : "");
  std::fflush(stderr);
  status_shown_ = true;
}

int play_live(const PlayOptions &options) {
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return report_failure("cannot start Allegro");
  catch_stop_signals();
  LivePlayer player(options.device, options.rate, &play_stop_signal);
  std::string error;
  if (!player.open(&error)) return report_failure(error);
  int status = 0;
  for (const std::string &input : options.inputs) {
    LoadedModule loaded;
    if (!load_module_file(input, &loaded)) {
      status = 1;
      continue;
    }
    const int start_status = check_start_order(options, input, loaded.module);
    if (start_status >= 0) {
      status = start_status;
      continue;
    }
    const MixDefaults mix = song_mix(options, loaded);
    LiveSong song;
    song.module = loaded.module;
    song.looping = options.looping;
    song.start_order = options.start_order;
    song.gain = mix.gain;
    song.stereo_width = mix.stereo_width;
    const LivePlayer::Outcome outcome = player.play(input, song);
    if (outcome == LivePlayer::Outcome::failed) return report_failure(player.failure());
    if (outcome == LivePlayer::Outcome::quit) break;
  }
  player.close();
  if (player.underruns() > 0)
    std::fprintf(stderr, "quillor-play: %s: the sound ran dry %d times; a busy machine could not keep it fed\n",
                 options.device.c_str(), player.underruns());
  if (play_stop_signal) return 128 + play_stop_signal;
  return status;
}
