#include "tracker_description.h"

#include "converters.h"
#include "tracker_common.h"

#include <cstring>

namespace {

std::string name_at(const TrackerBytes &in, size_t offset, size_t size) {
  return in.has(offset, size) ? printable_name(in.at(offset), size) : std::string();
}

void describe_mod(const TrackerBytes &in, const MUSIC_MODULE &m, TrackerDescription *d) {
  d->title = name_at(in, 0, 20);
  const bool soundtracker = m.sample_count == 15;
  d->format = soundtracker ? TrackerFormat::soundtracker_mod : TrackerFormat::mod;
  d->format_name = soundtracker ? "Soundtracker MOD (15 samples)" : "MOD (" + name_at(in, 1080, 4) + ")";
  for (int i = 0; i < m.sample_count; ++i) d->sample_names.push_back(name_at(in, 20 + 30 * size_t(i), 22));
}

void describe_s3m(const TrackerBytes &in, TrackerDescription *d) {
  d->format = TrackerFormat::s3m;
  d->format_name = "ScreamTracker 3 S3M";
  d->title = name_at(in, 0, 28);
  if (!in.has(0x60, 0)) return;
  d->s3m_master_volume = in.u8(0x33) & 0x7F;
  d->s3m_stereo = (in.u8(0x33) & 0x80) != 0;
  const size_t orders = size_t(in.u16le(0x20)), samples = size_t(in.u16le(0x22));
  for (size_t i = 0; i < samples; ++i) {
    const size_t pointer = 0x60 + orders + 2 * i;
    if (!in.has(pointer, 2)) break;
    d->sample_names.push_back(name_at(in, size_t(in.u16le(pointer)) * 16 + 0x30, 28));
  }
}

void describe_xm(const TrackerBytes &in, TrackerDescription *d) {
  d->format = TrackerFormat::xm;
  d->title = name_at(in, 17, 20);
  d->tracker = name_at(in, 38, 20);
  d->format_name = "FastTracker 2 XM (" + d->tracker + ")";
  if (!in.has(60, 20)) return;
  d->title_padded_with_blanks = std::memchr(in.at(17), 0, 20) == nullptr && in.u8(36) == ' ';
  // The instruments follow the patterns, each pattern its header's length and its data's.
  size_t at = 60 + size_t(in.u32le(60));
  const int patterns = in.u16le(70), instruments = in.u16le(72);
  for (int p = 0; p < patterns && in.has(at, 9); ++p) at += size_t(in.u32le(at)) + size_t(in.u16le(at + 7));
  for (int i = 0; i < instruments && in.has(at, 29); ++i) {
    d->instrument_names.push_back(name_at(in, at + 4, 22));
    const size_t header = in.u32le(at);
    const int samples = in.u16le(at + 27);
    if (header == 0) break;
    if (samples == 0 || !in.has(at, 33)) {
      at += header;
      continue;
    }
    const size_t sample_header = in.u32le(at + 29);
    size_t data = 0;
    at += header;
    for (int s = 0; s < samples && in.has(at, 40); ++s, at += sample_header) {
      data += in.u32le(at);
      d->sample_names.push_back(name_at(in, at + 18, 22));
    }
    at += data;
  }
}

void describe_it(const TrackerBytes &in, TrackerDescription *d) {
  d->format = TrackerFormat::it;
  d->format_name = "Impulse Tracker IT";
  d->title = name_at(in, 4, 26);
  if (!in.has(0, 0xC0)) return;
  d->it_mix_volume = in.u8(0x31);
  // After the header come the orders, then the offsets of the instruments and the samples.
  const size_t orders = size_t(in.u16le(0x20)), instruments = size_t(in.u16le(0x22)), samples = size_t(in.u16le(0x24));
  const size_t instrument_offsets = 0xC0 + orders, sample_offsets = instrument_offsets + 4 * instruments;
  for (size_t i = 0; i < instruments && in.has(instrument_offsets + 4 * i, 4); ++i)
    d->instrument_names.push_back(name_at(in, size_t(in.u32le(instrument_offsets + 4 * i)) + 0x20, 26));
  for (size_t i = 0; i < samples && in.has(sample_offsets + 4 * i, 4); ++i)
    d->sample_names.push_back(name_at(in, size_t(in.u32le(sample_offsets + 4 * i)) + 0x14, 26));
}

}  // namespace

std::string printable_name(const uint8_t *bytes, size_t size) {
  // A zero ends a name; blanks pad it on either side.
  size_t end = 0;
  while (end < size && bytes[end] != 0) ++end;
  while (end > 0 && bytes[end - 1] == ' ') --end;
  size_t begin = 0;
  while (begin < end && bytes[begin] == ' ') ++begin;
  std::string name;
  for (size_t i = begin; i < end; ++i) name += bytes[i] >= 32 && bytes[i] < 127 ? char(bytes[i]) : '?';
  return name;
}

MUSIC_MODULE *load_described_module(const char *path, std::string *error, std::vector<std::string> *warnings,
                                    TrackerDescription *description) {
  *description = TrackerDescription{};
  std::vector<uint8_t> bytes;
  if (!read_module_file(path, &bytes, error)) return nullptr;
  if (is_music_module(bytes)) {
    MUSIC_MODULE *m = read_music_module_memory(bytes.data(), bytes.size(), error);
    if (m) {
      description->format_name = "Quillor music module";
      description->title = printable_name(reinterpret_cast<const uint8_t *>(m->name), std::strlen(m->name));
    }
    return m;
  }
  MUSIC_MODULE *m = convert_tracker_module(bytes.data(), bytes.size(), error, warnings);
  if (!m) return nullptr;
  const TrackerBytes in(bytes.data(), bytes.size());
  if (is_xm(in))
    describe_xm(in, description);
  else if (is_it(in))
    describe_it(in, description);
  else if (is_s3m(in))
    describe_s3m(in, description);
  else
    describe_mod(in, *m, description);
  return m;
}
