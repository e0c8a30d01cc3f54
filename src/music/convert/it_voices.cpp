#include "it_voices.h"

#include "it_voice_notes.h"

#include "effects.h"
#include "module_walk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

enum Action { cut_it, key_it_off };

// One module channel of an IT channel's spread, and the note it sounds.
struct Voice {
  bool sounding = false;
  bool stop_due = false; // its note has been heard: once silent its module channel stops it
  int64_t until = 0;     // the tick from which its note is heard no more
  int64_t silent_from = 0;      // the tick from which its volume, envelope or fade hold it silent
  int64_t release = 0;          // ticks a key off leaves the note heard, as last estimated
  int64_t release_silent = 0;   // and ticks until it holds it silent
  int64_t started = 0;   // the tick the note began
  int instrument = -1;   // IT instrument, -1 none
  int sample = -1;       // IT sample, -1 none
  int note = 0;          // module note, 1..96
  int action = 0;        // its new-note action, 0..3
  Memories memory;
};

struct ChannelVoices {
  std::vector<Voice> voices = std::vector<Voice>(1);
  int host = 0;   // the voice the channel's cells go to
  int limit = 1;  // voices it may have
};

// What one row did on one IT channel, kept to be done again when a pattern loop plays the row
// once more.
struct CellPlan {
  bool decided = false;
  int target = -1;  // the voice a new note went to, -1 no new note
  std::vector<std::pair<int, Action>> actions;
};

struct PlacedCell {
  int channel, voice;
  NOTE_INFO cell;
};

// The pattern an order plays, its cells placed on the voices of their channels.
struct PatternCopy {
  int pattern = -1;
  std::vector<std::vector<PlacedCell>> rows;
  std::vector<std::vector<CellPlan>> plans;  // per row, per IT channel
};

bool tone_portamento(const NOTE_INFO &cell) {
  return cell.command == FX_TONE_PORTA || cell.command == FX_S3M_TONE_PORTA_VOLSLIDE || cell.volume >= 0xF0;
}

bool starts_note(const NOTE_INFO &cell) { return cell.note > 0 && !tone_portamento(cell); }

int note_delay(const NOTE_INFO &cell) {
  return cell.command == FX_EXTENDED && (cell.parameter & 0xFF0) == EX_NOTE_DELAY ? cell.parameter & 0x0F : 0;
}

// The effects the player reads for the whole song in its first pass; they stay on the IT
// channel's own module channel, so that a pattern loop's start and end meet on one channel.
bool song_effect(const NOTE_INFO &cell) {
  switch (cell.command) {
    case FX_POSITION_JUMP: case FX_PATTERN_BREAK: case FX_SPEED_TEMPO: case FX_S3M_SPEED:
    case FX_S3M_TEMPO: case FX_GLOBAL_VOLUME: case FX_GLOBAL_VOLSLIDE:
      return true;
    case FX_EXTENDED:
      return (cell.parameter & 0xFF0) == EX_PATTERN_LOOP || (cell.parameter & 0xFF0) == EX_PATTERN_DELAY;
    default:
      return false;
  }
}

bool effect_free(const NOTE_INFO &cell) { return cell.command == 0 && cell.parameter == 0; }

int origin(const std::vector<int> &table, int index) {
  return index >= 0 && index < static_cast<int>(table.size()) ? table[index] : -1;
}

class Spreader {
 public:
  Spreader(MUSIC_MODULE *m, const ItVoiceRules &rules, const std::vector<int> &limits, ConversionWarnings *warnings)
      : m_(m), rules_(rules), warnings_(warnings), copies_(std::min(m->order_count, 256)), channels_(m->channel_count),
        silence_(m->instrument_count < 255 ? m->instrument_count + 1 : 0) {
    for (int c = 0; c < m->channel_count; ++c) channels_[c].limit = limits[c];
  }

  void visit(const RowVisit &v);

  // The most voices each channel had at once, and how often a note was ended for want of one.
  std::vector<int> used() const {
    std::vector<int> counts;
    for (const ChannelVoices &c : channels_) counts.push_back(static_cast<int>(c.voices.size()));
    return counts;
  }
  int steals() const { return steals_; }
  const std::vector<PatternCopy> &copies() const { return copies_; }

