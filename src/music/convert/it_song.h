// What the IT converter's parts hand each other: the song's cells as the file gives them, and
// what a walk through the song learns of each cell's channel pan and channel volume, which the
// player has no notion of and the converter folds into the notes.
#pragma once

#include "tracker_common.h"

#include <cstdint>
#include <vector>

constexpr int it_note_fade_first = 120;  // 120..253 fade the note
constexpr int it_note_cut = 254;
constexpr int it_note_off = 255;

struct ItCell {
  int note = -1;        // 0..119 (C-0..B-9), 120..255 fade, cut and off; -1 none
  int instrument = 0;   // 1..99 instrument (sample in sample mode), 0 none
  int volume = -1;      // volume column byte 0..212, -1 none
  int command = 0;      // effect letter A..Z as 1..26, 0 none
  int parameter = 0;    // 0..255
};

struct ItPattern {
  int rows = 64;              // 1..256
  std::vector<ItCell> cells;  // rows × channels, row by row; empty for a pattern of empty rows
  const ItCell *at(int row, int channel, int channels) const {
    static const ItCell empty;
    return cells.empty() ? &empty : &cells[static_cast<size_t>(row) * channels + channel];
  }
};

struct ItSong {
  int channels = 0;                 // 1..64
  std::vector<int> orders;          // pattern per song position, markers taken out
  std::vector<int> new_order;       // file order index -> song position, for position jumps
  std::vector<ItPattern> patterns;  // a missing pattern plays as the one past the last
  std::vector<int> channel_pan;     // 0..255 at the start
  std::vector<int> channel_volume;  // 0..64 at the start
  std::vector<bool> muted;          // the file mutes the channel
  int speed = 6;                    // ticks per row at the start, 1..255
};

// What a note puts into its channel: for each instrument number (sample number in sample mode)
// and note, the pan it sets (-1 none, the channel keeps its own) and its default volume (-1
// when it plays no sample).
struct ItNoteFacts {
  int instruments = 0;           // numbers 1..instruments are known
  std::vector<int> own_pan;      // [(instrument - 1) * 120 + note], 0..255 or -1
  std::vector<int> volume;       // [(instrument - 1) * 120 + note], 0..64 or -1
  int pan(int instrument, int note) const { return lookup(own_pan, instrument, note); }
  int default_volume(int instrument, int note) const { return lookup(volume, instrument, note); }

 private:
  int lookup(const std::vector<int> &table, int instrument, int note) const {
    if (instrument < 1 || instrument > instruments || note < 0 || note > 119) return -1;
    return table[static_cast<size_t>(instrument - 1) * 120 + note];
  }
};

// A cell's channel as the song reaches it; the first time counts when a pattern plays twice.
struct ItCellState {
  int16_t pan = -1;           // 0..255 before the cell; -1 when the song never reaches it
  int16_t volume_before = 64; // channel volume 0..64 before the cell
  int16_t volume = 64;        // channel volume 0..64 once the cell's Mxx has acted
  int16_t note_volume = 64;   // the playing note's volume 0..64 before the cell
  bool pan_differs = false;     // another pass reached it with another channel pan
  bool volume_differs = false;  // or with another channel volume
};

// Walks the song from its start as it plays: orders in turn, breaks and jumps followed, until a
// row comes round again. States are indexed [pattern][row × channels + channel].
std::vector<std::vector<ItCellState>> walk_it_song(const ItSong &song, const ItNoteFacts &facts);
