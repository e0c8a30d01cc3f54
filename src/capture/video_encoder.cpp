#include "video_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

// ffmpeg finds its inputs and its report pipe on these descriptors.
constexpr int child_video_fd = 3;
constexpr int child_sound_fd = 4;
constexpr int child_progress_fd = 5;
// Our ends are moved above the child's numbers, so that no dup2 in the child meets one.
constexpr int lowest_own_fd = 10;

bool make_pipe(int &read_end, int &write_end) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, lowest_own_fd);
  write_end = fcntl(ends[1], F_DUPFD_CLOEXEC, lowest_own_fd);
  close(ends[0]);
  close(ends[1]);
  return read_end >= 0 && write_end >= 0;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The encoders, chosen so that the whole demo at 60 passes a second and scale 3 encodes in well
// under a quarter of its running time on a many-core machine: x264's veryfast preset at a
// constant quality (the flat, sharp-edged pictures gain little from a slower search, and
// film-grain tuning only enlarges them) on eight threads, which measured faster than x264's
// own choice of one and a half per core, whose frame threads mostly wait on each other.
std::vector<std::string> codec_arguments(VideoContainer container) {
  const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-threads", "8"};
  const std::vector<std::string> colour = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                           "-color_trc",  "bt709", "-color_range",     "tv"};
  std::vector<std::string> arguments;
  switch (container) {
    case VideoContainer::mp4:
      arguments = x264;
      arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
      break;
    case VideoContainer::matroska:
      arguments = x264;
      arguments.insert(arguments.end(), {"-c:a", "flac", "-f", "matroska"});
      break;
    case VideoContainer::webm:
      arguments = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-threads", "8",
                   "-crf", "30", "-b:v", "0", "-c:a", "libopus", "-b:a", "160k", "-f", "webm"};
      break;
  }
  arguments.insert(arguments.end(), colour.begin(), colour.end());
  return arguments;
}

}  // namespace

bool container_for(const std::string &path, VideoContainer &container) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "mp4") container = VideoContainer::mp4;
  else if (extension == "mkv") container = VideoContainer::matroska;
  else if (extension == "webm") container = VideoContainer::webm;
  else return false;
  return true;
}

bool ffmpeg_installed() {
  const char *path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(start, end - start);
    if (directory.empty()) directory = ".";
    if (access((directory + "/ffmpeg").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

VideoEncoder::~VideoEncoder() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    std::string ignored;
    wait_for_ffmpeg(ignored);
  }
}

bool VideoEncoder::start(const std::string &path, const std::string &target, VideoContainer container,
                         const VideoStreams &streams, std::string &error) {
  target_ = target;
  int video_read = -1, sound_read = -1, progress_write = -1, messages_write = -1;
  if (!make_pipe(video_read, video_fd_) || !make_pipe(sound_read, sound_fd_) ||
      !make_pipe(progress_fd_, progress_write) || !make_pipe(messages_fd_, messages_write)) {
    error = target + ": cannot make the pipes to ffmpeg: " + std::strerror(errno);
    return false;
  }
  // A frame at the default scale is a megabyte; a pipe that holds one saves ffmpeg's reader
  // waking for every 64 KiB. Where the system refuses, the smaller pipe works as well.
  fcntl(video_fd_, F_SETPIPE_SZ, 1 << 20);

  std::vector<std::string> arguments = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:5",
      // The raw streams are described whole here; probing them would make ffmpeg wait for
      // seconds of one stream before it reads the other, which the capture cannot send.
      "-probesize", "32", "-analyzeduration", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size",
      std::to_string(streams.width) + "x" + std::to_string(streams.height), "-framerate", streams.frame_rate,
      "-thread_queue_size", "64", "-i", "pipe:3",
      "-probesize", "32", "-analyzeduration", "1", "-f", "s16le", "-ar", std::to_string(streams.sample_rate), "-ac", std::to_string(streams.channels),
      "-thread_queue_size", "1024", "-i", "pipe:4",
      "-map", "0:v:0", "-map", "1:a:0"};
  const std::vector<std::string> codecs = codec_arguments(container);
  arguments.insert(arguments.end(), codecs.begin(), codecs.end());
  // "file:" keeps a name with a colon from reading as one of ffmpeg's protocols; -y lets it
  // open the temporary file the capture made for it.
  arguments.insert(arguments.end(), {"-y", "file:" + path});
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, messages_write, 2);
  posix_spawn_file_actions_adddup2(&actions, video_read, child_video_fd);
  posix_spawn_file_actions_adddup2(&actions, sound_read, child_sound_fd);
  posix_spawn_file_actions_adddup2(&actions, progress_write, child_progress_fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, child_progress_fd + 1);
  // In a process group of its own, ffmpeg does not see the Ctrl-C meant for the capture, which
  // then ends the streams itself and lets ffmpeg complete a playable file.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int spawned = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(video_read);
  close(sound_read);
  close(progress_write);
  close(messages_write);
  if (spawned != 0) {
    pid_ = -1;
    error = target + ": cannot start ffmpeg: " + std::strerror(spawned);
    return false;
  }
  // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the capture.
  signal(SIGPIPE, SIG_IGN);
  for (int fd : {video_fd_, sound_fd_, progress_fd_, messages_fd_}) set_nonblocking(fd);
  return true;
}

