// Packfiles over memory, for what reads a datafile's objects, the music among them, from a buffer.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads `size` bytes at `data`, which must outlive the packfile; close with pack_fclose.
PACKFILE *open_memory_reader(const uint8_t *data, size_t size);
// Appends everything written to `bytes`; close with pack_fclose.
PACKFILE *open_memory_writer(std::vector<uint8_t> *bytes);
