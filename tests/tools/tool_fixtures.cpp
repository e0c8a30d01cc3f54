#include "tool_fixtures.h"

#include "music_test_support.h"

std::string small_mod() {
  Bytes b;
  b.text("song fixture", 20);
  // Sample 1: 32 words, looped whole so that a note rings for as long as a render lasts.
  for (int i = 0; i < 31; i++) b.text("", 22).u16be(i == 0 ? 32 : 0).u8(0).u8(64).u16be(0).u16be(i == 0 ? 32 : 1);
  b.u8(1).u8(127).zeros(128).text("M.K.", 4);
  const size_t pattern = b.size();
  b.zeros(1024);
  for (int channel = 0; channel < 4; channel++) {
    const size_t cell = pattern + 4 * channel;
    b.data[cell] = 0x01;      // sample 1 (high nibble 0), period 0x1AC = 428
    b.data[cell + 1] = 0xAC;
    b.data[cell + 2] = 0x10;  // sample 1, no effect
  }
  for (int k = 0; k < 64; k++) b.u8(k < 32 ? 0x60 : 0xA0);
  return std::string(b.data.begin(), b.data.end());
}

std::string small_it() {
  Bytes b;
  b.text("IMPM", 4).text("it fixture", 26).u16(0);
  b.u16(1).u16(0).u16(1).u16(1);             // orders, instruments, samples, patterns
  b.u16(0x214).u16(0x214).u16(0x09).u16(0);  // stereo, sample mode, linear slides
  b.bytes({128, 48, 6, 125, 128, 0}).u16(0).u32(0).u32(0);
  for (int c = 0; c < 64; c++) b.u8(32);     // channel pans: the centre
  for (int c = 0; c < 64; c++) b.u8(64);     // channel volumes: full
  b.u8(0);                                   // the one order: pattern 0
  const uint32_t sample_at = 192 + 1 + 8, pattern_at = sample_at + 80, data_at = pattern_at + 8 + 5 + 63;
  b.u32(sample_at).u32(pattern_at);
  b.text("IMPS", 4).zeros(13).u8(64).u8(0x11).u8(64).text("square", 26).u8(1).u8(32);  // present, looped, signed
  b.u32(64).u32(0).u32(64).u32(8363).u32(0).u32(0).u32(data_at).zeros(4);
  // 64 rows: C-5 of sample 1 on channel 1 in the first, each row closed by a 0.
  b.u16(5 + 63).u16(64).zeros(4).bytes({0x81, 0x03, 60, 1, 0}).zeros(63);
  for (int k = 0; k < 64; k++) b.u8(k < 32 ? 0x60 : 0xA0);
  return std::string(b.data.begin(), b.data.end());
}

std::string junk_text() {
  std::string text;
  while (text.size() < 3000) text += "no module here, only text. ";
  return text;
}

std::string xm_with_sample(uint32_t sample_bytes, uint32_t held) {
  Bytes b;
  b.text("Extended Module: ", 17).text("xm fixture", 20).u8(0x1A).text("fixture tracker", 20).u16(0x0104);
  b.u32(276).u16(1).u16(0).u16(2).u16(1).u16(1).u16(1).u16(6).u16(125);
  b.zeros(256);                             // the order table: pattern 0
  b.u32(9).u8(0).u16(64).u16(0);            // pattern 0: 64 rows, no data
  b.u32(263).text("instrument", 22).u8(0).u16(1).u32(40).zeros(263 - 33);
  b.u32(sample_bytes).u32(0).u32(0).u8(64).u8(0).u8(0).u8(128).u8(0).u8(0).text("sample", 22);
  for (uint32_t k = 0; k < held; k++) b.u8(1);
  return std::string(b.data.begin(), b.data.end());
}
