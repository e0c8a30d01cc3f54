/*
 * Turns packed pattern data into grids of cells, and those grids into the player's notes and
 * effects. One reader walks the packed form and hands each cell to its caller, which either counts
 * channels or fills a grid; the channel count has to come first, since it sets the width of the
 * grids. The conversion then goes through the patterns in file order with one memory per channel,
 * taking channel volume and pan from the states of an earlier walk through the song. Within a cell
 * the note comes first, then the effect column, then the volume column, which may borrow the
 * effect column if it was left free, and last the channel volume.
 */
#include "it_cells.h"

#include "effects.h"

#include <algorithm>

namespace {

// IT effect letters, A = 1.
enum {
  IT_A = 1, IT_B, IT_C, IT_D, IT_E, IT_F, IT_G, IT_H, IT_I, IT_J, IT_K, IT_L, IT_M,
  IT_N, IT_O, IT_P, IT_Q, IT_R, IT_S, IT_T, IT_U, IT_V, IT_W, IT_X, IT_Y, IT_Z,
};

// Tone portamento speeds of the volume column's g0..g9.
constexpr int column_porta_speed[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// Reads the packed cells, handing each to `take(row, channel, cell)`.
template <typename Take>
void unpack_cells(const TrackerBytes &in, const ItPatternPlace &place, Take take) {
  size_t at = place.offset;
  const size_t end = place.offset + place.bytes;
  // Masks and last values carry over from row to row but start afresh with each pattern, so a
  // pattern unpacks without its neighbours.
  int mask[64] = {};
  ItCell last[64];
  for (int row = 0; row < place.rows && at < end;) {
    const int what = in.u8(at++);
    if (what == 0) {
      row++;
      continue;
    }
    // The low bits hold the channel counted from 1, and bit 7 says a new mask byte follows: 0x83
    // is channel 2 counted from 0 with a new mask, 0x03 the same channel under its old mask.
    const int channel = (what - 1) & 63;
    if (what & 0x80) {
      if (at >= end) return;
      mask[channel] = in.u8(at++);
    }
    const int m = mask[channel];
    // The bytes the mask calls for are counted before the first is read, so a cell cut off by the
    // end is dropped whole instead of being half filled. `at` is at most `end` here, so the
    // subtraction cannot wrap.
    const size_t need = (m & 1 ? 1 : 0) + (m & 2 ? 1 : 0) + (m & 4 ? 1 : 0) + (m & 8 ? 2 : 0);
    if (need > end - at) return;
    ItCell cell;
    ItCell &previous = last[channel];
    if (m & 1) previous.note = in.u8(at++);
    if (m & 2) previous.instrument = in.u8(at++);
    if (m & 4) previous.volume = in.u8(at++);
    if (m & 8) {
      previous.command = in.u8(at);
      previous.parameter = in.u8(at + 1);
      at += 2;
    }
    // Bits 0 to 3 read a new value and bits 4 to 7 repeat the last one. After a mask of 0x03, a
    // mask of 0x30 gives the same note and instrument again without taking a byte for them.
    if (m & 0x11) cell.note = previous.note;
    if (m & 0x22) cell.instrument = previous.instrument;
    if (m & 0x44) cell.volume = previous.volume;
    if (m & 0x88) {
      cell.command = previous.command;
      cell.parameter = previous.parameter;
    }
    take(row, channel, cell);
  }
}

// A volume of 0 is content, as an absent note or volume is negative; a parameter without a command
// is not.
bool has_content(const ItCell &c) { return c.note >= 0 || c.instrument || c.volume >= 0 || c.command; }

// Rounds to the nearest step, halves up: 33 at channel volume 32 is 1088 / 64 = 17. Values of
// 0..64 stay within 0..64.
int scaled(int value, int channel_volume) { return (value * channel_volume + 32) / 64; }

// A slide nibble at the channel volume: never 0, which would repeat the last slide instead.
int scaled_step(int nibble, int channel_volume) {
  return nibble == 0 ? 0 : std::clamp(scaled(nibble, channel_volume), 1, 15);
}

// A D-form parameter (x0 up, 0y down, xF and Fy once) with its steps scaled.
int scaled_slide(int parameter, int channel_volume) {
  // A parameter of 0 repeats the last slide, so it has to pass unchanged.
  if (channel_volume >= 64 || parameter == 0) return parameter;
  int x = parameter >> 4, y = parameter & 0x0F;
  // The F that marks a slide as done once must survive the scaling: at channel volume 32, 0x4F
  // becomes 0x2F and 0xF4 becomes 0xF2. With 0 in the other nibble the F is an ordinary step of
  // 15, so 0x0F falls through and becomes 0x08.
  if (y == 0x0F && x) return scaled_step(x, channel_volume) << 4 | 0x0F;
  if (x == 0x0F && y) return 0xF0 | scaled_step(y, channel_volume);
  return scaled_step(x, channel_volume) << 4 | scaled_step(y, channel_volume);
}

// What later cells of a channel recall from earlier ones. It lasts from one pattern to the next in
// file order, and cells of muted channels leave it as it was.
struct ChannelMemory {
  int instrument = 0;       // last instrument named, 0 none
  int note = -1;            // last note played, 0..119, -1 none
  int column_slide = 0;     // volume column a..d, 1..9
  int extended = 0;         // Sxy, 0x01..0xFF
  int high_offset = 0;      // SAx, 0..15
};

// Where a cell stands and what its conversion looks up. It borrows the order list and the
// warnings, so it must not outlive them.
struct CellContext {
  int pattern, row, channel;       // channel 1-based, for warnings
  int channel_volume;              // 0..64
  const std::vector<int> *new_order;
  bool old_effects;
  ConversionWarnings *warnings;
  void lose(const std::string &what) const { warnings->cell(pattern, row, channel, what); }
};

// Both halves are written together because the volume column takes the effect as free only when
// command and parameter are both 0.
void set_effect(NOTE_INFO *cell, int code, int parameter) {
  cell->command = code;
  cell->parameter = parameter;
}

// The effect column; letters the codes cannot carry are dropped with a warning. Returns the x
// of a past-note or new-note-action effect S70..S76, which the spread over voices plays, or -1.
int convert_effect(NOTE_INFO *cell, int letter, int parameter, ChannelMemory *memory, const CellContext &at) {
  const int x = parameter >> 4, y = parameter & 0x0F;
  const int cv = at.channel_volume;
  const std::string name = letter >= 1 && letter <= 26 ? std::string(1, static_cast<char>('A' + letter - 1))
                                                       : "#" + std::to_string(letter);
  // The new effects' vibrato is half as deep as ScreamTracker's, which the old ones keep.
  auto depth = [&](int nibble) { return at.old_effects || nibble == 0 ? nibble : (nibble + 1) / 2; };
  switch (letter) {
    case 0: break;
    case IT_A: set_effect(cell, FX_S3M_SPEED, parameter); break;
    case IT_B:
      // Orders lose their markers on the way in, so the target is looked up. Orders 5, 254, 7 give
      // the table 0, 1, 1, 2: a jump to order 2 lands on position 1, and one past the table takes
      // its last entry, the end of the song.
      set_effect(cell, FX_POSITION_JUMP,
                 (*at.new_order)[std::min<size_t>(parameter, at.new_order->size() - 1)]);
      break;
    case IT_C:  // the row is given in binary; the code reads it as two decimal digits
      if (parameter > 159) at.lose("pattern break to row " + std::to_string(parameter) + " goes to row 159");
      // Row 23 becomes 0x23. Row 159 becomes 0xF9, the highest that a tens nibble of 15 can
      // express.
      set_effect(cell, FX_PATTERN_BREAK, std::min(parameter, 159) / 10 << 4 | std::min(parameter, 159) % 10);
      break;
    case IT_D: set_effect(cell, FX_S3M_VOLSLIDE, scaled_slide(parameter, cv)); break;
    case IT_E: set_effect(cell, FX_S3M_PORTA_DOWN, parameter); break;
    case IT_F: set_effect(cell, FX_S3M_PORTA_UP, parameter); break;
    case IT_G: set_effect(cell, FX_TONE_PORTA, parameter); break;
    case IT_H: set_effect(cell, FX_VIBRATO, x << 4 | depth(y)); break;
    case IT_I:  // the new effects count x ticks on and y off, 0 as 1; the code x + 1 and y + 1
      set_effect(cell, FX_TREMOR,
                 at.old_effects ? parameter : (std::max(x, 1) - 1) << 4 | (std::max(y, 1) - 1));
      break;
    case IT_J: set_effect(cell, FX_S3M_ARPEGGIO, parameter); break;
    case IT_K: set_effect(cell, FX_S3M_VIBRATO_VOLSLIDE, scaled_slide(parameter, cv)); break;
    case IT_L: set_effect(cell, FX_S3M_TONE_PORTA_VOLSLIDE, scaled_slide(parameter, cv)); break;
    case IT_M: break;  // the channel volume is in the notes' volumes
    case IT_N: at.lose("channel volume slide folded into the note volumes row by row"); break;
    case IT_O:
      // A high offset set by SAx stays with the channel, so each later O is dropped until SA0
      // clears it.
      if (memory->high_offset)
        at.lose("sample offset beyond 65535 frames (SAx) has no code; dropped");
      else
        set_effect(cell, FX_SAMPLE_OFFSET, parameter);
      break;
    case IT_P:  // x slides left, y right, by 4 steps of the 0..255 pan each; the code the other way
      if (x && y) {
        at.lose("fine pan slide P" + std::string(1, "0123456789ABCDEF"[x]) + "x has no code; dropped");
      } else {
        // One nibble is 0 here, so the sum is the other. P02 slides right by 8 and becomes 0x80,
        // P20 slides left and becomes 0x08; from a nibble of 4 on, 16 no longer fits and 15 is
        // used.
        if (4 * (x + y) > 15) at.lose("pan slide faster than 15 a tick slides at 15");
        set_effect(cell, FX_PAN_SLIDE, parameter == 0 ? 0 : x ? std::min(4 * x, 15) : std::min(4 * y, 15) << 4);
      }
      break;
    case IT_Q: set_effect(cell, FX_RETRIG_VOLSLIDE, parameter); break;
    case IT_R: set_effect(cell, FX_S3M_TREMOLO, parameter); break;
    case IT_S: {
      // S00 repeats the channel's last S effect, whatever its kind. If there was none, the result
      // is 0 and the cell passes without a warning.
      const int resolved = parameter ? (memory->extended = parameter) : memory->extended;
      const int sub = resolved >> 4, v = resolved & 0x0F;
      static const int codes[16] = {-1, EX_GLISSANDO, EX_FINETUNE, EX_VIBRATO_WAVEFORM, EX_TREMOLO_WAVEFORM,
                                    -1, -1, -1, EX_SET_PAN, -1, -1, EX_PATTERN_LOOP, EX_NOTE_CUT,
                                    EX_NOTE_DELAY, EX_PATTERN_DELAY, -1};
      if (sub == 0xA) {
        memory->high_offset = v;
      } else if (sub == 7 && v <= 6) {
        // The effect column stays empty here, so the volume column can still use it.
        return v;
      } else if (sub == 0xC && v == 0) {
        set_effect(cell, FX_EXTENDED, EX_NOTE_CUT | 1);  // IT cuts on the first tick after the row's
      } else if (codes[sub] >= 0) {
        set_effect(cell, FX_EXTENDED, codes[sub] | v);
      } else if (resolved) {
        // The blank names belong to effects that have a code or were handled above, so they never
        // reach the warning.
        const char *what[16] = {"filter", "", "", "", "", "panbrello waveform", "fine pattern delay",
                                "envelope switch", "", "sound control", "", "", "", "",
                                "", "macro choice"};
        at.lose(std::string("S") + "0123456789ABCDEF"[sub] + "x (" + what[sub] + ") has no code; dropped");
      }
      break;
    }
    case IT_T: set_effect(cell, FX_S3M_TEMPO, parameter); break;
    case IT_U: set_effect(cell, FX_FINE_VIBRATO, x << 4 | depth(y)); break;
    case IT_V: set_effect(cell, FX_GLOBAL_VOLUME, std::min(parameter, 128) / 2); break;
    case IT_W:  // the global volume runs 0..128 in IT, 0..64 here
      if (x && y) {
        at.lose("fine global volume slide has no code; dropped");
      } else {
        // Halving rounds up so that a slide of 1 stays 1 instead of turning into 0; 15 becomes 8.
        set_effect(cell, FX_GLOBAL_VOLSLIDE, (x + 1) / 2 << 4 | (y + 1) / 2);
      }
      break;
    case IT_X: set_effect(cell, FX_SET_PAN, parameter); break;
    case IT_Y: at.lose("panbrello (Y) has no code; dropped"); break;
    case IT_Z: at.lose("MIDI macro (Z) has no code; dropped"); break;
    default: at.lose("IT effect " + name + " has no code; dropped"); break;
  }
  return -1;
}

// The volume column; what needs an effect goes to the effect column when that is free.
void convert_volume_column(NOTE_INFO *cell, int v, ChannelMemory *memory, const CellContext &at) {
  const int cv = at.channel_volume;
  // Relies on the effect column having been converted already. An effect that was dropped leaves
  // the column free as well.
  const bool effect_free = cell->command == 0 && cell->parameter == 0;
  if (v < 0) return;
  if (v <= 64) {
    cell->volume = 0x10 + scaled(v, cv);
  } else if (v <= 104) {
    // Each form spans ten values, the last digit being the step. 88 is 23 past the start: form 2,
    // slide up, by 3, which at channel volume 32 gives 0x72. The four forms share one memory,
    // stored before the early return so that a step met at channel volume 0 can still be recalled.
    int x = (v - 65) % 10;
    if (x == 0) x = memory->column_slide;
    memory->column_slide = x;
    if (cv == 0 || x == 0) return;
    static const int forms[4] = {0x90, 0x80, 0x70, 0x60};  // fine up, fine down, up, down
    cell->volume = forms[(v - 65) / 10] | scaled_step(x, cv);
  } else if (v <= 124) {
    if (!effect_free) {
      at.lose("volume column pitch slide beside an effect; dropped");
      return;
    }
    // The column's steps are four times as coarse as the effect's: 118 is 13 past the start, so it
    // slides up by 12.
    set_effect(cell, v < 115 ? FX_S3M_PORTA_DOWN : FX_S3M_PORTA_UP, 4 * ((v - 105) % 10));
  } else if (v >= 128 && v <= 192) {
    const int pan = std::min((v - 128) * 4, 255);
    if (effect_free)
      set_effect(cell, FX_SET_PAN, pan);
    else
      cell->volume = 0xC0 | (pan + 8) / 17;
  } else if (v >= 193 && v <= 202) {
    // Beside another effect the speed is rounded to sixteenths: 64 becomes 0xF4, and 255 would
    // round to 16, so it is held at 15.
    const int speed = column_porta_speed[v - 193];
    if (effect_free)
      set_effect(cell, FX_TONE_PORTA, speed);
    else
      cell->volume = 0xF0 | std::min(15, (speed + 8) / 16);
  } else if (v >= 203 && v <= 212) {
    const int x = v - 203;
    cell->volume = 0xB0 | (at.old_effects || x == 0 ? x : (x + 1) / 2);
  }
}

// Tells whether a note slides from the one sounding instead of starting anew, in either column;
// convert_it_cells then does not give it the sample's default volume.
bool tone_portamento(const ItCell &c) {
  return c.command == IT_G || c.command == IT_L || (c.volume >= 193 && c.volume <= 202);
}

}  // namespace

int used_it_channels(const TrackerBytes &in, const std::vector<ItPatternPlace> &places) {
  // Starting from -1 makes the result 0 when no cell has content. Cells that unpack to nothing do
  // not widen the song.
  int highest = -1;
  for (const ItPatternPlace &place : places) {
    unpack_cells(in, place, [&](int, int channel, const ItCell &cell) {
      if (has_content(cell)) highest = std::max(highest, channel);
    });
  }
  return highest + 1;
}

int used_it_file_channels(const TrackerBytes &in) {
  if (!in.has(0, 0xC0)) return 0;
  // The pattern offsets follow the header, one byte per order and four per instrument and sample:
  // 10 orders, 2 instruments and 3 samples put them at 192 + 10 + 20 = 222.
  const size_t offsets = 0xC0 + size_t(in.u16le(0x20)) + 4 * (size_t(in.u16le(0x22)) + size_t(in.u16le(0x24)));
  std::vector<ItPatternPlace> places;
  for (int p = 0; p < in.u16le(0x26) && in.has(offsets + 4 * size_t(p), 4); ++p) {
    const size_t at = in.u32le(offsets + 4 * size_t(p));
    // A pattern that is absent or does not fit in the file is passed over, so the count comes from
    // those that can be read.
    if (at == 0 || !in.has(at, 8) || !in.has(at + 8, in.u16le(at))) continue;
    places.push_back({at + 8, size_t(in.u16le(at)), std::clamp(in.u16le(at + 2), 1, 256)});
  }
  return used_it_channels(in, places);
}

void read_it_pattern(const TrackerBytes &in, const ItPatternPlace &place, int channels, ItPattern *pattern) {
  pattern->rows = place.rows;
  pattern->cells.clear();
  // Such a pattern keeps its row count but has no cells at all, which code indexing `cells`
  // directly must allow for.
  if (place.bytes == 0) return;
  pattern->cells.resize(static_cast<size_t>(place.rows) * channels);
  unpack_cells(in, place, [&](int row, int channel, const ItCell &cell) {
    // Packed data can name any of 64 channels; without this test one beyond the width would land
    // in the next row.
    if (channel < channels) pattern->cells[static_cast<size_t>(row) * channels + channel] = cell;
  });
}

int it_note_shift(const ItSong &song) {
  // The bounds start crossed, so a song without notes is recognised by low > high.
  int low = 119, high = 0;
  for (const ItPattern &pattern : song.patterns) {
    for (const ItCell &cell : pattern.cells) {
      if (cell.note < 0 || cell.note > 119) continue;
      low = std::min(low, cell.note);
      high = std::max(high, cell.note);
    }
  }
  // Notes 12..107 fit the player. A span of at most 95 cannot overshoot both ends, and moving one
  // end in never pushes the other out: notes 5..90 move up by 7 to 12..97.
  if (low > high || high - low > 95) return 0;
  if (low < 12) return 12 - low;
  if (high > 107) return 107 - high;
  return 0;
}

ItConvertedCells convert_it_cells(const ItSong &song, const std::vector<std::vector<ItCellState>> &states,
                                  const ItNoteFacts &facts, const ItCellRules &rules, ConversionWarnings *warnings) {
  const int channels = song.channels;
  ItConvertedCells out;
  std::vector<ChannelMemory> memory(channels);
  for (size_t p = 0; p < song.patterns.size(); p++) {
    const ItPattern &pattern = song.patterns[p];
    ItConvertedPattern converted;
    converted.rows = pattern.rows;
    converted.cells.resize(static_cast<size_t>(pattern.rows) * channels);
    converted.pans.resize(converted.cells.size());
    converted.note_actions.assign(converted.cells.size(), -1);
    for (int row = 0; row < pattern.rows; row++) {
      for (int c = 0; c < channels; c++) {
        const size_t k = static_cast<size_t>(row) * channels + c;
        const ItCellState &state = states[p][k];
        // A negative pan marks a cell the walk through the song never reached; it takes the
        // channel's initial pan and volume. `states` needs an entry for every cell of every
        // pattern, empty ones included.
        const bool reached = state.pan >= 0;
        // Set before the content test, so empty and muted cells have a pan too.
        converted.pans[k] = reached ? state.pan : song.channel_pan[c];
        const ItCell &it = *pattern.at(row, c, channels);
        if (!has_content(it)) continue;
        const int pattern_number = static_cast<int>(p);
        if (song.muted[c]) {
          warnings->cell(pattern_number, row, c + 1, "channel muted in the file; its cells dropped");
          continue;
        }
        const int cv = reached ? state.volume : song.channel_volume[c];
        const int cv_before = reached ? state.volume_before : cv;
        const CellContext at{pattern_number, row, c + 1, cv, &song.new_order, rules.old_effects, warnings};
        if (state.volume_differs) at.lose("played at more than one channel volume; as first reached");
        NOTE_INFO *cell = &converted.cells[k];
        ChannelMemory &mem = memory[c];
        if (it.instrument) mem.instrument = it.instrument;
        if (it.note >= 0 && it.note <= 119) {
          // Maps 12..107 onto 1..96, so note 60 without a shift becomes 49.
          const int note = it.note - 11 + rules.note_shift;
          if (note >= 1 && note <= 96)
            cell->note = note;
          else
            at.lose("note " + std::to_string(it.note) + " out of range; dropped");
          if (state.pan_differs && facts.pan(mem.instrument, it.note) < 0)
            at.lose("played at more than one channel pan; as first reached");
          const int instrument = mem.instrument - 1;
          if (instrument >= 0 && instrument < static_cast<int>(rules.losses.size()))
            for (const std::string &loss : rules.losses[instrument]) at.lose(loss);
        } else if (it.note == it_note_cut) {
          cell->note = MUS_NOTE_CUT;
        } else if (it.note == it_note_off) {
          cell->note = MUS_KEY_OFF;
        } else if (it.note >= it_note_fade_first) {
          // The test has no upper bound, so it stays behind the exact tests for cut and off.
          cell->note = MUS_KEY_OFF;
          at.lose("note fade plays as note off");
        }
        cell->sample = it.instrument;
        // The effect goes first, as the volume column looks at what it left in the cell.
        converted.note_actions[k] = static_cast<int8_t>(convert_effect(cell, it.command, it.parameter, &mem, at));
        convert_volume_column(cell, it.volume, &mem, at);
        const bool plays_note = it.note >= 0 && it.note <= 119;
        const int last_note = mem.note;
        if (plays_note) mem.note = it.note;
        // This volume was already scaled by convert_volume_column; going on would apply the
        // channel volume twice.
        if (it.volume >= 0 && it.volume <= 64) continue;
        // No volume of its own: one that carries the channel volume where it differs from
        // full, and the sample's own volume that an instrument without a note gives back.
        int volume = -1;
        if (it.instrument && plays_note && !tone_portamento(it)) {
          // At full channel volume the sample's default needs no help. At 32, a default of 64 is
          // written out as 0x10 + 32 = 0x30.
          if (cv < 64) volume = facts.default_volume(it.instrument, it.note);
        } else if (it.instrument && !plays_note && !tone_portamento(it)) {
          volume = facts.default_volume(it.instrument, last_note);
        } else if (cv != cv_before) {
          // The channel volume changed under a sounding note, so the note's own volume is stated
          // again at the new level.
          volume = state.note_volume;
        }
        if (volume < 0) continue;
        // 0 means an unused volume column, since even a volume of 0 is written as 0x10.
        if (cell->volume == 0)
          cell->volume = 0x10 + scaled(volume, cv);
        else
          at.lose("channel volume beside a volume column effect; not applied");
      }
    }
    out.patterns.push_back(std::move(converted));
  }
  return out;
}
