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
