// The player's pitch arithmetic: the period P of a note in each of its three pitch systems
// (period mode, the XM Amiga table, the XM linear table), the frequency of a period, and the
// shifted periods of arpeggio and glissando.
#pragma once

#include "player.h"

#include <cstdint>

constexpr int max_period = 1 << 20;  // the longest period a slide may reach

// Period mode: the period of a note given in Hz for an untuned sample, on a sample of this
// tuning (Hz at the reference pitch; 0 plays as a very low tuning).
int period_mode_period(int note_hz, int tuning);
// Impulse Tracker's rate of an S3M note (MUS_RULE_IT_PITCH), in Hz: the semitone nearest the
// period-mode pitch `note_hz` (an untuned sample's C-4 at 8363 Hz), on a sample whose C-4 plays
// at `tuning` Hz (0 plays as a very low tuning, as in period_mode_period); at least 1.
int32_t impulse_tracker_rate(int note_hz, int tuning);
// The voice frequency of a channel whose note plays at `rate` Hz on period `note_period`, now
// at `period`: the rate moved as periods move it, by note_period / period.
int32_t tuned_frequency(int32_t rate, int note_period, int period);
// Instrument mode: the period of note 1..96 shifted by relative_note, at finetune + 128.
int note_period(const MusicPlayer *p, int note, int relative_note, int tuning);
// Hz; 0 for a linear period too low to hear.
int32_t frequency_of(const MusicPlayer *p, int period);
// A period k semitones above `period`, for arpeggio.
int period_up_semitones(const MusicPlayer *p, int period, int semitones);
// The period `semitones` semitones below (positive) or above (negative) `period`.
int period_shifted(int period, int semitones);
// Glissando: a tone portamento heard in whole semitones from its target.
int glissando_period(const MusicPlayer *p, int period, int target);
