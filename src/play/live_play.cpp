/*
 * Plays the chosen files in turn on a sound device and lets keys steer them. play_live opens one
 * LivePlayer, loads and checks each file, then calls play(), whose Outcome moves the index through
 * the order. A loop in play() watches the stop signal, the device and the song's end, redraws the
 * status line and passes keys to answer_key. Jumps and seeks change a copy of settings_ and hand
 * playback_ a new SongPlay through start(), while the stream's callback draws its frames from
 * playback_. The volume, mutes and pause belong to the player, so they outlast a song.
 */
#include "live_play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

namespace {

constexpr int key_wait_ms = 50;
constexpr double volume_step_db = 1;
constexpr double lowest_volume_db = -60, highest_volume_db = 24;
constexpr double seek_seconds = 10;

// "0,3,5": the channels of a mask, from 0.
std::string channel_list(uint64_t channels) {
  std::string list;
  // Bit c stands for channel c, so a mask of 0x29 (bits 0, 3 and 5) gives "0,3,5", and a mask of 0
  // an empty string.
  for (int c = 0; c < 64; ++c)
    if (channels >> c & 1) list += (list.empty() ? "" : ",") + std::to_string(c);
  return list;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> &live_keys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"space", "pause, and go on"},
      {"left, right", "the previous or next order"},
      {"down, up", "10 seconds back or on"},
      {"<, >", "the previous or next subsong"},
      {"p, n", "the previous or next file"},
      {"+, -", "the volume up or down by 1 dB"},
      {"1 to 9, 0", "mute or unmute channel 0 to 8, 9"},
      {"!", "every channel sounds again"},
      {"h, ?", "these keys"},
      {"q, Escape", "quit"},
  };
  return keys;
}

// --solo and --mute are folded into one mask here, so the channel keys toggle what the options
// silenced too.
LivePlayer::LivePlayer(const PlayOptions &options, const volatile std::sig_atomic_t *stop)
    : options_(options), stop_(stop), muted_(silent_channels(options)) {}

bool LivePlayer::open(std::string *error) {
  if (!stream_.open(options_.device, options_.rate, error)) return false;
  // The callback holds `this` and fills from playback_, so the player must stay where it is until
  // the stream stops.
  if (!stream_.start([this](int16_t *frames, int32_t count) { playback_.fill(frames, count); }, error)) return false;
  // The terminal's keys are taken last, once the device runs.
  keys_.begin();
  return true;
}

// Runs from the destructor as well as from play_live, so it must bear being called twice, and
// after an open() that failed.
void LivePlayer::close() {
  // The stream stops before the song is dropped, as its callback fills from playback_. Members are
  // destroyed in reverse order, playback_ before stream_, so this cannot be left to their
  // destructors.
  stream_.stop();
  playback_.play(nullptr);
  keys_.end();
  status_line_.end();
}

double LivePlayer::gain(const Song &song) const {
  // The keys' decibels multiply the song's own gain: +6 dB is about 2 times, -60 dB 0.001 times.
  return song_mix(options_, *song.loaded).gain * std::pow(10.0, volume_db_ / 20);
}

void LivePlayer::start(const Song &song, SongSettings settings) {
  settings.muted = muted_;
  settings.gain = gain(song);
  // Kept as the base from which seek() and the order keys build their next settings.
  settings_ = settings;
  playback_.play(std::make_unique<SongPlay>(song.loaded->module, settings));
  // The pause is handed on again with each new SongPlay, so a seek or a jump made while paused
  // stays paused.
  playback_.set_paused(paused_);
}

bool LivePlayer::seek(const Song &song, int64_t frames) {
  // Position and length are both counted in frames within one pass. With a subsong of 441000
  // frames at 44100 Hz, 10 seconds on from frame 400000 makes 841000, which becomes frame 400000
  // of the next pass, or false when that was the last pass.
  const SongPosition at = playback_.status().position;
  const Subsong &subsong = song.loaded->subsongs[size_t(song.subsong)];
  SongSettings settings = settings_;
  // A start order would take the place of the subsong's start, from which start_frame counts here.
  settings.start_order = -1;
  settings.pass = at.pass;
  // Going back stops at the start of the present pass; it does not reach into the one before.
  settings.start_frame = std::max<int64_t>(at.frame + frames, 0);
  // Without a known end there is no length to compare with, so the position is taken as it is.
  if (subsong.ended && settings.start_frame >= subsong.frames) {
    if (settings.repeats >= 0 && at.pass >= settings.repeats) return false;
    settings.start_frame -= subsong.frames;
    ++settings.pass;
  }
  start(song, settings);
  return true;
}

