// Loading the input file whole into memory: a large regular file is mapped
// copy-on-write, anything else is read; a stream that cannot seek is read to
// its end. A file to list is read the same way, but never mapped and with
// nothing printed.
#include "io/io.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
// No mapping in the web page: its file system has no pages to share, so a
// mapping would only be a copy that is never released.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define GRADLOW_MAPS_INPUT 1
#include <sys/mman.h>
#include <unistd.h>
#include <csignal>
#endif

#include "io/place.h"
#include "misc/misc.h"
#include "ui/ui.h"

// The most bytes a buffer can hold and a size line can show.
static constexpr uint64_t LOAD_LIMIT =
    UINT32_MAX < static_cast<uint64_t>(LONG_MAX) ? UINT32_MAX : static_cast<uint64_t>(LONG_MAX);

// Standard input has no name and no identity: nothing is ever updated in
// place from it.
static int load_standard_input(file_info *finfo) {
  ui_opening_standard_input();
  place_binary_mode(0);
  return load_stream(finfo, stdin);
}

int load_input(file_info *finfo) {
  if (names_standard_stream(finfo->infname)) return load_standard_input(finfo);
  ui_opening(finfo->infname);
  errno = 0;
  FILE *stream = fopen(finfo->infname, "rb");
  if (stream == nullptr) {
    int err = errno;
    // A directory fails with a permission error on some systems; it is
    // reported as what it is.
    if (is_existing_directory(finfo->infname)) err = EISDIR;
    ui_cannot_open_input(err);
    return 1;
  }
  struct stat st;
  if (fstat(fileno(stream), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      fclose(stream);
      ui_cannot_open_input(EISDIR);
      return 1;
    }
    // Read the way an update in place reads it, so that the two compare.
    place_identity(fileno(stream), &finfo->loaded);
  }
  int result = load_stream(finfo, stream);
  errno = 0;
  fclose(stream);
  return result;
}

// --- Mapping -------------------------------------------------------------------------------------
//
// Reading a large file costs a fresh buffer faulted in page by page and a
// copy of every byte; a private mapping shares the file's cached pages and
// copies only a page that the run writes to. The pages are mapped over a
// buffer allocated as usual, so that release_input hands it to free() like
// a read one. A mapped page whose file is cut short, or cannot be read, under the
// run faults when it is touched; that fault ends the run as a read error,
// removing an output that a codec run was writing.

#ifdef GRADLOW_MAPS_INPUT

// Smaller files are read: mapping them saves less than it costs.
static constexpr uint32_t MAP_MIN_SIZE = 256 * 1024;

// The fault is synchronous: it comes from a load out of the buffer in the
// codec or the analysis, never from inside the console's streams, so the
// report can use them.
static void input_lost(int signo, siginfo_t *info, void *) {
  const uint8_t *addr = static_cast<const uint8_t *>(info->si_addr);
  if (addr < io_signals.mapped_start || addr >= io_signals.mapped_end) {
    // Not ours: the fault recurs with the default action.
    signal(signo, SIG_DFL);
    return;
  }
  ui_read_error(EIO);
  output_stream *out = io_signals.codec_output;
  io_signals.codec_output = nullptr;
  if (out != nullptr) abort_output(out);
  fflush(nullptr);
  _exit(1);
}

