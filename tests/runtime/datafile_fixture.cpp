/*
 * Builds a datafile in memory and writes it through Allegro. demo_objects collects chunks from the
 * three chunk builders, datafile_content lays the objects out with sizes taken from their data,
 * and write_packfile encrypts the result. Callers can change the objects or the bytes between
 * these steps. The music type has to be registered before such a file is loaded.
 */
#include "datafile_fixture.h"

#include "module_packfile.h"

#include <fstream>
#include <iterator>

namespace {

void put_32(std::vector<uint8_t> &out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

void put_16(std::vector<uint8_t> &out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> bitmap_chunk(int depth, int width, int height, uint8_t pixel) {
  std::vector<uint8_t> chunk;
  put_16(chunk, depth);
  put_16(chunk, width);
  put_16(chunk, height);
  // Depth 32 takes three bytes like 24, as it is stored without alpha; -32 adds the alpha byte.
  int bytes_per_pixel = depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == -32 ? 4 : 3;
  chunk.insert(chunk.end(), static_cast<size_t>(width) * height * bytes_per_pixel, pixel);
  return chunk;
}

std::vector<uint8_t> palette_chunk() {
  std::vector<uint8_t> chunk;
  for (int i = 0; i < 256; ++i) {
    // Allegro palette levels run 0..63, so four neighbours share a grey and entry 255 gets 63;
    // with the filler byte the chunk is 256 * 4 = 1024 bytes.
    uint8_t level = static_cast<uint8_t>(i / 4);
    chunk.insert(chunk.end(), {level, level, level, 0});
  }
  return chunk;
}

std::vector<FixtureObject> demo_objects() {
  const int32_t music = DAT_ID('M', 'U', 'S', ' ');
  // Positions matter: the tests pick objects by index, with palettes at 3, 11, 13 and 14.
  return {
      {DAT_BITMAP, bitmap_chunk(8, 320, 20, 255), "LOGO"},
      {music, music_chunk(), "MUSIC"},
      {DAT_BITMAP, bitmap_chunk(8, 3500, 80, 1), "SCROLLER"},
      {DAT_PALETTE, palette_chunk(), "PALETTE03"},
      {DAT_BITMAP, bitmap_chunk(8, 50, 50, 7), "TEXTURE"},
      {DAT_BITMAP, bitmap_chunk(8, 1, 1, 9), "SPRITE05"},
      {DAT_DATA, {'h', 'i'}, "CREDITS"},
      {DAT_BITMAP, bitmap_chunk(8, 50, 50, 9), "SPRITE07"},
      {DAT_BITMAP, bitmap_chunk(8, 130, 130, 9), "SPRITE08"},
      {DAT_BITMAP, bitmap_chunk(8, 50, 50, 9), "SPRITE09"},
      {DAT_BITMAP, bitmap_chunk(8, 50, 50, 9), "SPRITE10"},
      {DAT_PALETTE, palette_chunk(), "PALETTE11"},
      {DAT_BITMAP, bitmap_chunk(8, 50, 50, 9), "SPRITE12"},
      {DAT_PALETTE, palette_chunk(), "PALETTE13"},
      {DAT_PALETTE, palette_chunk(), "PALETTE14"},
  };
}

std::vector<uint8_t> datafile_content(const std::vector<FixtureObject> &objects) {
  std::vector<uint8_t> out;
  put_32(out, DAT_MAGIC);
  put_32(out, static_cast<int32_t>(objects.size()));
  for (const FixtureObject &object : objects) {
    if (!object.name.empty()) {
      put_32(out, DAT_PROPERTY);
      put_32(out, DAT_NAME);
      put_32(out, static_cast<int32_t>(object.name.size()));
      out.insert(out.end(), object.name.begin(), object.name.end());
    }
    put_32(out, object.type);
    put_32(out, static_cast<int32_t>(object.data.size()));
    // Equal stored and unpacked sizes mark a chunk that is not packed.
    put_32(out, static_cast<int32_t>(object.data.size()));
    out.insert(out.end(), object.data.begin(), object.data.end());
  }
  return out;
}

bool write_packfile(const std::string &path, const std::vector<uint8_t> &content, const char *password) {
  // The password has to be in place before the file is opened; null writes it unencrypted.
  packfile_password(password);
  PACKFILE *file = pack_fopen(path.c_str(), F_WRITE_NOPACK);
  bool written = file && pack_fwrite(content.data(), static_cast<long>(content.size()), file) ==
                             static_cast<long>(content.size());
  // Closing flushes the buffer and can fail, so it stands first in the condition and runs even
  // after a failed write.
  if (file) written = pack_fclose(file) == 0 && written;
  packfile_password(nullptr);
  return written;
}

std::vector<uint8_t> music_chunk() {
  // A file that cannot be opened gives an empty chunk and no error.
  std::ifstream in(QUILLOR_TEST_MUSIC, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void register_music_type() {
  // Unregistered, the object would load as raw bytes and not as a MUSIC_MODULE.
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
}