void LivePlayer::show_status(const Song &song, bool now) {
  if (options_.verbosity == Verbosity::quiet) return;
  const LiveStatus status = playback_.status();
  const SongPosition &at = status.position;
  const LoadedModule &loaded = *song.loaded;
  const Subsong &subsong = loaded.subsongs[size_t(song.subsong)];
  const std::string name = file_name(*song.path);
  const std::string title = loaded.description.title;
  const int rate = options_.rate;
  // Held to the subsong's length where that is known, so the time shown does not run past the
  // total beside it.
  const double seconds = double(subsong.ended ? std::min(at.frame, subsong.frames) : at.frame) / rate;
  const std::string now_time = clock_time(seconds, false);
  const std::string length = subsong.ended ? clock_time(double(subsong.frames) / rate, false) : "?";
  const std::string of_files = std::to_string(song.file + 1) + "/" + std::to_string(song.files);
  const std::string of_subsongs = std::to_string(song.subsong) + "/" + std::to_string(loaded.subsongs.size());
  const std::string orders = std::to_string(at.order) + "/" + std::to_string(loaded.module->order_count);
  const int repeats = settings_.repeats;
  const std::string passes =
      std::to_string(at.pass + 1) + (repeats >= 0 ? "/" + std::to_string(repeats + 1) : "");
  char volume[32];
  std::snprintf(volume, sizeof volume, "%+.0f dB", volume_db_);
  const std::string muted = channel_list(settings_.muted);
  // A field with nothing to show gets an empty list of forms but keeps its place, since the plan
  // below names fields by their index.
  auto only = [](bool shown, std::vector<std::string> forms) { return shown ? forms : std::vector<std::string>{}; };
  // The forms of a field run from the longest to the shortest, and an empty last form lets the
  // field vanish. A field added or moved here shifts the numbers in the plan.
  const std::vector<StatusField> fields = {
      {only(song.files > 1, {"file " + std::to_string(song.file + 1) + " of " + std::to_string(song.files), of_files, ""})},
      {{*song.path, name, ""}},
      {only(!title.empty() && title != name, {title, ""})},
      {only(loaded.subsongs.size() > 1,
            {"subsong " + std::to_string(song.subsong) + " of " + std::to_string(loaded.subsongs.size()), of_subsongs, ""})},
      {{"order " + orders + " row " + std::to_string(at.row), orders + ":" + std::to_string(at.row), ""}},
      {{now_time + " / " + length, now_time + "/" + length, now_time}},
      {only(repeats != 0, {"pass " + std::to_string(at.pass + 1) + (repeats >= 0 ? " of " + std::to_string(repeats + 1) : ""),
                           passes, ""})},
      {{std::string("volume ") + volume, volume, ""}},
      {only(!muted.empty(), {"muted " + muted, "m" + muted, ""})},
      {only(status.paused, {"paused"})},
  };
  // The path first, then the title, then the names of the fields, then the fields least
  // wanted, until the time is all that is left beside the file's name, and then that.
  static const std::vector<int> plan = {1, 2, 0, 3, 4, 5, 6, 7, 8, 0, 3, 6, 7, 8, 4, 5, 1};
  status_line_.show(fields, plan, now);
}

void LivePlayer::show_help() {
  if (!status_line_.on_terminal()) return;
  // The status line is ended first so that the help does not run into it; play() draws it again
  // after the key.
  status_line_.end();
  const int width = terminal_width() - 1;
  for (const auto &[keys, what] : live_keys()) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-12s %s", keys.c_str(), what.c_str());
    std::fprintf(stderr, "%s\n", fit_status({{{line}}}, {}, width).c_str());
  }
}

LivePlayer::Outcome LivePlayer::play(const std::string &path, int file, int files, const LoadedModule &loaded) {
  Song song{&path, file, files, &loaded, options_.subsong};
  // The options' start order and start time apply here; start() then puts the player's own mutes
  // and volume over the settings.
  start(song, song_settings(options_, loaded));
  show_status(song, true);
  auto last_status = std::chrono::steady_clock::now();
  auto last_clock = last_status;
  // Summed from the steps of the clock, so --seconds limits listening time, wherever seeks and
  // jumps lead in the song.
  double played = 0;  // seconds heard, pauses left out
  for (;;) {
    if (*stop_) return Outcome::quit;
    if (!stream_.failure().empty()) return Outcome::failed;
    const auto clock = std::chrono::steady_clock::now();
    if (!paused_) played += std::chrono::duration<double>(clock - last_clock).count();
    last_clock = clock;
    // The wait below is the device buffer's length in microseconds: 4410 frames at 44100 Hz are
    // 100000.
    if (!playback_.status().playing || (options_.seconds > 0 && played >= options_.seconds)) {
      // What the device still holds is the song's end: let it sound.
      std::this_thread::sleep_for(
          std::chrono::microseconds(int64_t(stream_.buffer_frames()) * 1000000 / options_.rate));
      show_status(song, false);
      status_line_.end();
      return Outcome::ended;
    }
    if (clock - last_status >= std::chrono::milliseconds(100)) {
      show_status(song, false);
      last_status = clock;
    }
    const KeyPress press = keys_.next_key(key_wait_ms);
    if (press.key == Key::none || press.key == Key::other) continue;
    if (const std::optional<Outcome> outcome = answer_key(press, song)) {
      status_line_.end();
      return *outcome;
    }
    // Back to the clock's epoch, so the next turn of the loop finds the 100 ms long gone and shows
    // at once what the key did.
    last_status = {};
  }
}

