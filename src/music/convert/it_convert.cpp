// Impulse Tracker IT (compatible with 1.00 to 2.15): up to 64 channels, samples played through
// instruments with envelopes, or directly in sample mode; both become instrument mode here.
#include "effects.h"
#include "it_cells.h"
#include "it_samples.h"
#include "it_song.h"
#include "it_voices.h"
#include "tracker_common.h"
#include "tracker_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

constexpr int header_size = 192;
constexpr int order_skip = 254, order_end = 255;
constexpr int max_rows = 256;
constexpr int max_module_samples = 255;      // one past them is the silent sample
constexpr int max_module_instruments = 255;  // cell instrument numbers are one byte
constexpr int new_instrument_format = 0x200;

struct ItEnvelope {
  int flags = 0;  // bit 0 on, 1 loop, 2 sustain loop, 7 filter (pitch envelope)
  int points = 0, loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
  int value[25] = {}, tick[25] = {};
};

struct ItInstrument {
  int new_note_action = 0;  // 0 cut, 1 continue, 2 note off, 3 fade
  int duplicate_check = 0;  // 0 off, 1 note, 2 sample, 3 instrument
  int duplicate_action = 0; // 0 cut, 1 note off, 2 note fade
  int fadeout = 0;          // taken off the fade level per tick, player units
  int global_volume = 128;  // 0..128
  int pan = -1;             // 0..255, -1 none
  int filter = 0;           // cutoff or resonance in use (bit 7 of either byte)
  int keyboard_note[120] = {}, keyboard_sample[120] = {};  // note played, sample 1-based (0 none)
  ItEnvelope volume, panning, pitch;
};

struct ItSample {
  bool present = false;  // has data the player can play
  int global_volume = 64, default_volume = 64;  // 0..64
  int pan = -1;                                 // 0..255, -1 none
  int32_t c5speed = 8363;
  int32_t loop_start = 0, loop_end = 0;
  int loop_type = 0;
  int vibrato_speed = 0, vibrato_depth = 0, vibrato_waveform = 0, vibrato_rate = 0;
  bool sixteen = false;
  std::vector<int16_t> values;
};

std::string number(const char *what, int n) { return std::string(what) + " " + std::to_string(n); }

ItEnvelope read_envelope(const TrackerBytes &in, size_t at, bool signed_values) {
  ItEnvelope e;
  e.flags = in.u8(at);
  e.points = std::min(in.u8(at + 1), 25);
  e.loop_start = in.u8(at + 2);
  e.loop_end = in.u8(at + 3);
  e.sustain_start = in.u8(at + 4);
  e.sustain_end = in.u8(at + 5);
  for (int j = 0; j < 25; j++) {
    const int v = in.u8(at + 6 + 3 * j);
    e.value[j] = signed_values ? static_cast<int8_t>(v) : v;
    e.tick[j] = in.u16le(at + 7 + 3 * j);
  }
  return e;
}

// The old instruments (before IT 2.00) keep one volume envelope as up to 25 (tick, value) bytes.
void read_old_instrument(const TrackerBytes &in, size_t at, ItInstrument *ins) {
  ins->volume.flags = in.u8(at + 0x11) & 7;
  ins->volume.loop_start = in.u8(at + 0x12);
  ins->volume.loop_end = in.u8(at + 0x13);
  ins->volume.sustain_start = in.u8(at + 0x14);
  ins->volume.sustain_end = in.u8(at + 0x15);
  ins->fadeout = std::min(in.u16le(at + 0x18), 512) * 64;  // counted from 512
  ins->new_note_action = in.u8(at + 0x1A);
  ins->duplicate_check = in.u8(at + 0x1B) ? 1 : 0;  // duplicate notes cut, or not checked
  for (int j = 0; j < 25 && in.u8(at + 0x1F8 + 2 * j) != 0xFF; j++) {
    ins->volume.tick[j] = in.u8(at + 0x1F8 + 2 * j);
    ins->volume.value[j] = in.u8(at + 0x1F9 + 2 * j);
    ins->volume.points = j + 1;
  }
}

