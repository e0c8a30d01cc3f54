// Every way a tool writes, to a named pipe that no one reads yet: the tool waits for a reader
// as a program writing to a pipe does, and the signals that ask it to stop (Ctrl-C, kill, the
// terminal closing) end it cleanly while it waits, with the file named and nothing left behind.
#include "music_module.h"
#include "tool_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace {

struct Way {
  const char *name;
  const char *program;
  std::vector<std::string> args;  // {in} a module, {pipe} the named pipe
  const char *pipe_name;
};

const std::vector<std::string> capture_data = {"--data", QUILLOR_DAT_FILE, "--password", QUILLOR_DAT_PASSWORD};

std::vector<std::string> capture(std::vector<std::string> outputs) {
  outputs.insert(outputs.begin(), capture_data.begin(), capture_data.end());
  return outputs;
}

const Way ways[] = {
    {"modconv", QUILLOR_MODCONV, {"{in}", "{pipe}"}, "out.mus"},
    {"play --render", QUILLOR_PLAY, {"{in}", "--render", "{pipe}"}, "out.wav"},
    {"capture --wav", QUILLOR_CAPTURE, capture({"--to", "100", "--wav", "{pipe}"}), "out.wav"},
    {"capture --sheet", QUILLOR_CAPTURE, capture({"--to", "100", "--sheet", "{pipe}", "--at", "5"}), "out.png"},
};

std::string program_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

TEST(OutputWait, EachStopSignalEndsEachToolWaitingForAPipesReader) {
  for (const Way &way : ways) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(way.name) + ", " + strsignal(signal));
      ScratchDirectory scratch;
      const std::string in = scratch / "song.mod", pipe = scratch / way.pipe_name;
      ASSERT_TRUE(write_file(in, small_mod()));
      ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
      std::vector<std::string> argv = {way.program};
      for (const std::string &a : way.args) argv.push_back(a == "{in}" ? in : a == "{pipe}" ? pipe : a);
      ToolProcess tool(argv);
      EXPECT_TRUE(tool.wait_until_catching(signal)) << "it never caught the signal";
      // Time to reach the wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(tool.pid(), signal);
      const ToolResult result = tool.wait(5);
      EXPECT_EQ(result.status, 128 + signal) << result.err;
      EXPECT_EQ(result.killed_by, 0) << "the signal's default action ended it";
      EXPECT_TRUE(ToolResult::has_line(result.err, program_name(way.program) + ": " + pipe +
                                                       ": stopped while waiting for a reader"))
          << result.err;
      struct stat still;
      EXPECT_TRUE(lstat(pipe.c_str(), &still) == 0 && S_ISFIFO(still.st_mode));
      EXPECT_TRUE(leftovers(scratch.path()).empty()) << leftovers(scratch.path())[0];
    }
  }
}

// Reads the pipe to its end, if its writer comes within `timeout_ms`; empty if it does not.
std::string read_pipe_within(const std::string &pipe, int timeout_ms) {
  std::string received;
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return received;
  // Until a writer has come, the pipe shows nothing to read, not an end.
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) == 1 && fcntl(fd, F_SETFL, 0) == 0) {
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(got));
  }
  close(fd);
  return received;
}

// Started as nohup starts it, a tool waits on through a hangup and writes when the reader comes.
TEST(OutputWait, AHangupIgnoredAtTheStartStaysIgnored) {
  for (const Way &way : {ways[0], ways[1]}) {
    SCOPED_TRACE(way.name);
    ScratchDirectory scratch;
    const std::string in = scratch / "song.mod", pipe = scratch / way.pipe_name;
    ASSERT_TRUE(write_file(in, small_mod()));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::vector<std::string> argv = {"/usr/bin/nohup", way.program};
    for (const std::string &a : way.args) argv.push_back(a == "{in}" ? in : a == "{pipe}" ? pipe : a);
    ToolProcess tool(argv);
    // It catches the other two at the same time as it would the hangup.
    EXPECT_TRUE(tool.wait_until_catching(SIGINT));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(tool.pid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string received = read_pipe_within(pipe, 5000);
    const ToolResult result = tool.wait(10);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string signature = way.program == std::string(QUILLOR_PLAY) ? "RIFF" : MUSIC_SIGNATURE;
    EXPECT_EQ(received.substr(0, signature.size()), signature) << received.size() << " bytes";
  }
}

// A video is written by name and completed by seeking back, which a pipe cannot take: it is
// refused at once, before any wait.
TEST(OutputWait, AVideoIntoAPipeIsRefusedWithoutWaiting) {
  ScratchDirectory scratch;
  const std::string pipe = scratch / "out.mp4";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::vector<std::string> argv = {QUILLOR_CAPTURE};
  for (const std::string &a : capture({"--to", "100", "--video", pipe})) argv.push_back(a);
  const ToolResult result = ToolProcess(argv).wait(5);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_TRUE(ToolResult::has_line(result.err, "quillor-capture: " + pipe +
                                                   ": --video writes a file, not a stream or a device"))
      << result.err;
  EXPECT_TRUE(leftovers(scratch.path()).empty()) << leftovers(scratch.path())[0];
}

}  // namespace
