// Reading a file to list whole into memory, printing nothing: the listing
// tells a failure in the file's own line. The file is read, never mapped, so
// that a file cut under the run cannot end it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/io.h"

// Reads `stream` to its end into a new buffer, starting with room for
// `expected` bytes (what fstat said, or 0). Returns READ_OK with the buffer
// and its length, or a failure with *errnum for READ_ERROR.
static read_failure_code read_stream(FILE *stream, uint64_t expected, data_buf *buf, uint64_t *size,
                                     int32_t *errnum) {
  // One byte more than expected, so that the end is seen in the same pass.
  uint64_t capacity = expected < UINT32_MAX ? expected + 1 : UINT32_MAX;
  if (capacity < 64 * 1024) capacity = 64 * 1024;
  uint8_t *bytes = static_cast<uint8_t *>(malloc(capacity));
  if (bytes == nullptr) return READ_NO_MEMORY;
  uint64_t total = 0;
  for (;;) {
    errno = 0;
    total += fread(bytes + total, 1, capacity - total, stream);
    if (total < capacity && ferror(stream)) {
      *errnum = errno;
      free(bytes);
      return READ_ERROR;
    }
    // fread stops short only at the end or at an error.
    if (total < capacity && total <= UINT32_MAX) {
      *size = total;
      buf->ptr = bytes;
      buf->len = static_cast<uint32_t>(total);
      return READ_OK;
    }
    if (total > UINT32_MAX) {
      *size = total;
      free(bytes);
      return READ_TOO_LARGE;
    }
    uint8_t *grown = static_cast<uint8_t *>(realloc(bytes, capacity * 2));
    if (grown == nullptr) {
      free(bytes);
      return READ_NO_MEMORY;
    }
    bytes = grown;
    capacity *= 2;
  }
}

read_failure_code read_file_quietly(const char *name, data_buf *buf, uint64_t *size,
                                    int32_t *errnum) {
  buf->ptr = nullptr;
  buf->len = 0;
  *errnum = 0;
  bool standard_input = strcmp(name, "-") == 0;
  errno = 0;
  FILE *stream = standard_input ? stdin : fopen(name, "rb");
  if (stream == nullptr) {
    // A directory fails with a permission error on some systems; it is
    // reported as what it is, as the loader does.
    int err = errno;
    *errnum = is_existing_directory(name) ? EISDIR : err;
    return READ_CANNOT_OPEN;
  }
#ifdef _WIN32
  if (standard_input) _setmode(_fileno(stdin), _O_BINARY);
#endif
  struct stat st;
  uint64_t expected = 0;
  if (fstat(fileno(stream), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (!standard_input) fclose(stream);
      *errnum = EISDIR;
      return READ_CANNOT_OPEN;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<uint64_t>(st.st_size);
    if (expected > UINT32_MAX) {
      if (!standard_input) fclose(stream);
      *size = expected;
      return READ_TOO_LARGE;
    }
  }
  read_failure_code result = read_stream(stream, expected, buf, size, errnum);
  if (!standard_input) fclose(stream);
  if (result == READ_OK && buf->len < 8) {
    free(buf->ptr);
    buf->ptr = nullptr;
    return READ_TOO_SMALL;
  }
  return result;
}