void read_instrument(const TrackerBytes &in, size_t at, bool old_format, ItInstrument *ins) {
  if (old_format) {
    read_old_instrument(in, at, ins);
  } else {
    ins->new_note_action = in.u8(at + 0x11);
    ins->duplicate_check = in.u8(at + 0x12);
    ins->duplicate_action = in.u8(at + 0x13);
    ins->fadeout = std::min(in.u16le(at + 0x14), 1024) * 32;  // counted from 1024
    ins->global_volume = std::min(in.u8(at + 0x18), 128);
    const int pan = in.u8(at + 0x19);
    if (!(pan & 0x80)) ins->pan = std::min((pan & 0x7F) * 4, 255);
    ins->filter = (in.u8(at + 0x3A) | in.u8(at + 0x3B)) & 0x80;
    ins->volume = read_envelope(in, at + 0x130, false);
    ins->panning = read_envelope(in, at + 0x182, true);
    ins->pitch = read_envelope(in, at + 0x1D4, true);
  }
  for (int k = 0; k < 120; k++) {
    ins->keyboard_note[k] = in.u8(at + 0x40 + 2 * k);
    ins->keyboard_sample[k] = in.u8(at + 0x41 + 2 * k);
  }
}

// Impulse Tracker turns a ping-pong loop on its last frame, playing it twice, and on its first,
// playing it once: a cycle of 2 × L - 1 frames for a loop of L, where the player's ping-pong
// plays both ends twice. The way back is written out after the loop's end, and the whole
// plays as a forward loop; what lay after the loop is never heard.
void unroll_pingpong(ItSample *s) {
  s->values.resize(s->loop_end);
  for (int32_t i = s->loop_end - 1; i > s->loop_start; i--) s->values.push_back(s->values[i]);
  s->loop_end = static_cast<int32_t>(s->values.size());
}

// A sample's header and data, its data counted into the module's `sample_data` (bytes) before
// they are held; false with *error set when the file cannot hold the header, the data would pass
// what a module is read up to, or packed data are damaged.
bool read_sample(const TrackerBytes &in, size_t at, ItSample *s, size_t *sample_data, std::string *error,
                 ConversionWarnings *warnings, const std::string &name) {
  if (at == 0) return true;  // no header: an empty sample
  if (!in.has(at, 80)) {
    *error = "IT " + name + ": file ends inside the header";
    return false;
  }
  const int flags = in.u8(at + 0x12);
  const int convert = in.u8(at + 0x2E);
  s->global_volume = std::min(in.u8(at + 0x11), 64);
  s->default_volume = std::min(in.u8(at + 0x13), 64);
  const int pan = in.u8(at + 0x2F);
  if (pan & 0x80) s->pan = std::min((pan & 0x7F) * 4, 255);
  const uint32_t length = in.u32le(at + 0x30);
  s->c5speed = static_cast<int32_t>(std::min<uint32_t>(in.u32le(at + 0x3C), 9999999));
  s->vibrato_speed = in.u8(at + 0x4C);
  s->vibrato_depth = in.u8(at + 0x4D);
  s->vibrato_waveform = in.u8(at + 0x4E) & 3;
  s->vibrato_rate = in.u8(at + 0x4F);
  if (!(flags & 1) || length == 0) return true;
  if (convert & 0x18) {
    warnings->note(name + ": PTM or 12-bit TX-Wave data are not read; it stays silent");
    return true;
  }
  const size_t data_at = in.u32le(at + 0x48);
  if (data_at >= in.size()) {
    warnings->past_end(name);
    return true;
  }
  if (flags & 4) warnings->note(name + " is stereo; the left channel kept");
  s->sixteen = flags & 2;
  // Within the bound, the length (2^28 frames at most) fits an int32_t.
  if (!sample_data_fits(sample_data, size_t{length} * (s->sixteen ? 2 : 1), "IT " + name, error)) return false;
  const ItSampleData data{data_at, static_cast<int32_t>(length), s->sixteen, (flags & 8) != 0,
                          (convert & 4) != 0, (convert & 1) != 0, (convert & 2) != 0};
  int32_t kept = 0;
  std::string why;
  if (!read_it_sample_data(in, data, &s->values, &kept, &why)) {
    *error = "IT " + name + ": " + why;
    return false;
  }
  if (kept < data.frames) warnings->note(cut_sample_warning(name, kept, data.frames));
  s->present = true;
  // The sustain loop plays while the note is held, which is most of what is heard of it.
  int32_t start = static_cast<int32_t>(in.u32le(at + 0x34)), end = static_cast<int32_t>(in.u32le(at + 0x38));
  int pingpong = flags & 0x40;
  if (flags & 0x20) {
    if (flags & 0x10)
      warnings->note(name + ": its sustain loop is kept and its loop after key off dropped");
    start = static_cast<int32_t>(in.u32le(at + 0x40));
    end = static_cast<int32_t>(in.u32le(at + 0x44));
    pingpong = flags & 0x80;
  }
  if (flags & 0x30) {
    s->loop_start = std::clamp<int32_t>(start, 0, data.frames);
    s->loop_end = std::clamp<int32_t>(end, 0, data.frames);
    s->loop_type = LOOP_FORWARD;
    if (pingpong && s->loop_start < s->loop_end) unroll_pingpong(s);
  }
  return true;
}

