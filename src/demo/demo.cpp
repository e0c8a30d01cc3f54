#include "demo.h"

#include "allegro_voices.h"
#include "data_places.h"
#include "demo_settings.h"
#include "demo_state.h"
#include "display_port.h"
#include "frame_pacing.h"
#include "live_screen.h"
#include "scenes.h"
#include "ways_out.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int music_voices = 32;
// 11930 rather than BPS_TO_TIMER(100) = 11931: the timeline's tick windows were timed at it.
constexpr long demo_timer_period = 11930;

[[noreturn]] void fail_startup(const char *line) {
  std::printf("%s\n", line);
  std::exit(1);
}

void back_to_text_mode() {
  set_gfx_mode(GFX_TEXT, 80, 25, 0, 0);
  set_palette(saved_palette);
}

unsigned clock_seed() {
  return static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
}

// Returns to text mode, releases everything, prints the banner and exits: with status 0, or
// 128 + the signal's number when a signal asked for the end.
[[noreturn]] void end_demo() {
  back_to_text_mode();
  unload_datafile(demo_data);
  destroy_bitmap(back_buffer);
  release_demo_picture();
  std::printf("%s", exit_banner);
  std::exit(ending_signal() ? 128 + ending_signal() : 0);
}

// With the passes paced, each begins on a frame boundary and that wait stands for the scenes'
// retrace waits: the palette changes without a second one, as it would in the retrace.
void no_wait() {}
void set_palette_at_once(const RGB *palette) { show_palette(palette); }
// Unpaced, the scenes wait as they ask: vsync, and set_palette's own retrace wait.
void wait_retrace() { vsync(); }
void set_palette_in_retrace(const RGB *palette) {
  vsync();
  show_palette(palette);
}
void live_set_color(int index, const RGB *colour) { show_colour(index, colour); }
void live_set_volume(int digital, int midi) { set_volume(digital, midi); }

const DisplayPort paced_display_port = {no_wait, set_palette_at_once, live_set_color, live_set_volume, end_demo};
const DisplayPort unpaced_display_port = {wait_retrace, set_palette_in_retrace, live_set_color, live_set_volume,
                                          end_demo};

bool asked_to_end() {
  bool escape = escape_pressed();
  return escape || close_button_pressed() || ending_signal() != 0;
}

}  // namespace

void demo_timer_tick() {
  demo_ticks.fetch_add(1, std::memory_order_relaxed);
  pace_counters[0].fetch_add(5, std::memory_order_relaxed);
  pace_counters[1].fetch_add(5, std::memory_order_relaxed);
}
END_OF_FUNCTION(demo_timer_tick)

void init_demo() {
  std::srand(clock_seed());
  note_ignored_signals();
  allow_late_wakings();
  // Without a usable system driver (no display) Allegro's later calls crash, so its start-up
  // and the keyboard's are tested although nothing else of theirs is.
  if (allegro_init() != 0) fail_startup("Error initializing Allegro (no display?).");
  catch_ways_out();
  const DemoSettings settings = read_demo_settings();
  if (install_keyboard() != 0) fail_startup("Error initializing the keyboard.");
  install_timer();
  get_palette(saved_palette);
  reserve_voices(music_voices, -1);
  if (install_sound(DIGI_AUTODETECT, MIDI_NONE, "") != 0) fail_startup("Error initializing sound (M).");
  if (install_music_player(music_voices) < 0) fail_startup("Error initializing sound (BGM).");
  set_color_conversion(COLORCONV_NONE);
  set_color_depth(8);
  if (set_demo_gfx_mode(settings) < 0)
    fail_startup("Error setting the 320x240 256-colour graphics mode.");
  packfile_password(QUILLOR_DAT_PASSWORD);
  DataSearch search;
  demo_data = load_demo_data_from(demo_data_places(QUILLOR_INSTALLED_DATA), &search);
  // The line on standard output is the demo's own; where it looked and why each place failed
  // go to standard error, as does a file passed over for another.
  const std::string search_report = data_search_report(search);
  if (!demo_data) {
    back_to_text_mode();
    std::fprintf(stderr, "quillor: %s\n", search_report.c_str());
    fail_startup("Error! No data to load!!!! :(");
  }
  if (!search_report.empty()) std::fprintf(stderr, "quillor: %s\n", search_report.c_str());
  // The scenes draw at 320x240 whatever the screen's size.
  back_buffer = create_bitmap(screen_w, screen_h);
  if (!back_buffer) {
    back_to_text_mode();
    unload_datafile(demo_data);
    fail_startup("Error creating the back buffer.");
  }
  clear_bitmap(back_buffer);
  prepare_demo_picture(settings);
  set_music_volume(255);
  set_volume(255, -1);
  play_music(static_cast<MUSIC_MODULE *>(demo_data[1].dat), TRUE);
  rest(500);
  LOCK_VARIABLE(demo_ticks);
  LOCK_VARIABLE(pace_counters);
  LOCK_FUNCTION(demo_timer_tick);
  install_int_ex(demo_timer_tick, demo_timer_period);
  use_display_port(start_frame_pacing(settings.rate) ? &paced_display_port : &unpaced_display_port);
}

void run_demo() {
  init_demo();
  for (;;) {
    draw_scene_pass();
    show_back_buffer();
    if (asked_to_end()) break;
    wait_for_next_frame();
  }
  // A signal asks for an end without delay; Escape and the close button fade out first.
  if (!ending_signal()) fade_picture_out();
  shutdown_demo();
}
