// What the page calls, one idea each: quillor.dat loaded through the guards, the start of a
// show, one pass at the tick the page reads from the sound's clock, the picture for the
// canvas, the next frames of sound for Web Audio, and the fade of an early end.
#include "datafile_guards.h"
#include "demo_music.h"
#include "demo_state.h"
#include "display_port.h"
#include "module_packfile.h"
#include "scenes.h"
#include "web_display.h"

#include <allegro.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where the page puts the quillor.dat it fetched, in emscripten's memory file system.
constexpr const char *datafile_path = "/quillor.dat";
constexpr int32_t longest_sound_request = 16384;  // frames

DemoMusic music;
std::vector<int16_t> sound_frames;  // the frames of the latest request
uint8_t picture[picture_bytes];
PALETTE palette_at_escape;
int volume_at_escape = 255;  // 0..255
std::string failure;         // the player's reason when a show could not start

std::string load_problem;  // the guards' reason when quillor_load refused the data file

}  // namespace

extern "C" {

// Allegro without a display, keyboard, timer or sound, 8-bit bitmaps kept as stored, and the
// data file the page wrote to datafile_path, with the demo's packfile password. 0 when it
// loaded; 1 when the guards refused it, with their reason in quillor_load_problem(); 2 when
// Allegro would not start.
EMSCRIPTEN_KEEPALIVE int quillor_load() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  packfile_password(QUILLOR_DAT_PASSWORD);
  DatafileProblem problem;
  demo_data = load_demo_datafile(datafile_path, &problem);
  load_problem = problem.reason;
  return demo_data ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char *quillor_load_problem() { return load_problem.c_str(); }

// A show from its start: tick 0, the pace counters and the stage at 0, every shape slot free,
// the back buffer cleared, the screen's first palette, rand() seeded, the music from the start
// of the song. 0, or 1 with the player's reason in quillor_failure().
EMSCRIPTEN_KEEPALIVE int quillor_begin(unsigned seed) {
  reset_timeline();
  install_web_display();
  std::srand(seed);
  sound_frames.reserve(size_t(longest_sound_request) * DemoMusic::channels);
  return music.start(static_cast<const MUSIC_MODULE *>(demo_data[1].dat), 0, failure) ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char *quillor_failure() { return failure.c_str(); }

// One pass of the frame loop at `tick` (not below the last pass's), which the demo timer first
// catches up with. 1 when the finale ended the timeline in it: that pass's picture is never
// shown.
EMSCRIPTEN_KEEPALIVE int quillor_pass(int32_t tick) {
  advance_timeline_to(tick);
  try {
    draw_scene_pass();
  } catch (const ShowEnded &) {
    return 1;
  }
  return 0;
}

// The back buffer as the canvas shows it: picture_bytes of RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t *quillor_picture() {
  picture_rgba(picture);
  return picture;
}

// The next `frames` frames of the music (1..longest_sound_request), 16-bit interleaved stereo
// at DemoMusic::rate, at the digital volume the last pass left.
EMSCRIPTEN_KEEPALIVE const int16_t *quillor_sound(int32_t frames) {
  music.set_digital_volume(web_display().digital_volume);
  sound_frames.clear();
  music.render_until(music.position() + std::clamp<int32_t>(frames, 0, longest_sound_request), sound_frames);
  return sound_frames.data();
}

// Step `step` (0..64) of the fade an early end makes, one step per pass as Allegro's
// fade_out(1) makes one per retrace: from the palette in force at step 0 to black, and the
// music from its volume then to silence with it.
EMSCRIPTEN_KEEPALIVE void quillor_fade(int step) {
  step = std::clamp(step, 0, 64);
  if (step == 0) {
    std::memcpy(palette_at_escape, web_display().palette, sizeof(PALETTE));
    volume_at_escape = web_display().digital_volume;
  }
  PALETTE faded;
  fade_interpolate(palette_at_escape, black_palette, faded, step, 0, 255);
  display_set_palette(faded);
  display_set_volume(volume_at_escape * (64 - step) / 64, -1);
}

EMSCRIPTEN_KEEPALIVE const char *quillor_banner() { return exit_banner; }

}  // extern "C"