// Relative note and finetune (as the player's tuning, finetune + 128) that play C-5 at the
// sample's C5 speed, within 1/128 of a semitone.
void tuning_of(int32_t c5speed, int *relative_note, int *tuning) {
  const double semitones = 12.0 * std::log2(std::max(c5speed, 1) / 8363.0);
  int whole = static_cast<int>(std::lround(semitones));
  int fine = static_cast<int>(std::lround((semitones - whole) * 128));
  *relative_note = std::clamp(whole, -96, 96);
  *tuning = std::clamp(fine, -64, 64) + 128;
}

// The module envelope from an IT one: 12 points at most; a sustain loop holds at its first point.
void convert_envelope(const ItEnvelope &e, int value_offset, int32_t *ticks, int32_t *values, int32_t *points,
                      int32_t *type, int32_t *sustain_start, int32_t *sustain_end, int32_t *loop_start,
                      int32_t *loop_end, const std::string &which, ConversionWarnings *warnings) {
  *points = std::min(e.points, 12);
  if (e.points > 12) warnings->note(which + " envelope has " + std::to_string(e.points) + " points; 12 kept");
  for (int j = 0; j < *points; j++) {
    ticks[j] = e.tick[j];
    values[j] = std::clamp(e.value[j] + value_offset, 0, 64);
  }
  if (!(e.flags & 1) || *points == 0) return;
  *type = ENV_ON;
  const int last = *points - 1;
  if ((e.flags & 2) && e.loop_start <= e.loop_end) {
    *type |= ENV_LOOP;
    *loop_start = std::min(e.loop_start, last);
    *loop_end = std::min(e.loop_end, last);
  }
  if ((e.flags & 4) && e.sustain_start <= e.sustain_end) {
    *type |= ENV_SUSTAIN;
    *sustain_start = *sustain_end = std::min(e.sustain_start, last);
    bool flat = true;
    for (int j = e.sustain_start; j <= std::min(e.sustain_end, 24); j++) flat = flat && e.value[j] == e.value[e.sustain_start];
    if (!flat) warnings->note(which + " envelope's sustain loop holds at its first point");
  }
}

// One module sample per IT sample, pan, gain and transposition that the notes ask for.
struct SampleVariant {
  int sample;     // 0-based IT sample
  int pan;        // 0..255
  int gain;       // sample global volume × instrument global volume, 0..8192
  int transpose;  // semitones the instrument's keyboard adds
  bool operator<(const SampleVariant &o) const {
    return std::tie(sample, pan, gain, transpose) < std::tie(o.sample, o.pan, o.gain, o.transpose);
  }
};

// What the player cannot do of each instrument (sample in sample mode), said where it plays.
std::vector<std::vector<std::string>> instrument_losses(const std::vector<ItInstrument> &instruments,
                                                        const std::vector<ItSample> &samples, bool instrument_mode) {
  std::vector<std::vector<std::string>> losses(instruments.size());
  for (size_t i = 0; i < instruments.size(); i++) {
    const ItInstrument &ins = instruments[i];
    const std::string name = (instrument_mode ? "instrument " : "sample ") + std::to_string(i + 1);
    // A note fade is played as a note off, which leaves the sustain loop and fades out at the
    // end of an envelope that does not loop; the same for an envelope that loops, or none.
    const bool fades = ins.new_note_action == 3 || (ins.duplicate_check && ins.duplicate_action == 2);
    const bool shaped = (ins.volume.flags & 1) && ins.volume.points > 0 && ((ins.volume.flags & 4) || !(ins.volume.flags & 2));
    if (fades && shaped) losses[i].push_back(name + "'s note fade leaves its envelope's sustain, as a note off does");
    if ((ins.pitch.flags & 1) && ins.pitch.points > 0)
      losses[i].push_back(name + (ins.pitch.flags & 0x80 ? "'s filter envelope" : "'s pitch envelope") + " is dropped");
    if (ins.filter) losses[i].push_back(name + "'s resonant filter is dropped");
    bool vibrato = false;
    for (int k = 0; k < 120; k++) {
      const int s = ins.keyboard_sample[k] - 1;
      vibrato = vibrato || (s >= 0 && s < static_cast<int>(samples.size()) && samples[s].present &&
                            samples[s].vibrato_depth > 0);
    }
    if (vibrato) losses[i].push_back(name + " plays a sample with vibrato, which is dropped");
  }
  return losses;
}

}  // namespace

