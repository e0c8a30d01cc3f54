#include "tracker_rules.h"

#include "effects.h"
#include "module_walk.h"

#include <string>
#include <vector>

namespace {

// As the player reads a cell: a tone portamento slides to its note instead of starting it.
bool tone_portamento(const NOTE_INFO &cell) {
  return cell.command == FX_TONE_PORTA || cell.command == FX_TONE_PORTA_VOLSLIDE ||
         cell.command == FX_S3M_TONE_PORTA_VOLSLIDE || cell.command == FX_XM_TONE_PORTA_VOLSLIDE ||
         cell.volume >= 0xF0;
}

bool effect_free(const NOTE_INFO &cell) { return cell.command == 0 && cell.parameter == 0; }
bool volume_column_free(const NOTE_INFO &cell) { return cell.volume < 0x10 || (cell.volume > 0x50 && cell.volume < 0x60); }
bool volume_column_sets_volume(const NOTE_INFO &cell) { return cell.volume >= 0x10 && cell.volume <= 0x50; }

// An instrument alone gives back the playing sample's volume and pan.
void carry_instrument_alone(MUSIC_MODULE *m, NOTE_INFO *cell, const PlayerChannel &ch, int pattern, int row,
                            int channel, ConversionWarnings *warnings) {
  if (ch.sample < 0 || ch.sample >= m->sample_count) return;
  const SAMPLE_INFO &sample = m->sample_info[ch.sample];
  if (volume_column_free(*cell)) {
    cell->volume = 0x10 + sample.default_volume;
  } else if (!volume_column_sets_volume(*cell)) {
    if (effect_free(*cell)) {
      cell->command = FX_SET_VOLUME;
      cell->parameter = sample.default_volume;
    } else {
      warnings->cell(pattern, row, channel + 1,
                     "instrument without a note beside two effects keeps the channel's volume");
    }
  }
  if (ch.pan == sample.default_pan) return;
  if (effect_free(*cell)) {
    cell->command = FX_SET_PAN;
    cell->parameter = sample.default_pan;
  } else {
    warnings->cell(pattern, row, channel + 1, "instrument without a note beside an effect keeps the channel's pan");
  }
}

// A later note without an instrument plays the one an instrument alone named, at the volume and
// pan the channel has.
void carry_latched_instrument(MUSIC_MODULE *m, NOTE_INFO *cell, int instrument, const PlayerChannel &ch) {
  if (instrument - 1 == ch.instrument) return;
  cell->sample = instrument;
  const int s = instrument_sample(m, instrument - 1, cell->note);
  if (s < 0) return;
  if (volume_column_free(*cell) && m->sample_info[s].default_volume != ch.volume) cell->volume = 0x10 + ch.volume;
  if (effect_free(*cell) && m->sample_info[s].default_pan != ch.pan) {
    cell->command = FX_SET_PAN;
    cell->parameter = ch.pan;
  }
}

// Whether any cell names a sample or instrument without a note, which the rules below are
// about; a song without one need not be walked.
bool names_without_notes(const MUSIC_MODULE *m) {
  for (int p = 0; p < m->pattern_count; ++p)
    for (int k = 0; k < m->pattern_info[p].rows * m->channel_count; ++k)
      if (m->pattern_info[p].notes[k].sample > 0 && m->pattern_info[p].notes[k].note == 0) return true;
  return false;
}

// Hands `rule` each cell (tone portamento aside) of each row where the song first reaches it,
// before it is played, with its channel as the row finds it: where a rule has a number
// without a note to rewrite.
template <typename Rule>
void walk_cells(MUSIC_MODULE *m, Rule rule) {
  if (!names_without_notes(m)) return;
  walk_module(m, [&](const RowVisit &v) {
    if (!v.first) return;
    NOTE_INFO *row = &m->pattern_info[v.pattern].notes[v.row * m->channel_count];
    for (int c = 0; c < m->channel_count; ++c)
      if (!tone_portamento(row[c])) rule(&row[c], v.player->channels[c], c, v);
  });
}

bool sample_loops(const MUSIC_MODULE *m, int sample) {
  const SAMPLE &s = m->samples[sample];
  return (m->sample_info[sample].loop_type & (LOOP_FORWARD | LOOP_PINGPONG)) && s.loop_end > s.loop_start;
}

}  // namespace

void carry_xm_rules(MUSIC_MODULE *m, ConversionWarnings *warnings) {
  std::vector<int> latched(m->channel_count, 0);  // instrument an instrument alone named, 1-based, 0 none
  walk_cells(m, [&](NOTE_INFO *cell, const PlayerChannel &ch, int c, const RowVisit &v) {
    if (cell->sample > 0 && cell->note == 0) {
      carry_instrument_alone(m, cell, ch, v.pattern, v.row, c, warnings);
      latched[c] = cell->sample;
    } else if (cell->note > 0) {
      if (cell->sample == 0 && latched[c]) carry_latched_instrument(m, cell, latched[c], ch);
      latched[c] = 0;
    }
  });
}

void carry_sample_number_rules(MUSIC_MODULE *m, bool looping_swaps) {
  std::vector<int> latched(m->channel_count, 0);  // sample the channel's next notes play, 1-based, 0 none
  walk_cells(m, [&](NOTE_INFO *cell, const PlayerChannel &ch, int c, const RowVisit &) {
    if (cell->sample > 0 && cell->note == 0 && cell->command != FX_SAMPLE_OFFSET) {
      const int s = module_sample(m, cell->sample - 1);
      latched[c] = 0;
      // The player already keeps the sound for the playing sample, and a silent channel only
      // takes the sample for its next notes.
      if (s < 0 || s == ch.sample || ch.sample < 0 || ch.period <= 0) return;
      if (looping_swaps && sample_loops(m, ch.sample)) return;
      cell->sample = 0;
      if (cell->volume < 0x10) cell->volume = 0x10 + m->sample_info[s].default_volume;
      latched[c] = s + 1;
    } else if (cell->note > 0) {
      if (cell->sample == 0 && latched[c]) {
        cell->sample = latched[c];
        if (cell->volume < 0x10 && m->sample_info[latched[c] - 1].default_volume != ch.volume)
          cell->volume = 0x10 + ch.volume;
      }
      latched[c] = 0;
    } else if (cell->sample > 0) {
      latched[c] = 0;
    }
  });
}

void carry_it_rules(MUSIC_MODULE *m, const std::vector<int> &instrument_origin) {
  auto origin = [&](int instrument) {
    return instrument >= 0 && instrument < static_cast<int>(instrument_origin.size()) ? instrument_origin[instrument] : -1;
  };
  walk_cells(m, [&](NOTE_INFO *cell, const PlayerChannel &ch, int, const RowVisit &) {
    if (cell->sample <= 0 || cell->note != 0 || ch.note <= 0 || !ch.voice_active) return;
    if (origin(cell->sample - 1) != origin(ch.instrument)) cell->note = ch.note;
  });
}
