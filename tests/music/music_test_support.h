// Byte builders for stored modules and tracker files, and a field-by-field module comparison.
#pragma once

#include "music_module.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Little- or big-endian bytes appended in file order.
struct Bytes {
  std::vector<uint8_t> data;

  Bytes &u8(int v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes &u16(int v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
  Bytes &u16be(int v) { return u8(v >> 8 & 0xFF).u8(v & 0xFF); }
  Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes &bytes(std::initializer_list<int> list) {
    for (int v : list) u8(v);
    return *this;
  }
  Bytes &text(const std::string &s, size_t width) {
    for (size_t i = 0; i < width; i++) u8(i < s.size() ? s[i] : 0);
    return *this;
  }
  Bytes &zeros(size_t count) {
    data.insert(data.end(), count, 0);
    return *this;
  }
  size_t size() const { return data.size(); }
  void put_u16(size_t at, int v) {
    data[at] = v & 0xFF;
    data[at + 1] = v >> 8 & 0xFF;
  }
};

// The stored header, signature to order table, with counts as given.
struct StoredHeader {
  std::string title = "test";
  int tracker_rules = 0;  // the word after the title
  int orders = 0, patterns = 0, channels = 0, instruments = 0, samples = 0;
  int speed = 6, tempo = 125, global_volume = 64, restart = 0, flags = 0;
  std::vector<int> pans, order_table;
};
Bytes stored_header(const StoredHeader &h);

// Owns a module and frees it at the end of the test.
struct ModulePtr {
  MUSIC_MODULE *m = nullptr;
  explicit ModulePtr(MUSIC_MODULE *module = nullptr) : m(module) {}
  ~ModulePtr() { free_music_module(m); }
  ModulePtr(const ModulePtr &) = delete;
  ModulePtr &operator=(const ModulePtr &) = delete;
  MUSIC_MODULE *operator->() const { return m; }
  explicit operator bool() const { return m != nullptr; }
};

// The file as it stands when cut short after `size` bytes.
Bytes first_bytes(const Bytes &whole, size_t size);
MUSIC_MODULE *read_bytes(const Bytes &b, std::string *error = nullptr);
MUSIC_MODULE *convert_bytes(const Bytes &b, std::string *error = nullptr,
                            std::vector<std::string> *warnings = nullptr);
const NOTE_INFO &cell(const MUSIC_MODULE *m, int pattern, int row, int channel);
std::vector<uint8_t> sample_bytes(const MUSIC_MODULE *m, int sample);

// Adds a gtest failure for every field in which the two modules differ.
void expect_same_module(const MUSIC_MODULE *a, const MUSIC_MODULE *b);

// The shared corpus directory the build was configured with (QUILLOR_CORPUS_DIR).
std::string corpus_directory();
