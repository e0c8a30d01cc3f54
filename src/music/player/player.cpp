// The module player: reads a MUSIC_MODULE row by row and turns its cells and effects into voice
// starts, frequencies, volumes and pans, one tick at a time.
#include "player.h"

#include "effects.h"
#include "envelope.h"
#include "pitch.h"

#include <cstdio>

namespace {

constexpr int xm_porta_up_floor = 40;
constexpr int full_fade = 32768;
constexpr int untuned_rate = 8363;
constexpr int lowest_slid_tempo = 32;
constexpr int highest_tempo = 255;

int clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

int low_byte(int parameter) { return parameter & 0xFF; }
int high_nibble(int parameter) { return (parameter >> 4) & 0xF; }
int low_nibble(int parameter) { return parameter & 0xF; }

// The sub-command of code 14; parameters past the last one (0x14F) have no effect.
int extended_sub(int parameter) { return parameter >= 0 && parameter <= 0x14F ? parameter & 0xFF0 : -1; }

// The song's length, within the order table whatever the header says.
int song_length(const MUSIC_MODULE *m) { return clamp(m->order_count, 0, 256); }

// A parameter of 0 takes the remembered one; any other becomes the new memory.
int remembered(int parameter, int *memory) {
  if (parameter == 0) return *memory;
  *memory = parameter;
  return parameter;
}

// A nibble of 0 keeps the nibble remembered before.
void remember_nibbles(int parameter, int *speed, int *depth) {
  if (high_nibble(parameter)) *speed = high_nibble(parameter);
  if (low_nibble(parameter)) *depth = low_nibble(parameter);
}


const INSTRUMENT_INFO *instrument_of(const MUSIC_MODULE *m, int instrument) {
  if (instrument < 0 || instrument >= m->instrument_count || !m->instrument_info) return nullptr;
  return &m->instrument_info[instrument];
}

uint32_t next_random(MusicPlayer *p) {
  p->random_state = p->random_state * 1103515245u + 12345u;
  return (p->random_state >> 16) & 0x7FFF;
}

// One step of a vibrato or tremolo waveform, -255..255, at position 0..63.
int waveform_value(MusicPlayer *p, int waveform, int position) {
  switch (waveform & 3) {
    case 0: return position < 32 ? vibrato_sine_table[position] : -vibrato_sine_table[position - 32];
    case 1: return 255 - position * 8;
    case 2: return position < 32 ? 255 : -255;
    default: return static_cast<int>(next_random(p) % 511) - 255;
  }
}

void slide_period(PlayerChannel *ch, int delta, int floor = 1) {
  if (ch->period <= 0) return;
  ch->period = clamp(ch->period + delta, floor, max_period);
}

void change_volume(PlayerChannel *ch, int delta) { ch->volume = clamp(ch->volume + delta, 0, 64); }
void change_pan(PlayerChannel *ch, int delta) { ch->pan = clamp(ch->pan + delta, 0, 255); }

const PATTERN_INFO *current_pattern(const MusicPlayer *p) {
  const MUSIC_MODULE *m = p->module;
  if (p->order < 0 || p->order >= song_length(m) || !m->pattern_info) return nullptr;
  const int pattern = m->order_table[p->order];
  if (pattern < 0 || pattern >= m->pattern_count) return nullptr;
  const PATTERN_INFO *info = &m->pattern_info[pattern];
  return info->rows > 0 && info->notes ? info : nullptr;
}

const NOTE_INFO *current_row(const MusicPlayer *p) {
  const PATTERN_INFO *pattern = current_pattern(p);
  if (!pattern || p->row < 0 || p->row >= pattern->rows) return nullptr;
  return &pattern->notes[p->row * p->module->channel_count];
}

void clear_loop_marks(MusicPlayer *p) {
  for (PlayerChannel &ch : p->channels) {
    ch.loop_row = 0;
    ch.loop_count = 0;
  }
}

void silence_voices(MusicPlayer *p) {
  if (!p->output) return;
  for (int voice = 0; voice < p->voice_count; ++voice) {
    p->output->set_volume(voice, 0);
    p->output->stop(voice);
  }
  for (PlayerChannel &ch : p->channels) ch.voice_active = false;
}

void reset_channel(MusicPlayer *p, int index) {
  PlayerChannel &ch = p->channels[index];
  ch = PlayerChannel{};
  ch.sample = -1;
  ch.instrument = -1;
  ch.tuning = p->instrument_mode ? 0 : untuned_rate;
  ch.pan = clamp(p->module->channel_pan[index], 0, 255);
  ch.row_command = -1;
  ch.cut_tick = -1;
  ch.delay_tick = -1;
  ch.volume_env_value = 64;
  ch.pan_env_value = 32;
  ch.fade_level = full_fade;
  ch.sent_frequency = -1;
  ch.sent_volume = -1;
  ch.sent_pan = -1;
}

// Everything as at playback start: header speed, tempo and volume, fresh channels, order 0.
void reset_song(MusicPlayer *p) {
  const MUSIC_MODULE *m = p->module;
  p->instrument_mode = (m->flags & MUS_FLAG_INSTRUMENTS) != 0;
  p->linear_table = p->instrument_mode && (m->flags & MUS_FLAG_LINEAR_TABLE) != 0;
  p->it_pitch = !p->instrument_mode && (m->tracker_rules & MUS_RULE_IT_PITCH) != 0;
  p->channel_count = clamp(m->channel_count, 0, player_max_channels);
  p->played_channels = p->channel_count < p->voice_count ? p->channel_count : p->voice_count;
  for (int i = 0; i < player_max_channels; ++i) reset_channel(p, i);
  p->order = 0;
  p->row = 0;
  p->tick = 0;
  p->speed = clamp(m->initial_speed, 1, 255);
  p->tempo = clamp(m->initial_tempo, 1, highest_tempo);
  p->global_volume = clamp(m->global_volume, 0, 64);
  p->jump_order = -1;
  p->break_row = -1;
  p->loop_jump_row = -1;
  p->pattern_delay = 0;
  p->requested_order = -1;
  p->tempo_slide = 0;
  p->global_slide = 0;
}

void forget_module(MusicPlayer *p) {
  p->playing = false;
  p->module = nullptr;
}

void end_song(MusicPlayer *p) {
  silence_voices(p);
  if (!p->looping) {
    forget_module(p);
    return;
  }
  reset_song(p);
  const int restart = p->module->restart_position;
  p->requested_order = restart >= 0 && restart < song_length(p->module) ? restart : 0;
}

void serve_position_request(MusicPlayer *p) {
  const int order = p->requested_order;
  p->requested_order = -1;
  silence_voices(p);
  clear_loop_marks(p);
  if (order == 0) reset_song(p);
  p->order = order;
  p->row = 0;
  p->tick = 0;
  p->jump_order = -1;
  p->break_row = -1;
  p->loop_jump_row = -1;
  p->pattern_delay = 0;
}

// Orders naming no playable pattern (out of range, or without rows) are passed over.
void skip_unplayable_orders(MusicPlayer *p) {
  while (p->order < song_length(p->module) && !current_row(p)) {
    ++p->order;
    p->row = 0;
    clear_loop_marks(p);
  }
}

void reset_waveform_positions(PlayerChannel *ch) {
  if (ch->vibrato_waveform <= 2) ch->vibrato_position = 0;
  if (ch->tremolo_waveform <= 2) ch->tremolo_position = 0;
}

void restart_note(PlayerChannel *ch) {
  ch->restart_pending = true;
  ch->start_position = ch->offset_requested ? ch->offset_frames : 0;
}

void take_period_sample(const MUSIC_MODULE *m, PlayerChannel *ch, int sample) {
  ch->sample = sample;
  ch->volume = clamp(m->sample_info[sample].default_volume, 0, 64);
  ch->tuning = m->sample_info[sample].tuning;
}

void restart_envelopes(MusicPlayer *p, PlayerChannel *ch) {
  const INSTRUMENT_INFO *info = instrument_of(p->module, ch->instrument);
  ch->key_off = false;
  ch->fade_level = full_fade;
  ch->fade_step = info ? clamp(info->volume_fadeout, 0, 65535) : 0;
  ch->volume_env_position = 0;
  ch->pan_env_position = 0;
}

// The period of a period-mode note on the channel's sample, and the Hz it plays at where the
// module's tracker tunes in whole Hz (else 0).
int period_of_note(const MusicPlayer *p, const PlayerChannel *ch, int note, int32_t *rate) {
  *rate = p->it_pitch ? impulse_tracker_rate(note, ch->tuning) : 0;
  return *rate ? clamp(14318184 / *rate, 1, max_period) : period_mode_period(note, ch->tuning);
}

void handle_period_cell(MusicPlayer *p, PlayerChannel *ch, const NOTE_INFO &cell) {
  const MUSIC_MODULE *m = p->module;
  const int sample = module_sample(m, cell.sample - 1);
  const int note = cell.note;
  if (ch->tone_porta) {
    if (sample >= 0) ch->volume = clamp(m->sample_info[sample].default_volume, 0, 64);
    if (note > 0) ch->target_period = period_of_note(p, ch, note, &ch->target_rate);
    return;
  }
  if (note > 0) {
    if (sample >= 0) take_period_sample(m, ch, sample);
    ch->period = ch->tuned_period = period_of_note(p, ch, note, &ch->tuned_rate);
    reset_waveform_positions(ch);
    restart_note(ch);
  } else if (note == 0 && sample >= 0) {
    const int previous = ch->sample;
    take_period_sample(m, ch, sample);
    if ((sample != previous || ch->offset_requested) && ch->period > 0) {
      reset_waveform_positions(ch);
      restart_note(ch);
    }
  }
}

void handle_instrument_cell(MusicPlayer *p, PlayerChannel *ch, const NOTE_INFO &cell) {
  const MUSIC_MODULE *m = p->module;
  const int instrument = cell.sample - 1;
  const int note = cell.note;
  if (ch->tone_porta) {
    if (instrument >= 0) {
      const int sample = instrument_sample(m, instrument, ch->note);
      if (sample >= 0) ch->volume = clamp(m->sample_info[sample].default_volume, 0, 64);
    }
    if (note > 0) ch->target_period = note_period(p, note, ch->relative_note, ch->tuning);
    return;
  }
  if (note > 0) {
    if (instrument >= 0) ch->instrument = instrument;
    ch->note = note;
    ch->sample = instrument_sample(m, ch->instrument, note);
    if (ch->sample >= 0) {
      const SAMPLE_INFO &info = m->sample_info[ch->sample];
      ch->relative_note = info.relative_note;
      ch->tuning = info.tuning;
      if (instrument >= 0) {
        ch->volume = clamp(info.default_volume, 0, 64);
        ch->pan = clamp(info.default_pan, 0, 255);
      }
    }
    ch->period = note_period(p, note, ch->relative_note, ch->tuning);
    reset_waveform_positions(ch);
    restart_note(ch);
  }
  if (note > 0 || instrument >= 0) restart_envelopes(p, ch);
}

bool volume_envelope_on(const MusicPlayer *p, const PlayerChannel *ch) {
  if (!p->instrument_mode) return false;
  const INSTRUMENT_INFO *info = instrument_of(p->module, ch->instrument);
  return info && (info->volume_env_type & ENV_ON) && info->volume_env_points > 0;
}

void key_off(MusicPlayer *p, PlayerChannel *ch) {
  ch->key_off = true;
  if (!volume_envelope_on(p, ch)) ch->volume = 0;
}

void apply_volume_column_first_tick(PlayerChannel *ch) {
  const int v = ch->volume_column;
  const int x = low_nibble(v);
  if (v >= 0x10 && v <= 0x50) {
    ch->volume = v - 0x10;
    return;
  }
  switch (v & 0xF0) {
    // Fine volume down and up. As in FastTracker 2, x = 0 slides by nothing, and any other x
    // becomes the memory that XM EB0 and EA0 repeat.
    case 0x80:
      if (x) ch->xm_fine_volume_down_memory = x;
      change_volume(ch, -x);
      break;
    case 0x90:
      if (x) ch->xm_fine_volume_up_memory = x;
      change_volume(ch, x);
      break;
    case 0xA0:                                // vibrato speed
      if (x) ch->vibrato_speed = x;
      break;
    case 0xB0:  // vibrato depth, at the last speed
      if (x) ch->vibrato_depth = x;
      ch->vibrato = true;
      ch->vibrato_shift = 5;
      break;
    case 0xC0: ch->pan = 17 * x; break;  // set pan
    case 0xD0: remembered(x, &ch->column_pan_left_memory); break;   // pan slide left
    case 0xE0: remembered(x, &ch->column_pan_right_memory); break;  // pan slide right
    case 0xF0:                                                       // tone portamento
      if (x) ch->tone_porta_speed = 4 * 16 * x;
      break;
    default: break;
  }
}

void apply_volume_column_later_tick(PlayerChannel *ch) {
  const int v = ch->volume_column;
  const int x = low_nibble(v);
  switch (v & 0xF0) {
    case 0x60: change_volume(ch, -x); break;                          // volume slide down
    case 0x70: change_volume(ch, x); break;                           // volume slide up
    case 0xD0: change_pan(ch, -ch->column_pan_left_memory); break;    // pan slide left
    case 0xE0: change_pan(ch, ch->column_pan_right_memory); break;    // pan slide right
    default: break;
  }
}

// The cell's sample and note, a negative note, then the volume column: at tick 0, or at the tick
// a note delay names.
void start_cell(MusicPlayer *p, PlayerChannel *ch, const NOTE_INFO &cell) {
  if (p->instrument_mode)
    handle_instrument_cell(p, ch, cell);
  else
    handle_period_cell(p, ch, cell);
  if (cell.note == MUS_NOTE_CUT) ch->volume = 0;
  if (cell.note == MUS_KEY_OFF) key_off(p, ch);
  if (ch->volume_column > 15) apply_volume_column_first_tick(ch);
}

void extended_first_tick(PlayerChannel *ch, int parameter) {
  const int x = low_nibble(parameter);
  switch (extended_sub(parameter)) {
    case EX_MOD_FINE_PORTA_UP: {  // E1x: fine pitch up
      int amount = x;
      if (x) {
        ch->mod_fine_porta_memory = x;
        ch->mod_fine_porta_went_up = true;
      } else if (ch->mod_fine_porta_went_up) {
        amount = ch->mod_fine_porta_memory;
      }
      slide_period(ch, -4 * amount);
      break;
    }
    case EX_MOD_FINE_PORTA_DOWN: {  // E2x: fine pitch down
      int amount = x;
      if (x) {
        ch->mod_fine_porta_memory = x;
        ch->mod_fine_porta_went_up = false;
      } else if (!ch->mod_fine_porta_went_up) {
        amount = ch->mod_fine_porta_memory;
      }
      slide_period(ch, 4 * amount);
      break;
    }
    case EX_GLISSANDO: ch->glissando = x != 0; break;           // E3x: glissando
    case EX_VIBRATO_WAVEFORM: ch->vibrato_waveform = x; break;  // E4x: vibrato waveform
    case EX_TREMOLO_WAVEFORM: ch->tremolo_waveform = x; break;  // E7x: tremolo waveform
    case EX_SET_PAN: ch->pan = 17 * x; break;                   // E8x: set pan
    case EX_RETRIGGER: ch->retrigger_ticks = x; break;          // E9x: retrigger
    case EX_MOD_FINE_VOLUME_UP: change_volume(ch, x); break;    // EAx: fine volume up
    case EX_MOD_FINE_VOLUME_DOWN: change_volume(ch, -x); break; // EBx: fine volume down
    case EX_NOTE_CUT:                                           // ECx: note cut
      ch->cut_tick = x;
      if (x == 0) ch->volume = 0;
      break;
    case EX_S3M_SET_PAN: ch->pan = x < 8 ? 17 * (x + 8) : 17 * (x - 8); break;  // SAx: stereo
    case EX_XM_FINE_PORTA_UP: slide_period(ch, -4 * remembered(x, &ch->xm_fine_up_memory)); break;
    case EX_XM_FINE_PORTA_DOWN: slide_period(ch, 4 * remembered(x, &ch->xm_fine_down_memory)); break;
    case EX_XM_FINE_VOLUME_UP: change_volume(ch, remembered(x, &ch->xm_fine_volume_up_memory)); break;
    case EX_XM_FINE_VOLUME_DOWN:
      change_volume(ch, -remembered(x, &ch->xm_fine_volume_down_memory));
      break;
    default: break;  // pattern loop and delay are song-level; the rest have no effect
  }
}

void set_vibrato(PlayerChannel *ch, int shift) {
  ch->vibrato = true;
  ch->vibrato_shift = shift;
}

void set_tremolo(PlayerChannel *ch, int shift) {
  ch->tremolo = true;
  ch->tremolo_shift = shift;
}

int last_envelope_tick(const int32_t *ticks, int points) { return ticks[clamp(points, 1, 12) - 1]; }

int retrigger_volume(int volume, int change) {
  switch (change) {
    case 1: case 2: case 3: case 4: case 5: return volume - (1 << (change - 1));
    case 6: return volume * 2 / 3;
    case 7: return volume / 2;
    case 9: case 10: case 11: case 12: case 13: return volume + (1 << (change - 9));
    case 14: return volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume;
  }
}

// Code 24 counts its ticks across rows, as the trackers do: a row that goes on retriggering
// without a note of its own restarts the note when the count runs out, on its first tick too.
void retrig_step(PlayerChannel *ch, int parameter) {
  if (!ch->retrigger_ticks || --ch->retrig_countdown > 0) return;
  ch->retrig_countdown = ch->retrigger_ticks;
  ch->volume = clamp(retrigger_volume(ch->volume, high_nibble(parameter)), 0, 64);
  restart_note(ch);
  ch->start_position = 0;
}

// The effect code's first-tick part, with every memory resolved into row_parameter.
void effect_first_tick(MusicPlayer *p, PlayerChannel *ch, int command, int parameter) {
  const int xx = low_byte(parameter);
  ch->row_parameter = parameter;
  switch (command) {
    case FX_ARPEGGIO: ch->arpeggio = xx; break;                              // 0xy: arpeggio
    case FX_XM_ARPEGGIO:  // XM 0xy: arpeggio stepped by the ticks left in the row
      ch->arpeggio = xx;
      ch->arpeggio_counts_down = true;
      break;
    case FX_PORTA_UP:                                                         // 1xx: pitch up
    case FX_PORTA_DOWN: ch->row_parameter = remembered(xx, &ch->porta_memory); break;  // 2xx
    case FX_TONE_PORTA:  // 3xx: tone portamento
      if (xx) ch->tone_porta_speed = 4 * xx;
      break;
    case FX_VIBRATO:  // 4xy: vibrato
      remember_nibbles(xx, &ch->vibrato_speed, &ch->vibrato_depth);
      set_vibrato(ch, 5);
      break;
    case FX_TONE_PORTA_VOLSLIDE: break;                   // 5xy: portamento goes on, volume slides
    case FX_VIBRATO_VOLSLIDE: set_vibrato(ch, 5); break;  // 6xy: vibrato goes on, volume slides
    case FX_TREMOLO:                                      // 7xy: tremolo
      remember_nibbles(xx, &ch->tremolo_speed, &ch->tremolo_depth);
      set_tremolo(ch, 6);
      break;
    case FX_SET_PAN: ch->pan = xx; break;  // 8xx: set pan
    case FX_SET_VOLUME: ch->volume = xx > 64 ? 64 : xx; break;  // Cxx: set volume
    case FX_EXTENDED: extended_first_tick(ch, parameter); break;  // Exy: sub-commands
    case FX_S3M_VOLSLIDE:  // Dxy: S3M volume slide
      ch->row_parameter = remembered(xx, &ch->s3m_volslide_memory);
      break;
    case FX_S3M_PORTA_DOWN:  // Exx: S3M pitch down
    case FX_S3M_PORTA_UP:    // Fxx: S3M pitch up
      ch->row_parameter = remembered(xx, &ch->s3m_porta_memory);
      break;
    case FX_TREMOR: ch->row_parameter = xx; break;  // Ixy: tremor
    case FX_S3M_ARPEGGIO:                           // Jxy: arpeggio with memory
      ch->arpeggio = remembered(xx, &ch->s3m_arpeggio_memory);
      break;
    case FX_S3M_VIBRATO_VOLSLIDE:  // Kxy: vibrato goes on, S3M volume slide
      set_vibrato(ch, 5);
      ch->row_parameter = remembered(xx, &ch->s3m_volslide_memory);
      break;
    case FX_S3M_TONE_PORTA_VOLSLIDE:  // Lxy: portamento goes on, S3M volume slide
      ch->row_parameter = remembered(xx, &ch->s3m_volslide_memory);
      break;
    case FX_RETRIG_VOLSLIDE:  // Qxy: retrigger with volume change
      ch->row_parameter = remembered(xx, &ch->retrig_memory);
      ch->retrigger_ticks = low_nibble(ch->row_parameter);
      if (ch->restart_pending)
        ch->retrig_countdown = ch->retrigger_ticks;
      else
        retrig_step(ch, ch->row_parameter);
      break;
    case FX_S3M_TREMOLO:  // Rxy: tremolo at half depth
      remember_nibbles(xx, &ch->tremolo_speed, &ch->tremolo_depth);
      set_tremolo(ch, 7);
      break;
    case FX_FINE_VIBRATO:  // Uxy: vibrato at a quarter of the depth
      remember_nibbles(xx, &ch->vibrato_speed, &ch->vibrato_depth);
      set_vibrato(ch, 7);
      break;
    case FX_S3M_SET_PAN:  // Xxx: S3M set pan
      if (xx <= 0x80) ch->pan = xx == 0 ? 0 : 2 * xx - 1;
      break;
    case FX_XM_PORTA_UP: ch->row_parameter = remembered(xx, &ch->xm_porta_up_memory); break;  // 1xx
    case FX_XM_PORTA_DOWN: ch->row_parameter = remembered(xx, &ch->xm_porta_down_memory); break;
    case FX_XM_TONE_PORTA_VOLSLIDE:  // 5xy: portamento goes on, XM volume slide
    case FX_XM_VOLSLIDE:             // Axy: XM volume slide
      ch->row_parameter = remembered(xx, &ch->xm_volslide_memory);
      break;
    case FX_XM_VIBRATO_VOLSLIDE:  // 6xy: vibrato goes on, XM volume slide
      set_vibrato(ch, 5);
      ch->row_parameter = remembered(xx, &ch->xm_volslide_memory);
      break;
    case FX_KEY_OFF: key_off(p, ch); break;  // Kxx: key off
    case FX_ENVELOPE_POSITION: {             // Lxx: volume envelope position
      const INSTRUMENT_INFO *info = instrument_of(p->module, ch->instrument);
      if (info) {
        const int last = last_envelope_tick(info->volume_env_tick, info->volume_env_points);
        ch->volume_env_position = clamp(xx, 0, last < 0 ? 0 : last);
      }
      break;
    }
    case FX_PAN_SLIDE: ch->row_parameter = remembered(xx, &ch->pan_slide_memory); break;  // Pxy
    case FX_XM_EXTRA_FINE_PORTA:  // X1x, X2x: extra fine portamento
      if (high_nibble(xx) == 1) slide_period(ch, -remembered(low_nibble(xx), &ch->extra_fine_up_memory));
      if (high_nibble(xx) == 2) slide_period(ch, remembered(low_nibble(xx), &ch->extra_fine_down_memory));
      break;
    default: break;  // song-level codes are read in the first pass; 9 before the cell
  }
}

// First pass over every channel of the row: the effects that change the song, not the channel.
void song_effect(MusicPlayer *p, PlayerChannel *ch, const NOTE_INFO &cell, int *delay_rows) {
  const int parameter = cell.parameter;
  const int xx = low_byte(parameter);
  switch (cell.command) {
    case FX_POSITION_JUMP: p->jump_order = xx; break;  // Bxx: position jump
    case FX_PATTERN_BREAK:                             // Dxx: pattern break
      p->break_row = 10 * high_nibble(xx) + low_nibble(xx);
      break;
    case FX_SPEED_TEMPO:  // Fxx: speed below 32, tempo from 32
      if (xx >= 32)
        p->tempo = xx;
      else if (xx > 0)
        p->speed = xx;
      break;
    case FX_S3M_SPEED:  // Axx: S3M speed
      if (xx) p->speed = xx;
      break;
    case FX_S3M_TEMPO:  // Txx: S3M tempo, or a tempo slide below 0x20
      if (xx >= 0x20)
        p->tempo = xx;
      else if (xx >= 0x10)
        p->tempo_slide = -(xx - 0x10);
      else
        p->tempo_slide = xx;
      break;
    case FX_GLOBAL_VOLUME: p->global_volume = xx > 64 ? 64 : xx; break;  // Vxx: global volume
    case FX_GLOBAL_VOLSLIDE: {                                           // Hxy: global volume slide
      const int resolved = remembered(xx, &ch->global_volslide_memory);
      p->global_slide = high_nibble(resolved) ? high_nibble(resolved) : -low_nibble(resolved);
      break;
    }
    case FX_EXTENDED:
      if (extended_sub(parameter) == EX_PATTERN_LOOP) {  // E6x: pattern loop
        const int x = low_nibble(parameter);
        if (x == 0) {
          ch->loop_row = p->row;
        } else if (ch->loop_count == 0) {
          ch->loop_count = x;
          p->loop_jump_row = ch->loop_row;
        } else if (--ch->loop_count > 0) {
          p->loop_jump_row = ch->loop_row;
        }
      } else if (extended_sub(parameter) == EX_PATTERN_DELAY) {  // EEx: pattern delay
        *delay_rows = low_nibble(parameter);
      }
      break;
    default: break;
  }
}

// Second pass, tick 0, one played channel.
void channel_first_tick(MusicPlayer *p, PlayerChannel *ch, const NOTE_INFO &cell) {
  ch->row_command = -1;
  ch->row_parameter = 0;
  ch->volume_column = clamp(cell.volume, 0, 255);
  ch->tone_porta = false;
  ch->vibrato = false;
  ch->tremolo = false;
  ch->arpeggio = 0;
  ch->arpeggio_counts_down = false;
  ch->cut_tick = -1;
  ch->delay_tick = -1;
  ch->retrigger_ticks = 0;
  ch->offset_requested = false;

  int command = cell.command;
  const int parameter = cell.parameter;
  if (command < 0 || command >= FX_COUNT || ((command == FX_ARPEGGIO || command == FX_XM_ARPEGGIO) && parameter == 0))
    command = -1;
  ch->row_command = command;
  if (command != FX_TREMOR) ch->tremor_silent = false;

  ch->tone_porta = command == FX_TONE_PORTA || command == FX_TONE_PORTA_VOLSLIDE ||
                   command == FX_S3M_TONE_PORTA_VOLSLIDE || command == FX_XM_TONE_PORTA_VOLSLIDE ||
                   ch->volume_column >= 0xF0;
  if (command == FX_SAMPLE_OFFSET) {
    ch->offset_requested = true;
    ch->offset_frames = 256 * remembered(low_byte(parameter), &ch->offset_memory);
  }
  if (command == FX_EXTENDED && extended_sub(parameter) == EX_NOTE_DELAY && low_nibble(parameter) > 0)
    ch->delay_tick = low_nibble(parameter);
  else
    start_cell(p, ch, cell);
  if (ch->restart_pending) ch->retrig_countdown = 0;
  if (command >= 0) effect_first_tick(p, ch, command, parameter);
}

void tone_porta_step(PlayerChannel *ch) {
  if (ch->target_period <= 0 || ch->period <= 0) return;
  if (ch->period < ch->target_period) {
    ch->period = ch->period + ch->tone_porta_speed > ch->target_period ? ch->target_period
                                                                      : ch->period + ch->tone_porta_speed;
  } else if (ch->period > ch->target_period) {
    ch->period = ch->period - ch->tone_porta_speed < ch->target_period ? ch->target_period
                                                                      : ch->period - ch->tone_porta_speed;
  }
  // Arrived, the slide plays its goal's own rate.
  if (ch->period == ch->target_period && ch->target_rate) {
    ch->tuned_rate = ch->target_rate;
    ch->tuned_period = ch->target_period;
  }
}

// Up by x when x is not 0, else down by y.
void nibble_volume_slide(PlayerChannel *ch, int parameter) {
  change_volume(ch, high_nibble(parameter) ? high_nibble(parameter) : -low_nibble(parameter));
}

void s3m_volume_slide(PlayerChannel *ch, int parameter, bool first_tick) {
  const int x = high_nibble(parameter);
  const int y = low_nibble(parameter);
  if (y == 0) {
    if (!first_tick) change_volume(ch, x);
  } else if (x == 0) {
    if (!first_tick) change_volume(ch, -y);
  } else if (y == 0xF) {
    if (first_tick) change_volume(ch, x);
  } else if (x == 0xF) {
    if (first_tick) change_volume(ch, -y);
  }
}

// Codes 18 and 19: +1 slides P up (pitch down), -1 down.
void s3m_porta(PlayerChannel *ch, int parameter, int direction, bool first_tick) {
  if (parameter >= 0xF0) {
    if (first_tick) slide_period(ch, direction * 4 * low_nibble(parameter));
  } else if (parameter >= 0xE0) {
    if (first_tick) slide_period(ch, direction * low_nibble(parameter));
  } else if (!first_tick) {
    slide_period(ch, direction * 4 * parameter);
  }
}

// Ticks after the first: the running effects of one played channel.
void channel_later_tick(MusicPlayer *p, int index) {
  PlayerChannel *ch = &p->channels[index];
  if (ch->delay_tick >= 0) {
    // A delayed note's row does nothing on this channel until the note starts.
    if (ch->delay_tick != p->tick) return;
    const NOTE_INFO *row = current_row(p);
    if (row) start_cell(p, ch, row[index]);
    ch->delay_tick = -1;
  }
  if (ch->cut_tick == p->tick) ch->volume = 0;
  apply_volume_column_later_tick(ch);
  if (ch->tone_porta) tone_porta_step(ch);
  const int parameter = ch->row_parameter;
  switch (ch->row_command) {
    case FX_PORTA_UP: slide_period(ch, -4 * parameter); break;   // 1xx: pitch up
    case FX_PORTA_DOWN: slide_period(ch, 4 * parameter); break;  // 2xx: pitch down
    case FX_TONE_PORTA_VOLSLIDE:                                 // 5xy: volume slide part
    case FX_VIBRATO_VOLSLIDE:                                    // 6xy: volume slide part
    case FX_VOLSLIDE: nibble_volume_slide(ch, low_byte(parameter)); break;  // Axy: volume slide
    case FX_TREMOR: {                                                       // Ixy: tremor
      const int on_ticks = high_nibble(parameter) + 1;
      const int cycle = on_ticks + low_nibble(parameter) + 1;
      ch->tremor_position %= cycle;
      ch->tremor_silent = ch->tremor_position >= on_ticks;
      ch->tremor_position = (ch->tremor_position + 1) % cycle;
      break;
    }
    case FX_RETRIG_VOLSLIDE: retrig_step(ch, parameter); break;  // Qxy: retrigger with volume change
    case FX_EXTENDED:  // E9x: retrigger
      if (extended_sub(parameter) == EX_RETRIGGER && ch->retrigger_ticks &&
          p->tick % ch->retrigger_ticks == 0) {
        restart_note(ch);
        ch->start_position = 0;
      }
      break;
    case FX_XM_PORTA_UP: slide_period(ch, -4 * parameter, xm_porta_up_floor); break;  // 1xx
    case FX_XM_PORTA_DOWN: slide_period(ch, 4 * parameter); break;                    // 2xx
    case FX_XM_TONE_PORTA_VOLSLIDE:  // 5xy, 6xy, Axy: XM volume slide
    case FX_XM_VIBRATO_VOLSLIDE:
    case FX_XM_VOLSLIDE: nibble_volume_slide(ch, parameter); break;
    case FX_PAN_SLIDE:  // Pxy: pan slide
      change_pan(ch, high_nibble(parameter) ? high_nibble(parameter) : -low_nibble(parameter));
      break;
    default: break;
  }
}

void run_envelopes(MusicPlayer *p, PlayerChannel *ch) {
  ch->volume_env_value = 64;
  ch->pan_env_value = 32;
  const INSTRUMENT_INFO *info = instrument_of(p->module, ch->instrument);
  if (!info) return;
  if ((info->volume_env_type & ENV_ON) && info->volume_env_points > 0) {
    ch->volume_env_value = envelope_value(info->volume_env_tick, info->volume_env_value,
                                          info->volume_env_points, ch->volume_env_position);
    ch->volume_env_position = advance_envelope(
        info->volume_env_tick, info->volume_env_points, info->volume_env_type,
        info->volume_sustain_start, info->volume_loop_start, info->volume_loop_end, ch->key_off,
        ch->volume_env_position);
  }
  if ((info->pan_env_type & ENV_ON) && info->pan_env_points > 0) {
    ch->pan_env_value = envelope_value(info->pan_env_tick, info->pan_env_value, info->pan_env_points,
                                       ch->pan_env_position);
    ch->pan_env_position = advance_envelope(info->pan_env_tick, info->pan_env_points,
                                            info->pan_env_type, info->pan_sustain_start,
                                            info->pan_loop_start, info->pan_loop_end, ch->key_off,
                                            ch->pan_env_position);
  }
  if (ch->key_off) ch->fade_level = ch->fade_level > ch->fade_step ? ch->fade_level - ch->fade_step : 0;
}

int playmode_of(const SAMPLE &sample, int loop_type) {
  if (sample.loop_end <= sample.loop_start) return PLAYMODE_PLAY;
  if (loop_type & LOOP_PINGPONG) return PLAYMODE_LOOP | PLAYMODE_BIDIR;
  if (loop_type & LOOP_FORWARD) return PLAYMODE_LOOP;
  return PLAYMODE_PLAY;
}

void start_voice(MusicPlayer *p, int index) {
  PlayerChannel *ch = &p->channels[index];
  ch->restart_pending = false;
  const MUSIC_MODULE *m = p->module;
  const int sample = module_sample(m, ch->sample);
  if (sample < 0 || !m->samples || m->samples[sample].len == 0 || !m->samples[sample].data) {
    if (ch->voice_active) p->output->stop(index);
    ch->voice_active = false;
    return;
  }
  const SAMPLE &s = m->samples[sample];
  const int playmode = playmode_of(s, m->sample_info[sample].loop_type);
  int32_t position = ch->start_position;
  if (position < 0) position = 0;
  if (position >= static_cast<int32_t>(s.len)) {
    // An offset past the end starts a looping sample at its loop and leaves a one-shot silent.
    if (playmode == PLAYMODE_PLAY) {
      if (ch->voice_active) p->output->stop(index);
      ch->voice_active = false;
      return;
    }
    position = static_cast<int32_t>(s.loop_start);
  }
  p->output->start(index, &s, position, playmode);
  ch->voice_active = true;
  ch->sent_frequency = -1;
  ch->sent_volume = -1;
  ch->sent_pan = -1;
}

// The arpeggio's step this tick: 0 the note, 1 and 2 its two offsets. FastTracker 2 plays the
// note on a row's first tick and then counts the ticks down from the speed, each repeat of a
// delayed row from the speed again.
int arpeggio_step_of(const MusicPlayer *p, const PlayerChannel *ch) {
  if (!ch->arpeggio_counts_down) return p->tick % 3;
  return p->tick == 0 ? 0 : (p->speed - p->tick % p->speed) % 3;
}

// Every tick, one played channel: vibrato, tremolo, the S3M slides, envelopes, then the voice.
void channel_every_tick(MusicPlayer *p, int index) {
  PlayerChannel *ch = &p->channels[index];
  if (ch->delay_tick >= 0) return;
  const bool first_tick = p->tick == 0;
  const int parameter = ch->row_parameter;
  switch (ch->row_command) {
    case FX_S3M_VOLSLIDE:
    case FX_S3M_VIBRATO_VOLSLIDE:
    case FX_S3M_TONE_PORTA_VOLSLIDE: s3m_volume_slide(ch, parameter, first_tick); break;
    case FX_S3M_PORTA_DOWN: s3m_porta(ch, parameter, 1, first_tick); break;
    case FX_S3M_PORTA_UP: s3m_porta(ch, parameter, -1, first_tick); break;
    default: break;
  }

  int period = ch->period;
  if (ch->glissando && ch->tone_porta) period = glissando_period(p, period, ch->target_period);
  const int arpeggio_step = arpeggio_step_of(p, ch);
  if (ch->arpeggio && arpeggio_step != 0) {
    const int semitones = arpeggio_step == 1 ? high_nibble(ch->arpeggio) : low_nibble(ch->arpeggio);
    period = period_up_semitones(p, period, semitones);
  }
  if (ch->vibrato) {
    period += waveform_value(p, ch->vibrato_waveform, ch->vibrato_position) * ch->vibrato_depth /
              (1 << ch->vibrato_shift);
    if (!first_tick) ch->vibrato_position = (ch->vibrato_position + ch->vibrato_speed) & 63;
  }
  int volume = ch->volume;
  if (ch->tremolo) {
    volume += waveform_value(p, ch->tremolo_waveform, ch->tremolo_position) * ch->tremolo_depth /
              (1 << ch->tremolo_shift);
    if (!first_tick) ch->tremolo_position = (ch->tremolo_position + ch->tremolo_speed) & 63;
  }
  volume = ch->tremor_silent ? 0 : clamp(volume, 0, 64);

  if (p->instrument_mode) run_envelopes(p, ch);

  if (ch->restart_pending) start_voice(p, index);
  if (!ch->voice_active) return;

  period = clamp(period, 1, max_period);
  const int32_t frequency = ch->period <= 0  ? 0
                            : ch->tuned_rate ? tuned_frequency(ch->tuned_rate, ch->tuned_period, period)
                                             : frequency_of(p, period);
  const int mixed = (ch->volume_env_value * ((volume * p->global_volume * ch->fade_level) >> 19));
  const int voice_volume = clamp((p->music_volume * mixed) >> 14, 0, 255);
  const int pan = ch->pan;
  const int room = pan < 256 - pan ? pan : 256 - pan;
  const int voice_pan = clamp(pan + room * (ch->pan_env_value - 32) / 32, 0, 255);
  if (frequency != ch->sent_frequency) {
    p->output->set_frequency(index, frequency);
    ch->sent_frequency = frequency;
  }
  if (voice_volume != ch->sent_volume) {
    p->output->set_volume(index, voice_volume);
    ch->sent_volume = voice_volume;
  }
  if (voice_pan != ch->sent_pan) {
    p->output->set_pan(index, voice_pan);
    ch->sent_pan = voice_pan;
  }
}

void read_row(MusicPlayer *p) {
  const NOTE_INFO *row = current_row(p);
  if (!row) return;
  p->tempo_slide = 0;
  p->global_slide = 0;
  int delay_rows = 0;
  for (int c = 0; c < p->channel_count; ++c) song_effect(p, &p->channels[c], row[c], &delay_rows);
  p->pattern_delay = delay_rows * p->speed;
  for (int c = 0; c < p->played_channels; ++c) channel_first_tick(p, &p->channels[c], row[c]);
}

// The row after this one: a pattern-loop jump first, then a jump or break, else the next row.
void next_row(MusicPlayer *p) {
  if (p->loop_jump_row >= 0) {
    p->row = p->loop_jump_row;
  } else if (p->jump_order >= 0 || p->break_row >= 0) {
    p->order = p->jump_order >= 0 ? p->jump_order : p->order + 1;
    p->row = 0;
    clear_loop_marks(p);
    // A break beyond the target pattern lands on its last row.
    const PATTERN_INFO *target = current_pattern(p);
    if (p->break_row >= 0 && target) p->row = p->break_row < target->rows ? p->break_row : target->rows - 1;
  } else {
    const PATTERN_INFO *pattern = current_pattern(p);
    if (++p->row >= (pattern ? pattern->rows : 0)) {
      ++p->order;
      p->row = 0;
      clear_loop_marks(p);
    }
  }
  p->loop_jump_row = -1;
  p->jump_order = -1;
  p->break_row = -1;
}

}  // namespace

