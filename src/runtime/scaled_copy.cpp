/*
 * Widens each source row once into the first of its target rows, then copies that finished row to
 * the other factor - 1; the factor is a template constant, so each pixel's store has a fixed size.
 */
#include "scaled_copy.h"

#include <cstdint>
#include <cstring>

namespace {

// Widens one row: each source byte becomes `factor` equal bytes, stored at once from a word
// holding the byte eight times.
template <int factor>
void widen_row(const uint8_t *from, uint8_t *to, int width) {
  for (int x = 0; x < width; ++x) {
    // The product repeats the byte without carries, 0x2A giving 0x2A2A2A2A2A2A2A2A, so byte order
    // does not matter.
    uint64_t run = from[x] * UINT64_C(0x0101010101010101);
    std::memcpy(to + x * factor, &run, factor);
  }
}

template <int factor>
void scaled_copy_by(BITMAP *from, BITMAP *to) {
  const size_t row_bytes = static_cast<size_t>(from->w) * factor;
  for (int y = 0; y < from->h; ++y) {
    uint8_t *first = to->line[y * factor];
    widen_row<factor>(from->line[y], first, from->w);
    for (int repeat = 1; repeat < factor; ++repeat) std::memcpy(to->line[y * factor + repeat], first, row_bytes);
  }
}

}  // namespace

void scaled_copy(BITMAP *from, BITMAP *to, int factor) {
  // Any other factor leaves the target untouched; the eight-byte word allows none above 8.
  switch (factor) {
    case 1: scaled_copy_by<1>(from, to); break;
    case 2: scaled_copy_by<2>(from, to); break;
    case 3: scaled_copy_by<3>(from, to); break;
    case 4: scaled_copy_by<4>(from, to); break;
    case 5: scaled_copy_by<5>(from, to); break;
    case 6: scaled_copy_by<6>(from, to); break;
    case 7: scaled_copy_by<7>(from, to); break;
    case 8: scaled_copy_by<8>(from, to); break;
  }
}
