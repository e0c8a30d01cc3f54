// FastTracker 2 XM (version 1.04): instruments with envelopes over a flat list of samples.
#include "effects.h"
#include "tracker_common.h"
#include "tracker_rules.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns the bytes of an XM 1.04 file into a MUSIC_MODULE. convert_xm first walks the file without
// building anything, noting where packed patterns and sample data lie, because the module is
// allocated with its pattern, sample and instrument counts. It then unpacks the patterns cell by
// cell, fills instruments and samples, and last lets carry_xm_rules rewrite cells unless the
// demo's own script wrote the song. The first walk moves one file offset through patterns and then
// instruments, so each block has to be stepped over at its declared size. A file that ends inside
// its patterns fails with an error, while one that ends inside its instruments still converts,
// with warnings and silence.
constexpr char xm_id[] = "Extended Module: ";
constexpr int xm_id_length = 17;
constexpr int instrument_header_size = 263;  // the longest header the fields below reach into
constexpr int sample_header_size = 40;
// One index is set aside for the empty sample that unmapped notes play, so the file's own samples
// take at most indices 0 to 254 and the empty one at most 255.
constexpr int highest_sample_index = 255;  // sample_map entries are one byte

// A header shorter than its full layout reads its missing fields as 0, as FastTracker does.
template <int Size>
struct PaddedHeader {
  // Starts as zeros, so whatever the constructor does not copy reads as 0.
  uint8_t bytes[Size] = {};
  PaddedHeader(const TrackerBytes &in, size_t offset, size_t declared) {
    // The smallest of three limits counts: the size the file declares, the room here, and the
    // bytes left in the file. Clamping the offset to the file size keeps the subtraction from
    // wrapping when the offset lies past the end; it gives 0 instead.
    size_t count = std::min<size_t>({declared, Size, in.size() - std::min(offset, in.size())});
    if (count > 0) std::memcpy(bytes, in.at(offset), count);
  }
  int u8(int at) const { return bytes[at]; }
  int s8(int at) const { return static_cast<int8_t>(bytes[at]); }
  // Low byte first. Offsets count from the start of the header and are not checked, so a caller
  // must keep both bytes below Size.
  int u16(int at) const { return bytes[at] | bytes[at + 1] << 8; }
  uint32_t u32(int at) const {
    return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16;
  }
};

// One sample header and the place of its data. The last three fields are filled in a second step,
// because an instrument's data follow its whole run of sample headers.
struct XmSample {
  uint32_t byte_length;  // bytes of sample data before any packing
  uint32_t loop_start;   // bytes
  uint32_t loop_length;  // bytes
  int volume;            // 0..255 as stored; above 64 plays as 64
  int finetune;          // -128..127
  int type;              // bits 0-1 loop, bit 4 16-bit, bit 5 stereo
  int pan;               // 0..255
  int relative_note;     // -128..127 semitones
  bool adpcm;            // ModPlug's 4-bit packing
  size_t data_offset;    // file offset of the data
  size_t data_size;      // bytes of data the header declares
  size_t data_present;   // of them, the bytes before the end of the file
};

// An instrument's samples lie side by side in the flat list, so a sample number from the file
// becomes first_sample plus that number.
struct XmInstrument {
  int first_sample;  // index into the flat list; -1 when none was kept
  int sample_count;  // 0..255, the samples kept
};

// The demo's own song is written by make_music.py for the player's own rules; every other XM
// plays as FastTracker 2 plays it, but for the arpeggio of ModPlug Tracker's, which kept the
// order of the ticks as other players heard it.
bool follows_fasttracker(TrackerWriter writer) { return writer != TrackerWriter::this_demo; }
bool fasttracker_arpeggio(TrackerWriter writer) { return writer != TrackerWriter::this_demo && writer != TrackerWriter::modplug; }

