// Runs a tool as a user's shell would, in a scratch directory of its own: the arguments, a
// standard output that is a pipe, the exit status and both streams as they came.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ToolResult {
  int status = -1;  // the exit status; 128 + N after signal N; -1 when it had to be killed
  int killed_by = 0;  // the signal whose default action ended it; 0 when it exited
  std::string out, err;
  // Whether a whole line of the stream is `line`.
  static bool has_line(const std::string &stream, const std::string &line);
};

class ToolProcess {
 public:
  // Starts `argv` (argv[0] the program's path) with standard input from /dev/null, and, when
  // `memory_limit` is above 0, that many bytes of address space.
  explicit ToolProcess(const std::vector<std::string> &argv, rlim_t memory_limit = 0);
  ~ToolProcess();
  pid_t pid() const { return pid_; }
  // Waits, up to `timeout_seconds`, until the tool catches `signal` with a handler of its own;
  // false if it does not by then.
  bool wait_until_catching(int signal, int timeout_seconds = 10) const;
  // Collects both streams until the tool exits; kills it after `timeout_seconds`.
  ToolResult wait(int timeout_seconds = 30);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
};

ToolResult run_tool(const std::vector<std::string> &argv, rlim_t memory_limit = 0);

// A directory under the system's temporary one, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool write_file(const std::string &path, const std::string &bytes);
// The temporary files (*.part) an output left in a directory.
std::vector<std::string> leftovers(const std::string &dir);
std::string read_file(const std::string &path);
