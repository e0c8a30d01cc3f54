#include "datafile_guards.h"
#include "datafile_fixture.h"
#include "music_module.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *password = "731";

void set_32(std::vector<uint8_t> &bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

void set_16(std::vector<uint8_t> &bytes, size_t at, int value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

std::vector<uint8_t> collected;

int collect_putc(int c, void *) {
  collected.push_back(static_cast<uint8_t>(c));
  return c;
}
long collect_fwrite(const void *bytes, long count, void *) {
  collected.insert(collected.end(), static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + count);
  return count;
}
int no_getc(void *) { return EOF; }
int no_ungetc(int, void *) { return EOF; }
long no_fread(void *, long, void *) { return 0; }
int no_fseek(void *, int) { return -1; }
int at_eof(void *) { return 1; }
int no_error(void *) { return 0; }
int no_close(void *) { return 0; }
// A packfile that keeps what is written to it in `collected`.
const PACKFILE_VTABLE collect_vtable = {no_close,       no_getc,  no_ungetc, no_fread, collect_putc,
                                        collect_fwrite, no_fseek, at_eof,    no_error};

// Offset of the type field of object `index` in datafile_content's layout.
size_t type_offset(const std::vector<FixtureObject> &objects, size_t index) {
  size_t at = 8;
  for (size_t i = 0;; ++i) {
    if (!objects[i].name.empty()) at += 12 + objects[i].name.size();
    if (i == index) return at;
    at += 12 + objects[i].data.size();
  }
}

// The content with the object whose type field is at `at` packed on its own, as dat -c1 stores
// it: the stored bytes are what Allegro's packer makes of the chunk, the unpacked size negated.
std::vector<uint8_t> pack_object(const std::vector<uint8_t> &content, size_t at) {
  const int32_t size = static_cast<int32_t>(content[at + 4] << 24 | content[at + 5] << 16 | content[at + 6] << 8 |
                                            content[at + 7]);
  std::vector<uint8_t> chunk(content.begin() + at + 12, content.begin() + at + 12 + size);
  LZSS_PACK_DATA *state = create_lzss_pack_data();
  PACKFILE *sink = pack_fopen_vtable(&collect_vtable, &collected);
  collected.clear();
  lzss_write(sink, state, size, chunk.data(), 1);
  pack_fclose(sink);
  free_lzss_pack_data(state);
  std::vector<uint8_t> packed(content.begin(), content.begin() + at + 4);
  const std::vector<uint8_t> sizes = {0, 0, 0, 0, 0, 0, 0, 0};
  packed.insert(packed.end(), sizes.begin(), sizes.end());
  set_32(packed, at + 4, static_cast<int32_t>(collected.size()));
  set_32(packed, at + 8, -size);
  packed.insert(packed.end(), collected.begin(), collected.end());
  packed.insert(packed.end(), content.begin() + at + 12 + size, content.end());
  return packed;
}

bool intact(const std::vector<uint8_t> &content) { return datafile_structure_intact(content.data(), content.size()); }

TEST(DatafileWalk, AcceptsTheDemoFileAndRejectsItCutAnywhere) {
  std::vector<uint8_t> content = datafile_content(demo_objects());
  ASSERT_TRUE(intact(content));
  size_t accepted_cuts = 0;
  for (size_t length = 0; length < content.size(); ++length)
    accepted_cuts += datafile_structure_intact(content.data(), length);
  EXPECT_EQ(accepted_cuts, 0u);
}

TEST(DatafileWalk, RejectsDamagedFields) {
  const std::vector<FixtureObject> objects = demo_objects();
  const size_t logo = type_offset(objects, 0);  // a bitmap
  const size_t credits = type_offset(objects, 6);
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"wrong magic", [](auto &b) { b[0] ^= 0x20; }},
      {"negative object count", [](auto &b) { set_32(b, 4, -1); }},
      {"more objects than stored", [](auto &b) { set_32(b, 4, 16); }},
      {"property longer than the file", [](auto &b) { set_32(b, 16, 0x7fffffff); }},
      {"property of negative size", [](auto &b) { set_32(b, 16, -4); }},
      {"chunk longer than the file", [&](auto &b) { set_32(b, credits + 4, 0x40000000), set_32(b, credits + 8, 0x40000000); }},
      {"chunk of negative size", [&](auto &b) { set_32(b, credits + 4, -2), set_32(b, credits + 8, -2); }},
      {"stored and unpacked sizes differ", [&](auto &b) { set_32(b, credits + 8, 1); }},
      {"bitmap of unknown depth", [&](auto &b) { set_16(b, logo + 12, 7); }},
      // The logo stores one byte a pixel; deeper bitmaps need two, three and three.
      {"16-bit bitmap of width x height bytes", [&](auto &b) { set_16(b, logo + 12, 16); }},
      {"24-bit bitmap of width x height bytes", [&](auto &b) { set_16(b, logo + 12, 24); }},
      {"32-bit bitmap of width x height bytes", [&](auto &b) { set_16(b, logo + 12, 32); }},
      {"bitmap taller than its pixels", [&](auto &b) { set_16(b, logo + 16, 21); }},
      {"bitmap of negative width", [&](auto &b) { set_16(b, logo + 14, -320); }},
      {"bitmap chunk too short for its header", [&](auto &b) {
         std::vector<FixtureObject> shorter = demo_objects();
         shorter[0].data.resize(4);
         b = datafile_content(shorter);
       }},
      {"object of the type that ends Allegro's loader table", [&](auto &b) { set_32(b, credits, DAT_END); }},
      {"sample, whose loader can fail", [&](auto &b) { set_32(b, credits, DAT_SAMPLE); }},
      {"font, whose loader can fail", [&](auto &b) { set_32(b, credits, DAT_FONT); }},
      {"palette chunk one byte short", [&](auto &b) {
         std::vector<FixtureObject> shorter = demo_objects();
         shorter[3].data.resize(1023);
         b = datafile_content(shorter);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> content = datafile_content(objects);
    c.damage(content);
    EXPECT_FALSE(intact(content));
  }
}

TEST(DatafileWalk, FollowsNestedDatafilesAndPackedObjects) {
  std::vector<FixtureObject> inner = {{DAT_BITMAP, bitmap_chunk(8, 4, 4, 1), "INNER"}};
  std::vector<uint8_t> nested = datafile_content(inner);
  nested.erase(nested.begin(), nested.begin() + 4);  // a nested datafile has no magic of its own
  std::vector<FixtureObject> objects = demo_objects();
  objects[6] = {DAT_FILE, nested, "NESTED"};
  EXPECT_TRUE(intact(datafile_content(objects)));

  std::vector<uint8_t> broken_inside = nested;
  set_16(broken_inside, broken_inside.size() - 16 - 2, 5);  // the inner bitmap's height
  objects[6].data = broken_inside;
  EXPECT_FALSE(intact(datafile_content(objects)));

  // Objects packed on their own (a negative unpacked size) are followed into what they unpack to.
  std::vector<FixtureObject> packed_objects = demo_objects();
  std::vector<uint8_t> content = datafile_content(packed_objects);
  const size_t texture = type_offset(packed_objects, 4);
  content = pack_object(content, texture);
  ASSERT_TRUE(intact(content));
  std::vector<uint8_t> wrong_header = datafile_content(packed_objects);
  set_16(wrong_header, texture + 16, 51);  // the texture's height, one row more than stored
  EXPECT_FALSE(intact(pack_object(wrong_header, texture)));
  // Allegro unpacks until it has the unpacked size, whatever the stored size says: the two
  // must agree, or the loader reads its next object from elsewhere than the walk did.
  const size_t unpacked_size_field = texture + 8;
  std::vector<uint8_t> claims_more = content;
  set_32(claims_more, unpacked_size_field, -(50 * 50 + 6 + 1));
  EXPECT_FALSE(intact(claims_more));
  std::vector<uint8_t> claims_less = content;
  set_32(claims_less, unpacked_size_field, -(50 * 50 + 6 - 1));
  EXPECT_FALSE(intact(claims_less));
  std::vector<uint8_t> stored_too_short = content;
  set_32(stored_too_short, texture + 4, static_cast<int32_t>(content.size()));  // beyond the file
  EXPECT_FALSE(intact(stored_too_short));
  // The window starts as zeros but for its last 18 bytes, which Allegro leaves unset: a copy
  // from those would unpack to whatever its memory held.
  const struct {
    uint8_t low, high;  // the copy's start 0..4095 and length 3..18, as packed
    bool taken;
  } first_copies[] = {{0x00, 0x00, true}, {0xEB, 0xF0, true}, {0xEE, 0xF0, false}, {0xFF, 0xF0, false}};
  for (const auto &copy : first_copies) {
    SCOPED_TRACE(static_cast<int>(copy.low));
    std::vector<FixtureObject> objects = demo_objects();
    std::vector<uint8_t> window_copy = datafile_content(objects);
    const size_t credits = type_offset(objects, 6);
    set_32(window_copy, credits + 4, 3);
    set_32(window_copy, credits + 8, -2);
    window_copy[credits + 12] = 0x00;  // flag byte: a copy first
    window_copy.insert(window_copy.begin() + credits + 13, {copy.low, copy.high});
    window_copy.erase(window_copy.begin() + credits + 15, window_copy.begin() + credits + 16);
    EXPECT_EQ(intact(window_copy), copy.taken);
  }
  content.push_back(0);  // trailing bytes after the last object are not read by Allegro
  EXPECT_TRUE(intact(content));
}

// Loading through Allegro: files written to disk, read back with the password.
class DemoDatafile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool installed = [] {
      if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
      register_music_type();
      set_color_conversion(COLORCONV_NONE);
      set_color_depth(8);
      return true;
    }();
    ASSERT_TRUE(installed);
  }

  void SetUp() override {
    char pattern[] = "/tmp/quillor-datafile-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/quillor.dat";
  }

  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(directory_.c_str());
    packfile_password(nullptr);
  }

  // Loads through the guards; fault_ tells why a file was refused.
  DATAFILE *load(const std::vector<uint8_t> &content, const char *written_with = password) {
    EXPECT_TRUE(write_packfile(path_, content, written_with));
    packfile_password(password);
    return load_path(path_.c_str());
  }

  DATAFILE *load_path(const char *path) {
    fault_ = DatafileFault::none;
    DATAFILE *data = load_demo_datafile(path, fault_);
    EXPECT_EQ(data == nullptr, fault_ != DatafileFault::none);
    return data;
  }

  std::string directory_, path_;
  DatafileFault fault_ = DatafileFault::none;
};

