#include "web_sound.h"

#include "mix_defaults.h"

#include <algorithm>

namespace {

// The desktop plays its music on 32 voices.
constexpr int music_voices = 32;

}  // namespace

bool WebSound::start(const MUSIC_MODULE *module, std::string &error) {
  mixer_ = std::make_unique<SoftwareMixer>(rate, music_voices);
  // The level quillor-play renders a music module file at, as the capture's sound has it.
  mixer_->set_gain(default_mix(MixOrigin{MixOrigin::module_file, module->channel_count}).gain);
  player_ = std::make_unique<MusicPlayer>();
  player_init(player_.get(), mixer_.get(), music_voices);
  player_set_music_volume(player_.get(), 255);
  if (player_start(player_.get(), module, true) != 0) {
    error = music_error_text;
    return false;
  }
  renderer_ = std::make_unique<OfflineRenderer>(*player_, *mixer_, TickTiming::timer);
  return true;
}

void WebSound::render(int16_t *out, int32_t frames, int digital_volume) {
  const int32_t got = renderer_->render(out, frames);
  // A song that stopped (only a broken one does, since it loops) leaves silence.
  std::fill(out + int64_t(got) * channels, out + int64_t(frames) * channels, int16_t(0));
  if (digital_volume == 255) return;
  for (int16_t *sample = out; sample != out + int64_t(frames) * channels; ++sample)
    *sample = int16_t(*sample * digital_volume / 255);
}