static void watch_mapping(const uint8_t *start, size_t span) {
  io_signals.mapped_start = start;
  io_signals.mapped_end = start + span;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = input_lost;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// Maps the open regular file of `len` bytes over a new buffer. Returns the
// buffer, or null with nothing allocated when mapping is no use here; then
// the caller reads. Sets *failed when the file is already shorter than
// `len` (a read would come up short too).
static uint8_t *map_input(FILE *stream, uint32_t len, int *failed) {
  *failed = 0;
  struct stat st;
  int fd = fileno(stream);
  if (len < MAP_MIN_SIZE || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return nullptr;
  const size_t span =
      (static_cast<size_t>(len) + static_cast<size_t>(page) - 1) & ~(static_cast<size_t>(page) - 1);
  void *buffer = nullptr;
  if (posix_memalign(&buffer, static_cast<size_t>(page), span) != 0) return nullptr;
  if (mmap(buffer, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    // The pages may be gone from the buffer now; give it fresh ones, as
    // free() expects, and read instead.
    mmap(buffer, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
    free(buffer);
    return nullptr;
  }
  watch_mapping(static_cast<const uint8_t *>(buffer), span);
  place_identity(fd, &io_signals.mapped_file);
  errno = 0;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(len)) *failed = 1;
  return static_cast<uint8_t *>(buffer);
}

#else

static uint8_t *map_input(FILE *, uint32_t, int *failed) {
  *failed = 0;
  return nullptr;
}

#endif

// --- Reading -------------------------------------------------------------------------------------

// Reads `buf->len` bytes into the allocated buffer; on a short read reports
// it (an end before the size found is the file cut meanwhile), frees the
// buffer and returns 7.
static int read_whole(data_buf *buf, FILE *stream) {
  errno = 0;
  if (fread(buf->ptr, 1, buf->len, stream) != buf->len) {
    if (ferror(stream)) {
      ui_read_error(errno);
    } else {
      ui_changed_size();
    }
    free(buf->ptr);
    buf->ptr = nullptr;
    return 7;
  }
  return 0;
}

// Checks the size and fills the buffer: the size line, then the limits,
// then the allocation and the load of the `size` bytes from `start` on.
// `*held` is a buffer already holding `size` bytes read from a stream that
// cannot seek, or null.
static int load_sized(file_info *finfo, FILE *stream, long start, long size, uint8_t *held) {
  ui_file_size(size);
  finfo->buf.len = static_cast<uint32_t>(size);
  if (size < 0 || static_cast<unsigned long>(size) != finfo->buf.len ||
      static_cast<uint64_t>(size) > LOAD_LIMIT) {
    free(held);
    ui_too_large();
    return 4;
  }
  if (size < 8) {
    free(held);
    ui_too_small();
    return 5;
  }
  finfo->buf_data_type = BUFDATA_NONE;
  int short_map = 0;
  // Pages map from the file's start only.
  finfo->buf.ptr = held != nullptr ? held
                   : start == 0    ? map_input(stream, finfo->buf.len, &short_map)
                                   : nullptr;
  const bool loaded = finfo->buf.ptr != nullptr;
  if (!loaded) finfo->buf.ptr = static_cast<uint8_t *>(malloc(finfo->buf.len));
  if (finfo->buf.ptr == nullptr) {
    ui_load_out_of_memory();
    return 6;
  }
  errno = 0;
  // Read from where it stood; mapped, it is left at its end, as a read leaves it.
  if (!loaded) {
    fseek(stream, start, SEEK_SET);
  } else if (held == nullptr) {
    fseek(stream, 0, SEEK_END);
  }
  ui_loading();
  if (short_map) {
    ui_changed_size();
    release_input(&finfo->buf);
    return 7;
  }
  if (!loaded && read_whole(&finfo->buf, stream) != 0) return 7;
  progress_done();
  return 0;
}

// Reads a stream from where it stands to its end, or until it holds more
// than a buffer can, printing nothing. Returns 0 with the bytes in *bytes
// and their count in *count; 4 too large or 6 out of memory, with the count
// read so far; 7 read error, with *errnum.
static int read_stream_to_end(FILE *stream, uint8_t **bytes, uint64_t *count, int *errnum) {
  size_t capacity = 64 * 1024;
  uint8_t *buffer = static_cast<uint8_t *>(malloc(capacity));
  size_t total = 0;
  while (buffer != nullptr && total <= LOAD_LIMIT) {
    if (total == capacity) {
      // Where a size is 32 bits wide, more cannot be asked for.
      if (capacity > SIZE_MAX / 2) break;
      uint8_t *grown = static_cast<uint8_t *>(realloc(buffer, capacity * 2));
      if (grown == nullptr) break;
      buffer = grown;
      capacity *= 2;
    }
    errno = 0;
    total += fread(buffer + total, 1, capacity - total, stream);
    if (total < capacity) {
      // fread stops short only at the end or at an error.
      if (ferror(stream)) {
        *errnum = errno;
        free(buffer);
        return 7;
      }
      *bytes = buffer;
      *count = total;
      return 0;
    }
  }
  free(buffer);
  *count = total;
  return total > LOAD_LIMIT ? 4 : 6;
}

// read_stream_to_end with its failures reported, after the size line where
// the size is what failed.
static int read_to_end(FILE *stream, uint8_t **bytes, uint64_t *count) {
  int err = 0;
  int result = read_stream_to_end(stream, bytes, count, &err);
  if (result == 7) ui_read_error(err);
  if (result != 4 && result != 6) return result;
  ui_file_size(static_cast<long>(*count < static_cast<uint64_t>(LONG_MAX) ? *count : LONG_MAX));
  if (result == 4) {
    ui_too_large();
  } else {
    ui_load_out_of_memory();
  }
  return result;
}

// Loads what the stream holds from where it stands to its end.
static int load_to_end(file_info *finfo, FILE *stream) {
  uint8_t *bytes = nullptr;
  uint64_t count = 0;
  int result = read_to_end(stream, &bytes, &count);
  if (result != 0) return result;
  return load_sized(finfo, stream, 0, static_cast<long>(count), bytes);
}

// How the size of the open `stream` is found, from where it stands (*start:
// standard input may be a file that others have read part of) to its end:
// returns 0 with *size where seeking tells it; 1 where only its end tells
// (a pipe or the like, or a file of the system's own), the stream where it
// stood; 2 seeking to the end or 3 asking the position failed, with *errnum.
static int find_stream_size(FILE *stream, long *start, long *size, int *errnum) {
  errno = 0;
  *start = ftell(stream);
  if (*start == -1 && (errno == ESPIPE || place_is_pipe(fileno(stream)))) return 1;
  if (*start == -1) {
    *errnum = errno;
    return 3;
  }
  errno = 0;
  if (fseek(stream, 0, SEEK_END) != 0) {
    // A pipe or the like: its size is what it holds.
    if (errno == ESPIPE || place_is_pipe(fileno(stream))) return 1;
    *errnum = errno;
    return 2;
  }
  errno = 0;
  long end = ftell(stream);
  if (end == -1) {
    *errnum = errno;
    return 3;
  }
  *size = end > *start ? end - *start : 0;
  // Files of the system's own (/proc, some FUSE file systems) report no
  // size but have content: only their end tells. A device such as
  // /dev/zero has no end; it stays empty.
  struct stat st;
  bool regular = fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
  errno = 0;
  if (*size == 0 && regular) {
    fseek(stream, *start, SEEK_SET);
    return 1;
  }
  return 0;
}

int load_stream(file_info *finfo, FILE *stream) {
  long start = 0;
  long size = 0;
  int err = 0;
  int found = find_stream_size(stream, &start, &size, &err);
  if (found == 1) return load_to_end(finfo, stream);
  if (found != 0) {
    ui_cannot_get_size(err);
    return found;
  }
  return load_sized(finfo, stream, start, size, nullptr);
}

// --- Reading a file to list ----------------------------------------------------------------------
//
// The listing tells a failure in the file's own line, so nothing is printed
// here. The file is read, never mapped, so that a file cut under the run
// cannot end it.

// Reads the `size` bytes from `start` on that seeking found into a new buffer.
static read_failure_code read_sized_quietly(FILE *stream, long start, long size, data_buf *buf,
                                            uint64_t *read_size, int32_t *errnum) {
  *read_size = static_cast<uint64_t>(size);
  if (static_cast<uint64_t>(size) > LOAD_LIMIT) return READ_TOO_LARGE;
  if (size < 8) return READ_TOO_SMALL;
  buf->len = static_cast<uint32_t>(size);
  buf->ptr = static_cast<uint8_t *>(malloc(buf->len));
  if (buf->ptr == nullptr) return READ_NO_MEMORY;
  errno = 0;
  fseek(stream, start, SEEK_SET);
  if (fread(buf->ptr, 1, buf->len, stream) != buf->len) {
    *errnum = errno;
    bool failed = ferror(stream) != 0;
    free(buf->ptr);
    buf->ptr = nullptr;
    return failed ? READ_ERROR : READ_CHANGED_SIZE;
  }
  return READ_OK;
}

// Reads the open `stream` whole, its size found as the loader finds it.
static read_failure_code read_stream_quietly(FILE *stream, data_buf *buf, uint64_t *size,
                                             int32_t *errnum) {
  long start = 0;
  long length = 0;
  int err = 0;
  int found = find_stream_size(stream, &start, &length, &err);
  *errnum = err;
  if (found == 2 || found == 3) return READ_NO_SIZE;
  if (found == 0) return read_sized_quietly(stream, start, length, buf, size, errnum);
  uint8_t *bytes = nullptr;
  int result = read_stream_to_end(stream, &bytes, size, &err);
  *errnum = err;
  if (result != 0) return static_cast<read_failure_code>(result);
  if (*size < 8) {
    free(bytes);
    return READ_TOO_SMALL;
  }
  buf->ptr = bytes;
  buf->len = static_cast<uint32_t>(*size);
  return READ_OK;
}

read_failure_code read_file_quietly(const char *name, data_buf *buf, uint64_t *size,
                                    int32_t *errnum) {
  buf->ptr = nullptr;
  buf->len = 0;
  *errnum = 0;
  bool standard_input = names_standard_stream(name);
  if (standard_input) {
    // A terminal was refused before the listing began.
    switch (standard_input_state()) {
      case STDIN_CLOSED:
        return READ_STDIN_CLOSED;
      case STDIN_DIRECTORY:
        return READ_STDIN_DIRECTORY;
      case STDIN_READABLE:
      case STDIN_TERMINAL:
        break;
    }
  }
  FILE *stream = stdin;
  int err = standard_input ? 0 : place_open_regular(name, &stream);
  if (err == -1) return READ_NOT_REGULAR;
  if (err != 0) {
    // A directory fails with a permission error on some systems; it is
    // reported as what it is, as the loader does.
    *errnum = is_existing_directory(name) ? EISDIR : err;
    return READ_CANNOT_OPEN;
  }
  if (standard_input) place_binary_mode(0);
  struct stat st;
  read_failure_code result = READ_CANNOT_OPEN;
  if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
    *errnum = EISDIR;
  } else {
    result = read_stream_quietly(stream, buf, size, errnum);
  }
  if (!standard_input) fclose(stream);
  return result;
}
