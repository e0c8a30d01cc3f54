/*
 * Tests the checks made on a datafile, first on bytes in memory and then through real loads.
 * Content starts from demo_objects and is altered either before datafile_content lays it out,
 * which keeps the size fields true to the data, or afterwards by overwriting bytes. The
 * DatafileWalk tests pass it straight to datafile_structure_intact, while DemoDatafile writes it
 * as a packfile in a fresh directory and calls load_demo_datafile. Allegro holds the packfile
 * password globally, so it is set before a load and cleared after a test.
 */
#include "datafile_check.h"
#include "datafile_fixture.h"
#include "music_module.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *password = "731";

// Overwrites four bytes, highest first, so -4 becomes FF FF FF FC; the vector must already reach
// at + 4.
void set_32(std::vector<uint8_t> &bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

void set_16(std::vector<uint8_t> &bytes, size_t at, int value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// Offset of the type field of object `index` in datafile_content's layout.
size_t type_offset(const std::vector<FixtureObject> &objects, size_t index) {
  size_t at = 8;
  // The loop ends only at `index`, which must be below objects.size(). In the demo, object 0 gives
  // 8 + 12 + 4 = 24 and object 1 gives 24 + 12 + 6406 + 12 + 5 = 6459; one 12 is the name
  // property's three fields, the other the type and two sizes.
  for (size_t i = 0;; ++i) {
    if (!objects[i].name.empty()) at += 12 + objects[i].name.size();
    if (i == index) return at;
    at += 12 + objects[i].data.size();
  }
}

bool intact(const std::vector<uint8_t> &content) { return datafile_structure_intact(content.data(), content.size()); }

TEST(DatafileWalk, AcceptsTheDemoFileAndRejectsItCutAnywhere) {
  std::vector<uint8_t> content = datafile_content(demo_objects());
  ASSERT_TRUE(intact(content));
  // Accepted cuts are counted and checked once, so a failure gives one number, not a message per
  // length.
  size_t accepted_cuts = 0;
  for (size_t length = 0; length < content.size(); ++length)
    accepted_cuts += datafile_structure_intact(content.data(), length);
  EXPECT_EQ(accepted_cuts, 0u);
}

TEST(DatafileWalk, RejectsDamagedFields) {
  const std::vector<FixtureObject> objects = demo_objects();
  // Offsets come from the undamaged layout, where a bitmap's depth, width and height lie 12, 14
  // and 16 bytes after its type field. A height of 21 asks for 320 * 21 = 6720 pixel bytes where
  // 6400 are stored.
  const size_t logo = type_offset(objects, 0);  // a bitmap
  const size_t palette = type_offset(objects, 3);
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
      {"bitmap taller than its pixels", [&](auto &b) { set_16(b, logo + 16, 21); }},
      {"bitmap of negative width", [&](auto &b) { set_16(b, logo + 14, -320); }},
      {"bitmap chunk too short for its header", [&](auto &b) {
         std::vector<FixtureObject> shorter = demo_objects();
         // Four bytes hold the depth and width but no height; rebuilding sets both size fields to
         // 4, so only the bitmap header is at fault.
         shorter[0].data.resize(4);
         b = datafile_content(shorter);
       }},
      {"palette chunk short", [&](auto &b) {
         std::vector<FixtureObject> shorter = demo_objects();
         // One 4-byte colour short of the full 1024.
         shorter[3].data.resize(1020);
         b = datafile_content(shorter);
         (void)palette;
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
  // The 4 x 4 pixels are the last 16 bytes, with the height just before them; 5 rows would need 20
  // bytes. The outer sizes still match, so a refusal shows that the walk goes inside.
  set_16(broken_inside, broken_inside.size() - 16 - 2, 5);  // the inner bitmap's height
  objects[6].data = broken_inside;
  EXPECT_FALSE(intact(datafile_content(objects)));

  // An object packed on its own: a negative unpacked size; its stored bytes must be there.
  objects = demo_objects();
  std::vector<uint8_t> content = datafile_content(objects);
  set_32(content, type_offset(objects, 6) + 8, -100);
  EXPECT_TRUE(intact(content));

  content.push_back(0);  // trailing bytes after the last object are not read by Allegro
  EXPECT_TRUE(intact(content));
}

// Loading through Allegro: files written to disk, read back with the password.
class DemoDatafile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static initialiser runs once per process, so Allegro is not installed again if the suite
    // is set up again.
    static const bool installed = [] {
      if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
      register_music_type();
      // Without conversion a bitmap keeps its stored depth, so loading does not turn the contract
      // test's 16-bit bitmap into an 8-bit one.
      set_color_conversion(COLORCONV_NONE);
      set_color_depth(8);
      return true;
    }();
    ASSERT_TRUE(installed);
  }

  void SetUp() override {
    // mkdtemp writes the directory's name over the X's, so this must be a writable array.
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

  DATAFILE *load(const std::vector<uint8_t> &content, const char *written_with = password) {
    // write_packfile leaves the password cleared, so it is set again before reading. EXPECT is
    // used because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(write_packfile(path_, content, written_with));
    packfile_password(password);
    return load_demo_datafile(path_.c_str());
  }

  std::string directory_, path_;
};

TEST_F(DemoDatafile, LoadsAFileThatMeetsTheContract) {
  std::vector<FixtureObject> objects = demo_objects();
  objects.push_back({DAT_DATA, {0}, "EXTRA"});  // more than 15 objects is fine
  objects[6] = {DAT_BITMAP, bitmap_chunk(16, 3, 3, 0), "ANYTHING"};  // entry 6 is never read
  objects[4].data = bitmap_chunk(8, 64, 70, 3);  // a larger texture is fine
  DATAFILE *data = load(datafile_content(objects));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<BITMAP *>(data[2].dat)->w, 3500);
  EXPECT_GT(static_cast<MUSIC_MODULE *>(data[1].dat)->order_count, 0);
  unload_datafile(data);
}

TEST_F(DemoDatafile, RejectsMissingWrongPasswordAndCutFiles) {
  EXPECT_EQ(load_demo_datafile("/nonexistent/quillor.dat"), nullptr);

  std::vector<uint8_t> content = datafile_content(demo_objects());
  EXPECT_EQ(load(content, "137"), nullptr);
  EXPECT_EQ(load(content, nullptr), nullptr);

  // Allegro's own loader crashes on files cut at most of these points.
  for (size_t length : {size_t{6}, size_t{9}, size_t{20}, size_t{41}, content.size() / 3, content.size() - 1}) {
    SCOPED_TRACE(length);
    // The cut is made before writing, so the packfile itself is whole and its content ends early:
    // 6 falls in the object count, 41 in the logo's bitmap header, which starts at 36.
    EXPECT_EQ(load(std::vector<uint8_t>(content.begin(), content.begin() + length)), nullptr);
  }
}

// datafile_content computes sizes from the altered objects, so these files are well formed and are
// refused for what they hold. Several sit one step past a limit: 3499 columns where 3500 load, 321
// where 320 do.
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
    if (data) unload_datafile(data);
  }
}

}  // namespace
