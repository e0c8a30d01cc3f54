// Where a tool's output goes, so that nothing it did not create is ever lost: a file is written
// beside its target under a temporary name and renamed into place only when whole; a pipe, a
// device or standard output ("-") is written as a stream; an existing file is replaced only when
// asked, and never when it is the tool's own input.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

struct OutputRules {
  bool replace = false;          // an existing file at the path may be replaced (--force)
  const char *input = nullptr;   // the tool's input, which the output may never be, by any name
  // Set by the tool's signal handler to the signal that asks it to stop; the wait of open() for
  // a named pipe's reader ends when it is set. Null: wait for the reader whatever comes.
  const volatile std::sig_atomic_t *stop = nullptr;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Removes the temporary file of an output that was never committed.
  ~OutputFile();

  // Checks `path` against the rules without touching anything there; false with *error set to
  // "PATH: reason". Also what open() checks first, so a tool can refuse before long work starts.
  static bool check(const std::string &path, const OutputRules &rules, std::string *error);
  // Whether an output at `path` would be a stream: standard output, or a pipe, a device or a
  // terminal that stands there.
  static bool streams_to(const std::string &path);

  // Makes the output ready: creates the temporary file beside a file target, or opens the
  // stream; a named pipe is waited on until it has a reader, or until rules.stop is set. False
  // with *error set ("PATH: reason").
  bool open(const std::string &path, const OutputRules &rules, std::string *error);

  // Writes at the current end; false with errno's reason in *error.
  bool write(const void *bytes, size_t count, std::string *error);
  // Positioned access, for formats whose header is completed at the end; only when seekable().
  bool write_at(int64_t offset, const void *bytes, size_t count, std::string *error);
  int64_t read_at(int64_t offset, void *bytes, size_t count);

  // True for a file (written through a temporary file, or an empty file that standard output
  // was redirected to); false for a pipe, a device or a terminal, which take bytes at their end.
  bool seekable() const { return seekable_; }
  // Bytes written so far: the end of the output.
  int64_t size() const { return size_; }
  const std::string &path() const { return path_; }
  // The file beside the target that the output is written to until it is committed, for a
  // program that writes it by name (ffmpeg); empty for a stream.
  const std::string &temporary_path() const { return temporary_; }

  // Flushes and closes; a file then takes the target's name. False with *error set, and the
  // temporary file removed.
  bool commit(std::string *error);
  // Gives up: the temporary file goes, the target stays as it was.
  void abandon();

 private:
  bool fail(std::string *error, int code);
  bool open_stream(const std::string &path, bool pipe, const volatile std::sig_atomic_t *stop, std::string *error);

  std::string path_;       // the target as the user named it
  std::string temporary_;  // beside the target; empty for a stream
  int fd_ = -1;
  bool owns_fd_ = false;   // false for standard output, which stays open for the program
  bool seekable_ = false;
  bool replace_ = false;
  bool replacing_ = false;  // a file stands at the path, to be replaced
  int64_t size_ = 0;       // bytes, the end of what was written
};