bool VideoEncoder::write_frame(std::initializer_list<Bytes> picture, const int16_t *sound, size_t sound_values,
                               std::string &error) {
  if (sound_start_ > 0 && sound_start_ * 2 >= sound_.size()) {
    sound_.erase(sound_.begin(), sound_.begin() + long(sound_start_));
    sound_start_ = 0;
  }
  const uint8_t *sound_bytes = reinterpret_cast<const uint8_t *>(sound);
  sound_.insert(sound_.end(), sound_bytes, sound_bytes + sound_values * sizeof(int16_t));
  picture_.assign(picture.begin(), picture.end());
  std::reverse(picture_.begin(), picture_.end());
  picture_left_ = 0;
  for (const Bytes &part : picture_) picture_left_ += part.size;
  if (pump(false)) return true;
  wait_for_ffmpeg(error);
  return false;
}

bool VideoEncoder::pump(bool drain_sound) {
  for (;;) {
    if (!failure_.empty()) return false;
    const bool sound_left = sound_fd_ >= 0 && sound_start_ < sound_.size();
    if (picture_left_ == 0 && !(drain_sound && sound_left)) return true;
    pollfd fds[4];
    int count = 0;
    if (picture_left_ > 0) fds[count++] = {video_fd_, POLLOUT, 0};
    if (sound_left) fds[count++] = {sound_fd_, POLLOUT, 0};
    if (progress_fd_ >= 0) fds[count++] = {progress_fd_, POLLIN, 0};
    if (messages_fd_ >= 0) fds[count++] = {messages_fd_, POLLIN, 0};
    const int ready = poll(fds, nfds_t(count), 250);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (on_wait_) on_wait_();
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == video_fd_) {
        while (!picture_.empty() && picture_.back().size == 0) picture_.pop_back();
        Bytes &next = picture_.back();
        const ssize_t n = write(video_fd_, next.data, next.size);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) {
          next.data += n;
          next.size -= size_t(n);
          picture_left_ -= size_t(n);
        }
      } else if (fds[i].fd == sound_fd_) {
        const ssize_t n = write(sound_fd_, sound_.data() + sound_start_, sound_.size() - sound_start_);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) sound_start_ += size_t(n);
      } else {
        read_reports(fds[i].fd);
      }
    }
  }
}

void VideoEncoder::read_reports(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      close_fd(fd == progress_fd_ ? progress_fd_ : messages_fd_);
      return;
    }
    std::string &line = fd == progress_fd_ ? progress_line_ : message_line_;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() < 1024) line += buffer[i];
        continue;
      }
      if (fd == progress_fd_) {
        if (line.rfind("frame=", 0) == 0) frames_encoded_ = std::strtoll(line.c_str() + 6, nullptr, 10);
      } else if (!line.empty()) {
        if (failure_.empty()) failure_ = line;
      }
      line.clear();
    }
  }
}

void VideoEncoder::close_fd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool VideoEncoder::finish(std::string &error) {
  close_fd(video_fd_);
  pump(true);
  return wait_for_ffmpeg(error);
}

bool VideoEncoder::wait_for_ffmpeg(std::string &error) {
  close_fd(video_fd_);
  close_fd(sound_fd_);
  // Its reports up to their end, so that its last word is at hand.
  while (progress_fd_ >= 0 || messages_fd_ >= 0) {
    pollfd fds[2];
    int count = 0;
    if (progress_fd_ >= 0) fds[count++] = {progress_fd_, POLLIN, 0};
    if (messages_fd_ >= 0) fds[count++] = {messages_fd_, POLLIN, 0};
    const int ready = poll(fds, nfds_t(count), 250);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (on_wait_) on_wait_();
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents != 0) read_reports(fds[i].fd);
    }
  }
  close_fd(progress_fd_);
  close_fd(messages_fd_);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && failure_.empty()) return true;
  if (waited > 0 && WIFSIGNALED(status)) {
    error = target_ + ": ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    error = target_ + ": ffmpeg failed" + (failure_.empty() ? std::string() : ": " + failure_);
  }
  return false;
}
