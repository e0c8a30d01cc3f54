// Helpers several scenes share: the fade-down pass, the clear, points on a circle, the saturating
// additive bitmap draw, and lines and outlined rectangles. All of them work on back_buffer.
#pragma once

#include <allegro.h>

#include <cstdint>

// Lowers every pixel of back_buffer in [x1, x2) x [y1, y2) by `steps`, but not below 0, clipped
// to the screen: `steps` fade-down passes in one sweep.
void decay_area_by(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t steps);

// Lowers every non-zero pixel of back_buffer in [x1, x2) x [y1, y2) by one, clipped to the screen.
inline void decay_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { decay_area_by(x1, y1, x2, y2, 1); }

// Sets the pixels of back_buffer within its clip rectangle (the whole bitmap) to 0, as Allegro's
// clear_bitmap does, but in one sweep where they are whole rows that follow each other.
void clear_back_buffer();

// Offset of a point on a circle: angle in degrees, 0 straight up, growing clockwise on screen;
// the distance from the centre is radius / divisor, the divisor never below the float 0.1.
int32_t orbit_x(int32_t angle, int32_t radius, float divisor);
int32_t orbit_y(int32_t angle, int32_t radius, float divisor);

// Adds an 8-bit bitmap into back_buffer with its top-left corner at (x, y), saturating at 255,
// clipped on all four sides.
void add_bitmap(BITMAP *source, int16_t x, int16_t y);

// The pixels Allegro's line and rect draw into an 8-bit memory bitmap in the solid drawing mode,
// clipped to its clip rectangle (the back buffer's is the whole bitmap): in colour's low byte,
// the same pixels, written straight into back_buffer's rows instead of one library call and bank
// switch a pixel. The ends may lie anywhere within +-2^29, where Allegro's arithmetic holds.
void draw_line(int x1, int y1, int x2, int y2, int colour);
void draw_rect(int x1, int y1, int x2, int y2, int colour);