 private:
  PatternCopy &copy_for(int order, int pattern);
  void decide(const RowVisit &v, int c, const NOTE_INFO &cell, PatternCopy *copy, CellPlan *plan);
  void plan_actions(const RowVisit &v, int c, const NOTE_INFO &cell, CellPlan *plan);
  bool duplicate_check(const RowVisit &v, int c, const NOTE_INFO &cell, CellPlan *plan);
  void place_actions(const RowVisit &v, int c, const NOTE_INFO &cell, const CellPlan &plan, PatternCopy *copy);
  void keep_channel_state(const RowVisit &v, int c, NOTE_INFO *cell);
  void replay(const RowVisit &v, int c, const NOTE_INFO &cell, const CellPlan &plan);
  void apply(const RowVisit &v, int c, const std::vector<std::pair<int, Action>> &actions);
  void background(const RowVisit &v, int c, bool continues);
  bool new_note_action(const RowVisit &v, int c);
  int free_voice(int c);
  void start_note(const RowVisit &v, int c, int target, const NOTE_INFO &cell);
  void after_cell(const RowVisit &v, int c, const NOTE_INFO &cell);
  NOTE_INFO &place(PatternCopy *copy, int row, int c, int voice);
  bool stop(NOTE_INFO *cell);
  void stop_silent_voices(const RowVisit &v, PatternCopy *copy);

  MUSIC_MODULE *m_;
  const ItVoiceRules &rules_;
  ConversionWarnings *warnings_;
  std::vector<PatternCopy> copies_;
  std::vector<ChannelVoices> channels_;
  int steals_ = 0;
  int silence_;  // an instrument number past the module's, whose note stops a module channel; 0 none
};

PatternCopy &Spreader::copy_for(int order, int pattern) {
  PatternCopy &copy = copies_[order];
  if (copy.pattern >= 0) return copy;
  const PATTERN_INFO &info = m_->pattern_info[pattern];
  copy.pattern = pattern;
  copy.rows.resize(info.rows);
  copy.plans.assign(info.rows, std::vector<CellPlan>(m_->channel_count));
  // Rows the song never plays in this order keep their cells on their own channels.
  for (int r = 0; r < info.rows; ++r)
    for (int c = 0; c < m_->channel_count; ++c)
      copy.rows[r].push_back({c, 0, info.notes[r * m_->channel_count + c]});
  return copy;
}

NOTE_INFO &Spreader::place(PatternCopy *copy, int row, int c, int voice) {
  for (PlacedCell &placed : copy->rows[row])
    if (placed.channel == c && placed.voice == voice) return placed.cell;
  copy->rows[row].push_back({c, voice, NOTE_INFO{}});
  return copy->rows[row].back().cell;
}

void Spreader::visit(const RowVisit &v) {
  PatternCopy &copy = copy_for(v.order, v.pattern);
  const NOTE_INFO *row = &m_->pattern_info[v.pattern].notes[v.row * m_->channel_count];
  std::vector<CellPlan> &plans = copy.plans[v.row];
  const bool deciding = !plans[0].decided;
  if (deciding) copy.rows[v.row].clear();
  for (int c = 0; c < m_->channel_count; ++c) {
    for (Voice &voice : channels_[c].voices)
      if (voice.sounding && voice.until <= v.tick) voice.sounding = false;
    if (deciding)
      decide(v, c, row[c], &copy, &plans[c]);
    else
      replay(v, c, row[c], plans[c]);
    after_cell(v, c, row[c]);
  }
  if (deciding) stop_silent_voices(v, &copy);
}

// A note of an instrument the module lacks plays its silent sample, which stops the voice: the
// mixer no longer runs a sample nobody hears.
bool Spreader::stop(NOTE_INFO *cell) {
  if (!silence_) return false;
  cell->note = 49;
  cell->sample = silence_;
  return true;
}

// Module channels whose notes in the background have fallen silent for good are stopped.
void Spreader::stop_silent_voices(const RowVisit &v, PatternCopy *copy) {
  for (int c = 0; c < m_->channel_count; ++c) {
    ChannelVoices &cv = channels_[c];
    for (size_t i = 0; i < cv.voices.size(); ++i) {
      Voice &voice = cv.voices[i];
      if (static_cast<int>(i) == cv.host || voice.sounding || !voice.stop_due || v.tick < voice.silent_from) continue;
      NOTE_INFO &at = place(copy, v.row, c, static_cast<int>(i));
      if (at.note == 0 && at.sample == 0 && stop(&at)) voice.stop_due = false;
    }
  }
}

