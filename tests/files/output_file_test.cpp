// An output file between its check and its commit: whatever another program puts at the
// target in the meantime is kept, and nothing of the output is left behind.
#include "output_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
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

volatile std::sig_atomic_t stop_signal = 0;
void note_stop(int signal) { stop_signal = signal; }

// Reads the pipe into `received` once `after_ms` have passed.
std::thread late_reader(const std::string &pipe, int after_ms, std::string *received) {
  return std::thread([=] {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    const int fd = open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) received->append(buffer, size_t(got));
    close(fd);
  });
}

// A named pipe whose reader never comes: the opening waits for one, and a signal that asks the
// tool to stop ends the wait. A timer's signal comes 200 ms into it.
TEST_F(OutputFileTest, ASignalEndsTheWaitForAPipesReader) {
  const std::string pipe = path("out.wav");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  stop_signal = 0;
  struct sigaction noting {};
  noting.sa_handler = note_stop;
  sigemptyset(&noting.sa_mask);
  noting.sa_flags = SA_RESTART;  // as std::signal sets it: a blocked opening is taken up again
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGALRM, &noting, &before), 0);
  const itimerval in_200_ms{{0, 0}, {0, 200000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &in_200_ms, nullptr), 0);
  // An opening that waited on past the signal would never return: three seconds in, a reader
  // comes and goes, and the wait ends there.
  std::promise<void> returned;
  std::thread unblocker([&pipe, done = returned.get_future()] {
    if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  const auto started = std::chrono::steady_clock::now();
  OutputFile out;
  std::string error;
  OutputRules rules;
  rules.stop = &stop_signal;
  const bool opened = out.open(pipe, rules, &error);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  returned.set_value();
  unblocker.join();
  if (opened) out.abandon();
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_FALSE(opened);
  EXPECT_EQ(stop_signal, SIGALRM);
  EXPECT_LT(waited, 1.0) << "the opening waited on after the signal";
  EXPECT_EQ(error, pipe + ": stopped while waiting for a reader");
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

// A reader that comes while the opening waits gets the whole output, written as a stream that
// waits for room as the reader takes it.
TEST_F(OutputFileTest, APipesReaderThatComesLateGetsTheWholeStream) {
  const std::string pipe = path("out.wav");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::string received;
  std::thread reader = late_reader(pipe, 200, &received);
  OutputFile out;
  std::string error;
  volatile std::sig_atomic_t never = 0;
  OutputRules rules;
  rules.stop = &never;
  const bool opened = out.open(pipe, rules, &error);
  // Sixteen times what the pipe holds, so that writes must wait for the reader.
  const std::string bytes(1 << 20, 'x');
  const bool written = opened && out.write(bytes.data(), bytes.size(), &error) && out.commit(&error);
  // The reader reads to the end, which comes when the output closes, whole or not.
  out.abandon();
  if (!opened) {
    // Be the writer the reader waits for.
    const int fd = open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
  }
  reader.join();
  ASSERT_TRUE(opened) << error;
  EXPECT_TRUE(written) << error;
  EXPECT_FALSE(out.seekable());
  EXPECT_EQ(received.size(), bytes.size());
}

}  // namespace
