/*
 * Puts Allegro packfiles over memory through two callback tables, one for reading a caller's
 * buffer and one for appending to a caller's vector. Opening pairs a table with a userdata
 * pointer, which the callbacks cast back to their own type. The reading side owns a small heap
 * cursor that its close callback deletes, while the writing side borrows the vector and frees
 * nothing. Callbacks for the wrong direction report end of file or zero bytes.
 */
#include "memory_packfile.h"

#include <algorithm>
#include <cstring>

namespace {

struct MemoryReader {
  const uint8_t *data;
  size_t size;      // bytes at data
  size_t position;  // 0..size
};

int reader_close(void *userdata) {
  delete static_cast<MemoryReader *>(userdata);
  return 0;
}

int reader_getc(void *userdata) {
  auto *r = static_cast<MemoryReader *>(userdata);
  if (r->position >= r->size) return EOF;
  return r->data[r->position++];
}

// Only steps the cursor back; c is not stored, so the next read returns the buffer's own byte.
int reader_ungetc(int c, void *userdata) {
  auto *r = static_cast<MemoryReader *>(userdata);
  if (r->position == 0) return EOF;
  r->position--;
  return c;
}

long reader_read(void *p, long n, void *userdata) {
  auto *r = static_cast<MemoryReader *>(userdata);
  if (n <= 0) return 0;
  // The subtraction cannot wrap because position stays at or below size. With 4 bytes left, a
  // request for 10 copies 4 and returns 4.
  size_t count = std::min(static_cast<size_t>(n), r->size - r->position);
  std::memcpy(p, r->data + r->position, count);
  r->position += count;
  return static_cast<long>(count);
}

int reader_putc(int, void *) { return EOF; }
long reader_write(const void *, long, void *) { return 0; }

// Moves forward only. An offset past the end leaves the cursor at the end and returns -1.
int reader_seek(void *userdata, int offset) {
  auto *r = static_cast<MemoryReader *>(userdata);
  if (offset < 0) return -1;
  size_t left = r->size - r->position;
  if (static_cast<size_t>(offset) > left) {
    r->position = r->size;
    return -1;
  }
  r->position += offset;
  return 0;
}

int reader_eof(void *userdata) {
  auto *r = static_cast<MemoryReader *>(userdata);
  return r->position >= r->size;
}

int no_error(void *) { return 0; }

const PACKFILE_VTABLE reader_vtable = {reader_close, reader_getc, reader_ungetc,
                                       reader_read,  reader_putc, reader_write,
                                       reader_seek,  reader_eof,  no_error};

int writer_close(void *) { return 0; }
int writer_getc(void *) { return EOF; }
int writer_ungetc(int, void *) { return EOF; }
long writer_read(void *, long, void *) { return 0; }

int writer_putc(int c, void *userdata) {
  static_cast<std::vector<uint8_t> *>(userdata)->push_back(static_cast<uint8_t>(c));
  return c;
}

long writer_write(const void *p, long n, void *userdata) {
  if (n <= 0) return 0;
  auto *bytes = static_cast<std::vector<uint8_t> *>(userdata);
  const auto *from = static_cast<const uint8_t *>(p);
  bytes->insert(bytes->end(), from, from + n);
  return n;
}

int writer_seek(void *, int) { return -1; }
int writer_eof(void *) { return 0; }

const PACKFILE_VTABLE writer_vtable = {writer_close, writer_getc, writer_ungetc,
                                       writer_read,  writer_putc, writer_write,
                                       writer_seek,  writer_eof,  no_error};

}  // namespace

PACKFILE *open_memory_reader(const uint8_t *data, size_t size) {
  auto *reader = new MemoryReader{data, size, 0};
  PACKFILE *f = pack_fopen_vtable(&reader_vtable, reader);
  // Without a packfile there is no later close to delete the cursor.
  if (!f) delete reader;
  return f;
}

PACKFILE *open_memory_writer(std::vector<uint8_t> *bytes) {
  return pack_fopen_vtable(&writer_vtable, bytes);
}
