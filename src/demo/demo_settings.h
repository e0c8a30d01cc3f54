// The demo's settings: the [quillor] section of the configuration file Allegro reads at start-up
// (allegro.cfg beside the program, or ~/allegro.cfg, ~/.allegrorc, /etc/allegro.cfg).
#pragma once

enum class ScreenKind { fullscreen, window };

constexpr int display_frame_rate = 60;  // the default rate: one pass per frame of the display

struct DemoSettings {
  ScreenKind screen = ScreenKind::fullscreen;  // screen = fullscreen | window
  int scale = 0;                 // scale = fit | 1..8; 0 is fit, the largest factor that fits
  int rate = display_frame_rate;  // rate = 60 | 30..240 | unlimited: passes a second, 0 unlimited
};

// Reads the settings from Allegro's current configuration. A value that is not allowed gives
// one line on standard error naming the key and the values it takes, and its default is used.
DemoSettings read_demo_settings();
