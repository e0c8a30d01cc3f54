// The stored music module through Allegro's packfiles: a module file read or written, and the
// MUS datafile object hooks. The rest of the format reads and writes memory, and needs nothing
// of Allegro but its headers.
#pragma once

#include "music_module.h"

MUSIC_MODULE *read_music_module(PACKFILE *f);
// 1 when the file starts with the stored form's signature, else -1.
int probe_music_file(const char *filename);
// Writes the stored form; reading it back gives the same module. Returns 0, or -1 on a write
// failure or a module the stored form cannot hold (error in music_error_text).
int write_music_module(PACKFILE *f, const MUSIC_MODULE *m);

// The MUS datafile object hooks. A module that fails to read comes back as a marker object,
// never null, since Allegro's loader cannot survive a null object.
void *music_object_load(PACKFILE *f, long size);
void music_object_destroy(void *data);
bool music_object_failed(const void *data);
