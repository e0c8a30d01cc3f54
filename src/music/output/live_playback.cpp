#include "live_playback.h"

#include <cstring>

LivePlayback::LivePlayback(int rate) : mixer_(rate, SoftwareMixer::max_voices) {
  player_init(&player_, &mixer_, SoftwareMixer::max_voices);
}

void LivePlayback::play(const LiveSong &song, const SongStart *start) {
  std::lock_guard<std::mutex> lock(mutex_);
  mixer_.set_gain(song.gain);
  mixer_.set_stereo_width(song.stereo_width);
  mixer_.set_soft_clip(song.soft_clip);
  paused_ = false;
  ended_ = player_start(&player_, song.module, song.looping) != 0;
  renderer_ = std::make_unique<OfflineRenderer>(player_, mixer_, TickTiming::tracker);
  seconds_at_mark_ = 0;
  frames_since_mark_ = 0;
  if (song.start_order > 0 && !ended_) {
    player_request_order(&player_, song.start_order);
    if (start && start->reached) {
      renderer_->song_end() = start->rows_played;
      seconds_at_mark_ = start->seconds;
    }
  }
}

void LivePlayback::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  player_stop(&player_);
  renderer_.reset();
  ended_ = true;
}

void LivePlayback::fill(int16_t *frames, int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t done = 0;
  // A pause holds the voices where they are; they go on from there.
  if (renderer_ && !paused_ && !ended_) {
    done = renderer_->render(frames, count);
    frames_since_mark_ += done;
    ended_ = done < count;
  }
  std::memset(frames + 2 * done, 0, sizeof(int16_t) * 2 * size_t(count - done));
}

void LivePlayback::set_paused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
}

void LivePlayback::jump(int order, const SongStart &start) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!renderer_ || ended_) return;
  const double now = seconds_at_mark_ + double(frames_since_mark_) / mixer_.rate();
  player_request_order(&player_, order);
  renderer_->song_end() = start.reached ? start.rows_played : SongEnd{};
  seconds_at_mark_ = start.reached ? start.seconds : now;
  frames_since_mark_ = 0;
}

void LivePlayback::set_gain(double gain) {
  std::lock_guard<std::mutex> lock(mutex_);
  mixer_.set_gain(gain);
}

LiveStatus LivePlayback::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  LiveStatus s;
  s.playing = renderer_ && !ended_;
  s.paused = paused_;
  s.order = order_about_to_play(player_);
  s.row = player_.requested_order >= 0 ? 0 : player_.row;
  s.seconds = seconds_at_mark_ + double(frames_since_mark_) / mixer_.rate();
  return s;
}
