/*
 * Writes a 44-byte header, then the samples as they stand in memory, and at the end goes back to
 * put the real sizes in the header. A failed or oversized write sets failed_, which makes later
 * writes and finish fail until the next open.
 */
#include "wav_writer.h"

#include <cstring>

namespace {

// The RIFF size counts 36 header bytes besides the data. In stereo, 1073741814 frames or
// 4294967256 bytes still fit, and one more frame does not.
constexpr int64_t max_data_bytes = 0xFFFFFFFFll - 36;

void put_le(uint8_t *at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

bool WavWriter::open(const char *path, int rate, int channels) {
  if (file_) std::fclose(file_);
  rate_ = rate;
  channels_ = channels;
  frames_ = 0;
  failed_ = false;
  file_ = std::fopen(path, "wb");
  if (!file_) return false;
  if (!write_header()) failed_ = true;
  return !failed_;
}

// Serves open and finish alike: it seeks to 0 first and leaves the file at byte 44, where the
// samples start.
bool WavWriter::write_header() {
  const uint32_t data_bytes = uint32_t(frames_ * channels_ * 2);
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  put_le(header + 4, 36 + data_bytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_le(header + 16, 16, 4);
  put_le(header + 20, 1, 2);  // PCM
  put_le(header + 22, uint32_t(channels_), 2);
  put_le(header + 24, uint32_t(rate_), 4);
  put_le(header + 28, uint32_t(rate_ * channels_ * 2), 4);
  put_le(header + 32, uint32_t(channels_ * 2), 2);
  put_le(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  put_le(header + 40, data_bytes, 4);
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, sizeof header, 1, file_) == 1;
}

bool WavWriter::write(const int16_t *frames, int32_t count) {
  if (!file_ || failed_) return false;
  if (count <= 0) return true;
  if ((frames_ + count) * channels_ * 2 > max_data_bytes) {
    failed_ = true;
    return false;
  }
  const size_t values = size_t(count) * size_t(channels_);
  // WAV is little-endian; so is every machine this runs on, but say so rather than assume it.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV data are written in host order");
  if (std::fwrite(frames, sizeof(int16_t), values, file_) != values) {
    failed_ = true;
    return false;
  }
  frames_ += count;
  return true;
}

bool WavWriter::finish() {
  if (!file_) return false;
  bool ok = !failed_ && write_header();
  // fclose flushes what is still buffered, so its failure counts too; the file is closed even
  // after a failed write.
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  return ok;
}
