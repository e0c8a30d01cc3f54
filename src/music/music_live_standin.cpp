// Stand-in for the live player until it lands: it registers the MUS object type, keeping the
// object's bytes, and plays nothing.
#include "music_live.h"

#include <cstdlib>

namespace {

void *keep_object_bytes(PACKFILE *f, long size) {
  void *bytes = std::malloc(size > 0 ? size : 1);
  if (bytes && size > 0) pack_fread(bytes, size, f);
  return bytes;
}

}  // namespace

int install_music_player(int) {
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), keep_object_bytes, std::free);
  return 0;
}

void set_music_volume(int) {}
int play_music(MUSIC_MODULE *, int) { return 0; }
void stop_music() {}
