#include "status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Characters, not bytes: a byte that does not begin a character of UTF-8 adds none.
int character_count(const std::string &text) {
  int count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The first `width` characters of `text`.
std::string first_characters(const std::string &text, int width) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == width) return text.substr(0, i);
  }
  return text;
}

std::string printable(const std::string &text) {
  std::string shown = text;
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return shown;
}

std::string joined(const std::vector<StatusField> &fields, const std::vector<size_t> &form, const std::string &separator) {
  std::string line;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (form[f] >= fields[f].forms.size() || fields[f].forms[form[f]].empty()) continue;
    if (!line.empty()) line += separator;
    line += fields[f].forms[form[f]];
  }
  return printable(line);
}

// Whether standard error is a terminal this program has the foreground of: a job in the
// background writes no status line over the shell's.
bool on_terminal_foreground() { return isatty(STDERR_FILENO) && tcgetpgrp(STDERR_FILENO) == getpgrp(); }

}  // namespace

std::string fit_status(const std::vector<StatusField> &fields, const std::vector<int> &plan, int width,
                       const std::string &separator) {
  std::vector<size_t> form(fields.size(), 0);
  std::string line = joined(fields, form, separator);
  for (int field : plan) {
    if (character_count(line) <= width) break;
    if (field < 0 || size_t(field) >= fields.size()) continue;
    ++form[size_t(field)];
    line = joined(fields, form, separator);
  }
  return character_count(line) <= width ? line : first_characters(line, width);
}

int terminal_width() {
  if (!isatty(STDERR_FILENO)) return 0;
  winsize size{};
  // A terminal that tells no size is taken to have the 80 columns of old.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

StatusLine::StatusLine(double plain_seconds) : terminal_(isatty(STDERR_FILENO) != 0), plain_seconds_(plain_seconds) {}

void StatusLine::show(const std::vector<StatusField> &fields, const std::vector<int> &plan, bool now,
                      const std::string &separator) {
  if (terminal_) {
    if (!on_terminal_foreground()) return;
    // The last column is left free: a terminal that has just written into it may wrap.
    const std::string line = fit_status(fields, plan, terminal_width() - 1, separator);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    open_ = true;
    return;
  }
  const auto clock = std::chrono::steady_clock::now();
  if (!now && last_plain_ != std::chrono::steady_clock::time_point{} &&
      clock - last_plain_ < std::chrono::duration<double>(plain_seconds_))
    return;
  last_plain_ = clock;
  std::vector<size_t> whole(fields.size(), 0);
  std::fprintf(stderr, "%s\n", joined(fields, whole, separator).c_str());
  std::fflush(stderr);
}

void StatusLine::end() {
  // In the background the shell has gone on to lines of its own.
  if (open_ && on_terminal_foreground()) std::fputc('\n', stderr);
  open_ = false;
}
