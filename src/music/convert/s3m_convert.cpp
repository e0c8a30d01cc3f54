// ScreamTracker 3 S3M: up to 32 channels of PCM samples tuned by C2SPD, packed patterns.
#include "effects.h"
#include "tracker_common.h"
#include "tracker_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int order_skip = 254, order_end = 255;

// ScreamTracker 3's periods of the notes of octave 0, in the units of the player's period mode.
// ST3 tunes by this table, not by equal temperament: its G is 12559 Hz on an 8363 Hz sample, a
// twentieth of a semitone above the tempered one.
constexpr int32_t st3_octave0_periods[12] = {27392, 25856, 24384, 23040, 21696, 20480,
                                             19328, 18240, 17216, 16256, 15360, 14512};

// The stored pitch of a ScreamTracker 3 note for a sample whose tuning (C2SPD × `scale`) is
// `tuning`. ST3 plays the period 8363 × table ÷ C2SPD, shifted right by the octave, each step
// truncated. Stored notes are whole Amiga periods (pitch = 3579546 / period), whose steps are
// coarse in the upper octaves; a pitch divided by `scale` (up to 4, so that octave 0 still fits
// 16 bits) has periods that much finer, and the tuning, that much larger, gives back the same
// sound. Of the periods near the note, the one is taken whose playing period (14318184 ÷ (pitch
// × tuning ÷ 8363), each division truncated) lies nearest the tracker's, so that long notes do
// not drift out of phase with the other channels.
int32_t note_pitch(int octave, int note, int scale, int32_t tuning) {
  const int32_t c2spd = tuning > 0 ? std::max(tuning / scale, 1) : 8363;
  const int32_t playing_tuning = tuning > 0 ? tuning : 8363 * scale;
  const double wanted = static_cast<double>(
      std::max<int64_t>((int64_t{8363} * st3_octave0_periods[note] / c2spd) >> octave, 1));
  const double hz = 14318184.0 * 8363.0 / (wanted * playing_tuning);
  const long nearest = std::clamp(std::lround(3579546.0 / hz), 1L, 32767L);
  if (tuning <= 0) return hz_from_period(static_cast<int32_t>(nearest));
  long best = nearest;
  double best_error = -1;
  for (long period = std::max(nearest - 4, 1L); period <= std::min(nearest + 4, 32767L); period++) {
    const int64_t divisor =
        static_cast<int64_t>(hz_from_period(static_cast<int32_t>(period))) * playing_tuning / 8363;
    if (divisor < 1) continue;
    const double error = std::fabs(static_cast<double>(14318184 / divisor) - wanted);
    if (best_error < 0 || error < best_error) {
      best = period;
      best_error = error;
    }
  }
  return hz_from_period(static_cast<int32_t>(best));
}

// Impulse Tracker, which also writes S3M files, tunes their notes in equal temperament at whole
// Hz that no whole period reaches; the module plays them by MUS_RULE_IT_PITCH, from the sample's
// own C2SPD and the semitone of the stored pitch: an untuned sample's pitch `semitones` from C-4,
// on the Amiga period nearest it. Up to C-9, 60 semitones up, each such pitch lies nearest its
// own semitone; above, periods of a few units no longer tell the semitones apart.
constexpr int highest_tempered_semitone = 60;
int32_t tempered_pitch(int semitones) {
  const double period = 3579546.0 / (8363.0 * std::pow(2.0, semitones / 12.0));
  return hz_from_period(static_cast<int32_t>(std::clamp(std::lround(period), 1L, 32767L)));
}