// The playing note goes on in the background, heard for as long as it lasts left as it is
// (`continues`) or keyed off.
void Spreader::background(const RowVisit &v, int c, bool continues) {
  ChannelVoices &cv = channels_[c];
  Voice &host = cv.voices[cv.host];
  if (!host.sounding) return;
  const PlayerChannel &ch = v.player->channels[c];
  const int64_t sample_end = sample_ticks(m_, *v.player, ch, v.tick - host.started);
  host.release_silent = silent_ticks(m_, ch, true);
  host.release = std::min(host.release_silent, sample_end);
  const int64_t silent = continues ? silent_ticks(m_, ch, false) : host.release_silent;
  host.silent_from = v.tick + silent;
  host.until = v.tick + std::min(silent, sample_end);
  if (host.until <= v.tick) host.sounding = false;
}

// A new note's new-note action on the playing note: cut, or on in the background, keyed off
// for note off and note fade.
bool Spreader::new_note_action(const RowVisit &v, int c) {
  Voice &host = channels_[c].voices[channels_[c].host];
  if (host.action == 0) {
    host.sounding = false;
    return false;
  }
  background(v, c, host.action == 1);
  return host.action >= 2;
}

void Spreader::apply(const RowVisit &v, int c, const std::vector<std::pair<int, Action>> &actions) {
  for (const auto &[index, action] : actions) {
    Voice &voice = channels_[c].voices[index];
    if (action == cut_it) {
      voice.sounding = false;
      voice.silent_from = v.tick;
    } else {
      voice.until = std::min(voice.until, v.tick + voice.release);
      voice.silent_from = std::min(voice.silent_from, v.tick + voice.release_silent);
    }
    if (voice.until <= v.tick) voice.sounding = false;
  }
}

// The voice a new note goes to: the playing note's own when that note has stopped, else the
// first free one.
int Spreader::free_voice(int c) {
  ChannelVoices &cv = channels_[c];
  if (!cv.voices[cv.host].sounding) return cv.host;
  for (size_t i = 0; i < cv.voices.size(); ++i)
    if (!cv.voices[i].sounding) return static_cast<int>(i);
  if (static_cast<int>(cv.voices.size()) < cv.limit) {
    cv.voices.emplace_back();
    return static_cast<int>(cv.voices.size()) - 1;
  }
  // None free: the note heard for the shortest time yet to come ends.
  ++steals_;
  int shortest = 0;
  for (size_t i = 1; i < cv.voices.size(); ++i)
    if (cv.voices[i].until < cv.voices[shortest].until) shortest = static_cast<int>(i);
  return shortest;
}

void Spreader::start_note(const RowVisit &v, int c, int target, const NOTE_INFO &cell) {
  ChannelVoices &cv = channels_[c];
  const PlayerChannel &ch = v.player->channels[c];
  const int instrument = cell.sample > 0 ? cell.sample - 1 : ch.instrument;
  Voice &voice = cv.voices[target];
  voice.sounding = true;
  voice.stop_due = true;
  voice.until = forever;
  voice.silent_from = forever;
  voice.started = v.tick + note_delay(cell);
  voice.instrument = origin(rules_.instrument_origin, instrument);
  voice.sample = origin(rules_.sample_origin, instrument_sample(m_, instrument, cell.note));
  voice.note = cell.note;
  voice.action = voice.instrument >= 0 && voice.instrument < static_cast<int>(rules_.instruments.size())
                     ? rules_.instruments[voice.instrument].new_note_action
                     : 0;
  cv.host = target;
}

