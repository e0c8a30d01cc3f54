#include "datafile_guards.h"

#include "demo_state.h"
#include "memory_packfile.h"
#include "module_packfile.h"

#include <allegro/internal/aintern.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bounds every read to the bytes that are really there: a field that would run past the end
// fails the walk instead of being read.
class BoundedReader {
 public:
  BoundedReader(const uint8_t *bytes, size_t size) : bytes_(bytes), left_(size) {}

  bool big_endian_32(int32_t &value) {
    if (left_ < 4) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(bytes_[0]) << 24 | static_cast<uint32_t>(bytes_[1]) << 16 |
                                 static_cast<uint32_t>(bytes_[2]) << 8 | bytes_[3]);
    advance(4);
    return true;
  }

  bool big_endian_16(int16_t &value) {
    if (left_ < 2) return false;
    value = static_cast<int16_t>(bytes_[0] << 8 | bytes_[1]);
    advance(2);
    return true;
  }

  bool skip(int64_t count) {
    if (count < 0 || static_cast<uint64_t>(count) > left_) return false;
    advance(static_cast<size_t>(count));
    return true;
  }

  // Splits off the next count bytes as a reader of their own.
  bool sub_reader(int64_t count, BoundedReader &part) {
    if (count < 0 || static_cast<uint64_t>(count) > left_) return false;
    part = BoundedReader(bytes_, static_cast<size_t>(count));
    advance(static_cast<size_t>(count));
    return true;
  }

  size_t left() const { return left_; }
  const uint8_t *bytes() const { return bytes_; }

 private:
  void advance(size_t count) {
    bytes_ += count;
    left_ -= count;
  }

  const uint8_t *bytes_;
  size_t left_;
};

// Deeper nesting than any real datafile has; it bounds the recursion on a hostile file.
constexpr int max_nesting = 16;
constexpr int32_t stored_palette_bytes = 256 * 4;

int stored_bytes_per_pixel(int16_t depth) {
  switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24:
    case 32: return 3;
    case -32: return 4;
    default: return 0;
  }
}

// A bitmap whose pixels are not all stored would make Allegro allocate a bitmap the file
// cannot fill, and an unknown depth makes its loader fail.
bool bitmap_chunk_intact(BoundedReader chunk) {
  int16_t depth, width, height;
  if (!chunk.big_endian_16(depth) || !chunk.big_endian_16(width) || !chunk.big_endian_16(height)) return false;
  int bytes_per_pixel = stored_bytes_per_pixel(depth);
  if (bytes_per_pixel == 0 || width < 0 || height < 0) return false;
  return static_cast<uint64_t>(width) * height * bytes_per_pixel <= chunk.left();
}

bool walk_objects(BoundedReader &reader, int nesting);

// Allegro's own loaders for these read structures of their own and can fail on them, and a
// failed object makes load_datafile free it twice; no demo object is of these types.
bool type_has_failing_loader(int32_t type) {
  return type == DAT_FONT || type == DAT_SAMPLE || type == DAT_MIDI || type == DAT_RLE_SPRITE;
}

bool object_chunk_intact(int32_t type, BoundedReader chunk, int nesting) {
  if (type == DAT_FILE) return walk_objects(chunk, nesting + 1);
  if (type == DAT_BITMAP || type == DAT_C_SPRITE || type == DAT_XC_SPRITE) return bitmap_chunk_intact(chunk);
  if (type == DAT_PALETTE) return chunk.left() >= static_cast<size_t>(stored_palette_bytes);
  return !type_has_failing_loader(type);
}

// Allegro's packed form: each flag byte, low bit first, tells a literal byte (1) from a copy
// (0) of 3..18 bytes out of a window of the last 4096 unpacked, whose two bytes give its
// start in that window and its length. The window starts as zeros, but for its last 18
// bytes, which Allegro's unpacker leaves as its memory held them.
constexpr int window_size = 4096;
constexpr int longest_copy = 18;
constexpr int shortest_copy = 3;

