#include "tracker_description.h"

#include "converters.h"
#include "it_cells.h"
#include "tracker_common.h"

#include <algorithm>
#include <cstdio>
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
  d->s3m_tracker = in.u16le(0x28);
  const size_t orders = size_t(in.u16le(0x20)), samples = size_t(in.u16le(0x22));
  for (size_t i = 0; i < samples; ++i) {
    const size_t pointer = 0x60 + orders + 2 * i;
    if (!in.has(pointer, 2)) break;
    d->sample_names.push_back(name_at(in, size_t(in.u16le(pointer)) * 16 + 0x30, 28));
  }
}

// Each instrument of an XM in file order: where its header lies, the header's length, its
// sample count and the length of its sample headers, until the file ends or `take` says stop.
template <typename Take>
void walk_xm_instruments(const TrackerBytes &in, Take take) {
  if (!in.has(60, 20)) return;
  // The instruments follow the patterns, each pattern its header's length and its data's.
  size_t at = 60 + size_t(in.u32le(60));
  const int patterns = in.u16le(70), instruments = in.u16le(72);
  for (int p = 0; p < patterns && in.has(at, 9); ++p) at += size_t(in.u32le(at)) + size_t(in.u16le(at + 7));
  for (int i = 0; i < instruments && in.has(at, 29); ++i) {
    const size_t header = in.u32le(at);
    const int samples = in.u16le(at + 27);
    const size_t sample_header = header >= 33 && in.has(at, 33) ? in.u32le(at + 29) : 0;
    if (!take(at, header, samples, sample_header) || header == 0) return;
    at += header;
    if (samples == 0) continue;
    size_t data = 0;
    for (int k = 0; k < samples && in.has(at, 40); ++k, at += sample_header) data += in.u32le(at);
    at += data;
  }
}

void describe_xm(const TrackerBytes &in, TrackerDescription *d) {
  d->format = TrackerFormat::xm;
  d->title = name_at(in, 17, 20);
  d->tracker = name_at(in, 38, 20);
  d->format_name = "FastTracker 2 XM (" + d->tracker + ")";
  d->writer = xm_writer(in);
  walk_xm_instruments(in, [&](size_t at, size_t header, int samples, size_t sample_header) {
    d->instrument_names.push_back(name_at(in, at + 4, 22));
    for (int k = 0; k < samples && in.has(at + header + k * sample_header, 40); ++k)
      d->sample_names.push_back(name_at(in, at + header + k * sample_header + 18, 22));
    return true;
  });
}

// OpenMPT names itself with its version, "OpenMPT 1.28.00.00".
bool openmpt_from(const std::string &tracker, int major, int minor) {
  int file_major = 0, file_minor = 0;
  if (std::sscanf(tracker.c_str(), "OpenMPT %d.%d", &file_major, &file_minor) != 2) return false;
  return file_major > major || (file_major == major && file_minor >= minor);
}

void describe_it(const TrackerBytes &in, TrackerDescription *d) {
  d->format = TrackerFormat::it;
  d->format_name = "Impulse Tracker IT";
  d->title = name_at(in, 4, 26);
  if (!in.has(0, 0xC0)) return;
  d->it_mix_volume = in.u8(0x31);
  d->writer = it_writer(in);
  // After the header come the orders, then the offsets of the instruments and the samples.
  const size_t orders = size_t(in.u16le(0x20)), instruments = size_t(in.u16le(0x22)), samples = size_t(in.u16le(0x24));
  const size_t instrument_offsets = 0xC0 + orders, sample_offsets = instrument_offsets + 4 * instruments;
  for (size_t i = 0; i < instruments && in.has(instrument_offsets + 4 * i, 4); ++i)
    d->instrument_names.push_back(name_at(in, size_t(in.u32le(instrument_offsets + 4 * i)) + 0x20, 26));
  for (size_t i = 0; i < samples && in.has(sample_offsets + 4 * i, 4); ++i)
    d->sample_names.push_back(name_at(in, size_t(in.u32le(sample_offsets + 4 * i)) + 0x14, 26));
}

}  // namespace

TrackerWriter xm_writer(const TrackerBytes &in) {
  if (!in.has(17, 41)) return TrackerWriter::unknown;
  const std::string tracker = printable_name(in.at(38), 20);
  const std::string as_written(reinterpret_cast<const char *>(in.at(38)), 20);
  if (tracker == "make_music.py") return TrackerWriter::this_demo;
  if (as_written == "FastTracker v 2.00  ") return TrackerWriter::modplug;
  if (as_written == "FastTracker v2.00   ") {
    // FastTracker 2 writes an empty instrument in 33 bytes, ModPlug Tracker in more with sample
    // headers of no length; an empty one written otherwise comes from another program.
    bool theirs = true;
    walk_xm_instruments(in, [&](size_t, size_t header, int samples, size_t sample_header) {
      if (samples == 0 && header != 33 && !(header > 33 && sample_header == 0)) theirs = false;
      return theirs;
    });
    if (!theirs) return TrackerWriter::unknown;
    // ModPlug Tracker pads the title with zeros, FastTracker 2 with blanks.
    return std::memchr(in.at(17), 0, 20) ? TrackerWriter::modplug : TrackerWriter::fasttracker;
  }
  if (tracker.rfind("MilkyTracker", 0) == 0 || tracker.rfind("Fasttracker II clone", 0) == 0 ||
      openmpt_from(tracker, 1, 23))
    return TrackerWriter::fasttracker;
  return TrackerWriter::unknown;
}

// ModPlug Tracker up to 1.16 says it is Impulse Tracker 2.17 compatible with 2.00 and leaves the
// word Impulse Tracker fills after the header empty; OpenMPT 1.17 calls itself version 8.88.
TrackerWriter it_writer(const TrackerBytes &in) {
  if (!in.has(0, 0x40)) return TrackerWriter::unknown;
  const int created_with = in.u16le(0x28), compatible_with = in.u16le(0x2A);
  if (created_with == 0x888 || (created_with == 0x217 && compatible_with == 0x200 && in.u32le(0x3C) == 0))
    return TrackerWriter::modplug;
  return TrackerWriter::unknown;
}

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
  description->channels = is_it(in) ? std::max(1, used_it_file_channels(in)) : m->channel_count;
  description->patterns = is_it(in) ? std::min<int>(in.u16le(0x26), m->pattern_count) : m->pattern_count;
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
