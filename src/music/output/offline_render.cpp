/*
 * Renders a song into one reused block and writes that block to the file, over and over, until the
 * frame limit, the song's end, a stop request or a failed write.
 */
#include "offline_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

int64_t render_frame_limit(const RenderSettings &settings) {
  if (settings.seconds <= 0) return INT64_MAX;
  // At a clamped rate of 44100, 2.5 seconds give 110250 frames, rendered as blocks of 65536 and
  // 44714.
  return int64_t(std::floor(settings.seconds * std::clamp(settings.song.rate, SoftwareMixer::min_rate, SoftwareMixer::max_rate)));
}

int render_module(const MUSIC_MODULE *module, SoundFileWriter &out, const RenderSettings &settings,
                  const std::function<void(int64_t frames)> &progress, RenderOutcome *outcome,
                  std::string *error) {
  *outcome = RenderOutcome{};
  SongPlay song(module, settings.song);
  if (!song.failure().empty()) {
    *error = song.failure();
    return -1;
  }
  const int64_t wanted = render_frame_limit(settings);
  const int rate = std::clamp(settings.song.rate, SoftwareMixer::min_rate, SoftwareMixer::max_rate);
  // Blocks of 256 KiB: the kernel takes a large write for less than several small ones.
  constexpr int32_t block_frames = 65536;
  std::vector<int16_t> block(2 * block_frames);
  int64_t reported = 0;
  while (outcome->frames < wanted) {
    if (settings.stop_requested && *settings.stop_requested) {
      outcome->stopped = true;
      break;
    }
    const int32_t n = int32_t(std::min<int64_t>(block_frames, wanted - outcome->frames));
    const int32_t got = song.render(block.data(), n);
    // On failure the outcome counts only the blocks before this one, and its position fields keep
    // their zeros.
    if (!out.write(block.data(), got, error)) return -1;
    outcome->frames += got;
    // Checked once a block: at 96000 Hz it calls after every second block, 131072 frames apart.
    if (progress && outcome->frames - reported >= rate) {
      progress(outcome->frames);
      reported = outcome->frames;
    }
    if (got < n) break;
  }
  const SongPosition position = song.position();
  outcome->ended = position.ended;
  outcome->order = position.order;
  outcome->row = position.row;
  if (progress) progress(outcome->frames);
  return 0;
}
