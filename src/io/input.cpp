// Loading a file whole into memory, one loader for the conversion and the
// listing: a large regular file is mapped copy-on-write where the caller
// wishes it, anything else is read; a stream that cannot seek is read to its
// end. The conversion's load prints its progress lines as it goes, so that
// the size shows before a long read; a listing's prints nothing, and tells a
// failure in the file's own line.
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

static void watch_mapping(uint8_t *start, size_t span) {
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
  watch_mapping(static_cast<uint8_t *>(buffer), span);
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

// A failed step of the load, with its error number.
static load_outcome failed(read_failure_code failure, int errnum, const load_outcome &so_far) {
  load_outcome outcome = so_far;
  outcome.failure = failure;
  outcome.errnum = errnum;
  return outcome;
}

// The size line of a reported load, with the size as a size line can show it.
static void show_size(load_wish wish, uint64_t size) {
  if (wish.report) ui_file_size(static_cast<long>(size < LONG_MAX ? size : LONG_MAX));
}

// Fills `buf` with the `size` bytes that seeking found: the size line, the
// limits, then the mapping where wished and possible, else the allocation
// and the read.
static load_outcome load_sized(FILE *stream, long size, load_wish wish, data_buf *buf) {
  load_outcome outcome = {READ_OK, 0, static_cast<uint64_t>(size)};
  show_size(wish, outcome.size);
  buf->len = static_cast<uint32_t>(size);
  if (size < 0 || static_cast<unsigned long>(size) != buf->len ||
      static_cast<uint64_t>(size) > LOAD_LIMIT) {
    return failed(READ_TOO_LARGE, 0, outcome);
  }
  if (size < 8) return failed(READ_TOO_SMALL, 0, outcome);
  int short_map = 0;
  buf->ptr = wish.may_map ? map_input(stream, buf->len, &short_map) : nullptr;
  const bool mapped = buf->ptr != nullptr;
  if (!mapped) buf->ptr = static_cast<uint8_t *>(malloc(buf->len));
  if (buf->ptr == nullptr) return failed(READ_NO_MEMORY, 0, outcome);
  if (wish.report) ui_loading();
  if (short_map) {
    release_input(buf);
    return failed(READ_ERROR, 0, outcome);
  }
  if (mapped) return outcome;
  errno = 0;
  rewind(stream);
  if (fread(buf->ptr, 1, buf->len, stream) != buf->len) {
    int err = errno;
    free(buf->ptr);
    buf->ptr = nullptr;
    return failed(READ_ERROR, err, outcome);
  }
  return outcome;
}

// Reads a stream from where it stands to its end, or until it holds more
// than a buffer can, into `buf`; then the size line, unless the read failed.
static load_outcome load_to_end(FILE *stream, load_wish wish, data_buf *buf) {
  load_outcome outcome = {READ_OK, 0, 0};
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
      outcome.size = total;
      if (ferror(stream)) {
        int err = errno;
        free(buffer);
        return failed(READ_ERROR, err, outcome);
      }
      show_size(wish, outcome.size);
      if (total < 8) {
        free(buffer);
        return failed(READ_TOO_SMALL, 0, outcome);
      }
      buf->ptr = buffer;
      buf->len = static_cast<uint32_t>(total);
      if (wish.report) ui_loading();
      return outcome;
    }
  }
  free(buffer);
  outcome.size = total;
  show_size(wish, outcome.size);
  return failed(total > LOAD_LIMIT ? READ_TOO_LARGE : READ_NO_MEMORY, 0, outcome);
}

// How the size of the open `stream` is found: returns 0 with *size where
// seeking tells it; 1 where only its end tells (a pipe or the like, or a
// file of the system's own), the stream at its start; 2 seeking to the end
// or asking the position failed, with *errnum.
static int find_stream_size(FILE *stream, long *size, int *errnum) {
  errno = 0;
  if (fseek(stream, 0, SEEK_END) != 0) {
    // A pipe or the like: its size is what it holds.
    if (errno == ESPIPE || place_is_pipe(fileno(stream))) return 1;
    *errnum = errno;
    return 2;
  }
  errno = 0;
  *size = ftell(stream);
  if (*size == -1) {
    *errnum = errno;
    return 2;
  }
  // Files of the system's own (/proc, some FUSE file systems) report no
  // size but have content: only their end tells. A device such as
  // /dev/zero has no end; it stays empty.
  struct stat st;
  if (*size == 0 && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
    errno = 0;
    rewind(stream);
    return 1;
  }
  return 0;
}

// Loads the open `stream` whole, its size found first.
static load_outcome load_stream(FILE *stream, load_wish wish, data_buf *buf) {
  long size = 0;
  int err = 0;
  int found = find_stream_size(stream, &size, &err);
  if (found == 1) return load_to_end(stream, wish, buf);
  if (found != 0) return {READ_NO_SIZE, err, 0};
  return load_sized(stream, size, wish, buf);
}

load_outcome load_file(const char *name, load_wish wish, data_buf *buf, file_identity *identity) {
  buf->ptr = nullptr;
  buf->len = 0;
  bool standard_input = names_standard_stream(name);
  errno = 0;
  FILE *stream = standard_input ? stdin : fopen(name, "rb");
  if (stream == nullptr) {
    // A directory fails with a permission error on some systems; it is
    // reported as what it is.
    int err = errno;
    return {READ_CANNOT_OPEN, is_existing_directory(name) ? EISDIR : err, 0};
  }
  if (standard_input) place_binary_mode(0);
  load_outcome outcome = {READ_CANNOT_OPEN, EISDIR, 0};
  // One look at the open file. Standard input has no name and no identity:
  // nothing is ever updated in place from it. A named file is read the way
  // an update in place reads it, so that the two compare.
  file_identity seen = {0, 0, 0, 0, 0, 0};
  bool directory = false;
  bool stated = place_look_at(fileno(stream), &seen, &directory) == 0;
  if (!directory) {
    if (stated && identity != nullptr && !standard_input) *identity = seen;
    outcome = load_stream(stream, wish, buf);
  }
  errno = 0;
  if (!standard_input) fclose(stream);
  return outcome;
}

// --- The conversion's progress lines
// --------------------------------------------------------------

// Ends the progress lines of a load with what it came to.
static void report_end(const load_outcome &outcome) {
  switch (outcome.failure) {
    case READ_OK:
      return progress_done();
    case READ_CANNOT_OPEN:
      return ui_cannot_open_input(outcome.errnum);
    case READ_NO_SIZE:
      return ui_cannot_get_size(outcome.errnum);
    case READ_TOO_LARGE:
      return ui_too_large();
    case READ_TOO_SMALL:
      return ui_too_small();
    case READ_NO_MEMORY:
      return ui_load_out_of_memory();
    case READ_ERROR:
      return ui_read_error(outcome.errnum);
  }
}

int load_input(file_info *finfo, load_wish wish) {
  internal_check(wish.report != 0, "LoadInputReports");
  if (names_standard_stream(finfo->infname)) {
    ui_opening_standard_input();
  } else {
    ui_opening(finfo->infname);
  }
  load_outcome outcome = load_file(finfo->infname, wish, &finfo->buf, &finfo->loaded);
  report_end(outcome);
  finfo->buf_data_type = BUFDATA_NONE;
  return outcome.failure;
}
