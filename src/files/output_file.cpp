#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// How often a named pipe is tried again while it waits for a reader.
constexpr int reader_wait_ms = 20;

std::string reason(const std::string &path, int code) { return path + ": " + std::strerror(code); }

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input's identity, when it can be known; an input that cannot be opened is no danger.
bool input_identity(const char *input, struct stat *at) { return input && stat(input, at) == 0; }

std::string directory_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const void *bytes, size_t count, int64_t offset, bool positioned) {
  const auto *at = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    const ssize_t done = positioned ? pwrite(fd, at, count, offset) : ::write(fd, at, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += done;
    count -= size_t(done);
    offset += done;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::check(const std::string &path, const OutputRules &rules, std::string *error) {
  struct stat input;
  const bool known_input = input_identity(rules.input, &input);
  if (path == "-") {
    struct stat out;
    if (known_input && fstat(STDOUT_FILENO, &out) == 0 && same_file(out, input)) {
      *error = "-: standard output is the input file " + std::string(rules.input) + "; it is never written over";
      return false;
    }
    return true;
  }
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return true;
    *error = reason(path, errno);
    return false;
  }
  struct stat target;
  // A link that leads nowhere stands at the path as a file would.
  if (stat(path.c_str(), &target) != 0) target = link;
  if (known_input && same_file(target, input)) {
    *error = path + ": is the input file; it is never written over";
    return false;
  }
  if (S_ISDIR(target.st_mode)) {
    *error = reason(path, EISDIR);
    return false;
  }
  if (S_ISREG(target.st_mode) || S_ISLNK(target.st_mode)) {
    if (!rules.replace) {
      *error = reason(path, EEXIST) + " (--force replaces it)";
      return false;
    }
    // Its owner made it read-only; --force does not override that, as root bypasses the check.
    if (S_ISREG(target.st_mode) && (target.st_mode & 0222) == 0) {
      *error = reason(path, EACCES) + " (it is read-only and is not replaced)";
      return false;
    }
  }
  return true;
}

bool OutputFile::streams_to(const std::string &path) {
  struct stat target;
  return path == "-" || (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode));
}

bool OutputFile::fail(std::string *error, int code) {
  *error = reason(path_, code);
  abandon();
  return false;
}

bool OutputFile::open(const std::string &path, const OutputRules &rules, std::string *error) {
  abandon();
  path_ = path;
  replace_ = rules.replace;
  replacing_ = false;
  size_ = 0;
  if (!check(path, rules, error)) return false;
  struct stat target;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
    // A file the shell has just created for us can be completed in place; anything else is a
    // stream, written once from its start to its end.
    const int flags = fcntl(fd_, F_GETFL);
    seekable_ = fstat(fd_, &target) == 0 && S_ISREG(target.st_mode) && target.st_size == 0 &&
                flags >= 0 && !(flags & O_APPEND) && lseek(fd_, 0, SEEK_CUR) == 0;
    return true;
  }
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    if (!open_stream(path, S_ISFIFO(target.st_mode), rules.stop, error)) return false;
    // Between the look and the opening a file may have taken the device's place.
    if (fstat(fd_, &target) != 0 || S_ISREG(target.st_mode)) return fail(error, EEXIST);
    seekable_ = false;
    return true;
  }
  replacing_ = lstat(path.c_str(), &target) == 0;
  std::random_device random;
  const std::string stem = directory_of(path) + "/." + name_of(path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06x", unsigned(random()) & 0xFFFFFF);
    const std::string name = stem + tag + ".part";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = name;
      break;
    }
    if (errno != EEXIST) return fail(error, errno);
  }
  if (fd_ < 0) return fail(error, EEXIST);
  owns_fd_ = true;
  seekable_ = true;
  // A replaced file keeps the permissions its owner gave it.
  if (replacing_ && S_ISREG(target.st_mode) && fchmod(fd_, target.st_mode & 07777) != 0) return fail(error, errno);
  return true;
}

bool OutputFile::open_stream(const std::string &path, bool pipe, const volatile std::sig_atomic_t *stop,
                             std::string *error) {
  // A named pipe's opening would wait for a reader where no signal reaches it: it is opened
  // without waiting, again and again until a reader has come or the tool is asked to stop.
  // A device without its hardware answers as a pipe without a reader does, and is no wait.
  for (;;) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0 || errno != ENXIO || !pipe) break;
    if (stop && *stop) {
      *error = path + ": stopped while waiting for a reader";
      return false;
    }
    poll(nullptr, 0, reader_wait_ms);
  }
  if (fd_ < 0) return fail(error, errno);
  owns_fd_ = true;
  // Writes then wait for room as the reader takes the bytes.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(error, errno);
  return true;
}

bool OutputFile::write(const void *bytes, size_t count, std::string *error) {
  if (fd_ < 0) return fail(error, EBADF);
  if (!write_all(fd_, bytes, count, size_, seekable_)) {
    *error = reason(path_, errno);
    return false;
  }
  size_ += int64_t(count);
  return true;
}

bool OutputFile::write_at(int64_t offset, const void *bytes, size_t count, std::string *error) {
  if (fd_ < 0 || !seekable_ || offset < 0) {
    *error = reason(path_, ESPIPE);
    return false;
  }
  if (!write_all(fd_, bytes, count, offset, true)) {
    *error = reason(path_, errno);
    return false;
  }
  if (offset + int64_t(count) > size_) size_ = offset + int64_t(count);
  return true;
}

int64_t OutputFile::read_at(int64_t offset, void *bytes, size_t count) {
  if (fd_ < 0 || !seekable_ || offset < 0) return -1;
  const ssize_t got = pread(fd_, bytes, count, offset);
  return got < 0 ? -1 : got;
}

bool OutputFile::commit(std::string *error) {
  if (fd_ < 0) return fail(error, EBADF);
  if (!owns_fd_) {
    fd_ = -1;
    return true;
  }
  // Where the rename takes an existing file's place, the new bytes reach the disk first, so a
  // crash cannot leave an empty file where a whole one stood. A close can be the first to hear
  // of a failed write (a full disk over NFS, say).
  const bool synced = !replacing_ || fsync(fd_) == 0;
  const int sync_error = errno;
  const bool closed = ::close(fd_) == 0;
  const int close_error = errno;
  fd_ = -1;
  if (!synced) return fail(error, sync_error);
  if (!closed) return fail(error, close_error);
  if (temporary_.empty()) return true;
  if (replace_) {
    if (rename(temporary_.c_str(), path_.c_str()) != 0) return fail(error, errno);
  } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    // Some file systems cannot rename without replacing; a hard link refuses to replace too.
    if (errno != EINVAL && errno != ENOSYS) return fail(error, errno);
    if (link(temporary_.c_str(), path_.c_str()) != 0) return fail(error, errno);
    unlink(temporary_.c_str());
  }
  temporary_.clear();
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}
