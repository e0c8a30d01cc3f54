// Scenes that have not been drawn yet do nothing.
#include "scenes.h"

void scene_opening() {}
void scene_triangles_1() {}
void scene_lines() {}
void scene_sprites() {}
void scene_triangles_2() {}
void scene_plane() {}
void scene_finale() {}
