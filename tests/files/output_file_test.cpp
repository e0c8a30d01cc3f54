// An output file between its check and its commit: whatever another program puts at the
// target in the meantime is kept, and nothing of the output is left behind.
#include "output_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "quillor-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0); }

  std::string path(const std::string &name) const { return directory_ + "/" + name; }

  // The names in the directory, but for . and ..
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    if (DIR *d = opendir(directory_.c_str())) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found.push_back(e->d_name);
      closedir(d);
    }
    return found;
  }

  std::string directory_;
};

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Without --force a target is never replaced, also one that appears after the output was
// opened (the check passed, the render ran): the commit refuses, the newcomer stays as it came,
// and the temporary file goes.
TEST_F(OutputFileTest, ATargetThatAppearsMeanwhileIsKeptWithoutForce) {
  const std::string target = path("out.wav"), elsewhere = path("elsewhere");
  const struct {
    const char *what;
    std::function<void()> appear;
    std::function<void()> expect_kept;
  } cases[] = {
      {"a file",
       [&] { std::ofstream(target, std::ios::binary) << "another program's"; },
       [&] { EXPECT_EQ(read_all(target), "another program's"); }},
      {"a link to a file elsewhere",
       [&] {
         std::ofstream(elsewhere, std::ios::binary) << "linked";
         ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
       },
       [&] {
         struct stat link;
         ASSERT_EQ(lstat(target.c_str(), &link), 0);
         EXPECT_TRUE(S_ISLNK(link.st_mode));
         EXPECT_EQ(read_all(elsewhere), "linked");
       }},
      {"an empty directory",
       [&] { ASSERT_EQ(mkdir(target.c_str(), 0755), 0); },
       [&] {
         struct stat directory;
         ASSERT_EQ(stat(target.c_str(), &directory), 0);
         EXPECT_TRUE(S_ISDIR(directory.st_mode));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(target, OutputRules{}, &error)) << error;
    ASSERT_TRUE(out.write("RIFF", 4, &error)) << error;
    c.appear();
    EXPECT_FALSE(out.commit(&error));
    EXPECT_EQ(error, target + ": File exists");
    c.expect_kept();
    for (const std::string &name : names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    ASSERT_EQ(std::system(("rm -rf '" + target + "' '" + elsewhere + "'").c_str()), 0);
  }
}

}  // namespace
