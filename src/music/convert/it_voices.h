// Impulse Tracker lets a note ring on under the next one on its channel: the instrument's
// new-note action (cut, continue, note off, note fade) says what becomes of the playing note,
// its duplicate check which earlier notes of the channel a new one ends. The player plays one
// note a channel, so a converted IT module spreads each IT channel over module channels of its
// own: a note that rings on keeps its module channel, the next goes to a free one, and the key
// offs and cuts of the actions are written where they happen.
#pragma once

#include "music_module.h"
#include "tracker_common.h"

#include <cstdint>
#include <vector>

// Impulse Tracker's S7x past-note and new-note-action effects as the cells keep them.
enum {
  IT_PAST_NOTES_CUT = 0,  // S70
  IT_PAST_NOTES_OFF = 1,  // S71
  IT_PAST_NOTES_FADE = 2, // S72
  IT_NOTE_ACTION_CUT = 3, // S73..S76: this note's new-note action
  IT_NOTE_ACTION_FADE = 6,
};

struct ItNoteActions {
  int new_note_action = 0;  // 0 cut, 1 continue, 2 note off, 3 note fade
  int duplicate_check = 0;  // 0 off, 1 note, 2 sample, 3 instrument
  int duplicate_action = 0; // 0 cut, 1 note off, 2 note fade
};

struct ItVoiceRules {
  std::vector<ItNoteActions> instruments;        // per IT instrument (per sample in sample mode)
  std::vector<int> instrument_origin;            // per module instrument: its IT instrument, -1 none
  std::vector<int> sample_origin;                // per module sample: its IT sample, -1 none
  std::vector<std::vector<int8_t>> cell_actions; // per module pattern and cell: S7x's x, 0..6, or -1
};

// The most module channels a song spreads over: the module's own bound. The Allegro voices the
// demo plays on sound the first 32, where a song's own channels come first.
constexpr int max_spread_channels = 64;

// Whether any instrument or cell asks for notes that ring on.
bool it_notes_ring_on(const ItVoiceRules &rules);

// Spreads the module's channels, one per IT channel, over as many as the notes that ring on at
// once need, within max_spread_channels: each order gets a pattern of its own as the song
// reaches it, the orders it never reaches their pattern as it was. A song that needs more ends
// its oldest notes, with a warning. False when memory runs out.
bool spread_it_channels(MUSIC_MODULE *m, const ItVoiceRules &rules, ConversionWarnings *warnings);
