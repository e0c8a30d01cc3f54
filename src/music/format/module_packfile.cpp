#include "module_packfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What the datafile loader or a packfile opened on a file hands over, in order.
class PackfileBytes : public StoredBytes {
 public:
  explicit PackfileBytes(PACKFILE *f) : f_(f) {}
  long read(void *to, long size) override { return pack_fread(to, size, f_); }

 private:
  PACKFILE *f_;
};

// Allegro's datafile loader frees its array twice when an object loader returns null, so a
// module that fails to read becomes this marker. The tag fills all 32 bytes where a module keeps
// its zero-terminated title, so no module can be mistaken for it.
struct FailedObjectMarker {
  char tag[32];
};
constexpr char failed_tag[33] = "QUILLOR MUSIC OBJECT NOT LOADED!";

FailedObjectMarker tagged_marker() {
  FailedObjectMarker marker;
  std::memcpy(marker.tag, failed_tag, sizeof marker.tag);
  return marker;
}

// Handed out when not even a marker can be allocated, since null is what must never reach
// Allegro; it is never freed.
FailedObjectMarker unallocated_marker = tagged_marker();

}  // namespace

MUSIC_MODULE *read_music_module(PACKFILE *f) {
  PackfileBytes bytes(f);
  return read_music_module_from(bytes);
}

int probe_music_file(const char *filename) {
  PACKFILE *f = pack_fopen(filename, F_READ);
  if (!f) return -1;
  char start[music_signature_length];
  long got = pack_fread(start, music_signature_length, f);
  pack_fclose(f);
  return got == music_signature_length &&
                 std::memcmp(start, MUSIC_SIGNATURE, music_signature_length) == 0
             ? 1
             : -1;
}

int write_music_module(PACKFILE *f, const MUSIC_MODULE *m) {
  std::vector<uint8_t> bytes;
  if (write_music_module_memory(m, &bytes) != 0) return -1;
  if (pack_fwrite(bytes.data(), static_cast<long>(bytes.size()), f) != static_cast<long>(bytes.size()) ||
      pack_ferror(f)) {
    std::snprintf(music_error_text, music_error_size, "Unable to write the music module");
    return -1;
  }
  return 0;
}

void *music_object_load(PACKFILE *f, long) {
  MUSIC_MODULE *m = read_music_module(f);
  if (m) return m;
  auto *marker = static_cast<FailedObjectMarker *>(std::malloc(sizeof(FailedObjectMarker)));
  if (!marker) return &unallocated_marker;
  *marker = tagged_marker();
  return marker;
}

bool music_object_failed(const void *data) {
  return !data || std::memcmp(static_cast<const FailedObjectMarker *>(data)->tag, failed_tag,
                              sizeof(FailedObjectMarker::tag)) == 0;
}

void music_object_destroy(void *data) {
  if (!data) return;
  if (music_object_failed(data)) {
    if (data != &unallocated_marker) std::free(data);
    return;
  }
  free_music_module(static_cast<MUSIC_MODULE *>(data));
}
