#include "it_samples.h"

#include <algorithm>
#include <string>

namespace {

constexpr int full_gain = 8192;  // sample global volume 64 × instrument global volume 128

// The bits of one packed block, lowest bit of each byte first; reading past its end fails.
class BlockBits {
 public:
  BlockBits(const uint8_t *data, size_t size) : data_(data), size_(size), bits_left_(size * 8) {}

  // `width` is 1 to 17 bits, which with the 7 bits a value may start into its first byte lie
  // in three bytes; only those the block holds are read.
  bool read(int width, uint32_t *value) {
    if (static_cast<size_t>(width) > bits_left_) return false;
    const size_t byte = at_ >> 3;
    const size_t bytes = std::min<size_t>(size_ - byte, 3);
    uint32_t window = 0;
    for (size_t i = 0; i < bytes; i++) window |= static_cast<uint32_t>(data_[byte + i]) << (8 * i);
    *value = (window >> (at_ & 7)) & ((1u << width) - 1);
    at_ += static_cast<size_t>(width);
    bits_left_ -= static_cast<size_t>(width);
    return true;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t bits_left_;
  size_t at_ = 0;
};

// The packed form: blocks of 32768 bytes' worth of frames, each a 16-bit byte count and a bit
// stream. A value of the current width is a difference, unless it is one of the codes that
// change the width: below 7 bits the one value 1 << (width - 1) followed by the new width;
// from 7 bits to one less than the top, the values just above a border; at the top width (9 or
// 17 bits), any value with the top bit set. The differences build the frames once (IT 2.14) or
// twice (IT 2.15), each sum wrapping at the sample's width. A block the end of the file cuts
// short gives the frames whose bits are all there, and the unpacking stops; a block that runs
// out of bits inside the file, or names a width that cannot be, is damaged.
bool unpack(const TrackerBytes &in, const ItSampleData &data, std::vector<int16_t> *values, int32_t *kept,
            std::string *why) {
  const int sample_bits = data.sixteen ? 16 : 8;
  const int top = sample_bits + 1;
  const int width_bits = data.sixteen ? 4 : 3;
  const uint32_t sample_mask = data.sixteen ? 0xFFFF : 0xFF;
  const int32_t block_frames = data.sixteen ? 0x4000 : 0x8000;
  size_t at = data.offset;
  int32_t &done = *kept;  // every frame decoded is kept
  for (int block = 1; done < data.frames; block++) {
    if (!in.has(at, 2)) return true;
    const size_t bytes = in.u16le(at);
    at += 2;
    const bool cut = !in.has(at, bytes);
    const size_t held = cut ? in.size() - at : bytes;
    BlockBits bits(in.at(at), held);
    at += held;
    const int32_t end = done + std::min(block_frames, data.frames - done);
    const std::string block_name = "packed block " + std::to_string(block);
    int width = top;
    uint32_t first = 0, second = 0;
    while (done < end) {
      if (width < 1 || width > top) {
        *why = block_name + " sets a width of " + std::to_string(width) + " bits";
        return false;
      }
      uint32_t v;
      if (!bits.read(width, &v)) break;
      if (width < 7) {
        if (v == 1u << (width - 1)) {
          if (!bits.read(width_bits, &v)) break;
          const int next = static_cast<int>(v) + 1;
          width = next < width ? next : next + 1;
          continue;
        }
      } else if (width < top) {
        const uint32_t border = (sample_mask >> (top - width)) - (data.sixteen ? 8 : 4);
        if (v > border && v <= border + (data.sixteen ? 16 : 8)) {
          const int next = static_cast<int>(v - border);
          width = next < width ? next : next + 1;
          continue;
        }
      } else if (v & (1u << (top - 1))) {
        width = static_cast<int>((v + 1) & 0xFF);
        continue;
      }
      // A narrow value is signed in its own width, a wide one in the sample's.
      const int shift = 32 - std::min(width, sample_bits);
      const int32_t difference = static_cast<int32_t>(v << shift) >> shift;
      first = (first + static_cast<uint32_t>(difference)) & sample_mask;
      second = (second + first) & sample_mask;
      const uint32_t frame = data.delta ? second : first;
      (*values)[done++] = static_cast<int16_t>(static_cast<int32_t>(frame << (32 - sample_bits)) >> (32 - sample_bits));
    }
    if (done < end) {
      if (cut) return true;
      *why = block_name + " ends before its frames";
      return false;
    }
  }
  return true;
}

int stored_bits(bool sixteen, int gain) { return sixteen || gain != full_gain ? 16 : 8; }

}  // namespace

bool read_it_sample_data(const TrackerBytes &in, const ItSampleData &data, std::vector<int16_t> *values,
                         int32_t *kept, std::string *why) {
  values->assign(static_cast<size_t>(data.frames), 0);
  *kept = 0;
  if (data.compressed) return unpack(in, data, values, kept, why);
  const int width = data.sixteen ? 2 : 1;
  *kept = frames_in_file(in, data.offset, data.frames, width);
  const uint8_t *bytes = in.at(std::min(data.offset, in.size()));
  uint32_t sum = 0;
  for (int32_t i = 0; i < *kept; i++) {
    uint32_t v;
    if (data.sixteen) {
      const uint8_t *frame = bytes + 2 * static_cast<size_t>(i);
      v = data.big_endian ? (frame[0] << 8 | frame[1]) : (frame[0] | frame[1] << 8);
    } else {
      v = bytes[i];
    }
    const uint32_t mask = data.sixteen ? 0xFFFF : 0xFF;
    if (data.delta) v = sum = (sum + v) & mask;
    if (!data.is_signed) v ^= data.sixteen ? 0x8000 : 0x80;
    const int shift = data.sixteen ? 16 : 24;
    (*values)[i] = static_cast<int16_t>(static_cast<int32_t>(v << shift) >> shift);
  }
  return true;
}

size_t it_stored_bytes(size_t frames, bool sixteen, int gain) { return frames * (stored_bits(sixteen, gain) / 8); }

bool store_it_sample(SAMPLE *s, SAMPLE_INFO *info, const std::vector<int16_t> &values, bool sixteen,
                     int gain) {
  const int32_t frames = static_cast<int32_t>(values.size());
  const int bits = stored_bits(sixteen, gain);
  if (!set_sample_data(s, info, bits, frames)) return false;
  auto *to = static_cast<uint8_t *>(s->data);
  for (int32_t i = 0; i < frames; i++) {
    if (bits == 8) {
      to[i] = static_cast<uint8_t>(values[i] ^ 0x80);
      continue;
    }
    const int64_t wide = sixteen ? values[i] : int64_t{values[i]} * 256;
    const int32_t value = static_cast<int32_t>(std::clamp<int64_t>(wide * gain / full_gain, -32768, 32767));
    const uint16_t stored = static_cast<uint16_t>(value + 32768);
    to[2 * i] = stored & 0xFF;
    to[2 * i + 1] = stored >> 8;
  }
  return true;
}
