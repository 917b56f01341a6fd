// The loaded input's buffer while it holds mapped pages of the input file:
// whether bytes lie in it, taking it off the file before that file is
// written, releasing it. The loader maps it (input.cpp).
#include <cstdlib>

#include "io/io.h"
#include "io/place.h"

#ifndef _WIN32

bool in_mapped_input(const uint8_t *bytes) {
  return bytes >= io_signals.mapped_start && bytes < io_signals.mapped_end;
}

void release_input(data_buf *buf) {
  // free() may write into the buffer, which a file cut under the run no
  // longer backs.
  if (buf->ptr != nullptr && buf->ptr == io_signals.mapped_start) {
    place_forget_mapping(buf->ptr,
                         static_cast<size_t>(io_signals.mapped_end - io_signals.mapped_start));
    io_signals.mapped_start = io_signals.mapped_end = nullptr;
  }
  free(buf->ptr);
  buf->ptr = nullptr;
}

int keep_input_from(int fd) {
  file_identity target = {0, 0, 0, 0, 0, 0};
  if (io_signals.mapped_start == nullptr || place_identity(fd, &target) != 0 ||
      target.device != io_signals.mapped_file.device ||
      target.inode != io_signals.mapped_file.inode) {
    return 0;
  }
  int err =
      place_remap_private(io_signals.mapped_start,
                          static_cast<size_t>(io_signals.mapped_end - io_signals.mapped_start));
  // No longer the file's pages, whatever becomes of the file.
  if (err == 0) io_signals.mapped_start = io_signals.mapped_end = nullptr;
  return err;
}

#else

bool in_mapped_input(const uint8_t *) { return false; }

void release_input(data_buf *buf) {
  free(buf->ptr);
  buf->ptr = nullptr;
}

int keep_input_from(int) { return 0; }

#endif
