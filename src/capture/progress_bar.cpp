/*
 * Turns frame counts into a status line that shrinks to fit: update and finishing each build parts
 * with ever shorter forms and an order for shortening them, and hand both to line_. Each asks
 * due() first, so a call that comes too early draws nothing, and each restarts the interval by
 * setting drawn_. finishing takes its frame count from the last update, even one that drew
 * nothing.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

std::string duration_text(double seconds) {
  // Rounded before the unit is chosen, so 59.6 seconds reads "1 min 00 s" and not "60 s".
  const long whole = long(seconds + 0.5);
  char text[32];
  if (whole >= 60) std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  else std::snprintf(text, sizeof text, "%ld s", whole);
  return text;
}

std::string clock_text(double seconds) {
  const long whole = long(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string bar(int64_t done, int64_t total, int width) {
  // Rounds down, so the bar is full only once all frames are done: 150 of 600 at width 30 fills 7.
  // The cap keeps the number of dots from going negative, and the constructor raises the total to
  // at least 1, so the division is never by zero.
  const int filled = int(width * std::min<int64_t>(done, total) / total);
  return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "]";
}

}  // namespace

ProgressBar::ProgressBar(int64_t total_frames)
    : total_(std::max<int64_t>(total_frames, 1)), started_(Clock::now()), drawn_(started_),
      terminal_(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { close(); }

void ProgressBar::update(int64_t frames_done, int64_t encoded) {
  done_ = frames_done;
  if (!due()) return;
  const double spent = std::chrono::duration<double>(Clock::now() - started_).count();
  const double speed = spent > 0 ? frames_done / spent : 0;
  const std::string frames = std::to_string(frames_done) + "/" + std::to_string(total_);
  const std::string per_second = std::to_string(long(speed + 0.5));
  // 150 of 600 frames in 5 s is 30 a second, which leaves 450 / 30 = 15 s.
  const double left = speed > 0 ? (total_ - frames_done) / speed : 0;
  // A part with nothing to show stays in the list without forms, so the positions in the
  // shortening order still match.
  auto only = [](bool shown, std::vector<std::string> forms) { return shown ? forms : std::vector<std::string>{}; };
  drawn_ = Clock::now();
  shown_ = true;
  // On a terminal narrower than the whole line: a shorter bar, no name, a shorter bar still,
  // then shorter words, then the bar, the encoder's count, the speed and the time left go.
  line_.show({{{"quillor-capture:", ""}},
              {{bar(frames_done, total_, 30), bar(frames_done, total_, 20), bar(frames_done, total_, 10), ""}},
              {{frames + " frames", frames}},
              {only(encoded >= 0, {std::to_string(encoded) + " encoded", std::to_string(encoded) + " enc", ""})},
              {only(speed > 0, {per_second + " frames/s", per_second + "/s", ""})},
              {only(speed > 0, {duration_text(left) + " left", clock_text(left) + " left", ""})}},
             {1, 0, 1, 2, 3, 4, 5, 1, 3, 4, 5}, true);
}

void ProgressBar::finishing(int64_t encoded) {
  if (!due()) return;
  drawn_ = Clock::now();
  shown_ = true;
  line_.show({{{"quillor-capture:", ""}},
              {{std::to_string(done_) + " frames made;", std::to_string(done_) + " made;"}},
              {{"ffmpeg has encoded " + std::to_string(encoded) + " of them", std::to_string(encoded) + " encoded"}}},
             {0, 1, 2}, true, " ");
}

bool ProgressBar::due() const {
  // drawn_ starts out equal to started_, so a terminal can get its first line after one second,
  // other output only after ten.
  const auto now = Clock::now();
  return now - started_ >= std::chrono::seconds(1) &&
         now - drawn_ >= (terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10000));
}

void ProgressBar::close() { line_.end(); }
