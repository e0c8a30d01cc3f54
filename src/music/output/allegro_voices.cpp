// The demo's player: one MusicPlayer on Allegro's digital voices, ticked by an Allegro timer at
// the song's tempo. The main thread changes the player only under the busy mark, which makes a
// tick that arrives meanwhile do nothing.
#include "allegro_voices.h"
#include "module_packfile.h"

#include "player.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Played by voices that have nothing to play yet: Allegro allocates a voice only with a sample.
unsigned char silence_data[1] = {128};
SAMPLE silence = {8, 0, 1000, 0, 1, 0, 1, ~0ul, silence_data};

class AllegroVoiceOutput : public VoiceOutput {
 public:
  int voice_count = 0;                    // 0..player_max_channels
  int voices[player_max_channels] = {};   // Allegro voice numbers
  int volume[player_max_channels] = {};   // 0..255, the last one asked for
  int pan[player_max_channels] = {};      // 0..255
  int32_t hz[player_max_channels] = {};   // 1..max_hz

  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override {
    if (!valid(voice)) return;
    const int v = voices[voice];
    voice_stop(v);
    if (!sample || !sample->data || sample->len == 0 || (sample->bits != 8 && sample->bits != 16)) return;
    // Allegro trusts the loop points and the position; keep both inside the sample.
    const bool loop_fits = sample->loop_start < sample->loop_end && sample->loop_end <= sample->len;
    if (!loop_fits) playmode = PLAYMODE_PLAY;
    if (position < 0) position = 0;
    if (static_cast<unsigned long>(position) >= sample->len) {
      if (!(playmode & PLAYMODE_LOOP)) return;
      position = int32_t(sample->loop_start);
    }
    reallocate_voice(v, sample);
    voice_set_playmode(v, playmode);
    voice_set_position(v, position);
    voice_set_frequency(v, hz[voice]);
    voice_set_volume(v, volume[voice]);
    voice_set_pan(v, pan[voice]);
    voice_start(v);
  }
  void set_frequency(int voice, int32_t frequency) override {
    if (!valid(voice)) return;
    hz[voice] = std::clamp<int32_t>(frequency, 1, max_hz);
    voice_set_frequency(voices[voice], hz[voice]);
  }
  void set_volume(int voice, int value) override {
    if (!valid(voice)) return;
    volume[voice] = std::clamp(value, 0, 255);
    voice_set_volume(voices[voice], volume[voice]);
  }
  void set_pan(int voice, int value) override {
    if (!valid(voice)) return;
    pan[voice] = std::clamp(value, 0, 255);
    voice_set_pan(voices[voice], pan[voice]);
  }
  void stop(int voice) override {
    if (valid(voice)) voice_stop(voices[voice]);
  }

 private:
  static constexpr int32_t max_hz = 1 << 20;
  bool valid(int voice) const { return voice >= 0 && voice < voice_count; }
};

AllegroVoiceOutput live_output;
MusicPlayer live_player;
std::atomic<bool> player_busy{false};
std::atomic<bool> tick_running{false};
int32_t timer_interval = 0;  // timer units of the installed tick, 0 while no timer runs
bool installed = false;

void music_timer_tick() {
  // Raised before the busy mark is read, so the main thread, which raises the mark before it
  // reads this, either sees the tick running and waits or is seen busy and skipped.
  tick_running.store(true);
  if (!player_busy.load()) {
    player_tick(&live_player);
    const int32_t interval = player_tick_interval(&live_player);
    if (player_is_playing(&live_player) && interval > 0 && interval != timer_interval) {
      timer_interval = interval;
      install_int_ex(music_timer_tick, interval);
    }
  }
  tick_running.store(false);
}
END_OF_FUNCTION(music_timer_tick)

// Holds the busy mark around `change`, once any tick that was already running has finished.
template <typename Change>
void change_player(Change change) {
  player_busy.store(true);
  while (tick_running.load()) std::this_thread::yield();
  change();
  player_busy.store(false);
}

void stop_playback() {
  player_stop(&live_player);
  if (timer_interval != 0) remove_int(music_timer_tick);
  timer_interval = 0;
}

void release_module(const MUSIC_MODULE *module) {
  if (installed && live_player.module == module) change_player(stop_playback);
}

void release_voices() {
  for (int i = 0; i < live_output.voice_count; ++i) deallocate_voice(live_output.voices[i]);
  live_output.voice_count = 0;
}

void shut_down_music_player() {
  // Allegro's own exit routine, registered earlier, runs after this one and removes the drivers;
  // if the program shut Allegro down itself, the voices and timer went with it.
  if (!installed || !system_driver) return;
  change_player(stop_playback);
  release_voices();
  set_music_release_hook(nullptr);
  installed = false;
}

}  // namespace

int install_music_player(int voices) {
  if (installed) return 0;
  if (voices < 1 || voices > player_max_channels) {
    std::snprintf(music_error_text, music_error_size, "Cannot play music on %d voices (1 to %d)", voices,
                  player_max_channels);
    return -1;
  }
  for (int i = 0; i < voices; ++i) {
    const int voice = allocate_voice(&silence);
    if (voice < 0) {
      release_voices();
      std::snprintf(music_error_text, music_error_size, "Unable to allocate %d voices (only %d free)", voices, i);
      return -1;
    }
    live_output.voices[i] = voice;
    live_output.volume[i] = 0;
    live_output.pan[i] = 128;
    live_output.hz[i] = 1000;
    voice_set_volume(voice, 0);
    live_output.voice_count = i + 1;
  }
  LOCK_VARIABLE(live_output);
  LOCK_VARIABLE(live_player);
  LOCK_VARIABLE(player_busy);
  LOCK_VARIABLE(tick_running);
  LOCK_VARIABLE(timer_interval);
  LOCK_VARIABLE(silence_data);
  LOCK_FUNCTION(music_timer_tick);
  player_init(&live_player, &live_output, voices);
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  set_music_release_hook(release_module);
  static bool exit_routine_registered = false;
  if (!exit_routine_registered) exit_routine_registered = std::atexit(shut_down_music_player) == 0;
  installed = true;
  return 0;
}

void set_music_volume(int volume) {
  if (!installed) return;
  change_player([volume] { player_set_music_volume(&live_player, volume); });
}

int play_music(MUSIC_MODULE *module, int loop) {
  if (!installed) {
    std::snprintf(music_error_text, music_error_size, "The music player is not installed");
    return -1;
  }
  if (!module || music_object_failed(module)) {
    std::snprintf(music_error_text, music_error_size, "No music module to play");
    return -1;
  }
  int result = 0;
  change_player([&] {
    stop_playback();
    result = player_start(&live_player, module, loop != 0);
    if (result != 0) return;
    timer_interval = std::max<int32_t>(player_tick_interval(&live_player), 1);
    install_int_ex(music_timer_tick, timer_interval);
  });
  return result < 0 ? -1 : 0;
}

void stop_music() {
  if (installed) change_player(stop_playback);
}

bool music_playing() { return installed && player_is_playing(&live_player); }

void get_music_position(int *order, int *row) {
  const bool playing = music_playing();
  *order = playing ? player_order(&live_player) : 0;
  *row = playing ? player_row(&live_player) : 0;
}