// Unpacks a stream of that form up to the unpacked size, as Allegro's unpacker does, except
// that a copy from a part of the window the stream has not written fails: Allegro's unpacker
// would copy whatever its memory held there, which the walk cannot know.
bool unpack_without_unwritten_copies(const uint8_t *bytes, size_t size, int64_t unpacked_size,
                                     std::vector<uint8_t> &unpacked, size_t &used) {
  std::vector<uint8_t> window(window_size);
  int position = window_size - longest_copy;
  std::vector<bool> written(window_size, false);
  std::fill(written.begin(), written.begin() + position, true);
  used = 0;
  auto put = [&](uint8_t value) {
    unpacked.push_back(value);
    window[position] = value;
    written[position] = true;
    position = (position + 1) & (window_size - 1);
  };
  unsigned flags = 0;
  while (static_cast<int64_t>(unpacked.size()) < unpacked_size) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (used == size) return false;
      flags = bytes[used++] | 0xFF00u;
    }
    if (flags & 1) {
      if (used == size) return false;
      put(bytes[used++]);
      continue;
    }
    if (size - used < 2) return false;
    int start = bytes[used] | (bytes[used + 1] & 0xF0) << 4;
    int length = (bytes[used + 1] & 0x0F) + shortest_copy;
    used += 2;
    for (int k = 0; k < length && static_cast<int64_t>(unpacked.size()) < unpacked_size; ++k) {
      int from = (start + k) & (window_size - 1);
      if (!written[from]) return false;
      put(window[from]);
    }
  }
  return true;
}

// Allegro's loader unpacks the object in blocks of this size from the bytes that follow its
// header, so the object is unpacked here the same way.
constexpr int unpack_block = 4096;

// Unpacks an object packed on its own; false unless the stored bytes give exactly the
// unpacked size and are used up doing so (or else the loader and this walk part ways at the
// next object), no copy reaches into the unwritten window, and Allegro's own unpacker gives
// the very same bytes.
bool unpack_object(BoundedReader chunk, int64_t unpacked_size, std::vector<uint8_t> &unpacked) {
  size_t used;
  if (!unpack_without_unwritten_copies(chunk.bytes(), chunk.left(), unpacked_size, unpacked, used) ||
      used != chunk.left()) {
    return false;
  }
  PACKFILE *file = open_memory_reader(chunk.bytes(), chunk.left());
  if (!file) return false;
  LZSS_UNPACK_DATA *state = create_lzss_unpack_data();
  bool same = state != nullptr;
  unsigned char block[unpack_block];
  for (size_t done = 0; same && done < unpacked.size();) {
    int wanted = static_cast<int>(std::min<size_t>(unpack_block, unpacked.size() - done));
    int got = lzss_read(file, state, wanted, block);
    same = got == wanted && std::memcmp(block, unpacked.data() + done, static_cast<size_t>(got)) == 0;
    done += static_cast<size_t>(wanted);
  }
  if (state) free_lzss_unpack_data(state);
  const bool used_up = pack_feof(file);
  pack_fclose(file);
  return same && used_up;
}

bool walk_object(BoundedReader &reader, int nesting) {
  int32_t type;
  if (!reader.big_endian_32(type)) return false;
  while (type == DAT_PROPERTY) {
    int32_t property_type, property_size;
    if (!reader.big_endian_32(property_type) || !reader.big_endian_32(property_size)) return false;
    if (!reader.skip(property_size)) return false;
    if (!reader.big_endian_32(type)) return false;
  }
  // Allegro's loader reads this type as the end of its table of loaders, which has none.
  if (type == DAT_END) return false;
  int32_t stored_size, unpacked_size;
  if (!reader.big_endian_32(stored_size) || !reader.big_endian_32(unpacked_size)) return false;
  BoundedReader chunk(nullptr, 0);
  if (!reader.sub_reader(stored_size, chunk)) return false;
  // A negative unpacked size marks an object packed on its own.
  if (unpacked_size < 0) {
    std::vector<uint8_t> unpacked;
    if (!unpack_object(chunk, -static_cast<int64_t>(unpacked_size), unpacked)) return false;
    return object_chunk_intact(type, BoundedReader(unpacked.data(), unpacked.size()), nesting);
  }
  if (unpacked_size != stored_size) return false;
  return object_chunk_intact(type, chunk, nesting);
}

