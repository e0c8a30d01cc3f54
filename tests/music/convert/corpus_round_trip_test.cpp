// Every module of the shared corpus converts, writes and reads back as it was, keeping what the
// tracker file says about its song, its channels and its sample data.
#include "converters.h"
#include "effects.h"
#include "music_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory that cannot be opened gives an empty list, which the test treats like a corpus
// without modules. The sort is needed because readdir promises no order.
std::vector<std::string> corpus_modules() {
  std::vector<std::string> found;
  std::string dir = corpus_directory();
  DIR *d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    for (const char *ext : {".mod", ".s3m", ".xm", ".it"}) {
      // The size check keeps the subtraction below from wrapping on short names, since the longest
      // extension has 4 characters. The comparison is case-sensitive.
      if (name.size() > 4 &&
          name.compare(name.size() - std::string(ext).size(), std::string::npos, ext) == 0) {
        found.push_back(dir + "/" + name);
      }
    }
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

int u16(const std::vector<uint8_t> &f, size_t at) { return f[at] | f[at + 1] << 8; }
// The casts come before the shift, so an upper half of 0x8000 or more does not run into the sign
// bit of an int.
uint32_t u32(const std::vector<uint8_t> &f, size_t at) {
  return static_cast<uint32_t>(u16(f, at)) | static_cast<uint32_t>(u16(f, at + 2)) << 16;
}

// What the tracker header itself says, read here independently of the converters.
struct TrackerFacts {
  int song_length = -1;
  int channels = -1;
  // Unsigned data the module's samples must hold, by module sample index.
  std::vector<std::pair<int, std::vector<uint8_t>>> samples;
};

TrackerFacts mod_facts(const std::vector<uint8_t> &f) {
  TrackerFacts facts;
  facts.song_length = f[950];
  std::string sig(f.begin() + 1080, f.begin() + 1084);
  // "6CHN" has its C second and gives 6; "16CH" falls through to the two-digit form, 1 * 10 + 6.
  facts.channels = sig == "M.K." || sig == "M!K!" || sig == "FLT4" ? 4
                   : sig[1] == 'C'                                 ? sig[0] - '0'
                                   : (sig[0] - '0') * 10 + sig[1] - '0';
  // All 128 order entries count, even those past the song's length, because the sample data start
  // after the highest pattern named anywhere. With 9 the highest and 4 channels, that is 1084 + 10
  // * 256 * 4 = 11324.
  int patterns = *std::max_element(f.begin() + 952, f.begin() + 1080) + 1;
  size_t at = 1084 + static_cast<size_t>(patterns) * 256 * facts.channels;
  for (int i = 0; i < 31; i++) {
    // Lengths are big-endian and count two-byte words: 0x10 0x00 means 4096 words, 8192 bytes.
    size_t length = 2 * (f[20 + 30 * i + 22] << 8 | f[20 + 30 * i + 23]);
    std::vector<uint8_t> data;
    for (size_t k = 0; k < length; k++) data.push_back(f[at + k] ^ 0x80);
    at += length;
    if (length) facts.samples.push_back({i, data});
  }
  return facts;
}

TrackerFacts s3m_facts(const std::vector<uint8_t> &f) {
  TrackerFacts facts;
  int orders = u16(f, 32), samples = u16(f, 34);
  facts.song_length = 0;
  // 255 ends the list and 254 is a marker that is stepped over, so 0, 254, 1, 255 counts as 2.
  for (int o = 0; o < orders && f[96 + o] != 255; o++) facts.song_length += f[96 + o] != 254;
  facts.channels = 0;
  for (int c = 0; c < 32; c++) facts.channels += f[64 + c] < 16;
  bool is_signed = u16(f, 42) == 1;
  for (int i = 0; i < samples; i++) {
    size_t h = 16 * static_cast<size_t>(u16(f, 96 + orders + 2 * i));
    if (f[h] != 1) continue;
    // The data pointer is 24 bits in units of 16 bytes, its top byte stored first: 0x01, then
    // 0x2345, points to 0x123450.
    size_t at = 16 * (static_cast<size_t>(f[h + 13]) << 16 | u16(f, h + 14));
    size_t bytes = u32(f, h + 16) * (f[h + 31] & 4 ? 2 : 1);
    std::vector<uint8_t> data(f.begin() + at, f.begin() + at + bytes);
    if (is_signed) {
      // Only the byte with the sign is flipped. In 16-bit data that is the second of each pair, so
      // 0x34 0x12 becomes 0x34 0x92.
      for (size_t k = (f[h + 31] & 4 ? 1 : 0); k < bytes; k += (f[h + 31] & 4 ? 2 : 1))
        data[k] ^= 0x80;
    }
    if (bytes) facts.samples.push_back({i, data});
  }
  return facts;
}

TrackerFacts xm_facts(const std::vector<uint8_t> &f) {
  TrackerFacts facts;
  facts.song_length = u16(f, 64);
  facts.channels = u16(f, 68);
  size_t at = 60 + u32(f, 60);
  // Each pattern is skipped by its own header size plus its packed size, both read before the
  // offset moves.
  for (int p = 0; p < u16(f, 70); p++) at += u32(f, at) + u16(f, at + 7);
  int index = 0;
  for (int i = 0; i < u16(f, 72); i++) {
    int count = u16(f, at + 27);
    // The sample header size is read only when the instrument has samples. It must be taken here,
    // before the offset leaves the instrument header.
    size_t header_size = count ? u32(f, at + 29) : 0;
    at += u32(f, at);
    std::vector<std::pair<uint32_t, int>> lengths;
    // All sample headers of an instrument come before the first sample's data, so their lengths
    // are gathered in a pass of their own.
    for (int j = 0; j < count; j++, at += header_size) lengths.push_back({u32(f, at), f[at + 14]});
    for (auto [length, type] : lengths) {
      std::vector<uint8_t> data(length);
      int old = 0;
      if (type & 0x10) {
        for (size_t k = 0; k + 1 < length; k += 2) {
          old = (old + u16(f, at + k)) & 0xFFFF;
          data[k] = (old ^ 0x8000) & 0xFF;
          data[k + 1] = (old ^ 0x8000) >> 8;
        }
      } else {
        // Stored bytes are differences, summed modulo 256 and then made unsigned: 0x01, 0xFE sum
        // to 0x01, 0xFF and give 0x81, 0x7F.
        for (size_t k = 0; k < length; k++) data[k] = (old = (old + f[at + k]) & 0xFF) ^ 0x80;
      }
      at += length;
      if (length) facts.samples.push_back({index, data});
      // Empty samples advance the index too, which keeps it in step with the module's numbering
      // across instruments.
      index++;
    }
  }
  return facts;
}

// IT: the song without its markers, the channels the patterns write to, and the lengths of the
// samples that hold data (each that a note plays becomes a module sample per pan and volume it
// is played at).
TrackerFacts it_facts(const std::vector<uint8_t> &f, std::vector<uint32_t> *sample_lengths) {
  TrackerFacts facts;
  const int orders = u16(f, 32), instruments = u16(f, 34), samples = u16(f, 36), patterns = u16(f, 38);
  facts.song_length = 0;
  for (int o = 0; o < orders && f[192 + o] != 255; o++) facts.song_length += f[192 + o] != 254;
  const size_t sample_table = 192 + orders + 4 * static_cast<size_t>(instruments);
  for (int i = 0; i < samples; i++) {
    const size_t h = u32(f, sample_table + 4 * i);
    const int flags = f[h + 0x12];
    const uint32_t length = u32(f, h + 0x30);
    if (!(flags & 1) || length == 0) continue;
    // A ping-pong loop plays on as a forward one over its way there and back written out.
    const bool sustain = flags & 0x20;
    const uint32_t start = std::min(u32(f, h + (sustain ? 0x40 : 0x34)), length);
    const uint32_t end = std::min(u32(f, h + (sustain ? 0x44 : 0x38)), length);
    const bool pingpong = sustain ? (flags & 0x80) : (flags & 0x10) && (flags & 0x40);
    // The way back leaves out the loop's first frame and drops what follows the loop: start 2 and
    // end 6 give 6 + 3 = 9 frames.
    sample_lengths->push_back(pingpong && start < end ? 2 * end - start - 1 : length);
  }
  int highest = -1;
  for (int p = 0; p < patterns; p++) {
    size_t at = u32(f, sample_table + 4 * samples + 4 * p);
    // A zero offset stands for an empty pattern with no data in the file.
    if (at == 0) continue;
    const size_t end = at + 8 + u16(f, at);
    // A channel byte without its top bit reuses the channel's last mask, so masks are kept per
    // channel and start afresh in each pattern.
    int masks[64] = {};
    for (at += 8; at < end;) {
      const int what = f[at++];
      if (what == 0) continue;
      const int channel = (what - 1) & 63;
      if (what & 0x80) masks[channel] = f[at++];
      const int m = masks[channel];
      // Note, instrument and volume take one byte each and the effect two, so mask 0x0B skips 4.
      // The mask's upper four bits repeat earlier values and take no bytes.
      at += (m & 1) + (m >> 1 & 1) + (m >> 2 & 1) + 2 * (m >> 3 & 1);
      highest = std::max(highest, channel);
    }
  }
  facts.channels = highest + 1;
  return facts;
}

}  // namespace

