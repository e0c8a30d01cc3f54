// Rules of the trackers that the player's own rules do not follow, written by the converters
// into a converted module's cells (a volume, a pan, a sample number, an effect's parameter), so
// that the module says what the tracker did and plays by the player's rules as it stands. Each
// is written where the song first reaches a row, from what the channel holds there.
#pragma once

#include "music_module.h"
#include "tracker_common.h"

#include <vector>

// An instrument number without a note (outside tone portamento) in FastTracker 2 gives the
// channel the playing sample's default volume and pan again, and becomes the instrument the
// channel's next notes play; the player keeps the volume and the pan, and the instrument
// it had.
void carry_xm_rules(MUSIC_MODULE *m, ConversionWarnings *warnings);

// A sample number without a note in ScreamTracker 3 (and in ProTracker, while the playing sample
// does not loop) gives the channel that sample's volume only: the playing sound goes on, and the
// channel's next notes play the new sample at the channel's volume. The player would start the
// new sample at once. ProTracker changes a looping sample over at its loop's end, which the
// player's start at once comes close to, so those cells stay as they are (`looping_swaps`).
void carry_sample_number_rules(MUSIC_MODULE *m, bool looping_swaps);

// An instrument number without a note in Impulse Tracker that names another instrument than
// the playing one starts that instrument's sample at once, at the playing note; the player
// would only change the volume. `instrument_origin` tells which IT instrument (or sample, in
// sample mode) each module instrument plays, so that instruments made of one are one.
void carry_it_rules(MUSIC_MODULE *m, const std::vector<int> &instrument_origin);
