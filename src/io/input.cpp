// Loading the input file whole into memory.
#include "io/io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "ui/ui.h"

int load_input(file_info *finfo) {
  ui_opening(finfo->infname);
  errno = 0;
  FILE *stream = fopen(finfo->infname, "rb");
  if (stream == nullptr) {
    ui_cannot_open_input(errno);
    return 1;
  }
  struct stat st;
  if (fstat(fileno(stream), &st) == 0) {
    finfo->loaded = {.device = static_cast<uint64_t>(st.st_dev),
                     .inode = static_cast<uint64_t>(st.st_ino),
                     .size = static_cast<uint64_t>(st.st_size),
                     .known = 1};
  }
  int result = load_stream(finfo, stream);
  errno = 0;
  fclose(stream);
  return result;
}

int load_stream(file_info *finfo, FILE *stream) {
  errno = 0;
  if (fseek(stream, 0, SEEK_END) != 0) {
    ui_cannot_get_size(errno);
    return 2;
  }
  errno = 0;
  long size = ftell(stream);
  if (size == -1) {
    ui_cannot_get_size(errno);
    return 3;
  }
  ui_file_size(size);
  finfo->buf.len = static_cast<uint32_t>(size);
  if (size < 0 || static_cast<unsigned long>(size) != finfo->buf.len) {
    ui_too_large();
    return 4;
  }
  if (size < 8) {
    ui_too_small();
    return 5;
  }
  finfo->buf_data_type = BUFDATA_NONE;
  finfo->buf.ptr = static_cast<uint8_t *>(malloc(finfo->buf.len));
  if (finfo->buf.ptr == nullptr) {
    ui_load_out_of_memory();
    return 6;
  }
  errno = 0;
  rewind(stream);
  ui_loading();
  errno = 0;
  if (fread(finfo->buf.ptr, 1, finfo->buf.len, stream) != finfo->buf.len) {
    ui_read_error(errno);
    free(finfo->buf.ptr);
    finfo->buf.ptr = nullptr;
    return 7;
  }
  progress_done();
  return 0;
}
