// The capture's video through Debian's ffmpeg program: raw yuv420p frames on one pipe and
// 16-bit PCM on another, both written without blocking from one loop, so that neither stream
// can stall the other whichever ffmpeg reads first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

enum class VideoContainer {
  mp4,       // H.264 and AAC
  matroska,  // H.264 and FLAC
  webm,      // VP9 and Opus
};

// The container that an output's extension (.mp4, .mkv, .webm, in any case) asks for.
bool container_for(const std::string &path, VideoContainer &container);
// True when an ffmpeg program is on PATH.
bool ffmpeg_installed();

struct VideoStreams {
  int width = 0, height = 0;  // even
  std::string frame_rate;     // as ffmpeg reads a rate: "60", "29.97" or "1193181/35790"
  int sample_rate = 0;
  int channels = 0;
};

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder &) = delete;
  VideoEncoder &operator=(const VideoEncoder &) = delete;
  ~VideoEncoder();  // stops an ffmpeg that was not finished

  // Starts ffmpeg writing `path` (a file the capture made, named `target` in messages).
  bool start(const std::string &path, const std::string &target, VideoContainer container,
             const VideoStreams &streams, std::string &error);
  // Hands ffmpeg one frame of picture, given as its planes in order, and the sound that plays
  // during it; returns when the picture is all taken. False, with ffmpeg's reason, once ffmpeg
  // stopped taking them.
  struct Bytes {
    const uint8_t *data;
    size_t size;
  };
  bool write_frame(std::initializer_list<Bytes> picture, const int16_t *sound, size_t sound_values, std::string &error);
  // Ends both streams and waits for ffmpeg to complete the file.
  bool finish(std::string &error);
  // Frames ffmpeg reports encoded so far.
  int64_t frames_encoded() const { return frames_encoded_; }
  // Called about four times a second while the encoder waits for ffmpeg.
  void on_wait(std::function<void()> callback) { on_wait_ = std::move(callback); }

 private:
  // Moves pending bytes into the pipes and reads ffmpeg's reports until the picture is all
  // written and, with `drain_sound`, the sound too. False once ffmpeg stopped reading or has
  // reported an error: at the error level it says nothing else, and after a failure of its own
  // it waits, before exiting, for the end of the stream it was reading, which would never come
  // while the capture waits for it to take the other.
  bool pump(bool drain_sound);
  void read_reports(int fd);
  void close_fd(int &fd);
  // Closes every pipe, waits for ffmpeg and puts its failure into `error`; true if it
  // ended well.
  bool wait_for_ffmpeg(std::string &error);

  pid_t pid_ = -1;
  int video_fd_ = -1, sound_fd_ = -1, progress_fd_ = -1, messages_fd_ = -1;
  std::string target_;
  std::vector<Bytes> picture_;        // what is left to write of the frame, its next bytes first
  size_t picture_left_ = 0;           // bytes in picture_
  std::vector<uint8_t> sound_;        // bytes not yet taken, from sound_start_
  size_t sound_start_ = 0;
  std::string progress_line_;         // the unfinished line of ffmpeg's -progress report
  std::string failure_;               // ffmpeg's first line on its standard error, its failure
  std::string message_line_;
  int64_t frames_encoded_ = 0;
  std::function<void()> on_wait_;
};