// No value means the song plays on. A change of subsong is written into `song`, which play() goes
// on using for the status line and later keys.
std::optional<LivePlayer::Outcome> LivePlayer::answer_key(const KeyPress &press, Song &song) {
  const SongPosition at = playback_.status().position;
  switch (press.key) {
    case Key::quit:
      return Outcome::quit;
    case Key::next:
      return Outcome::next;
    case Key::previous:
      return Outcome::previous;
    case Key::space:
      paused_ = !paused_;
      playback_.set_paused(paused_);
      break;
    case Key::left:
    case Key::right: {
      SongSettings settings = settings_;
      // Left at order 0 stays at 0 and so starts that order again. The pass is carried over, so a
      // jump does not grant extra repeats.
      settings.start_order = std::max(at.order + (press.key == Key::left ? -1 : 1), 0);
      settings.start_frame = 0;
      settings.pass = at.pass;
      start(song, settings);
      break;
    }
    case Key::up:
    case Key::down:
      // 10 seconds at 44100 Hz are 441000 frames. A seek past the last pass counts as the song's
      // end, and play_live goes on to the next file.
      if (!seek(song, int64_t((press.key == Key::up ? seek_seconds : -seek_seconds) * options_.rate)))
        return Outcome::ended;
      break;
    case Key::next_subsong:
    case Key::previous_subsong: {
      const int subsong = song.subsong + (press.key == Key::next_subsong ? 1 : -1);
      // At the first or last subsong the key does nothing.
      if (subsong < 0 || subsong >= int(song.loaded->subsongs.size())) break;
      song.subsong = subsong;
      PlayOptions options = options_;
      options.subsong = subsong;
      // The start asked for on the command line belonged to the subsong chosen there; another one
      // begins at its own start.
      options.start_order = -1;
      options.start_seconds = 0;
      start(song, song_settings(options, *song.loaded));
      break;
    }
    case Key::plus:
    case Key::minus:
      volume_db_ = std::clamp(volume_db_ + (press.key == Key::plus ? volume_step_db : -volume_step_db),
                              lowest_volume_db, highest_volume_db);
      // The gain alone changes, without a new SongPlay. settings_ need not follow, because start()
      // works the gain out afresh.
      playback_.set_gain(gain(song));
      break;
    case Key::channel:
      // Channels the module lacks are passed over: in a module of 4 channels the key 9, channel 8,
      // changes nothing.
      if (press.channel < song.loaded->module->channel_count) {
        muted_ ^= uint64_t(1) << press.channel;
        // Kept in step with muted_, as the status line reads its muted channels from settings_.
        settings_.muted = muted_;
        playback_.set_muted(muted_);
      }
      break;
    case Key::all_channels:
      muted_ = 0;
      settings_.muted = 0;
      playback_.set_muted(0);
      break;
    case Key::help:
      show_help();
      break;
    case Key::none:
    case Key::other:
      break;
  }
  return std::nullopt;
}

int play_live(const PlayOptions &options) {
  // Caught before the device and terminal are taken, so that a signal ends play() by way of the
  // flag and close() still runs.
  catch_stop_signals();
  LivePlayer player(options, &play_stop_signal);
  std::string error;
  if (!player.open(&error)) return report_failure(error);
  // Indices are shuffled rather than the inputs, and the order is fixed once, so the previous key
  // retraces the songs as they were played.
  std::vector<size_t> order(options.inputs.size());
  std::iota(order.begin(), order.end(), 0);
  if (options.shuffle) std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
  int status = 0;
  // The body moves i itself, because an outcome may step back as well as on. At the first file,
  // previous plays it again.
  for (size_t i = 0; i < order.size();) {
    const std::string &input = options.inputs[order[i]];
    LoadedModule loaded;
    if (!load_module_file(input, options.verbosity, options.rate, true, &loaded)) {
      status = 1;
      ++i;
      continue;
    }
    const int song_status = check_song_options(options, input, loaded);
    // Below 0 the options fit this file. Otherwise the file is skipped and its status kept for the
    // exit, while the rest still play.
    if (song_status >= 0) {
      status = song_status;
      ++i;
      continue;
    }
    const LivePlayer::Outcome outcome = player.play(input, int(i), int(order.size()), loaded);
    if (outcome == LivePlayer::Outcome::failed) return report_failure(player.failure());
    if (outcome == LivePlayer::Outcome::quit) break;
    if (outcome == LivePlayer::Outcome::previous)
      i = i > 0 ? i - 1 : 0;
    else
      ++i;
  }
  // Closed before the message below, so that it prints after the status line has ended and the
  // terminal is given back.
  player.close();
  if (player.underruns() > 0)
    std::fprintf(stderr, "quillor-play: %s: the sound ran dry %d times; a busy machine could not keep it fed\n",
                 options.device.c_str(), player.underruns());
  // A signal outweighs an earlier file's failure: SIGINT, number 2, gives 130.
  if (play_stop_signal) return 128 + play_stop_signal;
  return status;
}

