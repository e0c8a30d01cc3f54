#include "draw_helpers.h"

#include "demo_state.h"
#include "pixel_vectors.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The pixels from `at` up to `end`, each lowered by `steps` but not below 0: one by one up to a
// 64-byte boundary, then 64 at a time over whole cache lines, then the rest one by one. The
// maximum of a pixel and `steps`, less `steps`, reads each pixel once.
BYTE_LOOP_CLONES void decay_span(uint8_t *at, uint8_t *end, uint8_t steps) {
  for (; at < end && reinterpret_cast<uintptr_t>(at) % 64 != 0; ++at) *at = static_cast<uint8_t>(*at > steps ? *at - steps : 0);
  const pixels64 step = pixels64{} + steps;
  for (; end - at >= 64; at += 64) {
    pixels64 pixels;
    std::memcpy(&pixels, at, sizeof pixels);
    pixels = (pixels > step ? pixels : step) - step;
    std::memcpy(at, &pixels, sizeof pixels);
  }
  for (; at < end; ++at) *at = static_cast<uint8_t>(*at > steps ? *at - steps : 0);
}

}  // namespace

void decay_area_by(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t steps) {
  int left = x1 < 0 ? 0 : x1;
  int top = y1 < 0 ? 0 : y1;
  int right = x2 > screen_w ? screen_w : x2;
  int bottom = y2 > screen_h ? screen_h : y2;
  if (left >= right || top >= bottom) return;
  // Every pixel is handled on its own, so the order does not change the picture. Whole rows of a
  // bitmap whose rows follow each other in memory, as the back buffer's do, are one span.
  uint8_t *const *rows = back_buffer->line;
  if (left == 0 && right == back_buffer->w && (bottom - top == 1 || rows[top + 1] == rows[top] + right)) {
    decay_span(rows[top], rows[bottom - 1] + right, steps);
    return;
  }
  for (int y = top; y < bottom; ++y) decay_span(rows[y] + left, rows[y] + right, steps);
}

namespace {

double orbit_radians(int32_t angle) { return angle / 360.0 * 6.283185307179586; }

// The float 0.1 is slightly more than 0.1, so a divisor equal to it passes unchanged.
float orbit_divisor(float divisor) { return static_cast<double>(divisor) < 0.1 ? 0.1f : divisor; }

}  // namespace

int32_t orbit_x(int32_t angle, int32_t radius, float divisor) {
  double value = std::sin(orbit_radians(angle)) * radius / orbit_divisor(divisor);
  return static_cast<int32_t>(value);
}

int32_t orbit_y(int32_t angle, int32_t radius, float divisor) {
  double value = -std::cos(orbit_radians(angle)) * radius / orbit_divisor(divisor);
  return static_cast<int32_t>(value);
}

void add_bitmap(BITMAP *source, int16_t x, int16_t y) {
  int first_column = x < 0 ? -x : 0;
  int first_row = y < 0 ? -y : 0;
  int end_column = x + source->w > screen_w ? screen_w - x : source->w;
  int end_row = y + source->h > screen_h ? screen_h - y : source->h;
  if (end_column <= first_column || end_row <= first_row) return;
  for (int r = first_row; r < end_row; ++r) {
    const uint8_t *from = source->line[r];
    uint8_t *to = back_buffer->line[y + r] + x;
    int c = first_column;
#ifdef __SSE2__
    for (; c + 16 <= end_column; c += 16) {
      __m128i *at = reinterpret_cast<__m128i *>(to + c);
      __m128i added = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + c));
      _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), added));
    }
#endif
    for (; c < end_column; ++c) {
      unsigned sum = to[c] + from[c];
      to[c] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
  }
}
