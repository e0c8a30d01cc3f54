#include "offline_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Passes the player's calls to the mixer, silencing every voice but one.
class SoloOutput : public VoiceOutput {
 public:
  SoloOutput(VoiceOutput &output, int solo) : output_(output), solo_(solo) {}
  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override {
    output_.start(voice, sample, position, playmode);
  }
  void set_frequency(int voice, int32_t hz) override { output_.set_frequency(voice, hz); }
  void set_volume(int voice, int volume) override { output_.set_volume(voice, voice == solo_ ? volume : 0); }
  void set_pan(int voice, int pan) override { output_.set_pan(voice, pan); }
  void stop(int voice) override { output_.stop(voice); }

 private:
  VoiceOutput &output_;
  int solo_;
};

}  // namespace

void start_at_order(const MUSIC_MODULE *module, int order, MusicPlayer *player, OfflineRenderer *renderer) {
  // A song that first reaches the order from its start ends where the whole song ends.
  const SongStart start = song_start_at(module, order, longest_song_scan);
  renderer->song_end() = start.rows_played;
  player_request_order(player, order);
}

int64_t render_frame_limit(const RenderSettings &settings) {
  if (settings.seconds <= 0) return INT64_MAX;
  return int64_t(std::floor(settings.seconds * std::clamp(settings.rate, SoftwareMixer::min_rate, SoftwareMixer::max_rate)));
}

int render_module(const MUSIC_MODULE *module, SoundFileWriter &out, const RenderSettings &settings,
                  const std::function<void(int64_t frames)> &progress, RenderOutcome *outcome,
                  std::string *error) {
  *outcome = RenderOutcome{};
  auto mixer = std::make_unique<SoftwareMixer>(settings.rate, SoftwareMixer::max_voices);
  mixer->set_gain(settings.gain);
  mixer->set_stereo_width(settings.stereo_width);
  mixer->set_soft_clip(settings.soft_clip);
  auto player = std::make_unique<MusicPlayer>();
  SoloOutput solo(*mixer, settings.solo_channel);
  VoiceOutput *output = settings.solo_channel >= 0 ? static_cast<VoiceOutput *>(&solo) : mixer.get();
  player_init(player.get(), output, SoftwareMixer::max_voices);
  if (player_start(player.get(), module, settings.looping) != 0) {
    *error = music_error_text;
    return -1;
  }
  const int64_t wanted = render_frame_limit(settings);
  OfflineRenderer renderer(*player, *mixer, settings.timing);
  if (settings.start_order > 0) start_at_order(module, settings.start_order, player.get(), &renderer);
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
    const int32_t got = renderer.render(block.data(), n);
    outcome->order = player->order;
    outcome->row = player->row;
    if (!out.write(block.data(), got, error)) return -1;
    outcome->frames += got;
    if (progress && outcome->frames - reported >= mixer->rate()) {
      progress(outcome->frames);
      reported = outcome->frames;
    }
    if (got < n) break;
  }
  player_stop(player.get());
  if (progress) progress(outcome->frames);
  return 0;
}