TEST_F(DemoDatafile, LoadsAFileThatMeetsTheContract) {
  std::vector<FixtureObject> objects = demo_objects();
  objects.push_back({DAT_DATA, {0}, "EXTRA"});  // more than 15 objects is fine
  objects[6] = {DAT_BITMAP, bitmap_chunk(16, 3, 3, 0), "ANYTHING"};  // entry 6 is never read
  objects[4].data = bitmap_chunk(8, 64, 70, 3);  // a larger texture is fine
  DATAFILE *data = load(datafile_content(objects));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(fault_, DatafileFault::none);
  EXPECT_EQ(static_cast<BITMAP *>(data[2].dat)->w, 3500);
  EXPECT_GT(static_cast<MUSIC_MODULE *>(data[1].dat)->order_count, 0);
  unload_datafile(data);
}

TEST_F(DemoDatafile, LoadsObjectsPackedOnTheirOwn) {
  const std::vector<FixtureObject> objects = demo_objects();
  std::vector<uint8_t> content = datafile_content(objects);
  for (size_t index : {size_t{14}, size_t{4}, size_t{1}}) content = pack_object(content, type_offset(objects, index));
  DATAFILE *data = load(content);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<BITMAP *>(data[4].dat)->w, 50);
  unload_datafile(data);
}

