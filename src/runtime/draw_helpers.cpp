#include "draw_helpers.h"

#include "demo_state.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void decay_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int left = x1 < 0 ? 0 : x1;
  int top = y1 < 0 ? 0 : y1;
  int right = x2 > screen_w ? screen_w : x2;
  int bottom = y2 > screen_h ? screen_h : y2;
  // Row by row over straight runs of bytes, sixteen at a time: a saturating subtraction of 1
  // lowers every pixel but 0. Every pixel is handled on its own, so the order does not change
  // the picture.
  for (int y = top; y < bottom; ++y) {
    uint8_t *row = back_buffer->line[y];
    int x = left;
#ifdef __SSE2__
    const __m128i one = _mm_set1_epi8(1);
    for (; x + 16 <= right; x += 16) {
      __m128i *at = reinterpret_cast<__m128i *>(row + x);
      _mm_storeu_si128(at, _mm_subs_epu8(_mm_loadu_si128(at), one));
    }
#endif
    for (; x < right; ++x) row[x] = static_cast<uint8_t>(row[x] - (row[x] != 0));
  }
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
