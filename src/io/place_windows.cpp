// The output's platform part on Windows: names instead of a directory
// descriptor (the system has no *at calls), no symbolic links to care for,
// and a rename that replaces only when asked to.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/place.h"

// The name of the target within its directory.
static const char *base_of(const char *name) {
  const char *base = name;
  for (const char *p = name; *p != '\0'; p++) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  return base;
}

int place_open_dir(output_stream *s) { return place_open_by_name(s, base_of(s->file_name)); }

void place_close_dir(output_stream *s) { s->dir_fd = -1; }

// Opens `name` for reading and writing, so that an existing file is judged
// through the descriptor that writes it; for writing alone where it may not
// be read.
static int open_target(const char *name, int flags) {
  errno = 0;
  int fd = _open(name, _O_RDWR | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
  if (fd < 0 && errno == EACCES)
    fd = _open(name, _O_WRONLY | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
  return fd;
}

int place_probe(const output_stream *s, target_kind *kind, int *fd) {
  *fd = open_target(s->file_name, 0);
  if (*fd < 0) {
    if (errno != ENOENT) return errno;
    *kind = TARGET_ABSENT;
    return 0;
  }
  struct _stat64 st;
  *kind = _fstat64(*fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0 ? TARGET_FILE : TARGET_SPECIAL;
  return 0;
}

int place_open_through(const output_stream *s, int *fd, int *regular) {
  *fd = open_target(s->file_name, _O_CREAT);
  *regular = 1;
  return *fd < 0 ? errno : 0;
}

static void place_arm(const output_stream *s, int fd);

// Creates the candidate and names it to the handler of the deadly signals.
static int create_armed(output_stream *s, int *fd) {
  errno = 0;
  *fd = _open(s->temp_name, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (*fd < 0) return errno;
  place_arm(s, *fd);
  return 0;
}

int place_create_temp(output_stream *s, int *fd) {
  size_t dir_length = static_cast<size_t>(base_of(s->file_name) - s->file_name);
  // The system's limit of a name in a folder; a name past it is not always
  // reported as too long.
  const size_t name_max = 255;
  bool long_form = strlen(s->file_name + dir_length) + sizeof TEMP_SUFFIX + 4 <= name_max;
  return place_create_temp_by(s, dir_length, long_form, create_armed, fd);
}

int place_reopen_temp(const output_stream *s, int *fd) {
  errno = 0;
  *fd = _open(s->temp_name, _O_RDWR | _O_BINARY);
  return *fd < 0 ? errno : 0;
}

// Owners, groups and links are not the program's business here: a regular
// file is replaced.
bool place_make_like(const output_stream *, int target_fd, int) {
  struct _stat64 st;
  return _fstat64(target_fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0 &&
         (st.st_mode & _S_IWRITE) != 0;
}

int place_truncate(int fd) { return _chsize_s(fd, 0); }

int place_new_file_mode(const output_stream *, int) { return 0; }

// The error number for the last failed system call.
static int last_error_number() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

int place_rename(output_stream *s, bool replace) {
  // An open file cannot be replaced here.
  if (s->target_fd >= 0) {
    _close(s->target_fd);
    s->target_fd = -1;
  }
  if (MoveFileExA(s->temp_name, s->file_name, replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    place_disarm();
    return 0;
  }
  return last_error_number();
}

int place_remove_temp(output_stream *s) {
  place_disarm();
  errno = 0;
  return _unlink(s->temp_name) == 0 ? 0 : errno;
}

int place_copy_into(const output_stream *, int) { return EACCES; }

// A 64-bit count of 100-nanosecond steps, as nanoseconds.
static int64_t nanoseconds(FILETIME t) {
  uint64_t steps = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(steps) * 100;
}

// The volume and the file index name a file; the C library's inode is 0.
int place_identity(int fd, file_identity *id) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return EBADF;
  *id = {.device = info.dwVolumeSerialNumber,
         .inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
         .size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
         .modified_ns = nanoseconds(info.ftLastWriteTime),
         .changed_ns = 0,
         .known = 1};
  return 0;
}

int place_look_at(int fd, file_identity *id, bool *directory) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return errno;
  *directory = (st.st_mode & _S_IFDIR) != 0;
  return *directory ? 0 : place_identity(fd, id);
}

int place_identity_of(const char *name, file_identity *id) {
  errno = 0;
  int fd = _open(name, _O_RDONLY | _O_BINARY);
  if (fd < 0) return errno;
  int err = place_identity(fd, id);
  _close(fd);
  return err;
}

// Inputs are never mapped here.
int place_remap_private(void *, size_t) { return ENOSYS; }
int place_forget_mapping(void *, size_t) { return ENOSYS; }

int place_open_update(const char *name, int *fd, file_identity *id) {
  errno = 0;
  *fd = _open(name, _O_RDWR | _O_BINARY);
  if (*fd < 0) return errno;
  int err = place_identity(*fd, id);
  if (err != 0) {
    _close(*fd);
    *fd = -1;
  }
  return err;
}

long place_read_start(const char *path, uint8_t *bytes, size_t wanted) {
  errno = 0;
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) return -1;
  size_t got = 0;
  struct _stat64 st;
  if (_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0) {
    while (got < wanted) {
      int n = _read(fd, bytes + got, static_cast<unsigned>(wanted - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  _close(fd);
  errno = 0;
  return static_cast<long>(got);
}

// No links here: what stat does not find is not there.
bool place_name_taken(const char *path) {
  struct _stat64 st;
  return _stat64(path, &st) == 0 || errno != ENOENT;
}

int place_write(int fd, const uint8_t *bytes, size_t count) {
  while (count > 0) {
    unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    errno = 0;
    int written = _write(fd, bytes, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

// The file keeps its time, as it keeps its bytes.
void place_mark_left_as_it_is(const output_stream *) {}

// No symbolic links are followed here.
bool place_link_is_foreign(const output_stream *) { return false; }
size_t place_foreign_link_on_path(const char *) { return 0; }

long place_read_at(int fd, uint64_t offset, uint8_t *bytes, size_t wanted) {
  __int64 was = _telli64(fd);
  if (was < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  unsigned chunk = wanted > (1u << 30) ? (1u << 30) : static_cast<unsigned>(wanted);
  int got = _read(fd, bytes, chunk);
  if (_lseeki64(fd, was, SEEK_SET) < 0) return -1;
  return got < 0 ? -1 : got;
}

// Where the data ends is where it is now; a file opened for appending ends
// there too.
int place_end_at_position(int fd) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFREG) == 0) return 0;
  __int64 end = _telli64(fd);
  if (end < 0) return errno;
  return _chsize_s(fd, end);
}

int place_seek(int fd, long offset) {
  errno = 0;
  return _lseek(fd, offset, SEEK_SET) >= 0 ? 0 : errno;
}

int place_close(int fd) {
  errno = 0;
  return _close(fd) == 0 ? 0 : errno;
}

// --- Signals ----------------------------------------------------------------

// Set while an existing file is overwritten in place: a signal then only
// notes itself, and acts when the writing is done.
static volatile sig_atomic_t holding = 0;
static volatile sig_atomic_t waiting_signal = 0;

static void on_deadly_signal(int sig) {
  if (holding) {
    waiting_signal = sig;
    // The runtime resets the handler before each call.
    signal(sig, on_deadly_signal);
    return;
  }
  // An open file cannot be removed here: the handler closes it first.
  if (io_signals.armed) {
    _close(io_signals.armed_fd);
    _unlink(io_signals.armed_name);
  }
  place_end_by_signal(sig);
}

void place_install_signal_handlers() {
  if (!place_first_install()) return;
  signal(SIGINT, on_deadly_signal);
  signal(SIGTERM, on_deadly_signal);
}

// A console window that closes gives the process a few seconds: the
// overwrite in place gets them, then the system ends the process.
static BOOL WINAPI on_console_close(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  for (int waited = 0; holding && waited < 4500; waited += 50) Sleep(50);
  return FALSE;
}

void place_hold_deadly_signals() {
  static bool close_handler = false;
  if (!close_handler) close_handler = SetConsoleCtrlHandler(on_console_close, TRUE) != 0;
  holding = 1;
}

bool place_deadly_signal_waiting() { return waiting_signal != 0; }

void place_let_deadly_signals_through() {
  holding = 0;
  int sig = waiting_signal;
  waiting_signal = 0;
  if (sig != 0) on_deadly_signal(sig);
}

static void place_arm(const output_stream *s, int fd) {
  if (strlen(s->temp_name) >= sizeof io_signals.armed_name) return;
  strcpy(io_signals.armed_name, s->temp_name);
  io_signals.armed_fd = fd;
  io_signals.armed = 1;
}

void place_disarm() { io_signals.armed = 0; }

// --- Standard streams -------------------------------------------------------

// The runtime reserves the three numbers for the standard streams at start,
// with or without a handle behind them; nothing to fill.
int place_fill_standard_descriptors() { return 0; }

// The system has no such signal: the write fails by itself.
void place_ignore_broken_pipes() {}

// Only a console has a console mode; a file, a pipe or the null device (a
// character device too) has none.
bool place_is_terminal(int fd) {
  static const DWORD handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(handles[fd]);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Files have no inode numbers here: standard output is reached by "-" only.
bool place_is_stdout(const char *) { return false; }

bool place_is_pipe(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

void place_binary_mode(int fd) { _setmode(fd, _O_BINARY); }
#endif  // _WIN32
