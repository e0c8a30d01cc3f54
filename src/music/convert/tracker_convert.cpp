// Tells the tracker formats apart by content and hands the bytes to the matching converter.
#include "converters.h"
#include "tracker_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

MUSIC_MODULE *convert_tracker_module(const uint8_t *data, size_t size, std::string *error,
                                     std::vector<std::string> *warnings) {
  std::string reason;
  ConversionWarnings found;
  TrackerBytes in(data, size);
  MUSIC_MODULE *m = nullptr;
  if (is_xm(in)) {
    m = convert_xm(in, &reason, &found);
  } else if (is_it(in)) {
    m = convert_it(in, &reason, &found);
  } else if (is_s3m(in)) {
    m = convert_s3m(in, &reason, &found);
  } else if (is_mod(in)) {
    m = convert_mod(in, &reason, &found);
  } else {
    reason = "not a MOD, S3M, XM or IT module";
  }
  if (!m) {
    if (error) *error = reason;
    return nullptr;
  }
  found.flush_into(warnings);
  return m;
}

MUSIC_MODULE *load_any_module(const char *path, std::string *error,
                              std::vector<std::string> *warnings) {
  std::FILE *file = std::fopen(path, "rb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(file);
  const int read_error = errno;
  std::fclose(file);
  if (failed) {
    if (error) *error = std::strerror(read_error);
    return nullptr;
  }
  if (bytes.size() >= music_signature_length &&
      std::memcmp(bytes.data(), MUSIC_SIGNATURE, music_signature_length) == 0) {
    return read_music_module_memory(bytes.data(), bytes.size(), error);
  }
  return convert_tracker_module(bytes.data(), bytes.size(), error, warnings);
}
