#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int bar_width = 30;

std::string duration_text(double seconds) {
  const long whole = long(seconds + 0.5);
  char text[32];
  if (whole >= 60) std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  else std::snprintf(text, sizeof text, "%ld s", whole);
  return text;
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
  const int filled = int(bar_width * std::min<int64_t>(frames_done, total_) / total_);
  std::string line = "quillor-capture: [" + std::string(size_t(filled), '#') + std::string(size_t(bar_width - filled), '.') + "] ";
  char text[160];
  std::snprintf(text, sizeof text, "%lld/%lld frames", static_cast<long long>(frames_done), static_cast<long long>(total_));
  line += text;
  if (encoded >= 0) {
    std::snprintf(text, sizeof text, " (%lld encoded)", static_cast<long long>(encoded));
    line += text;
  }
  if (speed > 0) {
    std::snprintf(text, sizeof text, ", %.0f frames/s, %s left", speed, duration_text((total_ - frames_done) / speed).c_str());
    line += text;
  }
  draw(line);
}

void ProgressBar::finishing(int64_t encoded) {
  if (!due()) return;
  char text[160];
  std::snprintf(text, sizeof text, "quillor-capture: %lld frames made; ffmpeg has encoded %lld of them",
                static_cast<long long>(done_), static_cast<long long>(encoded));
  draw(text);
}

bool ProgressBar::due() const {
  const auto now = Clock::now();
  return now - started_ >= std::chrono::seconds(1) &&
         now - drawn_ >= (terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10000));
}

void ProgressBar::draw(const std::string &line) {
  drawn_ = Clock::now();
  shown_ = true;
  if (terminal_) {
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    open_line_ = true;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

void ProgressBar::close() {
  if (open_line_) std::fputc('\n', stderr);
  open_line_ = false;
}
