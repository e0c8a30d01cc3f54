// quillor-modconv as the data build runs it: a module in, a music module file out, and on bad
// input a message, status 1 and no output file.
#include "music_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// A run's exit status, with -1 for a command that did not exit normally so that it equals neither
// 0 nor 1, and all that was written to standard error.
struct ToolRun {
  int status;
  std::string errors;
};

// The shell sends standard error to a file beside the output, which is read back and removed
// before returning. Paths go in single quotes, so they must not contain one.
ToolRun run_modconv(const std::string &in, const std::string &out) {
  std::string errors_path = out + ".stderr";
  std::string command =
      std::string(QUILLOR_MODCONV) + " '" + in + "' '" + out + "' 2>'" + errors_path + "'";
  int raw = std::system(command.c_str());
  std::ifstream errors_file(errors_path);
  std::string errors((std::istreambuf_iterator<char>(errors_file)),
                     std::istreambuf_iterator<char>());
  std::remove(errors_path.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, errors};
}

// mkstemp fills in the X's in place and creates the file, hence the writable array. The caller
// removes the file.
std::string temporary(const Bytes &content) {
  char path[] = "/tmp/quillor-modconv-XXXXXX";
  int fd = mkstemp(path);
  if (write(fd, content.data.data(), content.size()) != static_cast<ssize_t>(content.size()))
    return "";
  close(fd);
  return path;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A four-channel M.K. file with one empty pattern and one note.
Bytes small_mod() {
  Bytes b;
  b.text("tool test", 20);
  // A header is 30 bytes and its length counts 16-bit words: 2 stands for the four sample bytes at
  // the end. The pattern then starts at 20 + 31 x 30 + 2 + 128 + 4 = 1084.
  for (int i = 0; i < 31; i++) b.text("", 22).u16be(i == 0 ? 2 : 0).u8(0).u8(64).u16be(0).u16be(1);
  b.u8(1).u8(127).zeros(128).text("M.K.", 4);
  b.zeros(1024);
  // Row 0, channel 0: period 0x1AC = 428, and sample 1 from the high half of the third byte.
  b.data[1084] = 0x01;
  b.data[1085] = 0xAC;
  b.data[1086] = 0x10;
  b.bytes({1, 2, 3, 4});
  return b;
}

}  // namespace

TEST(ModconvTool, ConvertsAModuleAndFailsCleanlyOnEverythingElse) {
  std::string in = temporary(small_mod());
  std::string out = in + ".mus";
  ToolRun good = run_modconv(in, out);
  EXPECT_EQ(good.status, 0) << good.errors;
  EXPECT_EQ(good.errors, "");
  EXPECT_EQ(probe_music_file(out.c_str()), 1);

  Bytes junk;
  junk.text("no module here", 3000);
  std::string bad = temporary(junk);
  // The good run's output must go first, or the checks that a failed run leaves no file would find
  // it.
  std::remove(out.c_str());
  ToolRun refused = run_modconv(bad, out);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("not a MOD, S3M or XM module"), std::string::npos)
      << refused.errors;
  EXPECT_FALSE(exists(out));

  ToolRun missing = run_modconv(in + ".absent", out);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("cannot open"), std::string::npos) << missing.errors;
  EXPECT_FALSE(exists(out));
  std::remove(in.c_str());
  std::remove(bad.c_str());
}