// Translates one effect through a table from XM numbers to the player's codes and writes it to the
// cell. An effect without a code leaves the cell's command and parameter untouched and gives a
// warning. The channel is 1-based here, as the warning shows it.
void convert_effect(NOTE_INFO *cell, int effect, int parameter, int pattern, int row, int channel,
                    bool fasttracker_arpeggio, ConversionWarnings *warnings) {
  // Effect 0 with parameter 0 is an empty effect column, while effect 0 with any other parameter
  // is an arpeggio.
  if (effect == 0 && parameter == 0) return;
  int x = parameter >> 4, y = parameter & 0x0F;
  // XM effects by their number (0-9, then A-Z as 10-35); -1 where no code carries it.
  static const int direct[36] = {FX_ARPEGGIO,                // 0
                                 FX_XM_PORTA_UP,             // 1
                                 FX_XM_PORTA_DOWN,           // 2
                                 FX_TONE_PORTA,              // 3
                                 FX_VIBRATO,                 // 4
                                 FX_XM_TONE_PORTA_VOLSLIDE,  // 5
                                 FX_XM_VIBRATO_VOLSLIDE,     // 6
                                 FX_TREMOLO,                 // 7
                                 FX_SET_PAN,                 // 8
                                 FX_SAMPLE_OFFSET,           // 9
                                 FX_XM_VOLSLIDE,             // A
                                 FX_POSITION_JUMP,           // B
                                 FX_SET_VOLUME,              // C
                                 FX_PATTERN_BREAK,           // D
                                 FX_EXTENDED,                // E
                                 FX_SPEED_TEMPO,             // F
                                 FX_GLOBAL_VOLUME,           // G
                                 FX_GLOBAL_VOLSLIDE,         // H
                                 -1,                         // I
                                 -1,                         // J
                                 FX_KEY_OFF,                 // K
                                 FX_ENVELOPE_POSITION,       // L
                                 -1,                         // M
                                 -1,                         // N
                                 -1,                         // O
                                 FX_PAN_SLIDE,               // P
                                 -1,                         // Q
                                 FX_RETRIG_VOLSLIDE,         // R
                                 -1,                         // S
                                 FX_TREMOR,                  // T
                                 -1,                         // U
                                 -1,                         // V
                                 -1,                         // W
                                 FX_XM_EXTRA_FINE_PORTA,     // X
                                 -1,                         // Y
                                 -1};                        // Z
  // The effect number is a raw byte from the file, so anything from 36 up must be turned away
  // before the table is indexed.
  int code = effect < 36 ? direct[effect] : -1;
  if (code == FX_ARPEGGIO && fasttracker_arpeggio) code = FX_XM_ARPEGGIO;
  if (code == FX_EXTENDED) {
    static const int extended[16] = {0x00,
                                     EX_XM_FINE_PORTA_UP,
                                     EX_XM_FINE_PORTA_DOWN,
                                     EX_GLISSANDO,
                                     EX_VIBRATO_WAVEFORM,
                                     EX_FINETUNE,
                                     EX_PATTERN_LOOP,
                                     EX_TREMOLO_WAVEFORM,
                                     EX_SET_PAN,
                                     EX_RETRIGGER,
                                     EX_XM_FINE_VOLUME_UP,
                                     EX_XM_FINE_VOLUME_DOWN,
                                     EX_NOTE_CUT,
                                     EX_NOTE_DELAY,
                                     EX_PATTERN_DELAY,
                                     EX_INVERT_LOOP};
    // The high digit picks the sub-command and the low digit stays as its value. Parameter 0x12
    // has x = 1 and y = 2 and becomes 0x110 | 2 = 0x112. The XM variants lie above 0xFF, so the
    // result does not fit in a byte.
    parameter = extended[x] | y;
  } else if (code == FX_XM_EXTRA_FINE_PORTA && x != 1 && x != 2) {
    // The extra fine slides exist as X1y and X2y; another high digit has no meaning to pass on, so
    // it takes the path of the dropped effects.
    code = -1;
  }
  if (code < 0) {
    const char *letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = effect < 36 ? std::string(1, letters[effect]) : "#" + std::to_string(effect);
    // Number 33 is the letter X, whose high digit tells which effect was meant: X with parameter
    // 0x53 is reported as "X5". Numbers past Z have no letter and show as "#40" and the like.
    if (effect == 33) name += std::to_string(x);
    warnings->cell(pattern, row, channel, "XM effect " + name + " has no code; dropped");
    return;
  }
  cell->command = code;
  cell->parameter = parameter;
}

