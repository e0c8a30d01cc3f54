// The seven scenes, called once per pass of the main loop in this order. Each decides from
// demo_ticks alone whether it draws; outside its windows it returns at once.
#pragma once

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