// Each file is checked twice: the module read back against the one converted, then against facts
// taken straight from the file. A failed ASSERT ends the whole run, while a failed EXPECT lets the
// later files be tried.
TEST(CorpusRoundTrip, EveryModuleConvertsWritesAndReadsBackUnchanged) {
  std::vector<std::string> modules = corpus_modules();
  if (modules.empty()) {
    // CI builds with QUILLOR_REQUIRE_CORPUS, since a skip there would hide that nothing ran.
    if (QUILLOR_REQUIRE_CORPUS) FAIL() << "no tracker modules in " << corpus_directory();
    GTEST_SKIP() << "no tracker modules in " << corpus_directory();
  }
  for (const std::string &path : modules) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> file = file_bytes(path);
    std::string error;
    std::vector<std::string> warnings;
    ModulePtr m(load_any_module(path.c_str(), &error, &warnings));
    ASSERT_TRUE(m) << error;
    std::vector<uint8_t> stored;
    ASSERT_EQ(write_music_module_memory(m.m, &stored), 0) << music_error_text;
    ModulePtr back(read_music_module_memory(stored.data(), stored.size(), &error));
    ASSERT_TRUE(back) << error;
    expect_same_module(m.m, back.m);

    std::string head(file.begin(), file.begin() + 17);
    bool xm = head == "Extended Module: ";
    bool s3m = !xm && std::string(file.begin() + 44, file.begin() + 48) == "SCRM";
    bool it = head.compare(0, 4, "IMPM") == 0;
    std::vector<uint32_t> it_lengths;
    // MOD is what remains once the other three signatures fail to match.
    TrackerFacts facts = xm ? xm_facts(file) : s3m ? s3m_facts(file) : it ? it_facts(file, &it_lengths) : mod_facts(file);
    EXPECT_EQ(back->order_count, facts.song_length);
    // An IT song whose notes ring on under later ones spreads its channels over more.
    if (it) {
      EXPECT_GE(back->channel_count, facts.channels);
      EXPECT_LE(back->channel_count, 64);
    } else {
      EXPECT_EQ(back->channel_count, facts.channels);
    }
    // XM and IT modules have instruments, with linear slides (5) or Amiga slides (3) as the
    // header's bit says; MOD and S3M expect no flags.
    EXPECT_EQ(back->flags, xm ? (u16(file, 74) & 1 ? 5 : 3) : it ? (u16(file, 44) & 8 ? 5 : 3) : 0);
    // IT samples are checked by length alone, as it_facts gathers no data. Length 0 is allowed for
    // the silent sample.
    for (int i = 0; it && i < back->sample_count; i++) {
      const int32_t length = back->sample_info[i].length;
      EXPECT_TRUE(length == 0 || std::count(it_lengths.begin(), it_lengths.end(), static_cast<uint32_t>(length)))
          << "module sample " << i << " of " << length << " frames";
    }
    for (const auto &[index, data] : facts.samples) {
      ASSERT_LT(index, back->sample_count);
      EXPECT_EQ(sample_bytes(back.m, index), data) << "sample " << index + 1;
    }
    for (int p = 0; p < back->pattern_count; p++) {
      for (long k = 0; k < static_cast<long>(back->pattern_info[p].rows) * back->channel_count;
           k++) {
        const NOTE_INFO &c = back->pattern_info[p].notes[k];
        ASSERT_TRUE(c.command >= 0 && c.command < FX_COUNT) << "pattern " << p << " cell " << k;
        // An extended effect holds its subcommand above the low four bits and so may pass one
        // byte; the other parameters may not.
        ASSERT_LE(c.parameter, c.command == FX_EXTENDED ? 0x14F : 0xFF)
            << "pattern " << p << " cell " << k;
      }
    }
  }
}
