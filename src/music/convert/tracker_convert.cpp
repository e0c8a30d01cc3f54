// Tells the tracker formats apart by content and hands the bytes to the matching converter.
#include "converters.h"
#include "tracker_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Said alike whether the first bytes or the whole file tell that it is none of them.
constexpr char not_a_module[] = "not a MOD, S3M, XM or IT module";

}  // namespace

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
    reason = not_a_module;
  }
  if (!m) {
    if (error) *error = reason;
    return nullptr;
  }
  found.flush_into(warnings);
  return m;
}

namespace {

// Enough of a file to tell its kind: a 31-sample MOD's signature ends at byte 1084, and every
// other format shows itself sooner.
constexpr size_t probe_bytes = 1084;

// Appends up to `count` bytes from `fd`, fewer at the end of the file; false on a read error.
// The bytes grow as they come, never past `count` more, so that a bound far beyond a small
// file costs neither memory nor the time to clear it.
bool read_more(int fd, std::vector<uint8_t> *bytes, size_t count) {
  const size_t end = bytes->size() + count;
  uint8_t chunk[65536];
  while (bytes->size() < end) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, end - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (bytes->capacity() - bytes->size() < size_t(n))
      bytes->reserve(std::min(end, std::max(bytes->size() + size_t(n), 2 * bytes->capacity())));
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  return true;
}

bool refuse(std::string *error, const std::string &why) {
  if (error) *error = why;
  return false;
}

struct FileCloser {
  int fd;
  ~FileCloser() { close(fd); }
};

bool read_from(int fd, std::vector<uint8_t> &bytes, std::string *error) {
  struct stat info;
  if (fstat(fd, &info) != 0) return refuse(error, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return refuse(error, std::strerror(EISDIR));
  if (!read_more(fd, &bytes, probe_bytes)) return refuse(error, std::strerror(errno));
  const TrackerBytes head(bytes.data(), bytes.size());
  const bool other_kind = is_music_module(bytes) || is_xm(head) || is_it(head) || is_s3m(head);
  const size_t mod_bytes = other_kind ? 0 : mod_extent(head);
  if (!other_kind && mod_bytes == 0) return refuse(error, not_a_module);
  // A MOD ends where its header says and what follows is never read (its header and one pattern
  // alone pass the probe's bytes). The others are read to their end, and one byte past the bound
  // tells a file that goes further.
  const std::string too_large = "larger than the " + std::to_string(max_module_bytes >> 20) +
                                " MiB a module is read up to";
  if (mod_bytes == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > max_module_bytes)
    return refuse(error, too_large);
  const size_t wanted = mod_bytes > 0 ? mod_bytes : max_module_bytes + 1;
  if (S_ISREG(info.st_mode)) bytes.reserve(std::min<size_t>(static_cast<size_t>(info.st_size), wanted));
  if (!read_more(fd, &bytes, wanted - bytes.size())) return refuse(error, std::strerror(errno));
  if (bytes.size() > max_module_bytes) return refuse(error, too_large);
  return true;
}

}  // namespace

bool is_music_module(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= music_signature_length &&
         std::memcmp(bytes.data(), MUSIC_SIGNATURE, music_signature_length) == 0;
}

bool read_module_file(const char *path, std::vector<uint8_t> *bytes, std::string *error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(error, std::strerror(errno));
  FileCloser closer{fd};
  try {
    return read_from(fd, *bytes, error);
  } catch (const std::bad_alloc &) {
    return refuse(error, "out of memory");
  }
}

MUSIC_MODULE *load_any_module(const char *path, std::string *error, std::vector<std::string> *warnings) {
  std::vector<uint8_t> bytes;
  if (!read_module_file(path, &bytes, error)) return nullptr;
  try {
    if (is_music_module(bytes)) return read_music_module_memory(bytes.data(), bytes.size(), error);
    return convert_tracker_module(bytes.data(), bytes.size(), error, warnings);
  } catch (const std::bad_alloc &) {
    refuse(error, "out of memory");
    return nullptr;
  }
}
