// The seven scenes, called once per pass of the main loop in this order. Each decides from
// demo_ticks alone whether it draws; outside its windows it returns at once.
#pragma once

#include <cstdint>

void scene_opening();
void scene_triangles_1();
void scene_lines();
void scene_sprites();
void scene_triangles_2();
void scene_plane();
void scene_finale();

// The drawing of one pass, the seven scenes in the main loop's order; the live loop, the
// capture and the benchmarks all draw through this.
inline void draw_scene_pass() {
  scene_opening();
  scene_triangles_1();
  scene_lines();
  scene_sprites();
  scene_triangles_2();
  scene_plane();
  scene_finale();
}

// For the platforms whose timer is not Allegro's (the capture's schedule, the web page's sound
// clock): creates back_buffer if there is none and puts the timeline back to its start, tick 0,
// pace counters 0, stage 0, every shape slot free, the back buffer cleared.
void reset_timeline();
// Raises demo_ticks to the given tick and each pace counter by 5 per tick passed, as the live
// timer does, with its 16-bit wrap-around.
void advance_timeline_to(int32_t tick);
