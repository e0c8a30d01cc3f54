/*
 * Converts notes to periods and periods to frequencies in integer arithmetic, keeping no state of
 * its own. The player gets a period from period_mode_period or note_period, may slide or shift it,
 * then asks frequency_of for Hz. With the linear table, 64 period units make a semitone; otherwise
 * period and frequency are inversely proportional, so shifts multiply or divide by ratios. Where
 * impulse_tracker_rate has set a note's rate, tuned_frequency scales that rate instead.
 */
#include "pitch.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int untuned_rate = 8363;
constexpr int zero_tuning_rate = 4242;

// Tuning 128 is neutral, and two tuning steps make one period unit: n = 48 at 128 gives 7680 -
// 3072 - 0 = 4608.
int linear_period(int n, int tuning) { return 7680 - 64 * n - (std::clamp(tuning, 0, 255) / 2 - 64); }

int amiga_period(int n, int tuning) {
  const int t = std::clamp(tuning, 0, 255);
  // A semitone spans eight entries, so index + 1 can reach 11 * 8 + 15 + 1 = 104, which the table
  // must hold.
  const int index = (n % 12) * 8 + t / 16;
  const int here = xm_amiga_periods[index];
  const int next = xm_amiga_periods[index + 1];
  const int scaled = (here * 16 + (next - here) * (t % 16)) * 2;
  return std::clamp(scaled >> (n / 12), 1, max_period);
}

// 8363 x 2^((2s - 1) / 24) x 65536: the lower edge of semitone s above C-4 on an untuned sample,
// half a semitone below it; entry 12 is the next octave's first.
constexpr int64_t semitone_edges[13] = {532474864, 564137467, 597682826, 633222896, 670876289,
                                        710768669, 753033174, 797810856, 845251159, 895512408,
                                        948762347, 1005178692, 1064949727};
// 65536 x 2^(s / 12), rounded: Impulse Tracker's ratios of the semitones of an octave, which set
// the whole Hz of its notes.
constexpr int64_t semitone_ratios[12] = {65536, 69433, 73562, 77936,  82570,  87480,
                                         92682, 98193, 104032, 110218, 116772, 123715};

}  // namespace

int32_t impulse_tracker_rate(int note_hz, int tuning) {
  if (note_hz <= 0) return 1;
  // The pitch brought into C-4's octave, exactly: at most 2^24 Hz has 16 bits to spare.
  int64_t pitch = int64_t{std::min(note_hz, 1 << 24)} << 16;
  int octave = 0;
  // With the input capped, octave stays within -13..11, so the final shift by 16 - octave is never
  // negative. 16726 Hz halves once to semitone 0, octave 1, and doubles the tuning.
  for (; pitch < semitone_edges[0]; pitch <<= 1) --octave;
  for (; pitch >= semitone_edges[12]; pitch >>= 1) ++octave;
  int semitone = 0;
  while (pitch >= semitone_edges[semitone + 1]) ++semitone;
  const int64_t rate = int64_t{tuning == 0 ? zero_tuning_rate : tuning} * semitone_ratios[semitone];
  return static_cast<int32_t>(std::clamp<int64_t>(rate >> (16 - octave), 1, INT32_MAX));
}

int32_t tuned_frequency(int32_t rate, int note_period, int period) {
  return static_cast<int32_t>(int64_t{rate} * note_period / std::max(period, 1));
}

int period_mode_period(int note_hz, int tuning) {
  const int64_t rate = tuning == 0 ? zero_tuning_rate : tuning;
  int64_t divisor = static_cast<int64_t>(note_hz) * rate / untuned_rate;
  if (divisor < 1) divisor = 1;
  return std::clamp(static_cast<int>(14318184 / divisor), 1, max_period);
}

int note_period(const MusicPlayer *p, int note, int relative_note, int tuning) {
  const int n = std::clamp(note - 1 + relative_note, 0, 118);
  return p->linear_table ? linear_period(n, tuning) : amiga_period(n, tuning);
}

int32_t frequency_of(const MusicPlayer *p, int period) {
  if (p->instrument_mode && p->linear_table) {
    const int clamped = period < 0 ? 0 : period;
    const int octave = clamped / 768;
    // Each 768 units halve the frequency; from 31 octaves on, the result is 0 before the shift can
    // reach the width of the integer.
    return octave >= 31 ? 0 : linear_frequency_table[clamped % 768] >> octave;
  }
  const int clamped = period < 1 ? 1 : period;
  return (p->instrument_mode ? 14317456 : 14318184) / clamped;
}

int period_up_semitones(const MusicPlayer *p, int period, int semitones) {
  if (p->instrument_mode && p->linear_table) return period - 64 * semitones;
  return static_cast<int>((static_cast<int64_t>(period) * semitone_ratio_table[semitones]) >> 16);
}

int period_shifted(int period, int semitones) {
  const int64_t base = period;
  if (semitones >= 0) {
    const int octave = semitones / 12;
    if (octave > 20) return max_period;
    // A base up to max_period shifted by at most 36 bits stays below 2^57, within int64_t.
    const int64_t shifted = (base << (16 + octave)) / semitone_ratio_table[semitones % 12];
    return shifted > max_period ? max_period : static_cast<int>(shifted);
  }
  const int up = -semitones;
  const int octave = up / 12;
  if (octave > 20) return 1;
  return static_cast<int>((base * semitone_ratio_table[up % 12]) >> (16 + octave));
}

int glissando_period(const MusicPlayer *p, int period, int target) {
  if (target <= 0 || period <= 0) return period;
  if (p->instrument_mode && p->linear_table) {
    const int offset = period - target;
    // Rounds to the nearest semitone, halves away from the target: an offset of 95 gives 64, 96
    // gives 128.
    return target + 64 * ((offset + (offset >= 0 ? 32 : -32)) / 64);
  }
  const int direction = period > target ? 1 : -1;
  int best = target;
  for (int k = 1; k < 128; ++k) {
    const int candidate = period_shifted(target, direction * k);
    const int distance = candidate > period ? candidate - period : period - candidate;
    const int best_distance = best > period ? best - period : period - best;
    if (distance < best_distance) best = candidate;
    // Once a candidate reaches or passes the period, later ones only move away; a tie keeps the
    // one nearer the target.
    if (direction > 0 ? candidate >= period : candidate <= period) break;
  }
  return best;
}