bool walk_objects(BoundedReader &reader, int nesting) {
  if (nesting > max_nesting) return false;
  int32_t count;
  if (!reader.big_endian_32(count) || count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!walk_object(reader, nesting)) return false;
  }
  return true;
}

constexpr int demo_object_count = 15;

enum class Kind { bitmap, palette, music, any };

struct PositionContract {
  Kind kind;
  int max_width;   // pixels, 0 when unbounded
  int min_width;   // pixels
  int min_height;  // pixels
};

// What the scenes rely on at each position of demo_data.
constexpr PositionContract demo_contract[demo_object_count] = {
    {Kind::bitmap, screen_w, 0, 0},          // 0: logo, placed column for column without clipping
    {Kind::music, 0, 0, 0},                  // 1: the music
    {Kind::bitmap, 0, 3500, 80},             // 2: scroll strip
    {Kind::palette, 0, 0, 0},                // 3
    {Kind::bitmap, 0, 50, 50},               // 4: plane texture, coordinates wrap at 50
    {Kind::bitmap, 0, 0, 0},                 // 5
    {Kind::any, 0, 0, 0},                    // 6: never read
    {Kind::bitmap, 0, 0, 0},                 // 7
    {Kind::bitmap, 0, 0, 0},                 // 8
    {Kind::bitmap, 0, 0, 0},                 // 9
    {Kind::bitmap, 0, 0, 0},                 // 10
    {Kind::palette, 0, 0, 0},                // 11
    {Kind::bitmap, 0, 0, 0},                 // 12
    {Kind::palette, 0, 0, 0},                // 13
    {Kind::palette, 0, 0, 0},                // 14
};

bool bitmap_meets(const BITMAP *bitmap, const PositionContract &contract) {
  if (!bitmap || bitmap_color_depth(const_cast<BITMAP *>(bitmap)) != 8) return false;
  if (contract.max_width > 0 && bitmap->w > contract.max_width) return false;
  return bitmap->w >= contract.min_width && bitmap->h >= contract.min_height;
}

bool music_meets(const void *music) {
  return music && !music_object_failed(music);
}

// What a position wants, for the reason a file that falls short there is refused.
std::string contract_text(int index, const PositionContract &contract) {
  const std::string entry = "entry " + std::to_string(index) + " is not ";
  switch (contract.kind) {
    case Kind::bitmap: {
      std::string text = entry + "an 8-bit bitmap";
      if (contract.min_width > 0)
        text += " of at least " + std::to_string(contract.min_width) + "x" + std::to_string(contract.min_height) + " pixels";
      if (contract.max_width > 0) text += " at most " + std::to_string(contract.max_width) + " pixels wide";
      return text;
    }
    case Kind::palette: return entry + "a palette";
    case Kind::music: return entry + "a music module the player can read";
    case Kind::any: break;
  }
  return entry + "there";
}

bool object_meets(const DATAFILE &object, const PositionContract &contract) {
  switch (contract.kind) {
    case Kind::bitmap:
      return object.type == DAT_BITMAP && bitmap_meets(static_cast<const BITMAP *>(object.dat), contract);
    case Kind::palette: return object.type == DAT_PALETTE && object.dat != nullptr;
    case Kind::music: return object.type == DAT_ID('M', 'U', 'S', ' ') && music_meets(object.dat);
    case Kind::any: return true;
  }
  return false;
}