// A wholly packed file (dat -c2) is refused: its packed bytes lie behind the password, out of
// the walk's sight, and Allegro's unpacker can make other bytes of them than it was shown.
TEST_F(DemoDatafile, RejectsAWhollyPackedFile) {
  const std::vector<uint8_t> content = datafile_content(demo_objects());
  packfile_password(password);
  PACKFILE *file = pack_fopen(path_.c_str(), F_WRITE_PACKED);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(pack_fwrite(content.data(), static_cast<long>(content.size()), file), static_cast<long>(content.size()));
  pack_fclose(file);
  EXPECT_EQ(load_path(path_.c_str()), nullptr);
  EXPECT_EQ(fault_, DatafileFault::unreadable);
}

// Each of these crashed or aborted Allegro's loader when the walk let it through.
TEST_F(DemoDatafile, RejectsWhatAllegrosLoaderCannotSurvive) {
  const std::vector<FixtureObject> objects = demo_objects();
  const size_t credits = type_offset(objects, 6);
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"object of the end type", [&](auto &b) { set_32(b, credits, DAT_END); }},
      {"sample Allegro cannot read", [&](auto &b) { set_32(b, credits, DAT_SAMPLE); }},
      {"packed object unpacking to more than its stored bytes give", [&](auto &b) {
         b = pack_object(b, credits);
         set_32(b, credits + 8, -1000);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> content = datafile_content(objects);
    c.damage(content);
    DATAFILE *data = load(content);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(fault_, DatafileFault::damaged);
    if (data) unload_datafile(data);
  }
}