// What the row's cell does to the channel's notes: the past-note effects, and for a new note
// the duplicate check and the new-note action; then the voice the new note goes to.
void Spreader::plan_actions(const RowVisit &v, int c, const NOTE_INFO &cell, CellPlan *plan) {
  ChannelVoices &cv = channels_[c];
  const int past = rules_.cell_actions[v.pattern][v.row * m_->channel_count + c];
  if (past >= IT_PAST_NOTES_CUT && past <= IT_PAST_NOTES_FADE) {
    for (size_t i = 0; i < cv.voices.size(); ++i)
      if (static_cast<int>(i) != cv.host && cv.voices[i].sounding)
        plan->actions.push_back({static_cast<int>(i), past == IT_PAST_NOTES_CUT ? cut_it : key_it_off});
  }
  if (!starts_note(cell)) return;
  const bool host_done = !cv.voices[cv.host].sounding || duplicate_check(v, c, cell, plan);
  if (!host_done && new_note_action(v, c)) plan->actions.push_back({cv.host, key_it_off});
  apply(v, c, plan->actions);
  plan->target = free_voice(c);
}

// The duplicate check ends the channel's notes of the new note's instrument that share its
// note, its sample, or nothing more, as the check says. True when the playing note is one.
bool Spreader::duplicate_check(const RowVisit &v, int c, const NOTE_INFO &cell, CellPlan *plan) {
  ChannelVoices &cv = channels_[c];
  const int instrument = cell.sample > 0 ? cell.sample - 1 : v.player->channels[c].instrument;
  const int it_instrument = origin(rules_.instrument_origin, instrument);
  if (it_instrument < 0 || it_instrument >= static_cast<int>(rules_.instruments.size())) return false;
  const ItNoteActions &actions = rules_.instruments[it_instrument];
  const int it_sample = origin(rules_.sample_origin, instrument_sample(m_, instrument, cell.note));
  bool host = false;
  for (size_t i = 0; actions.duplicate_check && i < cv.voices.size(); ++i) {
    const Voice &voice = cv.voices[i];
    const bool same = voice.sounding && voice.instrument == it_instrument &&
                      (actions.duplicate_check == 3 || (actions.duplicate_check == 1 && voice.note == cell.note) ||
                       (actions.duplicate_check == 2 && voice.sample == it_sample));
    if (!same) continue;
    if (static_cast<int>(i) == cv.host) {
      background(v, c, false);
      host = true;
    }
    plan->actions.push_back({static_cast<int>(i), actions.duplicate_action == 0 ? cut_it : key_it_off});
  }
  return host;
}

// The key offs and cuts of the plan on the voices they end, waiting for a delayed new note.
void Spreader::place_actions(const RowVisit &v, int c, const NOTE_INFO &cell, const CellPlan &plan, PatternCopy *copy) {
  for (const auto &[index, action] : plan.actions) {
    if (index == plan.target) continue;
    NOTE_INFO &at = place(copy, v.row, c, index);
    if (action == cut_it && stop(&at))
      channels_[c].voices[index].stop_due = false;
    else
      at.note = action == cut_it ? MUS_NOTE_CUT : MUS_KEY_OFF;
    if (note_delay(cell) && effect_free(at)) {
      at.command = FX_EXTENDED;
      at.parameter = EX_NOTE_DELAY | note_delay(cell);
    }
  }
}

void Spreader::decide(const RowVisit &v, int c, const NOTE_INFO &cell, PatternCopy *copy, CellPlan *plan) {
  ChannelVoices &cv = channels_[c];
  plan->decided = true;
  plan_actions(v, c, cell, plan);
  const int previous_host = cv.host;
  place_actions(v, c, cell, *plan, copy);
  if (plan->target >= 0) start_note(v, c, plan->target, cell);
  // S73..S76 set the new-note action of the row's note, or of the one playing.
  const int action = rules_.cell_actions[v.pattern][v.row * m_->channel_count + c];
  if (action >= IT_NOTE_ACTION_CUT && action <= IT_NOTE_ACTION_FADE) cv.voices[cv.host].action = action - IT_NOTE_ACTION_CUT;
  NOTE_INFO placed = cell;
  if (cv.host != previous_host && starts_note(cell) && cell.sample == 0) keep_channel_state(v, c, &placed);
  // The whole song's effects stay on the channel's own module channel.
  if (cv.host != 0 && song_effect(placed)) {
    NOTE_INFO &home = place(copy, v.row, c, 0);
    home.command = placed.command;
    home.parameter = placed.parameter;
    placed.command = placed.parameter = 0;
  }
  resolve_memories(&placed, memories_of(v.player->channels[c]), &cv.voices[cv.host].memory);
  NOTE_INFO &at = place(copy, v.row, c, cv.host);
  const int note = at.note;
  at = placed;
  if (placed.note == 0 && note != 0) at.note = note;
}

