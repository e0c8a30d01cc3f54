// The demo's screen on today's displays: a mode at the desktop's resolution or a window, in the
// desktop's own depth where it can, the 320x240 back buffer shown enlarged by the largest whole
// factor that fits, centred on black, in the colours of the palette the scenes set.
#pragma once

#include "demo_settings.h"

#include <allegro.h>

// Sets the graphics mode the settings ask for: full screen at the desktop's resolution, or a
// window 320·N × 240·N titled "Quillor", in the desktop's depth (15 to 32 bits) and else in 8
// bits. When neither can be set, or the desktop's size is unknown, it asks for 320x240 in 8 bits
// as plain as the demo always did. Negative when no mode was set. Bitmaps made afterwards are
// 8-bit, whatever the screen's depth.
int set_demo_gfx_mode(const DemoSettings &settings);

// Chooses the factor and the place of the picture on the screen that was set and clears the
// screen. On an 8-bit screen it makes the enlarged picture; where a true 320x240 mode was granted
// the back buffer is shown as it is, and so it is too if the enlarged picture cannot be made. The
// palette starts as Allegro's default one, as an 8-bit mode starts.
void prepare_demo_picture(const DemoSettings &settings);

// The palette, or one entry of it, that the pictures shown from now on take their colours from,
// at once: an 8-bit screen's own palette, or on a screen of more bits the one its pictures are
// converted through.
void show_palette(const RGB *palette);
void show_colour(int index, const RGB *colour);

// Shows back_buffer on the screen, enlarged and centred. On a screen of more than 8 bits only the
// parts that changed since the last time are written, unless the colours changed.
void show_back_buffer();

// Fades the colours shown to black as Allegro's fade_out(1) does, the back buffer shown at
// every step.
void fade_picture_out();

void release_demo_picture();
