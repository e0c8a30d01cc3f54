// ProTracker-style MOD: 15 or 31 samples, 4 to 32 channels, periods in the cells.
#include "effects.h"
#include "tracker_common.h"
#include "tracker_rules.h"

#include <cctype>
#include <cstring>

namespace {

struct ModLayout {
  int sample_count;       // 15 or 31
  int channel_count;      // 1..32
  size_t song_offset;     // song length byte; the restart byte and 128 orders follow
  size_t pattern_offset;  // file offset of pattern 0
};

// Sample rates ProTracker's finetunes -8..7 stand for, by the nibble 0..15. The note values are
// 3579546 ÷ period, the NTSC Amiga clock, but MODs were composed on PAL Amigas, whose clock of
// 3546895 Hz plays every period 0.9% lower. ProTracker plays a finetuned C-2 (period 428) at the
// period its finetune table gives, 428 × 2^(-finetune ÷ 96) rounded; each rate is the PAL clock
// over that period, so C-2 sounds as on the Amiga and other notes within the table's rounding.
constexpr int32_t finetune_rate[16] = {8287, 8346, 8405, 8465, 8526, 8588, 8651, 8715,
                                       7830, 7882, 7935, 7989, 8043, 8116, 8173, 8229};

int signature_channels(const uint8_t *sig) {
  auto is = [sig](const char *text) { return std::memcmp(sig, text, 4) == 0; };
  if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4")) return 4;
  if (is("CD81") || is("OKTA")) return 8;
  if (std::isdigit(sig[0]) && std::memcmp(sig + 1, "CHN", 3) == 0 && sig[0] != '0') {
    return sig[0] - '0';
  }
  if (std::isdigit(sig[0]) && std::isdigit(sig[1]) && sig[2] == 'C' && sig[3] == 'H') {
    int channels = (sig[0] - '0') * 10 + (sig[1] - '0');
    if (channels >= 1 && channels <= 32) return channels;
  }
  return 0;
}

bool text_like(const TrackerBytes &in, size_t offset, size_t count) {
  for (size_t i = 0; i < count; i++) {
    int c = in.u8(offset + i);
    if (c != 0 && (c < 32 || c > 126)) return false;
  }
  return true;
}

int highest_order_pattern(const TrackerBytes &in, const ModLayout &layout, int orders = 128) {
  int highest = 0;
  for (int o = 0; o < orders; o++) {
    int pattern = in.u8(layout.song_offset + 2 + o);
    if (pattern > highest) highest = pattern;
  }
  return highest;
}

size_t sample_bytes(const TrackerBytes &in, const ModLayout &layout) {
  size_t total = 0;
  for (int i = 0; i < layout.sample_count; i++) total += 2u * in.u16be(20 + 30 * i + 22);
  return total;
}

// The original 15-sample files carry no signature; they are told by a header that makes sense
// and, in a whole file, the patterns the header announces (sample data may be cut short). Only
// the header is looked at when `header_only`, as when a file's first bytes are probed.
bool looks_like_15_sample(const TrackerBytes &in, bool header_only) {
  const ModLayout layout{15, 4, 470, 600};
  if (!in.has(0, 600) || !text_like(in, 0, 20)) return false;
  for (int i = 0; i < 15; i++) {
    size_t header = 20 + 30 * i;
    if (!text_like(in, header, 22) || in.u8(header + 24) > 64 || in.u8(header + 23) > 15) {
      return false;
    }
  }
  int song_length = in.u8(470);
  if (song_length < 1 || song_length > 128) return false;
  int highest = highest_order_pattern(in, layout);
  if (highest > 63) return false;
  return header_only || in.has(600, static_cast<size_t>(highest + 1) * 1024);
}

bool mod_layout(const TrackerBytes &in, ModLayout *layout, bool header_only = false) {
  if (in.has(1080, 4)) {
    int channels = signature_channels(in.at(1080));
    if (channels > 0) {
      *layout = {31, channels, 950, 1084};
      return true;
    }
  }
  if (looks_like_15_sample(in, header_only)) {
    *layout = {15, 4, 470, 600};
    return true;
  }
  return false;
}

void convert_effect(NOTE_INFO *cell, int effect, int parameter) {
  if (effect == 0 && parameter == 0) return;
  cell->command = effect;  // MOD effects 0..F are codes 0..15; Exy keeps 0xXY as its parameter
  cell->parameter = parameter;
}

}  // namespace

bool is_mod(const TrackerBytes &in) {
  ModLayout layout;
  return mod_layout(in, &layout);
}

size_t mod_extent(const TrackerBytes &head) {
  ModLayout layout;
  if (!mod_layout(head, &layout, true)) return 0;
  const size_t pattern_bytes = static_cast<size_t>(layout.channel_count) * 4 * 64;
  return layout.pattern_offset + pattern_bytes * (highest_order_pattern(head, layout) + 1) +
         sample_bytes(head, layout);
}

