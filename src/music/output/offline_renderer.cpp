/*
 * Spreads player ticks over the frames asked for; the current tick's unused frames carry over
 * between calls, so block sizes don't shift the tick times.
 */
#include "offline_renderer.h"

#include <algorithm>

int32_t OfflineRenderer::tick() {
  player_tick(&player_);
  if (timing_ == TickTiming::tracker) return tracker_tick_frames(player_.tempo, mixer_.rate());
  const int64_t interval = std::max<int32_t>(player_tick_interval(&player_), 0);
  const int64_t units = interval * mixer_.rate() + carry_;
  // Where a tick is worth 787.5 frames, this makes ticks alternate between 787 and 788.
  carry_ = units % TIMERS_PER_SECOND;
  return int32_t(units / TIMERS_PER_SECOND);
}

int32_t OfflineRenderer::render(int16_t *out, int32_t frames) {
  int32_t written = 0;
  while (written < frames) {
    if (frames_left_ == 0) {
      // Tested only between ticks, so a tick under way still sounds in full.
      if (!player_.playing || (!player_.looping && song_end_.reached(player_))) {
        player_stop(&player_);
        break;
      }
      frames_left_ = tick();
      // A song that stops inside its tick has nothing more to sound.
      if (!player_is_playing(&player_)) {
        frames_left_ = 0;
        break;
      }
      continue;
    }
    const int32_t n = std::min(frames - written, frames_left_);
    mixer_.mix(out + 2 * written, n);
    written += n;
    frames_left_ -= n;
  }
  return written;
}
