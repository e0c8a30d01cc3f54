/*
 * Starts a program as a child, signals it if a test wants, and gathers its output and exit status.
 * The constructor forks with both output streams on pipes, wait() drains them and reaps the child,
 * and the destructor kills one that was never waited for. They share pid_, which is -1 when no
 * child is left to signal or reap, so signals and wait_until_catching() belong before wait(). The
 * remaining functions make and remove scratch directories and handle the files in them.
 */
#include "tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

bool ToolResult::has_line(const std::string &stream, const std::string &line) {
  std::istringstream lines(stream);
  std::string each;
  while (std::getline(lines, each))
    if (each == line) return true;
  return false;
}

ToolProcess::ToolProcess(const std::vector<std::string> &argv, rlim_t memory_limit) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (memory_limit > 0) {
      const rlimit limit{memory_limit, memory_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // 127 is what shells return for a command they cannot run. _exit skips the exit handlers and
    // stdio buffers copied from the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  // A pipe ends only when every write end is closed; with these held open, wait() would always run
  // to its deadline.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// One poll serves both streams, so a child that fills one pipe is not stuck while the other is
// being read. The time left is worked out anew each round, so a trickle of output cannot extend
// the deadline.
ToolResult ToolProcess::wait(int timeout_seconds) {
  ToolResult result;
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string *into[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, 2, int(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, size_t(got));
      } else {
        // poll skips negative descriptors; the real one stays in the member for the destructor to
        // close.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int raw = 0;
  if (open_streams > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &raw, 0);
    result.status = -1;
  } else {
    waitpid(pid_, &raw, 0);
    // A death by SIGTERM gives status 143 and killed_by 15; a handler that exits with 143 gives
    // the same status but killed_by 0.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    result.killed_by = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  }
  pid_ = -1;
  return result;
}

bool ToolProcess::wait_until_catching(int signal, int timeout_seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  const std::string status_path = "/proc/" + std::to_string(pid_) + "/status";
  while (std::chrono::steady_clock::now() < deadline) {
    // SigCgt: the caught signals, a mask in hexadecimal whose bit N - 1 stands for signal N.
    std::istringstream lines(read_file(status_path));
    for (std::string line; std::getline(lines, line);) {
      // SIGTERM is 15, so its bit is 14, mask 0x4000.
      if (line.compare(0, 7, "SigCgt:") == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ToolResult run_tool(const std::vector<std::string> &argv, rlim_t memory_limit) {
  ToolProcess process(argv, memory_limit);
  return process.wait();
}

ScratchDirectory::ScratchDirectory() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillor-tools-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  // Read-only files and directories inside go too; nothing outside is followed.
  const std::string command = "chmod -R u+w '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) return;
}

std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> found;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
    }
    closedir(d);
  }
  return found;
}

bool write_file(const std::string &path, const std::string &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing here brings a delayed write error into the result.
  return bool(file.flush());
}

std::string read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}
