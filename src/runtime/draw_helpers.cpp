#include "draw_helpers.h"

#include "demo_state.h"
#include "pixel_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// Whether rows top..bottom - 1 of back_buffer follow each other in memory, as they do in a
// bitmap of its own, where whole rows are one span. Allegro keeps a bitmap's rows a fixed
// distance apart.
bool rows_follow_each_other(int top, int bottom) {
  return bottom - top == 1 || back_buffer->line[top + 1] == back_buffer->line[top] + back_buffer->w;
}

}  // namespace

void decay_area_by(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t steps) {
  int left = x1 < 0 ? 0 : x1;
  int top = y1 < 0 ? 0 : y1;
  int right = x2 > screen_w ? screen_w : x2;
  int bottom = y2 > screen_h ? screen_h : y2;
  if (left >= right || top >= bottom) return;
  // Every pixel is handled on its own, so the order does not change the picture.
  uint8_t *const *rows = back_buffer->line;
  if (left == 0 && right == back_buffer->w && rows_follow_each_other(top, bottom)) {
    decay_span(rows[top], rows[bottom - 1] + right, steps);
    return;
  }
  for (int y = top; y < bottom; ++y) decay_span(rows[y] + left, rows[y] + right, steps);
}

void clear_back_buffer() {
  const int left = back_buffer->cl, top = back_buffer->ct, right = back_buffer->cr, bottom = back_buffer->cb;
  if (left >= right || top >= bottom) return;
  uint8_t *const *rows = back_buffer->line;
  if (left == 0 && right == back_buffer->w && rows_follow_each_other(top, bottom)) {
    std::memset(rows[top], 0, static_cast<size_t>(right) * (bottom - top));
    return;
  }
  for (int y = top; y < bottom; ++y) std::memset(rows[y] + left, 0, static_cast<size_t>(right - left));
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

namespace {

// Where a coordinate may lie: within the clip rectangle, both ends included.
struct ClipRange {
  int64_t low, high;
};

// The offsets o >= 0 for which start + step * o (step +1 or -1) lies in `range`: [first, last].
void offsets_within(int64_t start, int step, ClipRange range, int64_t &first, int64_t &last) {
  first = step > 0 ? range.low - start : start - range.high;
  last = step > 0 ? range.high - start : start - range.low;
}

// Allegro's line walks its longer axis, the primary, one pixel a step from the first end to the
// second, both included (x where |dx| >= |dy|), and moves the other, the secondary, one pixel
// after each step whose error term is at least 0: 2S - D at the first, growing by 2S a step and
// falling by 2D a move (D and S the line's lengths along the two axes). After k steps it has so
// made floor((2kS + D) / 2D) moves, which gives the first and the last step inside the clip
// rectangle without walking to them; the steps inside are one stretch, as neither coordinate
// turns back.
template <bool along_x>
void walk_line(int64_t p1, int64_t p2, int64_t s1, int64_t s2, ClipRange primary, ClipRange secondary, uint8_t colour) {
  const int p_step = p2 >= p1 ? 1 : -1, s_step = s2 >= s1 ? 1 : -1;
  const int64_t d = (p2 - p1) * p_step, s = (s2 - s1) * s_step;
  int64_t first, last, fewest_moves, most_moves;
  offsets_within(p1, p_step, primary, first, last);
  offsets_within(s1, s_step, secondary, fewest_moves, most_moves);
  if (first < 0) first = 0;
  if (last > d) last = d;
  if (most_moves < 0 || fewest_moves > s) return;
  // Only a line that crosses the clip rectangle's edges on its secondary axis divides here, and
  // there s > 0: the first step with at least m moves, and the last with at most m.
  if (fewest_moves > 0) first = std::max(first, (2 * d * fewest_moves - d + 2 * s - 1) / (2 * s));
  if (most_moves < s) last = std::min(last, (2 * d * most_moves + d - 1) / (2 * s));
  if (first > last) return;

  const int64_t moves = first == 0 ? 0 : (2 * first * s + d) / (2 * d);
  int64_t error = 2 * (first + 1) * s - d - 2 * d * moves;
  int p = static_cast<int>(p1 + p_step * first), q = static_cast<int>(s1 + s_step * moves);
  uint8_t *const *rows = back_buffer->line;
  for (int64_t k = first; k <= last; ++k) {
    if (along_x) {
      rows[q][p] = colour;
    } else {
      rows[p][q] = colour;
    }
    if (error >= 0) {
      q += s_step;
      error += 2 * (s - d);
    } else {
      error += 2 * s;
    }
    p += p_step;
  }
}

ClipRange clip_columns() { return {back_buffer->cl, back_buffer->cr - 1}; }
ClipRange clip_rows() { return {back_buffer->ct, back_buffer->cb - 1}; }

// Row y from x1 to x2, x1 <= x2, clipped: Allegro's hline.
void draw_row(int x1, int x2, int y, uint8_t colour) {
  if (y < back_buffer->ct || y >= back_buffer->cb) return;
  x1 = std::max(x1, back_buffer->cl);
  x2 = std::min(x2, back_buffer->cr - 1);
  if (x1 <= x2) std::memset(back_buffer->line[y] + x1, colour, static_cast<size_t>(x2 - x1 + 1));
}

// Column x from y1 to y2, y1 <= y2, clipped: Allegro's vline.
void draw_column(int x, int y1, int y2, uint8_t colour) {
  if (x < back_buffer->cl || x >= back_buffer->cr) return;
  y1 = std::max(y1, back_buffer->ct);
  y2 = std::min(y2, back_buffer->cb - 1);
  for (int y = y1; y <= y2; ++y) back_buffer->line[y][x] = colour;
}

}  // namespace

void draw_line(int x1, int y1, int x2, int y2, int colour) {
  const uint8_t index = static_cast<uint8_t>(colour);
  if (std::llabs(int64_t{x2} - x1) >= std::llabs(int64_t{y2} - y1)) {
    walk_line<true>(x1, x2, y1, y2, clip_columns(), clip_rows(), index);
  } else {
    walk_line<false>(y1, y2, x1, x2, clip_rows(), clip_columns(), index);
  }
}

// As Allegro's rect: the top and bottom rows whole, the sides between them.
void draw_rect(int x1, int y1, int x2, int y2, int colour) {
  const uint8_t index = static_cast<uint8_t>(colour);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  draw_row(x1, x2, y1, index);
  if (y2 > y1) draw_row(x1, x2, y2, index);
  if (y2 - 1 >= y1 + 1) {
    draw_column(x1, y1 + 1, y2 - 1, index);
    if (x2 > x1) draw_column(x2, y1 + 1, y2 - 1, index);
  }
}
