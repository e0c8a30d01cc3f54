// The IT pattern cells: their packed form, and their notes, volume column and effect letters
// in the player's code space, with the channel volume folded into the notes' volumes.
#pragma once

#include "it_song.h"

#include <string>
#include <vector>

// Where a pattern's packed rows lie; no bytes for a pattern of empty rows.
struct ItPatternPlace {
  size_t offset = 0;  // file offset of the packed data
  size_t bytes = 0;   // 0..65535
  int rows = 64;      // 1..256
};

// The highest channel any pattern writes to, plus one; 0 when none does.
int used_it_channels(const TrackerBytes &in, const std::vector<ItPatternPlace> &places);
// The same for a whole IT file, reading its pattern offsets as far as the file holds them.
int used_it_file_channels(const TrackerBytes &in);
// Unpacks a pattern into rows × channels cells; data cut off by the end leave the rest empty.
void read_it_pattern(const TrackerBytes &in, const ItPatternPlace &place, int channels, ItPattern *pattern);

struct ItCellRules {
  bool old_effects = false;  // the file's "old effects": vibrato and tremor as ScreamTracker's
  int note_shift = 0;        // added to every note so the song's notes fit the player's 96
  // What the player cannot do of each instrument (sample in sample mode), said where it plays.
  std::vector<std::vector<std::string>> losses;
};

// Semitones that move the song's notes into the player's range C-1..B-8 (in IT's names), when
// they span 8 octaves or less and lie outside it.
int it_note_shift(const ItSong &song);

struct ItConvertedPattern {
  int rows = 64;
  std::vector<NOTE_INFO> cells;  // rows × channels; `sample` is still the IT instrument number
  std::vector<int> pans;         // the channel pan each cell meets, 0..255
  std::vector<int8_t> note_actions;  // x of the cell's S70..S76, 0..6, -1 none
};

struct ItConvertedCells {
  std::vector<ItConvertedPattern> patterns;  // one per pattern of the song
};

ItConvertedCells convert_it_cells(const ItSong &song, const std::vector<std::vector<ItCellState>> &states,
                                  const ItNoteFacts &facts, const ItCellRules &rules, ConversionWarnings *warnings);