bool is_it(const TrackerBytes &in) { return in.has(0, header_size) && std::memcmp(in.at(0), "IMPM", 4) == 0; }

MUSIC_MODULE *convert_it(const TrackerBytes &in, std::string *error, ConversionWarnings *warnings) {
  if (!is_it(in)) return abandon_conversion(nullptr, error, "not an IT file");
  const int order_count = in.u16le(32);
  const int instrument_count = in.u16le(34);
  const int sample_count = in.u16le(36);
  const int pattern_count = in.u16le(38);
  const int compatible_with = in.u16le(42);
  const int flags = in.u16le(44);
  const bool instrument_mode = flags & 4;
  const size_t offsets_at = header_size + static_cast<size_t>(order_count);
  const size_t samples_at = offsets_at + 4 * static_cast<size_t>(instrument_count);
  const size_t patterns_at = samples_at + 4 * static_cast<size_t>(sample_count);
  if (!in.has(header_size, patterns_at + 4 * static_cast<size_t>(pattern_count) - header_size))
    return abandon_conversion(nullptr, error, "IT header ends early");
  if (instrument_mode && instrument_count > max_module_instruments)
    return abandon_conversion(nullptr, error, "IT file has more than 255 instruments");
  if (sample_count > max_module_samples)
    return abandon_conversion(nullptr, error, "IT file has more than 255 samples");

  ItSong song;
  song.speed = in.u8(50) ? in.u8(50) : 6;
  // Markers drop out of the song; a jump names the song position that followed them.
  for (int o = 0; o < order_count; o++) {
    const int p = in.u8(header_size + o);
    song.new_order.push_back(static_cast<int>(song.orders.size()));
    if (p == order_end) break;
    if (p != order_skip) song.orders.push_back(p);
  }
  song.new_order.push_back(static_cast<int>(song.orders.size()));
  if (song.orders.empty()) return abandon_conversion(nullptr, error, no_orders);
  if (song.orders.size() > 256) {
    warnings->note("song of " + std::to_string(song.orders.size()) + " orders; the first 256 kept");
    song.orders.resize(256);
  }
  for (int &o : song.new_order) o = std::min(o, static_cast<int>(song.orders.size()));
  const int kept_patterns = std::min(pattern_count, order_skip);
  bool missing_pattern = false;
  for (int &p : song.orders) {
    if (p >= kept_patterns) {
      warnings->note("order names missing pattern " + std::to_string(p) + "; it plays an empty one");
      p = kept_patterns;
      missing_pattern = true;
    }
  }

  std::vector<ItPatternPlace> places(kept_patterns);
  for (int p = 0; p < kept_patterns; p++) {
    const size_t at = in.u32le(patterns_at + 4 * static_cast<size_t>(p));
    if (at == 0) continue;
    if (!in.has(at, 8)) return abandon_conversion(nullptr, error, number("IT file ends inside pattern", p));
    const size_t bytes = in.u16le(at);
    const int rows = in.u16le(at + 2);
    if (!in.has(at + 8, bytes)) return abandon_conversion(nullptr, error, number("IT file ends inside pattern", p));
    if (rows == 0) {
      warnings->note(empty_pattern_warning(p));
      places[p] = {0, 0, rows_of_an_empty_pattern};
      continue;
    }
    if (rows > max_rows) warnings->note(number("pattern", p) + ": rows beyond 256 dropped");
    places[p] = {at + 8, bytes, std::min(rows, max_rows)};
  }
  song.channels = std::max(1, used_it_channels(in, places));
  song.patterns.resize(kept_patterns + 1);
  for (int p = 0; p < kept_patterns; p++) read_it_pattern(in, places[p], song.channels, &song.patterns[p]);

  const bool stereo = flags & 1;
  const int separation = std::min(in.u8(52), 128);
  for (int c = 0; c < song.channels; c++) {
    const int pan = in.u8(64 + c);
    int value = pan == 100 || !stereo ? 128 : std::min((pan & 0x7F) * 4, 255);
    if (pan == 100 && stereo) warnings->note(number("channel", c + 1) + " is surround; it plays in the centre");
    value = 128 + (value - 128) * separation / 128;
    song.channel_pan.push_back(value);
    song.channel_volume.push_back(std::min(in.u8(128 + c), 64));
    song.muted.push_back((pan & 0x80) != 0);
  }

  std::vector<ItInstrument> instruments;
  if (instrument_mode) {
    instruments.resize(instrument_count);
    for (int i = 0; i < instrument_count; i++) {
      const size_t at = in.u32le(offsets_at + 4 * static_cast<size_t>(i));
      if (at == 0) continue;
      if (!in.has(at, 554)) return abandon_conversion(nullptr, error, number("IT file ends inside instrument", i + 1));
      read_instrument(in, at, compatible_with < new_instrument_format, &instruments[i]);
    }
  } else {
    // Sample mode: each sample is an instrument of its own that plays it over the whole keyboard.
    instruments.resize(sample_count);
    for (int i = 0; i < sample_count; i++) {
      for (int k = 0; k < 120; k++) {
        instruments[i].keyboard_note[k] = k;
        instruments[i].keyboard_sample[k] = i + 1;
      }
    }
  }
  std::vector<ItSample> samples(sample_count);
  size_t sample_data = 0;
  for (int i = 0; i < sample_count; i++) {
    const size_t at = in.u32le(samples_at + 4 * static_cast<size_t>(i));
    if (!read_sample(in, at, &samples[i], &sample_data, error, warnings, number("sample", i + 1))) return nullptr;
  }

  ItNoteFacts facts;
  facts.instruments = static_cast<int>(instruments.size());
  facts.own_pan.assign(instruments.size() * 120, -1);
  facts.volume.assign(instruments.size() * 120, -1);
  for (size_t i = 0; i < instruments.size(); i++) {
    for (int k = 0; k < 120; k++) {
      const int s = instruments[i].keyboard_sample[k] - 1;
      const bool plays = s >= 0 && s < sample_count && samples[s].present;
      facts.own_pan[i * 120 + k] = plays && samples[s].pan >= 0 ? samples[s].pan : instruments[i].pan;
      facts.volume[i * 120 + k] = plays ? samples[s].default_volume : -1;
    }
  }
  const auto states = walk_it_song(song, facts);

  ItCellRules rules;
  rules.old_effects = flags & 0x10;
  rules.note_shift = it_note_shift(song);
  rules.losses = instrument_losses(instruments, samples, instrument_mode);
  ItConvertedCells converted = convert_it_cells(song, states, facts, rules, warnings);

  // Module instruments: one per IT instrument and channel pan it meets, where the pan matters.
  std::map<std::pair<int, int>, int> instrument_index;
  std::vector<std::pair<int, int>> module_instruments;
  auto pan_matters = [&](int i) {
    if (instruments[i].pan >= 0) return false;
    for (int k = 0; k < 120; k++) {
      const int s = instruments[i].keyboard_sample[k] - 1;
      if (s >= 0 && s < sample_count && samples[s].present && samples[s].pan < 0) return true;
    }
    return false;
  };
  std::vector<bool> instrument_pan_matters(instruments.size());
  for (size_t i = 0; i < instruments.size(); i++) instrument_pan_matters[i] = pan_matters(static_cast<int>(i));
  bool instruments_full = false;
  for (ItConvertedPattern &pattern : converted.patterns) {
    for (size_t k = 0; k < pattern.cells.size(); k++) {
      NOTE_INFO &cell = pattern.cells[k];
      if (cell.sample <= 0) continue;
      const int i = cell.sample - 1;
      if (i >= static_cast<int>(instruments.size())) {
        cell.sample = max_module_instruments;  // beyond the instruments: the silent sample
        continue;
      }
      const int pan = instrument_pan_matters[i] ? pattern.pans[k] : -1;
      auto found = instrument_index.find({i, pan});
      if (found == instrument_index.end()) {
        if (module_instruments.size() >= max_module_instruments) {
          instruments_full = true;
          found = std::find_if(instrument_index.begin(), instrument_index.end(),
                               [&](const auto &entry) { return entry.first.first == i; });
        } else {
          found = instrument_index.emplace(std::make_pair(i, pan), static_cast<int>(module_instruments.size())).first;
          module_instruments.push_back({i, pan});
        }
      }
      cell.sample = found->second + 1;
    }
  }
  if (instruments_full) warnings->note("more than 255 instrument and channel pan pairs; some notes take another pan");

  // Module samples: one per IT sample as each instrument plays it, with its pan and volume.
  std::map<SampleVariant, int> sample_index;
  std::vector<SampleVariant> module_samples;
  std::vector<std::vector<int>> maps(module_instruments.size(), std::vector<int>(96, -1));
  bool samples_full = false;
  for (size_t mi = 0; mi < module_instruments.size(); mi++) {
    const auto [i, channel_pan] = module_instruments[mi];
    const ItInstrument &ins = instruments[i];
    for (int n = 0; n < 96; n++) {
      const int k = n + 12 - rules.note_shift;
      if (k < 0 || k > 119) continue;
      const int s = ins.keyboard_sample[k] - 1;
      if (s < 0 || s >= sample_count || !samples[s].present) continue;
      const int pan = samples[s].pan >= 0 ? samples[s].pan : ins.pan >= 0 ? ins.pan : std::max(channel_pan, 0);
      const SampleVariant variant{s, pan, samples[s].global_volume * ins.global_volume,
                                  std::clamp(ins.keyboard_note[k], 0, 119) - k};
      auto found = sample_index.find(variant);
      if (found == sample_index.end()) {
        if (module_samples.size() >= max_module_samples) {
          samples_full = true;
          continue;
        }
        found = sample_index.emplace(variant, static_cast<int>(module_samples.size())).first;
        module_samples.push_back(variant);
      }
      maps[mi][n] = found->second;
    }
  }
  if (samples_full) warnings->note("more than 255 sample, pan and volume combinations; the rest are silent");
  const int silent = static_cast<int>(module_samples.size());
  // Each way an IT sample is played is a copy of it, which may multiply a cut sample's silence:
  // the copies together may hold no more than a module is read up to, or the module written
  // could never be read back.
  size_t stored_data = 0;
  for (size_t v = 0; v < module_samples.size(); v++) {
    const ItSample &from = samples[module_samples[v].sample];
    const std::string name = "IT " + number("sample", module_samples[v].sample + 1) + " played as module " +
                             number("sample", static_cast<int>(v) + 1);
    if (!sample_data_fits(&stored_data, it_stored_bytes(from.values.size(), from.sixteen, module_samples[v].gain),
                          name, error))
      return nullptr;
  }

  const int module_patterns = kept_patterns + (missing_pattern ? 1 : 0);
  ItVoiceRules voice_rules;
  for (const ItInstrument &ins : instruments)
    voice_rules.instruments.push_back({ins.new_note_action, ins.duplicate_check, ins.duplicate_action});
  for (const auto &[it_instrument, pan] : module_instruments) voice_rules.instrument_origin.push_back(it_instrument);
  for (const SampleVariant &variant : module_samples) voice_rules.sample_origin.push_back(variant.sample);
  for (int p = 0; p < module_patterns; p++)
    voice_rules.cell_actions.push_back(converted.patterns[std::min<size_t>(p, converted.patterns.size() - 1)].note_actions);
  MUSIC_MODULE *m = new_module(module_patterns, silent + 1, static_cast<int>(module_instruments.size()));
  if (!m) return abandon_conversion(nullptr, error, "out of memory");
  std::memcpy(m->name, in.at(4), 26);
  m->order_count = static_cast<int>(song.orders.size());
  for (int o = 0; o < m->order_count; o++) m->order_table[o] = song.orders[o];
  m->channel_count = song.channels;
  for (int c = 0; c < song.channels; c++) m->channel_pan[c] = song.channel_pan[c];
  m->flags = MUS_FLAG_INSTRUMENTS | (flags & 8 ? MUS_FLAG_LINEAR_TABLE : MUS_FLAG_AMIGA_TABLE);
  m->initial_speed = song.speed;
  m->initial_tempo = in.u8(51) > 0 ? in.u8(51) : 125;
  m->global_volume = std::min(in.u8(48), 128) / 2;
  for (int p = 0; p < module_patterns; p++) {
    const ItConvertedPattern &from = converted.patterns[std::min<size_t>(p, converted.patterns.size() - 1)];
    if (!new_pattern(m, p, from.rows)) return abandon_conversion(m, error, "out of memory");
    std::copy(from.cells.begin(), from.cells.end(), m->pattern_info[p].notes);
  }

  std::vector<bool> told_of(instruments.size(), false);
  for (size_t mi = 0; mi < module_instruments.size(); mi++) {
    const ItInstrument &ins = instruments[module_instruments[mi].first];
    INSTRUMENT_INFO *info = &m->instrument_info[mi];
    for (int n = 0; n < 96; n++) info->sample_map[n] = maps[mi][n] >= 0 ? maps[mi][n] : silent;
    const std::string name = number("instrument", module_instruments[mi].first + 1);
    // Each IT instrument's envelopes are told about once, not once per pan it plays at.
    ConversionWarnings repeated;
    ConversionWarnings *told = told_of[module_instruments[mi].first] ? &repeated : warnings;
    told_of[module_instruments[mi].first] = true;
    convert_envelope(ins.volume, 0, info->volume_env_tick, info->volume_env_value, &info->volume_env_points,
                     &info->volume_env_type, &info->volume_sustain_start, &info->volume_sustain_end,
                     &info->volume_loop_start, &info->volume_loop_end, name + " volume", told);
    convert_envelope(ins.panning, 32, info->pan_env_tick, info->pan_env_value, &info->pan_env_points,
                     &info->pan_env_type, &info->pan_sustain_start, &info->pan_sustain_end,
                     &info->pan_loop_start, &info->pan_loop_end, name + " panning", told);
    info->volume_fadeout = ins.fadeout;
    if (!(info->volume_env_type & ENV_ON)) {
      // Without a volume envelope a key off starts the fade-out and leaves the note sounding
      // when there is none; a level envelope held at its one point lets the player's key off
      // do so instead of silencing the note.
      info->volume_env_points = 1;
      info->volume_env_value[0] = 64;
      info->volume_env_tick[0] = 0;
      info->volume_env_type = ENV_ON | ENV_SUSTAIN;
      info->volume_sustain_start = info->volume_sustain_end = 0;
    } else if (!(info->volume_env_type & ENV_LOOP) && ins.fadeout > 0) {
      // An envelope that does not loop fades out once it has run to its end, key off or not,
      // not at the key off: the fade becomes a last point of the envelope itself.
      const int last = info->volume_env_points - 1;
      if (info->volume_env_value[last] == 0) {
        info->volume_fadeout = 0;
      } else if (last + 1 < 12) {
        info->volume_env_tick[last + 1] = std::min(info->volume_env_tick[last] + (32768 + ins.fadeout - 1) / ins.fadeout, 65535);
        info->volume_env_value[last + 1] = 0;
        info->volume_env_points = last + 2;
        info->volume_fadeout = 0;
      } else {
        told->note(name + " fades out from its key off, as its envelope has no room for the fade");
      }
    }
  }
  for (size_t v = 0; v < module_samples.size(); v++) {
    const SampleVariant &variant = module_samples[v];
    const ItSample &from = samples[variant.sample];
    SAMPLE *s = &m->samples[v];
    SAMPLE_INFO *info = &m->sample_info[v];
    if (!store_it_sample(s, info, from.values, from.sixteen, variant.gain))
      return abandon_conversion(m, error, "out of memory");
    info->default_volume = from.default_volume;
    info->default_pan = variant.pan;
    tuning_of(from.c5speed, &info->relative_note, &info->tuning);
    info->relative_note = std::clamp(info->relative_note + variant.transpose - rules.note_shift, -128, 127);
    info->vibrato_waveform = from.vibrato_waveform;
    info->vibrato_sweep = from.vibrato_rate;
    info->vibrato_depth = from.vibrato_depth;
    info->vibrato_rate = from.vibrato_speed;
    set_sample_loop(s, info, from.loop_start, from.loop_end, from.loop_type);
  }
  finish_module(m);
  if (it_notes_ring_on(voice_rules) && !spread_it_channels(m, voice_rules, warnings))
    return abandon_conversion(m, error, "out of memory");
  carry_it_rules(m, voice_rules.instrument_origin);
  return m;
}
