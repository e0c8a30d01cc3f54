#include "demo_music.h"

#include "mix_defaults.h"

#include <algorithm>

namespace {

// The live demo plays its music on 32 voices.
constexpr int music_voices = 32;

}  // namespace

bool DemoMusic::start(const MUSIC_MODULE *module, int64_t position, std::string &error) {
  mixer_ = std::make_unique<SoftwareMixer>(rate, music_voices);
  // The level quillor-play renders a music module file at.
  mixer_->set_gain(default_mix(MixOrigin{MixOrigin::module_file, module->channel_count}).gain);
  player_ = std::make_unique<MusicPlayer>();
  player_init(player_.get(), mixer_.get(), music_voices);
  // As the live start-up: the player's music volume at its top, the song looping for ever.
  player_set_music_volume(player_.get(), 255);
  if (player_start(player_.get(), module, true) != 0) {
    error = music_error_text;
    return false;
  }
  renderer_ = std::make_unique<OfflineRenderer>(*player_, *mixer_, TickTiming::timer);
  position_ = std::min<int64_t>(position, 0);
  digital_volume_ = 255;
  return true;
}

void DemoMusic::set_digital_volume(int volume) { digital_volume_ = std::clamp(volume, 0, 255); }

void DemoMusic::render_until(int64_t end, std::vector<int16_t> &out) {
  if (end <= position_) return;
  const size_t first = out.size();
  out.resize(first + size_t(end - position_) * channels);
  int16_t *at = out.data() + first;
  if (position_ < 0) {
    const int64_t silent = std::min<int64_t>(-position_, end - position_);
    at += silent * channels;
    position_ += silent;
  }
  while (position_ < end) {
    const int32_t wanted = int32_t(std::min<int64_t>(end - position_, 1 << 16));
    const int32_t got = renderer_->render(at, wanted);
    // A song that stopped (only a broken one does, since it loops) leaves silence.
    if (got < wanted) std::fill(at + int64_t(got) * channels, at + int64_t(wanted) * channels, int16_t(0));
    at += int64_t(wanted) * channels;
    position_ += wanted;
  }
  // Allegro's digital volume scales the whole mix: every sample by volume / 255.
  if (digital_volume_ != 255) {
    for (int16_t *sample = out.data() + first; sample != at; ++sample) *sample = int16_t(*sample * digital_volume_ / 255);
  }
}

void DemoMusic::skip_until(int64_t end) {
  scratch_.clear();
  render_until(end, scratch_);
}