// Reads one packed pattern into the module; false when its data run past their declared size.
bool convert_pattern(const TrackerBytes &in, size_t offset, size_t size, int rows, int channels,
                     MUSIC_MODULE *m, int pattern, bool fasttracker_arpeggio, ConversionWarnings *warnings) {
  // Reading is bounded by the pattern's declared size, not by the end of the file. The caller has
  // already checked that this whole range lies inside the file.
  size_t end = offset + size, at = offset;
  auto next = [&](int *value) {
    if (at >= end) return false;
    *value = in.u8(at++);
    return true;
  };
  // Data that end between two cells are accepted, and the remaining cells stay as new_pattern made
  // them. An end inside a cell makes the function return false.
  for (int row = 0; row < rows && at < end; row++) {
    for (int channel = 0; channel < channels && at < end; channel++) {
      int first, note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
      if (!next(&first)) return false;
      // A first byte with its top bit set is a mask whose bits 0 to 4 say which of note,
      // instrument, volume, effect and parameter follow. Bytes 0x83 0x31 0x02 give note 49 and
      // instrument 2, with the rest 0. Without the top bit the byte is itself the note and the
      // other four fields follow, hence 0x1F.
      int present = first & 0x80 ? first : 0x1F;
      if (!(first & 0x80)) note = first;
      // In the unpacked form bit 0 of the mask is set too, but the note has already been read, so
      // the top bit is tested again to avoid reading it twice.
      if ((first & 0x80) && (present & 1) && !next(&note)) return false;
      if ((present & 2) && !next(&instrument)) return false;
      if ((present & 4) && !next(&volume)) return false;
      if ((present & 8) && !next(&effect)) return false;
      if ((present & 16) && !next(&parameter)) return false;
      bool empty = !note && !instrument && !volume && !effect && !parameter;
      // The test comes after the cell's bytes are read, because the next cell starts where this
      // one ends. Empty cells are passed over without a warning.
      if (channel >= m->channel_count) {
        if (!empty) warnings->cell(pattern, row, channel + 1, "channel beyond 64 dropped");
        continue;
      }
      // Cells lie row by row, spaced by the module's channel count and not the file's, which may
      // be larger.
      NOTE_INFO *cell = &m->pattern_info[pattern].notes[row * m->channel_count + channel];
      if (note == 97) {
        cell->note = MUS_KEY_OFF;
      } else if (note > 97) {
        warnings->cell(pattern, row, channel + 1,
                       "note " + std::to_string(note) + " out of range; dropped");
      } else {
        // Notes 1 to 96 pass unchanged, and 0 stays 0 for a cell without a note.
        cell->note = note;
      }
      cell->sample = instrument;
      // The volume column keeps its XM encoding; carry_xm_rules reads it that way, with 0x10 to
      // 0x50 setting volumes 0 to 64 and 0xF0 upward sliding to the note.
      cell->volume = volume;
      convert_effect(cell, effect, parameter, pattern, row, channel + 1, fasttracker_arpeggio, warnings);
    }
  }
  return true;
}

// Copies one envelope out of an instrument header. The arguments ending in _at are byte offsets in
// that header, so the same code serves the volume and the panning envelope.
void convert_envelope(const PaddedHeader<instrument_header_size> &h, int points_at, int count_at,
                      int sustain_at, int loop_at, int type_at, int32_t *ticks, int32_t *values,
                      int32_t *points, int32_t *type, int32_t *sustain_start, int32_t *sustain_end,
                      int32_t *loop_start, int32_t *loop_end, const std::string &which,
                      ConversionWarnings *warnings) {
  // Each point takes four bytes, a tick and then a value. All twelve are copied whatever the count
  // says, since the header has room for them and reads as 0 where the file gave less.
  for (int j = 0; j < 12; j++) {
    ticks[j] = h.u16(points_at + 4 * j);
    values[j] = h.u16(points_at + 4 * j + 2);
  }
  *points = h.u8(count_at);
  // The tick and value arrays are filled for twelve points, so a larger count would lead past
  // them.
  if (*points > 12) {
    warnings->note(which + " envelope has " + std::to_string(*points) + " points; 12 kept");
    *points = 12;
  }
  *type = h.u8(type_at) & (ENV_ON | ENV_SUSTAIN | ENV_LOOP);
  // Point numbers come unchecked from the file; 12 or more becomes 11, the last slot. The sustain
  // point is a single number in XM, so sustain start and end are equal, while the loop has a byte
  // for each.
  auto point = [](int index) { return index < 12 ? index : 11; };
  *sustain_start = *sustain_end = point(h.u8(sustain_at));
  *loop_start = point(h.u8(loop_at));
  *loop_end = point(h.u8(loop_at + 1));
}