// The first four bytes of a packfile Allegro writes in the given mode under the password in
// force, caught through a pipe so that nothing touches the disk.
bool header_allegro_writes(const char *mode, uint8_t (&header)[4]) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  PACKFILE *writer = _pack_fdopen(ends[1], mode);
  if (!writer) {
    close(ends[1]);
    close(ends[0]);
    return false;
  }
  pack_fclose(writer);
  bool got = read(ends[0], header, sizeof header) == static_cast<ssize_t>(sizeof header);
  close(ends[0]);
  return got;
}

// With a password set, Allegro also opens files encrypted the way its versions before 4.0
// did, and leaks the key's copy when it closes them; the data build writes only the current
// form. Nor is a wholly packed file taken (dat -c2): Allegro's unpacker lets a stream copy
// from parts of its window the stream never wrote, so what the loader unpacks may differ
// from what the walk read, and the packed bytes behind the password are not at hand to
// check. Objects packed on their own are checked where they stand.
bool damaged(DatafileProblem *problem, const std::string &reason) {
  problem->kind = DatafileProblem::Kind::damaged;
  problem->reason = reason;
  return false;
}

bool has_unpacked_header(const char *filename, DatafileProblem *problem) {
  uint8_t header[4];
  std::FILE *file = std::fopen(filename, "rb");
  if (!file) {
    const int code = errno;
    problem->kind = code == ENOENT || code == ENOTDIR ? DatafileProblem::Kind::missing : DatafileProblem::Kind::unreadable;
    problem->reason = std::strerror(code);
    return false;
  }
  const bool read_whole = std::fread(header, 1, sizeof header, file) == sizeof header;
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (failed) {
    problem->kind = DatafileProblem::Kind::unreadable;
    problem->reason = std::strerror(code);
    return false;
  }
  uint8_t expected[4];
  if (read_whole && header_allegro_writes(F_WRITE_NOPACK, expected) && std::memcmp(header, expected, sizeof header) == 0)
    return true;
  return damaged(problem, "not a data file, or one of another password");
}

}  // namespace

bool read_packfile_content(const char *filename, std::vector<uint8_t> &content, DatafileProblem *problem) {
  content.clear();
  if (!has_unpacked_header(filename, problem)) return false;
  PACKFILE *file = pack_fopen(filename, F_READ_PACKED);
  if (!file) {
    problem->kind = DatafileProblem::Kind::unreadable;
    problem->reason = std::strerror(errno);
    return false;
  }
  uint8_t block[65536];
  for (;;) {
    long got = pack_fread(block, sizeof block, file);
    if (got <= 0) break;
    content.insert(content.end(), block, block + got);
  }
  pack_fclose(file);
  return true;
}

bool datafile_structure_intact(const uint8_t *content, size_t size) {
  BoundedReader reader(content, size);
  int32_t magic;
  if (!reader.big_endian_32(magic) || magic != DAT_MAGIC) return false;
  return walk_objects(reader, 0);
}

bool demo_data_meets_contract(const DATAFILE *data, std::string *why) {
  for (int i = 0; i < demo_object_count; ++i) {
    if (data[i].type == DAT_END) {
      *why = "it holds " + std::to_string(i) + " objects, not the " + std::to_string(demo_object_count) +
             " the demo needs";
      return false;
    }
    if (!object_meets(data[i], demo_contract[i])) {
      *why = contract_text(i, demo_contract[i]);
      return false;
    }
  }
  return true;
}

DATAFILE *load_demo_datafile(const char *filename, DatafileProblem *problem) {
  *problem = DatafileProblem{};
  std::vector<uint8_t> content;
  if (!read_packfile_content(filename, content, problem)) return nullptr;
  if (!datafile_structure_intact(content.data(), content.size())) {
    damaged(problem, "damaged: an object runs past the end of the file or is of a kind Allegro cannot load");
    return nullptr;
  }
  DATAFILE *data = load_datafile(filename);
  if (!data) {
    damaged(problem, "Allegro cannot load it");
    return nullptr;
  }
  std::string why;
  if (!demo_data_meets_contract(data, &why)) {
    unload_datafile(data);
    damaged(problem, "not the demo's data: " + why);
    return nullptr;
  }
  return data;
}