// A note without an instrument that goes to another module channel names the channel's
// instrument there, and keeps the volume and pan it plays at, as Impulse Tracker keeps them.
void Spreader::keep_channel_state(const RowVisit &v, int c, NOTE_INFO *cell) {
  const PlayerChannel &ch = v.player->channels[c];
  cell->sample = ch.instrument + 1;
  const bool volume_free = cell->volume < 0x10 || (cell->volume > 0x50 && cell->volume < 0x60);
  const bool volume_given = cell->volume >= 0x10 && cell->volume <= 0x50;
  if (volume_free) {
    cell->volume = 0x10 + ch.volume;
  } else if (!volume_given) {
    if (effect_free(*cell)) {
      cell->command = FX_SET_VOLUME;
      cell->parameter = ch.volume;
    } else {
      warnings_->cell(v.pattern, v.row, c + 1, "note that rings on beside two effects takes its sample's volume");
    }
  }
  const int sample = instrument_sample(m_, ch.instrument, cell->note);
  if (sample < 0 || m_->sample_info[sample].default_pan == ch.pan) return;
  if (effect_free(*cell)) {
    cell->command = FX_SET_PAN;
    cell->parameter = ch.pan;
  } else {
    warnings_->cell(v.pattern, v.row, c + 1, "note that rings on beside an effect takes its sample's pan");
  }
}

// The row once more, its notes going where they went the first time.
void Spreader::replay(const RowVisit &v, int c, const NOTE_INFO &cell, const CellPlan &plan) {
  ChannelVoices &cv = channels_[c];
  if (plan.target >= 0 && cv.voices[cv.host].sounding) new_note_action(v, c);
  apply(v, c, plan.actions);
  if (plan.target >= 0) start_note(v, c, plan.target, cell);
  const int action = rules_.cell_actions[v.pattern][v.row * m_->channel_count + c];
  if (action >= IT_NOTE_ACTION_CUT && action <= IT_NOTE_ACTION_FADE) cv.voices[cv.host].action = action - IT_NOTE_ACTION_CUT;
}

// A cut, a key off or a note cut effect on the playing note.
void Spreader::after_cell(const RowVisit &v, int c, const NOTE_INFO &cell) {
  ChannelVoices &cv = channels_[c];
  Voice &host = cv.voices[cv.host];
  if (!host.sounding) return;
  const bool cut = cell.note == MUS_NOTE_CUT ||
                   (cell.command == FX_EXTENDED && (cell.parameter & 0xFF0) == EX_NOTE_CUT);
  if (cut) {
    host.until = std::min(host.until, v.tick + 1);
  } else if (cell.note == MUS_KEY_OFF) {
    const PlayerChannel &ch = v.player->channels[c];
    host.until = std::min(host.until, v.tick + std::min(silent_ticks(m_, ch, true),
                                                        sample_ticks(m_, *v.player, ch, v.tick - host.started)));
  }
}

// Voices for each channel within `room`: as many as each needs where they all fit, else the
// same most for every channel, the rest one more each in channel order.
std::vector<int> share_voices(const std::vector<int> &needs, int room) {
  int level = 1;
  auto total = [&](int most) {
    int sum = 0;
    for (int need : needs) sum += std::min(need, most);
    return sum;
  };
  while (total(level + 1) <= room && total(level + 1) > total(level)) ++level;
  std::vector<int> limits;
  int left = room - total(level);
  for (int need : needs) {
    int limit = std::min(need, level);
    if (need > level && left > 0) {
      ++limit;
      --left;
    }
    limits.push_back(limit);
  }
  return limits;
}