// XM stores each frame as its difference from the one before, so decoding keeps a running sum that
// wraps at the sample's width. s->data and s->bits must be set beforehand, and `from` must hold
// the given number of frames.
void decode_delta(SAMPLE *s, const uint8_t *from, int32_t frames) {
  auto *to = static_cast<uint8_t *>(s->data);
  if (s->bits == 8) {
    uint8_t old = 0;
    for (int32_t i = 0; i < frames; i++) {
      old = static_cast<uint8_t>(old + from[i]);
      // Flipping the top bit turns signed values into unsigned ones around 0x80. Stored bytes 0x05
      // 0xFE sum to 5 and then 3, and come out as 0x85 0x83.
      to[i] = old ^ 0x80;
    }
    return;
  }
  uint16_t old = 0;
  for (int32_t i = 0; i < frames; i++) {
    // Both the stored difference and the output have their low byte first, whatever the byte order
    // of the machine.
    old = static_cast<uint16_t>(old + (from[2 * i] | from[2 * i + 1] << 8));
    uint16_t value = old ^ 0x8000;
    to[2 * i] = value & 0xFF;
    to[2 * i + 1] = value >> 8;
  }
}

}  // namespace

// Asking for 80 bytes also lets convert_xm read the fixed header fields, the last of which ends at
// offset 79, without a check for each.
bool is_xm(const TrackerBytes &in) {
  return in.has(0, 80) && std::memcmp(in.at(0), xm_id, xm_id_length) == 0;
}