void convert_effect(NOTE_INFO *cell, int command, int parameter, int pattern, int row, int channel,
                    const std::vector<int> &new_order, ConversionWarnings *warnings) {
  static const int codes[27] = {-1,
                                FX_S3M_SPEED,                // A
                                FX_POSITION_JUMP,            // B
                                FX_PATTERN_BREAK,            // C
                                FX_S3M_VOLSLIDE,             // D
                                FX_S3M_PORTA_DOWN,           // E
                                FX_S3M_PORTA_UP,             // F
                                FX_TONE_PORTA,               // G
                                FX_VIBRATO,                  // H
                                FX_TREMOR,                   // I
                                FX_S3M_ARPEGGIO,             // J
                                FX_S3M_VIBRATO_VOLSLIDE,     // K
                                FX_S3M_TONE_PORTA_VOLSLIDE,  // L
                                -1,                          // M
                                -1,                          // N
                                FX_SAMPLE_OFFSET,            // O
                                -1,                          // P
                                FX_RETRIG_VOLSLIDE,          // Q
                                FX_S3M_TREMOLO,              // R
                                FX_EXTENDED,                 // S
                                FX_S3M_TEMPO,                // T
                                FX_FINE_VIBRATO,             // U
                                FX_GLOBAL_VOLUME,            // V
                                -1,                          // W
                                FX_S3M_SET_PAN,              // X
                                -1,                          // Y
                                -1};                         // Z
  if (command == 0 || command == 255) return;
  std::string name = command <= 26 ? std::string(1, static_cast<char>('A' + command - 1))
                                   : "#" + std::to_string(command);
  int code = command <= 26 ? codes[command] : -1;
  if (code == FX_EXTENDED) {
    // S sub-commands by their high nibble; -1 where the player has no such sub-command.
    static const int sub[16] = {0x00,
                                EX_GLISSANDO,
                                EX_FINETUNE,
                                EX_VIBRATO_WAVEFORM,
                                EX_TREMOLO_WAVEFORM,
                                -1,
                                -1,
                                -1,
                                EX_SET_PAN,
                                -1,
                                EX_S3M_SET_PAN,
                                EX_PATTERN_LOOP,
                                EX_NOTE_CUT,
                                EX_NOTE_DELAY,
                                EX_PATTERN_DELAY,
                                -1};
    int base = sub[parameter >> 4];
    if (base < 0) {
      const char *hex = "0123456789ABCDEF";
      warnings->cell(pattern, row, channel,
                     std::string("S3M effect S") + hex[parameter >> 4] + "x has no code; dropped");
      return;
    }
    parameter = base | (parameter & 0x0F);
  } else if (code == FX_POSITION_JUMP) {
    parameter =
        parameter < static_cast<int>(new_order.size()) ? new_order[parameter] : new_order.back();
  }
  if (code < 0) {
    warnings->cell(pattern, row, channel, "S3M effect " + name + " has no code; dropped");
    return;
  }
  cell->command = code;
  cell->parameter = parameter;
}

// Whether the converter knows, for every note, the sample whose tuning it plays with: a cell that
// starts a note names its sample; a note without one, or a tone portamento's target, follows the
// channel's latest cell that named a sample in the same pattern, with no row in between that a
// break or a pattern loop can enter.
bool note_samples_known(const MUSIC_MODULE *m) {
  std::vector<bool> entered(64, false);
  entered[0] = true;
  for (int p = 0; p < m->pattern_count; p++) {
    const PATTERN_INFO &pattern = m->pattern_info[p];
    for (int k = 0; k < pattern.rows * m->channel_count; k++) {
      const NOTE_INFO &cell = pattern.notes[k];
      const int break_row = 10 * (cell.parameter >> 4) + (cell.parameter & 0x0F);
      if (cell.command == FX_PATTERN_BREAK && break_row < 64) entered[break_row] = true;
      if (cell.command == FX_EXTENDED && cell.parameter == EX_PATTERN_LOOP)
        entered[k / m->channel_count] = true;
    }
  }
  for (int p = 0; p < m->pattern_count; p++) {
    const PATTERN_INFO &pattern = m->pattern_info[p];
    for (int c = 0; c < m->channel_count; c++) {
      bool known = false;
      for (int row = 0; row < pattern.rows; row++) {
        const NOTE_INFO &cell = pattern.notes[row * m->channel_count + c];
        if (entered[row]) known = false;
        const bool tone_porta =
            cell.command == FX_TONE_PORTA || cell.command == FX_S3M_TONE_PORTA_VOLSLIDE;
        if (!tone_porta && cell.sample > 0)
          known = true;
        else if (cell.note > 0 && !known)
          return false;
      }
    }
  }
  return true;
}

}  // namespace