// Sample numbers beyond the module play its last sample, so that a damaged cell still sounds.
int module_sample(const MUSIC_MODULE *m, int sample) {
  if (sample < 0 || m->sample_count <= 0) return -1;
  return sample < m->sample_count ? sample : m->sample_count - 1;
}

int instrument_sample(const MUSIC_MODULE *m, int instrument, int note) {
  if (instrument < 0 || m->sample_count <= 0) return -1;
  const INSTRUMENT_INFO *info = instrument_of(m, instrument);
  if (!info || note < 1 || note > 96) return m->sample_count - 1;
  return module_sample(m, info->sample_map[note - 1]);
}

void player_init(MusicPlayer *player, VoiceOutput *output, int voice_count) {
  *player = MusicPlayer{};
  player->output = output;
  player->voice_count = clamp(voice_count, 0, player_max_channels);
}

int player_start(MusicPlayer *player, const MUSIC_MODULE *module, bool looping) {
  if (!module) {
    snprintf(music_error_text, music_error_size, "No music module to play");
    return -1;
  }
  if (!player->output) {
    snprintf(music_error_text, music_error_size, "The music player has no voices to play on");
    return -1;
  }
  player->busy = true;
  if (player->playing) silence_voices(player);
  player->module = module;
  player->looping = looping;
  reset_song(player);
  player->playing = true;
  player->busy = false;
  return 0;
}