// Allegro opens a header encrypted the way its versions before 4.0 did as well, but leaks
// the key when it closes such a file; the two forms differ in the low bits of the header.
TEST_F(DemoDatafile, RejectsTheOldEncryption) {
  ASSERT_TRUE(write_packfile(path_, datafile_content(demo_objects()), password));
  std::vector<char> file;
  {
    std::ifstream in(path_, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(file.size(), 4u);
  file[3] ^= 42;
  std::ofstream(path_, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  packfile_password(password);
  std::vector<uint8_t> content;
  EXPECT_FALSE(read_packfile_content(path_.c_str(), content));
  EXPECT_EQ(load_path(path_.c_str()), nullptr);
  EXPECT_EQ(fault_, DatafileFault::unreadable);
}

TEST_F(DemoDatafile, RejectsMissingWrongPasswordAndCutFiles) {
  EXPECT_EQ(load_demo_datafile("/nonexistent/quillor.dat"), nullptr);
  EXPECT_EQ(load_path("/nonexistent/quillor.dat"), nullptr);
  EXPECT_EQ(fault_, DatafileFault::unreadable);

  std::vector<uint8_t> content = datafile_content(demo_objects());
  EXPECT_EQ(load(content, "137"), nullptr);
  EXPECT_EQ(fault_, DatafileFault::unreadable);
  EXPECT_EQ(load(content, nullptr), nullptr);
  EXPECT_EQ(fault_, DatafileFault::unreadable);

  // Allegro's own loader crashes on files cut at most of these points.
  for (size_t length : {size_t{6}, size_t{9}, size_t{20}, size_t{41}, content.size() / 3, content.size() - 1}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(load(std::vector<uint8_t>(content.begin(), content.begin() + length)), nullptr);
    EXPECT_EQ(fault_, DatafileFault::damaged);
  }
}

TEST_F(DemoDatafile, RejectsFilesThatBreakTheContract) {
  const struct {
    const char *what;
    std::function<void(std::vector<FixtureObject> &)> breach;
  } cases[] = {
      {"fourteen objects", [](auto &o) { o.pop_back(); }},
      {"no objects", [](auto &o) { o.clear(); }},
      {"palette at 3 replaced by a bitmap", [](auto &o) { o[3] = {DAT_BITMAP, bitmap_chunk(8, 16, 16, 1), "X"}; }},
      {"palette at 14 replaced by data", [](auto &o) { o[14] = {DAT_DATA, palette_chunk(), "X"}; }},
      {"bitmap at 5 replaced by a palette", [](auto &o) { o[5] = {DAT_PALETTE, palette_chunk(), "X"}; }},
      {"bitmap at 12 replaced by data", [](auto &o) { o[12].type = DAT_DATA; }},
      {"16-bit bitmap at 7", [](auto &o) { o[7].data = bitmap_chunk(16, 50, 50, 1); }},
      {"logo wider than the screen", [](auto &o) { o[0].data = bitmap_chunk(8, 321, 20, 255); }},
      {"scroll strip of 79 rows", [](auto &o) { o[2].data = bitmap_chunk(8, 3500, 79, 1); }},
      {"scroll strip of 3499 columns", [](auto &o) { o[2].data = bitmap_chunk(8, 3499, 80, 1); }},
      {"texture 49 wide", [](auto &o) { o[4].data = bitmap_chunk(8, 49, 50, 1); }},
      {"texture 49 high", [](auto &o) { o[4].data = bitmap_chunk(8, 50, 49, 1); }},
      {"music object of another type", [](auto &o) { o[1].type = DAT_DATA; }},
      {"music object the reader rejects", [](auto &o) { o[1].data.assign(64, 'x'); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FixtureObject> objects = demo_objects();
    c.breach(objects);
    DATAFILE *data = load(datafile_content(objects));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(fault_, DatafileFault::breaks_contract);
    if (data) unload_datafile(data);
  }
}

}  // namespace