bool is_s3m(const TrackerBytes &in) {
  return in.has(0, 96) && std::memcmp(in.at(44), "SCRM", 4) == 0;
}

MUSIC_MODULE *convert_s3m(const TrackerBytes &in, std::string *error,
                          ConversionWarnings *warnings) {
  if (!is_s3m(in)) return abandon_conversion(nullptr, error, "not an S3M file");
  int order_bytes = in.u16le(32);
  int sample_count = in.u16le(34);
  int pattern_count = in.u16le(36);
  bool signed_samples = in.u16le(42) == 1;
  const bool impulse_tracker = in.u16le(40) >> 12 == 3;
  // ScreamTracker 3.00 slid volumes on a row's first tick as well; the effect codes cannot say so.
  if ((in.u16le(38) & 0x40) || in.u16le(40) == 0x1300) {
    warnings->note("fast volume slides (ScreamTracker 3.00) play as ordinary slides");
  }
  int global_volume = in.u8(48);
  int speed = in.u8(49);
  int tempo = in.u8(50);
  bool stereo = in.u8(51) & 0x80;
  bool pan_table = in.u8(53) == 252;
  size_t samples_at = 96 + static_cast<size_t>(order_bytes);
  size_t patterns_at = samples_at + 2 * static_cast<size_t>(sample_count);
  size_t pans_at = patterns_at + 2 * static_cast<size_t>(pattern_count);
  if (!in.has(96, pans_at - 96 + (pan_table ? 32 : 0))) {
    return abandon_conversion(nullptr, error, "S3M header ends early");
  }
  if (pattern_count > 256) return abandon_conversion(nullptr, error, "S3M file has more than 256 patterns");
  if (sample_count > 255) return abandon_conversion(nullptr, error, "S3M file has more than 255 samples");

  // Markers drop out of the song; a jump names the order that followed them.
  std::vector<int> orders, new_order;
  for (int o = 0; o < order_bytes; o++) {
    int p = in.u8(96 + o);
    new_order.push_back(static_cast<int>(orders.size()));
    if (p == order_end) break;
    if (p != order_skip) orders.push_back(p);
  }
  new_order.push_back(static_cast<int>(orders.size()));
  if (orders.size() > 256) {
    warnings->note("song of " + std::to_string(orders.size()) + " orders; the first 256 kept");
    orders.resize(256);
  }
  if (orders.empty()) return abandon_conversion(nullptr, error, no_orders);
  for (int &o : new_order) o = std::min(o, static_cast<int>(orders.size()));
  bool missing_pattern =
      std::any_of(orders.begin(), orders.end(), [&](int p) { return p >= pattern_count; });

  std::vector<int> module_channel(32, -1);
  int channels = 0;
  for (int c = 0; c < 32; c++) {
    if (in.u8(64 + c) < 16) module_channel[c] = channels++;
  }

  int module_patterns = pattern_count + (missing_pattern ? 1 : 0);
  MUSIC_MODULE *m = new_module(module_patterns, sample_count, 0);
  if (!m) return abandon_conversion(nullptr, error, "out of memory");
  std::memcpy(m->name, in.at(0), 28);
  m->order_count = static_cast<int>(orders.size());
  for (int o = 0; o < m->order_count; o++) {
    if (orders[o] >= pattern_count) {
      warnings->note("order " + std::to_string(o) + " names missing pattern " +
                     std::to_string(orders[o]) + "; it plays an empty one");
    }
    m->order_table[o] = std::min(orders[o], pattern_count);
  }
  m->channel_count = channels;
  for (int c = 0; c < 32; c++) {
    int to = module_channel[c];
    if (to < 0) continue;
    int pan = in.u8(64 + c) < 8 ? 0x3 : 0xC;
    if (pan_table && (in.u8(pans_at + c) & 0x20)) pan = in.u8(pans_at + c) & 0x0F;
    m->channel_pan[to] = stereo ? pan * 17 : 128;
  }
  m->flags = 0;
  m->initial_speed = speed > 0 && speed < 255 ? speed : 6;
  m->initial_tempo = tempo > 0 ? tempo : 125;
  m->global_volume = std::min(global_volume, 64);

  size_t sample_data = 0;  // bytes, of all samples so far
  for (int i = 0; i < sample_count; i++) {
    std::string name = "sample " + std::to_string(i + 1);
    size_t header = 16 * static_cast<size_t>(in.u16le(samples_at + 2 * i));
    if (header == 0) continue;
    if (!in.has(header, 80)) return abandon_conversion(m, error, "S3M file ends inside the header of " + name);
    int type = in.u8(header);
    if (type == 0) continue;
    if (type != 1) {
      warnings->note(name + " is an AdLib instrument; it stays silent");
      continue;
    }
    uint32_t frames = in.u32le(header + 16);
    int flags = in.u8(header + 31);
    if (in.u8(header + 30) != 0) {
      warnings->note(name + " is ADPCM-packed; it stays silent");
      continue;
    }
    int bits = flags & 4 ? 16 : 8;
    size_t data_at = 16 * (static_cast<size_t>(in.u8(header + 13)) << 16 | in.u16le(header + 14));
    size_t bytes = static_cast<size_t>(frames) * (bits / 8);
    if (frames > INT32_MAX / 2) return abandon_conversion(m, error, "S3M " + name + " has an impossible length");
    if (flags & 2) warnings->note(name + " is stereo; the left channel kept");
    if (frames == 0) continue;
    const int32_t kept = frames_in_file(in, data_at, static_cast<int32_t>(frames), bits / 8);
    if (data_at >= in.size()) {
      warnings->past_end(name);
      continue;
    }
    std::string why;
    if (!sample_data_fits(&sample_data, bytes, "S3M " + name, &why)) return abandon_conversion(m, error, why);
    SAMPLE *s = &m->samples[i];
    SAMPLE_INFO *info = &m->sample_info[i];
    if (!set_sample_data(s, info, bits, static_cast<int32_t>(frames)))
      return abandon_conversion(m, error, "out of memory");
    auto *to = static_cast<uint8_t *>(s->data);
    if (!signed_samples) {
      std::memcpy(to, in.at(data_at), static_cast<size_t>(kept) * (bits / 8));
    } else if (bits == 8) {
      unsigned_from_signed8(to, in.at(data_at), kept);
    } else {
      unsigned_from_signed16(to, in.at(data_at), kept);
    }
    if (static_cast<uint32_t>(kept) < frames) silence_cut_sample(s, kept, name, warnings);
    info->default_volume = std::min(in.u8(header + 28), 64);
    info->default_pan = 128;
    uint32_t rate = in.u32le(header + 32);
    if (rate > 65535) {
      warnings->note(name + ": C2SPD " + std::to_string(rate) + " above 65535; 65535 kept");
      rate = 65535;
    }
    info->tuning = static_cast<int32_t>(rate);
    uint32_t loop_start = std::min<uint32_t>(in.u32le(header + 20), frames);
    uint32_t loop_end = std::min<uint32_t>(in.u32le(header + 24), frames);
    set_sample_loop(s, info, static_cast<int32_t>(loop_start), static_cast<int32_t>(loop_end),
                    flags & 1 ? LOOP_FORWARD : 0);
  }

  if (impulse_tracker) m->tracker_rules = MUS_RULE_IT_PITCH;
  int32_t highest_tuning = 0;
  for (int i = 0; i < sample_count; i++)
    highest_tuning = std::max(highest_tuning, m->sample_info[i].tuning);
  // For ScreamTracker's notes, each sample's tuning is scaled by the largest factor that fits
  // it, so the notes of samples tuned low get the finest pitch steps; where a note's sample is
  // not certain, one factor for all keeps every note in tune whichever sample plays it.
  const int tuning_scale = impulse_tracker ? 1 : std::clamp(65535 / std::max(highest_tuning, 1), 1, 4);
  std::vector<int32_t> c2spd(sample_count);
  std::vector<int> sample_scale(sample_count);
  for (int i = 0; i < sample_count; i++) {
    c2spd[i] = m->sample_info[i].tuning;
    sample_scale[i] = impulse_tracker ? 1 : std::clamp(65535 / std::max(c2spd[i], 1), 1, 4);
    m->sample_info[i].tuning = c2spd[i] * sample_scale[i];
  }
  std::vector<int32_t> common_scale_notes(static_cast<size_t>(module_patterns) * 64 * channels);

  std::vector<int> last_sample(channels, 0);  // 1-based, 0 none yet
  for (int p = 0; p < module_patterns; p++) {
    if (!new_pattern(m, p, 64)) return abandon_conversion(m, error, "out of memory");
    if (p >= pattern_count) continue;
    size_t start = 16 * static_cast<size_t>(in.u16le(patterns_at + 2 * p));
    if (start == 0) continue;
    // The packed length counts its own two bytes. Writers stop after the last row that holds
    // anything, and some miscount by a byte or two: rows the data do not reach are empty, and a
    // cell cut by the end is padding, not music.
    if (!in.has(start, 2))
      return abandon_conversion(m, error, "S3M file ends inside pattern " + std::to_string(p));
    size_t length = in.u16le(start);
    if (!in.has(start, length))
      return abandon_conversion(m, error, "S3M file ends inside pattern " + std::to_string(p));
    size_t at = start + 2, end = start + length;
    for (int row = 0; row < 64 && at < end;) {
      int what = in.u8(at++);
      if (what == 0) {
        row++;
        continue;
      }
      size_t need = (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0) + (what & 0x80 ? 2 : 0);
      if (need > end - at) break;
      int note = 255, sample = 0, volume = 255, command = 0, parameter = 0;
      if (what & 0x20) {
        note = in.u8(at);
        sample = in.u8(at + 1);
        at += 2;
      }
      if (what & 0x40) volume = in.u8(at++);
      if (what & 0x80) {
        command = in.u8(at);
        parameter = in.u8(at + 1);
        at += 2;
      }
      int channel = module_channel[what & 0x1F];
      if (channel < 0) continue;
      NOTE_INFO *cell = &m->pattern_info[p].notes[row * channels + channel];
      if (sample > sample_count) {
        warnings->cell(p, row, channel + 1,
                       "sample " + std::to_string(sample) + " does not exist; dropped");
        sample = 0;
      }
      // A note without a sample plays the channel's latest one, as far as the file order tells.
      if (sample > 0) last_sample[channel] = sample;
      const int playing = last_sample[channel] - 1;
      if (note == 254) {
        cell->note = MUS_NOTE_CUT;
      } else if (note < 255) {
        if ((note & 0x0F) > 11) {
          warnings->cell(p, row, channel + 1,
                         "note " + std::to_string(note) + " out of range; dropped");
        } else if (impulse_tracker) {
          int semitones = (note >> 4) * 12 + (note & 0x0F) - 48;
          if (semitones > highest_tempered_semitone) {
            warnings->cell(p, row, channel + 1, "note above C-9 plays as C-9");
            semitones = highest_tempered_semitone;
          }
          cell->note = tempered_pitch(semitones);
        } else {
          const int scale = playing >= 0 ? sample_scale[playing] : tuning_scale;
          cell->note = note_pitch(note >> 4, note & 0x0F, scale, playing >= 0 ? c2spd[playing] * scale : 0);
          common_scale_notes[(static_cast<size_t>(p) * 64 + row) * channels + channel] =
              note_pitch(note >> 4, note & 0x0F, tuning_scale, playing >= 0 ? c2spd[playing] * tuning_scale : 0);
        }
      }
      cell->sample = sample;
      if (volume != 255) cell->volume = 0x10 + std::min(volume, 64);
      convert_effect(cell, command, parameter, p, row, channel + 1, new_order, warnings);
    }
  }
  if (!impulse_tracker && !note_samples_known(m)) {
    for (int i = 0; i < sample_count; i++) m->sample_info[i].tuning = c2spd[i] * tuning_scale;
    for (int p = 0; p < module_patterns; p++) {
      for (int k = 0; k < 64 * channels; k++) {
        NOTE_INFO &cell = m->pattern_info[p].notes[k];
        const size_t at = static_cast<size_t>(p) * 64 * channels + k;
        if (cell.note > 0) cell.note = common_scale_notes[at];
      }
    }
  }
  finish_module(m);
  carry_sample_number_rules(m, false);
  return m;
}
