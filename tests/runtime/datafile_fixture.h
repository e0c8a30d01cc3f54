// Datafiles made byte by byte, so a test can build exactly the damage or the contract breach
// it is about, and write it out as quillor.dat with any password.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

struct FixtureObject {
  int32_t type;               // DAT_ID of the object
  std::vector<uint8_t> data;  // the stored chunk, unpacked
  std::string name;           // NAME property; none when empty
};

std::vector<uint8_t> bitmap_chunk(int depth, int width, int height, uint8_t pixel);
std::vector<uint8_t> palette_chunk();

// The 15 objects of quillor.dat with the smallest sizes the scenes accept.
std::vector<FixtureObject> demo_objects();

// Magic, count and the objects, as load_datafile reads them once unpacked and decrypted.
std::vector<uint8_t> datafile_content(const std::vector<FixtureObject> &objects);

// Writes the content as an unpacked packfile encrypted with the password.
bool write_packfile(const std::string &path, const std::vector<uint8_t> &content, const char *password);

// The demo's music as the converter stores it, read from the build.
std::vector<uint8_t> music_chunk();

// Registers the music reader with Allegro's datafile loader, as the player's start-up does,
// without starting the player.
void register_music_type();
