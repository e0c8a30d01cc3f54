// Impulse Tracker sample data: plain PCM in its several forms, and the compressed form of
// IT 2.14 and 2.15, decoded into signed frame values before they take the stored form.
#pragma once

#include "tracker_common.h"

#include <cstdint>
#include <string>
#include <vector>

// How a sample's data lie in the file, from its header.
struct ItSampleData {
  size_t offset;      // file offset of the data
  int32_t frames;     // frames of the left (or only) channel
  bool sixteen;       // 16-bit frames, else 8-bit
  bool compressed;    // IT 2.14 packing; with `delta` that of IT 2.15
  bool delta;         // values are differences (plain data) or double differences (packed)
  bool is_signed;     // plain data: two's complement, else offset by half the range
  bool big_endian;    // plain 16-bit data: high byte first
};

// The frames as signed values of their width (-128..127 or -32768..32767), `data.frames` of
// them: those the file holds, then silence (0) where its end cuts the data short, as the other
// formats keep such data; *kept is how many the file holds. False with *why set when a packed
// block is damaged in itself.
bool read_it_sample_data(const TrackerBytes &in, const ItSampleData &data, std::vector<int16_t> *values,
                         int32_t *kept, std::string *why);

// Stores signed values into a module sample, scaled by gain / 8192. A scaled 8-bit sample is
// kept in 16 bits, so quiet samples do not lose their low bits. False when memory runs out.
bool store_it_sample(SAMPLE *s, SAMPLE_INFO *info, const std::vector<int16_t> &values, bool sixteen,
                     int gain);
// The bytes store_it_sample gives `frames` frames.
size_t it_stored_bytes(size_t frames, bool sixteen, int gain);