MUSIC_MODULE *convert_mod(const TrackerBytes &in, std::string *error,
                          ConversionWarnings *warnings) {
  ModLayout layout;
  if (!mod_layout(in, &layout)) {
    *error = "not a MOD file";
    return nullptr;
  }
  int song_length = in.u8(layout.song_offset);
  if (song_length == 0) return abandon_conversion(nullptr, error, no_orders);
  if (song_length > 128) {
    *error = "MOD song length " + std::to_string(song_length) + " is outside 1..128";
    return nullptr;
  }
  // The patterns stored are as many as the highest entry of the whole order table asks for;
  // some writers leave junk past the song's end there, which the file then cannot hold.
  size_t pattern_bytes = static_cast<size_t>(layout.channel_count) * 4 * 64;
  int pattern_count = highest_order_pattern(in, layout) + 1;
  if (!in.has(layout.pattern_offset, pattern_bytes * pattern_count)) {
    pattern_count = highest_order_pattern(in, layout, song_length) + 1;
  }
  size_t sample_offset = layout.pattern_offset + pattern_bytes * pattern_count;
  if (!in.has(layout.pattern_offset, pattern_bytes * pattern_count)) {
    *error = "MOD file ends inside its patterns";
    return nullptr;
  }

  MUSIC_MODULE *m = new_module(pattern_count, layout.sample_count, 0);
  if (!m) {
    *error = "out of memory";
    return nullptr;
  }
  std::memcpy(m->name, in.at(0), 20);
  m->order_count = song_length;
  for (int o = 0; o < song_length; o++) m->order_table[o] = in.u8(layout.song_offset + 2 + o);
  int restart = in.u8(layout.song_offset + 1);
  m->restart_position = restart < song_length ? restart : 0;
  m->channel_count = layout.channel_count;
  for (int c = 0; c < layout.channel_count; c++) {
    m->channel_pan[c] = (c % 4 == 0 || c % 4 == 3) ? 0 : 255;  // the Amiga's LRRL
  }
  m->flags = 0;
  m->initial_speed = 6;
  m->initial_tempo = 125;
  m->global_volume = 64;

  size_t data_offset = sample_offset;
  for (int i = 0; i < layout.sample_count; i++) {
    size_t header = 20 + 30 * i;
    int32_t length = 2 * in.u16be(header + 22);
    SAMPLE *s = &m->samples[i];
    SAMPLE_INFO *info = &m->sample_info[i];
    if (length == 0) continue;
    const std::string name = "sample " + std::to_string(i + 1);
    const int32_t kept = frames_in_file(in, data_offset, length, 1);
    if (data_offset >= in.size()) {
      warnings->past_end(name);
      data_offset += length;
      continue;
    }
    if (!set_sample_data(s, info, 8, length)) {
      return abandon_conversion(m, error, "out of memory");
    }
    unsigned_from_signed8(static_cast<uint8_t *>(s->data), in.at(data_offset), kept);
    if (kept < length) silence_cut_sample(s, kept, name, warnings);
    data_offset += length;
    int volume = in.u8(header + 25);
    info->default_volume = volume > 64 ? 64 : volume;
    info->default_pan = 128;
    info->tuning = finetune_rate[in.u8(header + 24) & 0x0F];
    int32_t repeat_start = 2 * in.u16be(header + 26);
    int32_t repeat_length = 2 * in.u16be(header + 28);
    if (repeat_length > 2) {
      if (repeat_start + repeat_length > length) {
        warnings->note(name + ": loop passes the sample's end; cut there");
      }
      set_sample_loop(s, info, repeat_start, repeat_start + repeat_length, LOOP_FORWARD);
    }
  }

  for (int p = 0; p < pattern_count; p++) {
    if (!new_pattern(m, p, 64)) {
      return abandon_conversion(m, error, "out of memory");
    }
    const uint8_t *cell_bytes = in.at(layout.pattern_offset + pattern_bytes * p);
    for (int k = 0; k < 64 * layout.channel_count; k++, cell_bytes += 4) {
      NOTE_INFO *cell = &m->pattern_info[p].notes[k];
      int sample = (cell_bytes[0] & 0xF0) | cell_bytes[2] >> 4;
      int period = (cell_bytes[0] & 0x0F) << 8 | cell_bytes[1];
      if (sample > layout.sample_count) {
        warnings->cell(p, k / layout.channel_count, k % layout.channel_count + 1,
                       "sample " + std::to_string(sample) + " does not exist; dropped");
        sample = 0;
      }
      cell->sample = sample;
      cell->note = hz_from_period(period);
      convert_effect(cell, cell_bytes[2] & 0x0F, cell_bytes[3]);
    }
  }
  finish_module(m);
  carry_sample_number_rules(m, true);
  return m;
}