void player_stop(MusicPlayer *player) {
  player->busy = true;
  if (player->playing) silence_voices(player);
  forget_module(player);
  player->busy = false;
}

void player_tick(MusicPlayer *p) {
  if (p->busy || p->paused || !p->playing || !p->module || !p->output) return;
  if (p->requested_order >= 0) serve_position_request(p);
  skip_unplayable_orders(p);
  if (p->order >= song_length(p->module)) {
    end_song(p);
    return;
  }
  if (p->tick == 0) {
    read_row(p);
  } else {
    if (p->tempo_slide) p->tempo = clamp(p->tempo + p->tempo_slide, lowest_slid_tempo, highest_tempo);
    if (p->global_slide) p->global_volume = clamp(p->global_volume + p->global_slide, 0, 64);
    for (int c = 0; c < p->played_channels; ++c) channel_later_tick(p, c);
  }
  for (int c = 0; c < p->played_channels; ++c) channel_every_tick(p, c);

  if (++p->tick >= p->speed) {
    if (p->pattern_delay > 0) {
      --p->pattern_delay;
    } else {
      p->tick = 0;
      next_row(p);
    }
  }
}

bool player_is_playing(const MusicPlayer *player) { return player->playing; }

int32_t player_tick_interval(const MusicPlayer *player) {
  const int tempo = player->tempo < 1 ? 1 : player->tempo;
  return 71590860 / ((100 * 24 * tempo) / 100);
}

void player_set_music_volume(MusicPlayer *player, int volume) {
  player->busy = true;
  player->music_volume = clamp(volume, 0, 255);
  player->busy = false;
}

void player_request_order(MusicPlayer *player, int order) {
  if (!player->module) return;
  player->busy = true;
  player->requested_order = clamp(order, 0, song_length(player->module));
  player->busy = false;
}

int player_order(const MusicPlayer *player) { return player->order; }

int player_row(const MusicPlayer *player) { return player->row; }
