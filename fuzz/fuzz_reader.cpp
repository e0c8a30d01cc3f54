// Arbitrary bytes as a stored music module.
#include "fuzz_support.h"
#include "offline_render.h"
#include "player.h"
#include "software_mixer.h"

constexpr int fuzz_play_ticks = 3000;
constexpr int fuzz_mix_rate = 8000;
constexpr int fuzz_voices = 32;
// The longest tick, at tempo 1, lasts 2.5 s; mixing only the start of each keeps runs fast.
constexpr int32_t fuzz_longest_tick = fuzz_mix_rate * 5 / 2 + 1;
constexpr int32_t fuzz_frames_per_tick = 400;

// Plays the module, looping, through the software mixer: whatever the reader lets through must
// neither crash the player nor make it or the mixer read outside the module.
void fuzz_play(const MUSIC_MODULE *m) {
  static int16_t frames[2 * fuzz_frames_per_tick];
  SoftwareMixer mixer(fuzz_mix_rate, fuzz_voices);
  MusicPlayer player;
  player_init(&player, &mixer, fuzz_voices);
  if (player_start(&player, m, true) != 0) return;
  OfflineRenderer renderer(player, mixer);
  for (int t = 0; t < fuzz_play_ticks && player_is_playing(&player); ++t) {
    const int32_t tick_frames = renderer.tick();
    if (tick_frames < 0 || tick_frames > fuzz_longest_tick) std::abort();
    mixer.mix(frames, tick_frames < fuzz_frames_per_tick ? tick_frames : fuzz_frames_per_tick);
  }
  player_stop(&player);
}

// Everything done with a module the reader accepted.
void fuzz_one_module(const MUSIC_MODULE *m) {
  fuzz_round_trip(m);
  fuzz_play(m);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start_allegro();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MUSIC_MODULE *m = read_music_module_memory(data, size, nullptr);
  if (m) fuzz_one_module(m);
  free_music_module(m);
  return 0;
}
