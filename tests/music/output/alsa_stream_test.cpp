// The stream on ALSA's own plugins, configured from a private HOME: the file plugin keeps what
// was played in a WAV file, over the null plugin, which plays nothing and keeps no time.
#include "alsa_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct PrivateAlsa {
  std::string home, wav;
  explicit PrivateAlsa(const std::string &pcm) {
    char pattern[] = "/tmp/quillor-alsa.XXXXXX";
    home = mkdtemp(pattern);
    wav = home + "/played.wav";
    std::ofstream(home + "/.asoundrc") << pcm;
    setenv("HOME", home.c_str(), 1);
    snd_config_update_free_global();  // read again from the new HOME
  }
  ~PrivateAlsa() {
    std::remove(wav.c_str());
    std::remove((home + "/.asoundrc").c_str());
    rmdir(home.c_str());
  }
};

// The rate and the 16-bit stereo frames of a WAV file the file plugin wrote; it may leave the
// data size unset, so the data run to the end of the file.
struct Wav {
  int rate = 0;
  std::vector<int16_t> frames;
};

Wav read_wav(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) std::memcpy(&wav.rate, bytes.data() + at + 12, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t begin = at + 8, end = size == 0 || begin + size > bytes.size() ? bytes.size() : begin + size;
      wav.frames.resize((end - begin) / 2);
      std::memcpy(wav.frames.data(), bytes.data() + begin, wav.frames.size() * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

TEST(AlsaStream, ADeviceWithoutAClockIsFedAtThePaceOfPlay) {
  PrivateAlsa alsa("");
  std::ofstream(alsa.home + "/.asoundrc")
      << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << alsa.wav << "\"\n  format \"wav\"\n}\n";
  constexpr int rate = 22050;
  const auto started = std::chrono::steady_clock::now();
  double played_seconds = 0;
  {
    AlsaStream stream;
    std::string error;
    ASSERT_TRUE(stream.open("default", rate, &error)) << error;
    EXPECT_LE(stream.buffer_frames(), rate / 10) << "a latency under 100 ms";
    int64_t phase = 0;
    ASSERT_TRUE(stream.start(
        [&phase](int16_t *frames, int32_t count) {
          for (int32_t k = 0; k < count; ++k, ++phase) frames[2 * k] = frames[2 * k + 1] = (phase / 25) % 2 ? 8000 : -8000;
        },
        &error));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stream.stop();
    played_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(stream.failure(), "");
  }
  const Wav wav = read_wav(alsa.wav);
  EXPECT_EQ(wav.rate, rate);
  const double seconds = wav.frames.size() / 2.0 / rate;
  EXPECT_NEAR(seconds, played_seconds, 0.1 * played_seconds) << "the sound written lasts as long as the play";
  double energy = 0;
  for (int16_t v : wav.frames) energy += double(v) * v;
  EXPECT_NEAR(std::sqrt(energy / double(wav.frames.size())), 8000, 1) << "what was filled is what was written";
}

TEST(AlsaStream, ADeviceThatCannotBeOpenedSaysWhyInALSAsWordsAndHowToListThem) {
  // What the library itself says of each: a configured card that is not there, and a name no
  // configuration knows, which is no missing file.
  PrivateAlsa alsa("pcm.!default {\n  type hw\n  card 99\n}\n");
  AlsaStream stream;
  std::string error;
  EXPECT_FALSE(stream.open("default", 44100, &error));
  EXPECT_EQ(error, "default: cannot open this ALSA device: Invalid card index 99 (aplay -L lists the devices)");
  EXPECT_FALSE(stream.open("no_such_device", 44100, &error));
  EXPECT_EQ(error, "no_such_device: cannot open this ALSA device: Unknown PCM no_such_device (aplay -L lists the devices)");
  EXPECT_FALSE(stream.start([](int16_t *, int32_t) {}, &error));
}

}  // namespace
