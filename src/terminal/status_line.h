// A line of progress or status on standard error that keeps to the terminal's width: on a
// terminal it is drawn over the last one, shortened as far as it must be (each field to a
// shorter form, the least useful first, then cut) and never wrapped; where standard error is no
// terminal it goes whole on a line of its own now and then.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// A part of the line in its forms, longest first; an empty form leaves the field out.
struct StatusField {
  std::vector<std::string> forms;
};

// The fields joined by `separator`, each in the form the plan brings it to: every step of
// `plan` moves the field it names to its next form, in turn until the line fits `width`
// characters; a line still too long is cut there. Characters that would steer a terminal are
// shown as '?'.
std::string fit_status(const std::vector<StatusField> &fields, const std::vector<int> &plan, int width,
                       const std::string &separator = "  ");

// The columns of the terminal standard error writes to, asked afresh (a window may have been
// resized); 0 when standard error is no terminal.
int terminal_width();

class StatusLine {
 public:
  // Where standard error is no terminal, a plain line at most every `plain_seconds`.
  explicit StatusLine(double plain_seconds = 10);
  ~StatusLine() { end(); }
  StatusLine(const StatusLine &) = delete;
  StatusLine &operator=(const StatusLine &) = delete;

  // On a terminal this program has the foreground of, draws the line fitted to the terminal's
  // width over the last; in the background, nothing. Elsewhere writes the fields whole, joined,
  // when a plain line is due or `now` is set.
  void show(const std::vector<StatusField> &fields, const std::vector<int> &plan, bool now = false,
            const std::string &separator = "  ");
  // Ends a line drawn on the terminal with a newline, so that what follows begins a line.
  void end();
  bool on_terminal() const { return terminal_; }

 private:
  bool terminal_;
  bool open_ = false;
  double plain_seconds_;
  std::chrono::steady_clock::time_point last_plain_{};
};
