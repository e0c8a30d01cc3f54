// What every fuzz target checks of a module it was handed: the stored form holds it, and
// reading the stored form back gives the very same module.
#pragma once

#include "converters.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

inline void fuzz_start_allegro() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) std::abort();
}

inline bool same_module(const MUSIC_MODULE *a, const MUSIC_MODULE *b) {
  if (std::memcmp(a->name, b->name, sizeof a->name) || a->order_count != b->order_count ||
      a->pattern_count != b->pattern_count || a->channel_count != b->channel_count ||
      a->instrument_count != b->instrument_count || a->sample_count != b->sample_count ||
      std::memcmp(a->order_table, b->order_table, sizeof a->order_table) ||
      std::memcmp(a->channel_pan, b->channel_pan, sizeof a->channel_pan) || a->flags != b->flags ||
      a->initial_speed != b->initial_speed || a->initial_tempo != b->initial_tempo ||
      a->restart_position != b->restart_position || a->global_volume != b->global_volume ||
      a->tracker_rules != b->tracker_rules) {
    return false;
  }
  if (a->instrument_count && std::memcmp(a->instrument_info, b->instrument_info,
                                         sizeof(INSTRUMENT_INFO) * a->instrument_count)) {
    return false;
  }
  for (int i = 0; i < a->sample_count; i++) {
    const SAMPLE &sa = a->samples[i], &sb = b->samples[i];
    if (std::memcmp(&a->sample_info[i], &b->sample_info[i], sizeof(SAMPLE_INFO)) ||
        sa.bits != sb.bits || sa.len != sb.len || sa.loop_start != sb.loop_start ||
        sa.loop_end != sb.loop_end || std::memcmp(sa.data, sb.data, sa.len * sa.bits / 8)) {
      return false;
    }
  }
  for (int p = 0; p < a->pattern_count; p++) {
    const PATTERN_INFO &pa = a->pattern_info[p], &pb = b->pattern_info[p];
    if (pa.rows != pb.rows ||
        std::memcmp(pa.notes, pb.notes, sizeof(NOTE_INFO) * pa.rows * a->channel_count)) {
      return false;
    }
  }
  return true;
}

// A module that came out of the reader or a converter must survive writing and reading.
inline void fuzz_round_trip(const MUSIC_MODULE *m) {
  std::vector<uint8_t> stored;
  if (write_music_module_memory(m, &stored) != 0) std::abort();
  MUSIC_MODULE *back = read_music_module_memory(stored.data(), stored.size(), nullptr);
  if (!back || !same_module(m, back)) std::abort();
  free_music_module(back);
}