// Problems that stop the conversion return through abandon_conversion with an error text, which is
// handed the module once one exists; those that can be bridged go to the warnings.
MUSIC_MODULE *convert_xm(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings) {
  if (!is_xm(in)) return abandon_conversion(nullptr, error, "not an XM file");
  int version = in.u16le(58);
  if (version != 0x0104) {
    char text[64];
    std::snprintf(text, sizeof text, "XM version %x.%02x is not read; only 1.04", version >> 8,
                  version & 0xFF);
    return abandon_conversion(nullptr, error, text);
  }
  size_t header_size = in.u32le(60);
  int song_length = in.u16le(64);
  int restart = in.u16le(66);
  int channels = in.u16le(68);
  int pattern_count = in.u16le(70);
  int instrument_count = in.u16le(72);
  int linear = in.u16le(74) & 1;
  int speed = in.u16le(76);
  int bpm = in.u16le(78);
  // The header size counts from offset 60, where it is stored itself, so 20 bytes reach just to
  // the order table at 80. A size of 276 leaves 276 - 20 = 256 order bytes and puts the first
  // pattern at 336.
  if (header_size < 20 || !in.has(60, header_size))
    return abandon_conversion(nullptr, error, "XM header ends early");
  if (pattern_count > 256) return abandon_conversion(nullptr, error, "XM file has more than 256 patterns");
  if (instrument_count > 255) return abandon_conversion(nullptr, error, "XM file has more than 255 instruments");
  std::vector<int> orders;
  size_t order_bytes = std::min<size_t>(256, header_size - 20);
  if (song_length > 256) {
    warnings->note("song of " + std::to_string(song_length) + " orders; the first 256 kept");
    song_length = 256;
  }
  if (song_length == 0) return abandon_conversion(nullptr, error, no_orders);
  // Orders the header is too short to hold read as pattern 0, like other missing header fields.
  for (int o = 0; o < song_length; o++)
    orders.push_back(o < static_cast<int>(order_bytes) ? in.u8(80 + o) : 0);
  bool missing_pattern =
      std::any_of(orders.begin(), orders.end(), [&](int p) { return p >= pattern_count; });

  // Samples are known only after the patterns; walk the instruments first to size the blocks.
  size_t at = 60 + header_size;
  // What the first walk remembers of a pattern, so that its cells can be unpacked once the module
  // is allocated.
  struct PatternPlace {
    size_t offset;  // file offset of the packed data
    size_t size;    // bytes, 0..65535
    int rows;       // 0..65535
  };
  std::vector<PatternPlace> places;
  for (int p = 0; p < pattern_count; p++) {
    if (!in.has(at, 9))
      return abandon_conversion(nullptr, error, "XM file ends inside pattern " + std::to_string(p));
    size_t length = in.u32le(at);
    int rows = in.u16le(at + 5);
    size_t packed = in.u16le(at + 7);
    // The packed data start after the declared header length, which may be more than the nine
    // bytes read here; a smaller length could not hold those fields.
    if (length < 9 || !in.has(at, length) || !in.has(at + length, packed)) {
      return abandon_conversion(nullptr, error, "XM file ends inside pattern " + std::to_string(p));
    }
    if (rows == 0) {
      warnings->note(empty_pattern_warning(p));
      rows = rows_of_an_empty_pattern;
    }
    places.push_back({at + length, packed, rows});
    at += length + packed;
  }
  std::vector<XmInstrument> instruments;
  std::vector<XmSample> samples;
  std::vector<PaddedHeader<instrument_header_size>> instrument_headers;
  // The file may end anywhere in its instruments, as downloaded files often do: a sample cut
  // short keeps what the file holds, and what the file does not reach stays silent.
  bool ended = false;
  for (int i = 0; i < instrument_count; i++) {
    const std::string name = "instrument " + std::to_string(i + 1);
    const size_t size = in.has(at, 4) ? in.u32le(at) : 0;
    PaddedHeader<instrument_header_size> h(in, at, size);
    // The sample count ends at byte 29, so a shorter header has none. Likewise the size of the
    // sample headers reads as 0 when the instrument header stops before it.
    const int count = size >= 29 ? h.u16(27) : 0;
    const size_t sample_size = count > 0 ? h.u32(29) : 0;
    // An instrument whose headers the file cuts short has none of its sample data either.
    if (ended || !in.has(at, 4) || !in.has(at, size) || !in.has(at + size, sample_size * count)) {
      // Once an instrument is cut short, the start of the next is unknown, so the flag stays set
      // and the later ones take this branch too.
      ended = true;
      warnings->past_end(name);
      // An empty entry is added to both lists, because they are later indexed by the file's
      // instrument number and must stay in step with it.
      instruments.push_back({-1, 0});
      instrument_headers.push_back(PaddedHeader<instrument_header_size>(in, at, 0));
      continue;
    }
    at += size;
    XmInstrument instrument{-1, 0};
    std::vector<XmSample> own;
    for (int j = 0; j < count; j++) {
      PaddedHeader<sample_header_size> sh(in, at, sample_size);
      at += sample_size;
      own.push_back({sh.u32(0), sh.u32(4), sh.u32(8), sh.u8(12), sh.s8(13), sh.u8(14), sh.u8(15),
                     sh.s8(16), sh.u8(17) == 0xAD, 0, 0, 0});
    }
    for (size_t j = 0; j < own.size(); j++) {
      XmSample &s = own[j];
      // Packed data take 16 bytes and then one byte for every two of the unpacked length, rounded
      // up: a length of 5 gives 16 + 3 = 19 bytes. The right size matters even though such samples
      // stay silent, because the next sample starts after it.
      s.data_size = s.adpcm ? 16 + (static_cast<size_t>(s.byte_length) + 1) / 2 : s.byte_length;
      s.data_offset = at;
      s.data_present = at < in.size() ? std::min(s.data_size, in.size() - at) : 0;
      // A sample cut short ends the file for the instruments after this one; the remaining samples
      // of this one find no data present.
      if (s.data_present < s.data_size) ended = true;
      // A packed sample is left out here because it gets its own warning when the samples are
      // filled.
      if (s.data_size > 0 && s.data_present == 0 && !s.adpcm)
        warnings->past_end(name + " sample " + std::to_string(j + 1));
      at += s.data_size;
    }
    // With 250 samples taken and 8 more in this instrument, room is 5, so 5 are kept and the list
    // ends at 255 entries. The cut comes after the loop above so that the offset has already
    // passed the dropped samples' data.
    int room = highest_sample_index - static_cast<int>(samples.size());
    if (count > room) {
      warnings->note("instrument " + std::to_string(i + 1) + ": samples beyond the 255th dropped");
      own.resize(std::max(room, 0));
    }
    if (!own.empty()) instrument = {static_cast<int>(samples.size()), static_cast<int>(own.size())};
    instruments.push_back(instrument);
    instrument_headers.push_back(h);
    samples.insert(samples.end(), own.begin(), own.end());
  }
  // Notes that map to no sample play this empty one, as FastTracker plays nothing for them.
  int silent = static_cast<int>(samples.size());

  const TrackerWriter writer = xm_writer(in);
  // All orders that name a missing pattern share one extra pattern of 64 empty rows, placed right
  // after the file's own.
  int module_patterns = pattern_count + (missing_pattern ? 1 : 0);
  MUSIC_MODULE *m = new_module(module_patterns, silent + 1, instrument_count);
  if (!m) return abandon_conversion(nullptr, error, "out of memory");
  std::memcpy(m->name, in.at(17), 20);
  m->order_count = song_length;
  for (int o = 0; o < song_length; o++) {
    int p = orders[o];
    if (p >= pattern_count) {
      warnings->note("order " + std::to_string(o) + " names missing pattern " + std::to_string(p) +
                     "; it plays an empty one");
      p = pattern_count;
    }
    m->order_table[o] = p;
  }
  // A restart position past the end of the song goes back to the first order.
  m->restart_position = restart < song_length ? restart : 0;
  if (channels > 64) {
    warnings->note(std::to_string(channels) + " channels; the first 64 kept");
  }
  // convert_pattern spaces its cells by this count, so it has to be set before the patterns are
  // filled.
  m->channel_count = std::min(channels, 64);
  for (int c = 0; c < m->channel_count; c++) m->channel_pan[c] = 128;
  m->flags = MUS_FLAG_INSTRUMENTS | (linear ? MUS_FLAG_LINEAR_TABLE : MUS_FLAG_AMIGA_TABLE);
  m->initial_speed = speed > 0 ? speed : 6;
  m->initial_tempo = bpm > 0 ? bpm : 125;
  m->global_volume = 64;

  for (int p = 0; p < module_patterns; p++) {
    int rows = p < pattern_count ? places[p].rows : 64;
    if (!new_pattern(m, p, rows)) return abandon_conversion(m, error, "out of memory");
    // The file's own channel count is passed, not the limited one, so that the cells of dropped
    // channels are still read past. A pattern without packed data stays empty.
    if (p < pattern_count && places[p].size > 0 &&
        !convert_pattern(in, places[p].offset, places[p].size, rows, channels, m, p, fasttracker_arpeggio(writer),
                         warnings)) {
      return abandon_conversion(m, error, "XM pattern " + std::to_string(p) + " data end inside a cell");
    }
  }

  size_t sample_data = 0;  // bytes, of all samples so far
  for (int i = 0; i < instrument_count; i++) {
    const auto &h = instrument_headers[i];
    const XmInstrument &x = instruments[i];
    INSTRUMENT_INFO *ins = &m->instrument_info[i];
    for (int k = 0; k < 96; k++) {
      int entry = h.u8(33 + k);
      // Entries count within the instrument. With first_sample 12 and 3 samples kept, entry 2
      // becomes sample 14, and entry 3 goes to the empty sample. An instrument without samples
      // sends all its notes there.
      ins->sample_map[k] = entry < x.sample_count ? x.first_sample + entry : silent;
    }
    if (x.sample_count == 0) continue;
    std::string name = "instrument " + std::to_string(i + 1);
    convert_envelope(h, 129, 225, 227, 228, 233, ins->volume_env_tick, ins->volume_env_value,
                     &ins->volume_env_points, &ins->volume_env_type, &ins->volume_sustain_start,
                     &ins->volume_sustain_end, &ins->volume_loop_start, &ins->volume_loop_end,
                     name + " volume", warnings);
    convert_envelope(h, 177, 226, 230, 231, 234, ins->pan_env_tick, ins->pan_env_value,
                     &ins->pan_env_points, &ins->pan_env_type, &ins->pan_sustain_start,
                     &ins->pan_sustain_end, &ins->pan_loop_start, &ins->pan_loop_end,
                     name + " panning", warnings);
    ins->volume_fadeout = h.u16(239);
    for (int j = 0; j < x.sample_count; j++) {
      const XmSample &xs = samples[x.first_sample + j];
      int index = x.first_sample + j;
      SAMPLE *s = &m->samples[index];
      SAMPLE_INFO *info = &m->sample_info[index];
      std::string sample_name = name + " sample " + std::to_string(j + 1);
      if (xs.adpcm) {
        warnings->note(sample_name + ": ADPCM-packed data are not read; it stays silent");
        // The sample keeps its slot without data, so the indices in the sample maps stay right.
        continue;
      }
      int bits = xs.type & 0x10 ? 16 : 8;
      // The file gives lengths in bytes, the module in frames, so 16-bit lengths are halved. The
      // limit comes first so that the value fits a signed 32-bit number.
      int32_t frames =
          static_cast<int32_t>(std::min<uint32_t>(xs.byte_length, INT32_MAX) / (bits / 8));
      if (xs.type & 0x20) {
        warnings->note(sample_name + ": stereo; the left channel kept");
        // The left channel lies whole before the right one, so decoding half the frames from the
        // start of the data takes just the left.
        frames /= 2;
      }
      // A sample whose data lie past the end was named as the instruments were walked.
      if (frames == 0 || xs.data_present == 0) continue;
      // The frames the file really holds. The sample is still allocated at its full length, and
      // the part beyond these is silenced after decoding.
      const int32_t kept = static_cast<int32_t>(std::min<size_t>(frames, xs.data_present / (bits / 8)));
      std::string why;
      if (!sample_data_fits(&sample_data, static_cast<size_t>(frames) * (bits / 8), "XM " + sample_name, &why))
        return abandon_conversion(m, error, why);
      if (!set_sample_data(s, info, bits, frames)) return abandon_conversion(m, error, "out of memory");
      decode_delta(s, in.at(xs.data_offset), kept);
      if (kept < frames) silence_cut_sample(s, kept, sample_name, warnings);
      info->default_volume = std::min(xs.volume, 64);
      info->default_pan = xs.pan;
      // Moves the signed finetune of -128 to 127 to 0 to 255, with 128 as no detuning.
      info->tuning = xs.finetune + 128;
      info->relative_note = xs.relative_note;
      // XM keeps one auto-vibrato for each instrument, but the module keeps it with the sample, so
      // each sample gets a copy.
      info->vibrato_waveform = h.u8(235);
      info->vibrato_sweep = h.u8(236);
      info->vibrato_depth = h.u8(237);
      info->vibrato_rate = h.u8(238);
      int loop = xs.type & 3;
      int32_t loop_start =
          static_cast<int32_t>(std::min<uint32_t>(xs.loop_start, INT32_MAX) / (bits / 8));
      int32_t loop_length =
          static_cast<int32_t>(std::min<uint32_t>(xs.loop_length, INT32_MAX) / (bits / 8));
      // Summed in 64 bits because two large 32-bit values could overflow; the end is then limited
      // to the sample's length. A 16-bit loop at byte 1000 of 600 bytes runs from frame 500 to
      // 800, or to 700 in a sample of 700 frames. When both loop bits are set, ping-pong wins.
      int64_t loop_end = static_cast<int64_t>(loop_start) + loop_length;
      set_sample_loop(s, info, loop_start,
                      static_cast<int32_t>(std::min<int64_t>(loop_end, frames)),
                      loop & 2   ? LOOP_PINGPONG
                      : loop & 1 ? LOOP_FORWARD
                                 : 0);
    }
  }
  finish_module(m);
  // This comes last because it walks the song as the player would and compares cells with sample
  // defaults, so patterns, instruments and samples must be complete.
  if (follows_fasttracker(writer)) carry_xm_rules(m, warnings);
  return m;
}
