// The demo's screen on today's displays: a mode at the desktop's resolution or a window, the
// 320x240 back buffer shown enlarged by the largest whole factor that fits, centred on black.
#pragma once

#include "demo_settings.h"

// Sets the graphics mode the settings ask for: full screen at the desktop's resolution, or a
// window 320·N × 240·N titled "Quillor". When that mode cannot be set, or the desktop's size is
// unknown, it asks for 320x240 as plain as the demo always did. Negative when no mode was set.
int set_demo_gfx_mode(const DemoSettings &settings);

// Chooses the factor and the place of the picture on the screen that was set, clears the screen
// and makes the enlarged picture. Where a true 320x240 mode was granted the back buffer is shown
// as it is; so it is too if the enlarged picture cannot be made.
void prepare_demo_picture(const DemoSettings &settings);

// Shows back_buffer on the screen, enlarged and centred.
void show_back_buffer();

void release_demo_picture();
