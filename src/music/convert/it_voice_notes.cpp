/*
 * Works out how long a note will still be heard and carries effect memories between module
 * channels. The spreader takes the smaller of the silence and sample estimates as the end of a
 * background note, so both count ticks from now. They only read the player's state;
 * resolve_memories alone writes, changing the cell and the voice's record together so that the two
 * stay in step.
 */
#include "it_voice_notes.h"

#include "effects.h"
#include "envelope.h"
#include "pitch.h"

#include <algorithm>

namespace {

// Ticks a note is followed for; one heard longer (over two minutes at 125 beats a minute) is
// taken to ring on for ever.
constexpr int longest_estimate = 8192;

// Ticks until the channel's volume envelope and fade silence its note, left as it is or keyed
// off now, as the player runs them; `forever` when they never do.
int64_t envelope_ticks(const MUSIC_MODULE *m, const PlayerChannel &ch, bool released) {
  const INSTRUMENT_INFO *info = ch.instrument >= 0 && ch.instrument < m->instrument_count ? &m->instrument_info[ch.instrument] : nullptr;
  const bool key_off = ch.key_off || released;
  // Without a valid instrument there is no envelope or fade to run, so a key off silences the note
  // at once.
  if (!info) return key_off ? 0 : forever;
  const bool on = (info->volume_env_type & ENV_ON) && info->volume_env_points > 0;
  int position = ch.volume_env_position;
  int fade = ch.fade_level;
  for (int t = 0; t < longest_estimate; ++t) {
    const int value = on ? envelope_value(info->volume_env_tick, info->volume_env_value, info->volume_env_points, position) : 64;
    // Tested before the fade is lowered: a level of 1000 with a step of 300 is spent after four
    // passes and gives 4.
    if (fade <= 0) return t;
    const int next = on ? advance_envelope(info->volume_env_tick, info->volume_env_points, info->volume_env_type,
                                           info->volume_sustain_start, info->volume_loop_start,
                                           info->volume_loop_end, key_off, position)
                        : position;
    const bool fading = key_off && ch.fade_step > 0;
    // A resting envelope with no fade running can change nothing later, so its present value
    // settles the answer. A zero passed on the way does not count, as the note may swell again.
    if (next == position && !fading) return value == 0 ? t : forever;
    if (key_off) fade -= ch.fade_step;
    position = next;
  }
  return forever;
}

}  // namespace

int64_t silent_ticks(const MUSIC_MODULE *m, const PlayerChannel &ch, bool released) {
  if (!ch.voice_active || ch.volume == 0 || ch.period <= 0) return 0;
  return envelope_ticks(m, ch, released);
}

int64_t sample_ticks(const MUSIC_MODULE *m, const MusicPlayer &p, const PlayerChannel &ch, int64_t ticks_played) {
  const int sample = module_sample(m, ch.sample);
  if (sample < 0) return 0;
  const SAMPLE &s = m->samples[sample];
  const bool loops = (m->sample_info[sample].loop_type & (LOOP_FORWARD | LOOP_PINGPONG)) && s.loop_end > s.loop_start;
  // A tick lasts 2.5 / tempo seconds: 8000 Hz at tempo 125 gives 160 frames. The floor of 1
  // prevents division by zero.
  const double frames_a_tick = frequency_of(&p, ch.period) * 2.5 / std::max(p.tempo, 1);
  if (loops || frames_a_tick <= 0) return forever;
  const double left = static_cast<double>(s.len) - frames_a_tick * static_cast<double>(ticks_played);
  // Rounds up past the last partial tick: 680 frames left at 160 a tick give 4.25, so 5.
  return left <= 0 ? 0 : static_cast<int64_t>(left / frames_a_tick) + 1;
}

Memories memories_of(const PlayerChannel &ch) {
  Memories k;
  k.volume_slide = ch.s3m_volslide_memory;
  k.porta = ch.s3m_porta_memory;
  k.tone_porta = ch.tone_porta_speed;
  k.vibrato_speed = ch.vibrato_speed;
  k.vibrato_depth = ch.vibrato_depth;
  k.tremolo_speed = ch.tremolo_speed;
  k.tremolo_depth = ch.tremolo_depth;
  k.offset = ch.offset_memory;
  k.arpeggio = ch.s3m_arpeggio_memory;
  k.retrig = ch.retrig_memory;
  k.pan_slide = ch.pan_slide_memory;
  return k;
}

void resolve_memories(NOTE_INFO *cell, const Memories &channel, Memories *voice) {
  const int xx = cell->parameter & 0xFF;
  auto whole = [&](int Memories::*field) {
    if (xx == 0 && voice->*field != channel.*field) cell->parameter = channel.*field;
    // Reads the parameter again, not xx, so a value just written out is remembered too and the
    // next 0 can stay.
    if (cell->parameter & 0xFF) voice->*field = cell->parameter & 0xFF;
  };
  auto nibbles = [&](int Memories::*speed, int Memories::*depth) {
    int x = xx >> 4, y = xx & 0x0F;
    // Each nibble is filled in alone: 03 with channel speed 5 and voice speed 2 becomes 53.
    if (x == 0 && voice->*speed != channel.*speed) x = channel.*speed;
    if (y == 0 && voice->*depth != channel.*depth) y = channel.*depth;
    cell->parameter = x << 4 | y;
    if (x) voice->*speed = x;
    if (y) voice->*depth = y;
  };
  switch (cell->command) {
    case FX_S3M_VOLSLIDE: case FX_S3M_VIBRATO_VOLSLIDE: case FX_S3M_TONE_PORTA_VOLSLIDE:
      whole(&Memories::volume_slide);
      break;
    case FX_S3M_PORTA_DOWN: case FX_S3M_PORTA_UP: whole(&Memories::porta); break;
    case FX_SAMPLE_OFFSET: whole(&Memories::offset); break;
    case FX_S3M_ARPEGGIO: whole(&Memories::arpeggio); break;
    case FX_RETRIG_VOLSLIDE: whole(&Memories::retrig); break;
    case FX_PAN_SLIDE: whole(&Memories::pan_slide); break;
    case FX_TONE_PORTA:  // the speed is kept in period units, four to a step of the parameter
      if (xx == 0 && voice->tone_porta != channel.tone_porta) cell->parameter = std::min(channel.tone_porta / 4, 255);
      if (cell->parameter & 0xFF) voice->tone_porta = 4 * (cell->parameter & 0xFF);
      break;
    case FX_VIBRATO: case FX_FINE_VIBRATO: nibbles(&Memories::vibrato_speed, &Memories::vibrato_depth); break;
    case FX_S3M_TREMOLO: nibbles(&Memories::tremolo_speed, &Memories::tremolo_depth); break;
    default: break;
  }
  // Comes after the switch so the volume column's speed wins over the effect's: F2 stores 128. F0
  // leaves the memory alone.
  if (cell->volume >= 0xF1) voice->tone_porta = 4 * 16 * (cell->volume & 0x0F);
}

