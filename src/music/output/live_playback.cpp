/*
 * Keeps a listener's controls and the sound thread's rendering apart with one mutex, so a song is
 * swapped or changed between two fills, never during one.
 */
#include "live_playback.h"

#include <cstring>

std::unique_ptr<SongPlay> LivePlayback::play(std::unique_ptr<SongPlay> song) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (song_) last_ = song_->position();
  song_.swap(song);
  return song;
}

void LivePlayback::fill(int16_t *frames, int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t done = 0;
  // A pause holds the voices where they are; they go on from there.
  if (song_ && !paused_) done = song_->render(frames, count);
  // Of 512 frames asked with 200 rendered, samples 400 to 1023 become zero.
  std::memset(frames + 2 * done, 0, sizeof(int16_t) * 2 * size_t(count - done));
}

void LivePlayback::set_paused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
}

void LivePlayback::set_gain(double gain) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no song the gain is dropped, not kept for the next one.
  if (song_) song_->set_gain(gain);
}

void LivePlayback::set_muted(uint64_t channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (song_) song_->set_muted(channels);
}

LiveStatus LivePlayback::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  LiveStatus status;
  status.paused = paused_;
  status.position = song_ ? song_->position() : last_;
  status.playing = song_ && !status.position.ended;
  return status;
}