// The module's patterns replaced by one per order, identical ones shared.
bool write_patterns(MUSIC_MODULE *m, const std::vector<PatternCopy> &copies, const std::vector<int> &voices) {
  const int channels = m->channel_count;
  std::vector<int> first_extra(channels);
  int total = channels;
  for (int c = 0; c < channels; ++c) {
    first_extra[c] = total;
    total += voices[c] - 1;
  }
  auto module_channel = [&](int c, int voice) { return voice == 0 ? c : first_extra[c] + voice - 1; };
  std::vector<std::vector<NOTE_INFO>> cells;
  std::vector<int> rows;
  int order_table[256];
  for (int o = 0; o < std::min(m->order_count, 256); ++o) {
    const int source = m->order_table[o];
    const PATTERN_INFO &info = m->pattern_info[source];
    std::vector<NOTE_INFO> widened(static_cast<size_t>(info.rows) * total);
    if (copies[o].pattern >= 0) {
      for (int r = 0; r < info.rows; ++r)
        for (const PlacedCell &placed : copies[o].rows[r])
          widened[static_cast<size_t>(r) * total + module_channel(placed.channel, placed.voice)] = placed.cell;
    } else {
      for (int r = 0; r < info.rows; ++r)
        for (int c = 0; c < channels; ++c) widened[static_cast<size_t>(r) * total + c] = info.notes[r * channels + c];
    }
    int found = -1;
    for (size_t k = 0; k < cells.size() && found < 0; ++k)
      if (rows[k] == info.rows && std::memcmp(cells[k].data(), widened.data(), widened.size() * sizeof(NOTE_INFO)) == 0)
        found = static_cast<int>(k);
    if (found < 0) {
      found = static_cast<int>(cells.size());
      cells.push_back(std::move(widened));
      rows.push_back(info.rows);
    }
    order_table[o] = found;
  }
  auto *patterns = static_cast<PATTERN_INFO *>(std::calloc(cells.size() + 1, sizeof(PATTERN_INFO)));
  if (!patterns) return false;
  for (size_t k = 0; k < cells.size(); ++k) {
    patterns[k].notes = static_cast<NOTE_INFO *>(std::calloc(std::max<size_t>(cells[k].size(), 1), sizeof(NOTE_INFO)));
    if (!patterns[k].notes) {
      for (size_t j = 0; j < k; ++j) std::free(patterns[j].notes);
      std::free(patterns);
      return false;
    }
    std::copy(cells[k].begin(), cells[k].end(), patterns[k].notes);
    patterns[k].rows = rows[k];
  }
  for (int p = 0; p < m->pattern_count; ++p) std::free(m->pattern_info[p].notes);
  std::free(m->pattern_info);
  m->pattern_info = patterns;
  m->pattern_count = static_cast<int>(cells.size());
  for (int o = 0; o < std::min(m->order_count, 256); ++o) m->order_table[o] = order_table[o];
  for (int c = 0; c < channels; ++c)
    for (int k = 1; k < voices[c]; ++k) m->channel_pan[first_extra[c] + k - 1] = m->channel_pan[c];
  m->channel_count = total;
  return true;
}

}  // namespace

bool it_notes_ring_on(const ItVoiceRules &rules) {
  for (const ItNoteActions &actions : rules.instruments)
    if (actions.new_note_action != 0 || actions.duplicate_check != 0) return true;
  for (const auto &pattern : rules.cell_actions)
    for (int8_t action : pattern)
      if (action > IT_PAST_NOTES_CUT) return true;
  return false;
}

bool spread_it_channels(MUSIC_MODULE *m, const ItVoiceRules &rules, ConversionWarnings *warnings) {
  const int channels = m->channel_count;
  const int room = std::max(max_spread_channels, channels);
  auto run = [&](const std::vector<int> &limits) {
    auto spreader = std::make_unique<Spreader>(m, rules, limits, warnings);
    walk_module(m, [&](const RowVisit &v) { spreader->visit(v); });
    return spreader;
  };
  // A first walk in which any channel may take all the room tells what each needs.
  std::unique_ptr<Spreader> spreader = run(std::vector<int>(channels, room - channels + 1));
  const std::vector<int> needs = spreader->used();
  int total = 0;
  for (int need : needs) total += need;
  if (total > room) spreader = run(share_voices(needs, room));
  if (spreader->steals() > 0)
    warnings->note("notes ringing on under later ones need more than the module's " + std::to_string(room) +
                   " channels at once; " + std::to_string(spreader->steals()) + " of them end early for want of one");
  const std::vector<int> voices = spreader->used();
  if (!write_patterns(m, spreader->copies(), voices)) return false;
  if (m->channel_count > 32)
    warnings->note("notes ringing on spread the song over " + std::to_string(m->channel_count) +
                   " channels; on the 32 Allegro voices (--allegro) those past the 32nd are not heard");
  return true;
}
