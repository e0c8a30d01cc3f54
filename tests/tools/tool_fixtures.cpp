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
