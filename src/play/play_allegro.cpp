// --allegro: each FILE through Allegro's digital voices, as the demo plays its music, or without
// a FILE the demo's own song. Built as a module of its own that quillor-play loads only for
// --allegro, since Allegro's libraries take longer to load than the rest of the program.
#include <allegro.h>

#include "allegro_voices.h"
#include "data_places.h"
#include "play_common.h"
#include "status_line.h"
#include "tracker_description.h"

#include <chrono>
#include <cstring>

namespace {

constexpr int live_voices = 32;

// Plays the module until it ends, Escape (in the window) or a signal, with the order, row and
// time on the status line; false when the player refuses it.
bool play_song(MUSIC_MODULE *module, const std::string &path, const std::string &title,
               const PlayOptions &options, bool windowed) {
  if (play_music(module, options.repeats != 0) != 0) return false;
  StatusLine line;
  const auto started = std::chrono::steady_clock::now();
  bool first = true;
  while (!play_stop_signal && !(windowed && key[KEY_ESC]) && music_playing()) {
    int order = 0, row = 0;
    get_music_position(&order, &row);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string orders = std::to_string(order) + "/" + std::to_string(module->order_count);
    if (options.verbosity != Verbosity::quiet) {
      line.show({{{path, file_name(path), ""}},
                 {{title, ""}},
                 {{"order " + orders + " row " + std::to_string(row), orders + ":" + std::to_string(row), ""}},
                 {{clock_time(elapsed, false)}}},
                {0, 1, 2, 2, 0}, first);
    }
    first = false;
    rest(40);
  }
  line.end();
  stop_music();
  return true;
}

// The demo's own song, from quillor.dat where the demo finds it.
int play_demo_song(const PlayOptions &options, bool windowed) {
  packfile_password(options.demo_data_password.c_str());
  DataSearch search;
  DATAFILE *data = load_demo_data_from(demo_data_places(options.demo_data_from_program), &search);
  const std::string report = data_search_report(search);
  if (!data) return report_failure(report);
  if (!report.empty() && options.verbosity != Verbosity::quiet)
    std::fprintf(stderr, "quillor-play: %s\n", report.c_str());
  MUSIC_MODULE *module = static_cast<MUSIC_MODULE *>(data[1].dat);
  const std::string title = printable_name(reinterpret_cast<const uint8_t *>(module->name), std::strlen(module->name));
  const bool played = play_song(module, search.loaded, title, options, windowed);
  unload_datafile(data);
  if (!played) return report_failure(search.loaded + ": " + music_error_text);
  return play_stop_signal ? 128 + play_stop_signal : 0;
}

}  // namespace

extern "C" int quillor_play_allegro(const PlayOptions &options) {
  if (allegro_init() != 0) return report_failure("cannot start Allegro (--allegro needs a display)");
  install_timer();
  install_keyboard();
  reserve_voices(live_voices, -1);
  if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
    return report_failure(std::string("cannot start digital sound: ") + allegro_error);
  if (install_music_player(live_voices) < 0)
    return report_failure(std::string("cannot start the music player: ") + music_error_text);
  // The keyboard reaches an Allegro program through its window; without one only Ctrl-C works.
  set_color_depth(8);
  const bool windowed = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) == 0;
  if (windowed) {
    clear_to_color(screen, makecol(0, 0, 0));
    textout_ex(screen, font, "quillor-play: Escape stops", 8, 8, makecol(255, 255, 255), -1);
  }
  catch_stop_signals();
  if (options.inputs.empty()) return play_demo_song(options, windowed);
  int status = 0;
  for (const std::string &input : options.inputs) {
    LoadedModule loaded;
    if (!load_module_file(input, options.verbosity, options.rate, false, &loaded)) {
      status = 1;
      continue;
    }
    if (!play_song(loaded.module, input, song_title(input, loaded), options, windowed))
      return report_failure(music_error_text);
    if (play_stop_signal || (windowed && key[KEY_ESC])) break;
  }
  return play_stop_signal ? 128 + play_stop_signal : status;
}
