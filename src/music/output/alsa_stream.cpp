#include "alsa_stream.h"

#include "loaded_library.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>

namespace {

// The functions of ALSA's library the stream calls, once loaded.
struct Alsa {
  decltype(&snd_lib_error_set_handler) lib_error_set_handler;
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_get_params) pcm_get_params;
  decltype(&snd_pcm_close) pcm_close;
  decltype(&snd_pcm_drop) pcm_drop;
  decltype(&snd_pcm_prepare) pcm_prepare;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_delay) pcm_delay;
  decltype(&snd_strerror) strerror;
  std::string failure;  // why they cannot be had, or ""
};

const Alsa &alsa() {
  static const Alsa functions = [] {
    LoadedLibrary library("libasound.so.2");
    Alsa found;
    library.find("snd_lib_error_set_handler", &found.lib_error_set_handler);
    library.find("snd_pcm_open", &found.pcm_open);
    library.find("snd_pcm_set_params", &found.pcm_set_params);
    library.find("snd_pcm_get_params", &found.pcm_get_params);
    library.find("snd_pcm_close", &found.pcm_close);
    library.find("snd_pcm_drop", &found.pcm_drop);
    library.find("snd_pcm_prepare", &found.pcm_prepare);
    library.find("snd_pcm_writei", &found.pcm_writei);
    library.find("snd_pcm_recover", &found.pcm_recover);
    library.find("snd_pcm_delay", &found.pcm_delay);
    library.find("snd_strerror", &found.strerror);
    found.failure = library.failure();
    return found;
  }();
  return functions;
}

std::string reason(const std::string &device, int code) { return device + ": " + alsa().strerror(code); }

// The library's own account of the latest failure on this thread, which it would print.
thread_local char library_message[256];

void keep_library_message(const char *, int, const char *, int, const char *format, ...) {
  // The first account is the one that names what went wrong ("Unknown PCM bogus"); what
  // follows tells where the library gave up.
  if (library_message[0]) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(library_message, sizeof library_message, format, args);
  va_end(args);
}

// A device that cannot be opened, in the library's words where it has some.
std::string open_failure(const std::string &device, int code) {
  const std::string words = library_message[0] ? library_message : alsa().strerror(code);
  return device + ": cannot open this ALSA device: " + words + " (aplay -L lists the devices)";
}

// The stream's thread takes no signal meant for the program (Ctrl-C, a terminal's stop, a
// window's resize): those go to the main thread, which decides what they mean. Faults stay its own.
void block_program_signals(sigset_t *previous) {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, previous);
}

}  // namespace

AlsaStream::~AlsaStream() {
  stop();
  if (pcm_) alsa().pcm_close(pcm_);
}

bool AlsaStream::open(const std::string &device, int rate, std::string *error) {
  device_ = device;
  if (!alsa().failure.empty()) {
    *error = device + ": cannot load ALSA's library: " + alsa().failure;
    return false;
  }
  // The library would print its own account of a failure; the caller reports it instead, once.
  alsa().lib_error_set_handler(keep_library_message);
  library_message[0] = '\0';
  int code = alsa().pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (code < 0) {
    pcm_ = nullptr;
    *error = open_failure(device, code);
    return false;
  }
  code = alsa().pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, unsigned(rate), 1,
                               latency_us);
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (code >= 0) code = alsa().pcm_get_params(pcm_, &buffer, &period);
  if (code < 0) {
    *error = open_failure(device, code);
    alsa().pcm_close(pcm_);
    pcm_ = nullptr;
    return false;
  }
  rate_ = rate;
  buffer_frames_ = int32_t(buffer);
  period_frames_ = int32_t(period > 0 ? period : buffer);
  return true;
}

bool AlsaStream::start(Fill fill, std::string *error) {
  if (!pcm_) {
    *error = device_ + ": not open";
    return false;
  }
  stop();
  fill_ = std::move(fill);
  stopping_ = false;
  pacing_ = false;
  sigset_t previous;
  block_program_signals(&previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void AlsaStream::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  thread_.join();
  alsa().pcm_drop(pcm_);
  alsa().pcm_prepare(pcm_);
}

std::string AlsaStream::failure() const {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  return failure_;
}

void AlsaStream::run() {
  std::vector<int16_t> period(2 * size_t(period_frames_));
  while (!stopping_) {
    fill_(period.data(), period_frames_);
    if (!write_period(period.data(), period_frames_)) return;
  }
}

bool AlsaStream::write_period(const int16_t *frames, int32_t count) {
  int32_t left = count;
  while (left > 0 && !stopping_) {
    snd_pcm_sframes_t written = alsa().pcm_writei(pcm_, frames, snd_pcm_uframes_t(left));
    if (written == -EPIPE) ++underruns_;
    if (written < 0) written = alsa().pcm_recover(pcm_, int(written), 1);
    if (written < 0) {
      std::lock_guard<std::mutex> lock(failure_mutex_);
      failure_ = reason(device_, int(written));
      return false;
    }
    frames += 2 * written;
    left -= int32_t(written);
  }
  keep_pace(count - left);
  return true;
}

// A device that holds what it was given plays it at its own pace, and the blocking writes keep
// to that pace. One that holds nothing took the frames without playing them; the stream waits
// for the clock to catch up to within a buffer of them, as a device would.
void AlsaStream::keep_pace(int32_t written) {
  snd_pcm_sframes_t queued = 0;
  if (alsa().pcm_delay(pcm_, &queued) < 0 || queued > 0) {
    pacing_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!pacing_) {
    pacing_ = true;
    pace_start_ = now;
    paced_frames_ = 0;
  }
  paced_frames_ += written;
  const int64_t due = paced_frames_ - buffer_frames_;
  if (due <= 0) return;
  std::this_thread::sleep_until(pace_start_ + std::chrono::microseconds(due * 1000000 / rate_));
}
