// The output's platform part on POSIX systems: everything relative to the
// target's directory, opened once, so that what is checked is what is
// written and renamed, whatever happens to the path meanwhile. Here the
// directory, the probe of the target, the temporary file and the plain
// descriptor calls; the attributes, the publishing and the signals have
// files of their own. In the web page only the plain descriptor calls
// apply; place_web.cpp has the rest.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/place.h"
#include "io/place_posix.h"

#ifndef __EMSCRIPTEN__
// The directory is opened for reading, so that its default ACL can be read
// through the descriptor; where this user may only search it, search rights
// suffice for the *at calls.
static constexpr int DIR_READ_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#if defined(O_PATH)
static constexpr int DIR_SEARCH_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
static constexpr int DIR_SEARCH_FLAGS = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
static constexpr int DIR_SEARCH_FLAGS = DIR_READ_FLAGS;
#endif

static int open_dir(const char *path) {
  errno = 0;
  int fd = open(path, DIR_READ_FLAGS);
  if (fd < 0 && errno == EACCES) fd = open(path, DIR_SEARCH_FLAGS);
  return fd;
}

// The name of the target within its directory.
const char *base_of(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

int place_open_dir(output_stream *s) {
  const char *base = base_of(s->file_name);
  if (*s->file_name == '\0') return ENOENT;
  if (*base == '\0') return EISDIR;
  size_t dir_length = static_cast<size_t>(base - s->file_name);
  if (dir_length == 0) {
    s->dir_fd = open_dir(".");
    return s->dir_fd < 0 ? errno : 0;
  }
  char *dir = static_cast<char *>(malloc(dir_length + 1));
  if (dir == nullptr) return ENOMEM;
  memcpy(dir, s->file_name, dir_length);
  dir[dir_length] = '\0';
  s->dir_fd = open_dir(dir);
  int err = errno;
  free(dir);
  return s->dir_fd < 0 ? err : 0;
}

void place_close_dir(output_stream *s) {
  if (s->dir_fd >= 0) close(s->dir_fd);
  s->dir_fd = -1;
}

#endif  // !__EMSCRIPTEN__

// Writes to a pipe or device wait again as they would for a plain open.
static void make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

#ifndef __EMSCRIPTEN__
// The flags of every open of the target: never a controlling terminal,
// never waiting on a pipe.
static constexpr int TARGET_OPEN_FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens `base` for reading and writing, so that an existing file is judged
// through the descriptor that writes it; for writing alone where this user
// may not read it.
static int open_target(int dir_fd, const char *base, int flags, mode_t mode) {
  errno = 0;
  int fd = openat(dir_fd, base, O_RDWR | flags, mode);
  if (fd < 0 && errno == EACCES) fd = openat(dir_fd, base, O_WRONLY | flags, mode);
  return fd;
}

// Takes the opened target as what it is: a regular file as it was opened,
// anything else opened anew for writing alone (reading a pipe would make
// this run its reader), waiting again as a plain open would.
static int settle_target(int dir_fd, const char *base, int flags, int *fd, bool *regular) {
  struct stat st;
  if (fstat(*fd, &st) != 0) {
    int err = errno;
    close(*fd);
    *fd = -1;
    return err;
  }
  *regular = S_ISREG(st.st_mode);
  if (!*regular) {
    close(*fd);
    errno = 0;
    *fd = openat(dir_fd, base, O_WRONLY | flags);
    if (*fd < 0) return errno;
  }
  make_blocking(*fd);
  return 0;
}

int place_probe(const output_stream *s, target_kind *kind, int *fd) {
  const char *base = base_of(s->file_name);
  *fd = open_target(s->dir_fd, base, O_NOFOLLOW | TARGET_OPEN_FLAGS, 0);
  if (*fd < 0) {
    int err = errno;
    struct stat st;
    if (err == ENOENT) {
      *kind = TARGET_ABSENT;
      return 0;
    }
    if ((err == ELOOP || err == EMLINK) &&
        fstatat(s->dir_fd, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      *kind = TARGET_LINK;
      return 0;
    }
    return err;
  }
  bool regular = false;
  int err = settle_target(s->dir_fd, base, O_NOFOLLOW | TARGET_OPEN_FLAGS, fd, &regular);
  if (err == 0) *kind = regular ? TARGET_FILE : TARGET_SPECIAL;
  return err;
}

int place_open_through(const output_stream *s, int *fd, int *regular) {
  const char *base = base_of(s->file_name);
  *fd = open_target(s->dir_fd, base, O_CREAT | TARGET_OPEN_FLAGS, 0666);
  if (*fd < 0) return errno;
  bool is_regular = false;
  int err = settle_target(s->dir_fd, base, TARGET_OPEN_FLAGS, fd, &is_regular);
  *regular = is_regular;
  return err;
}

// The file keeps its time, as it keeps its bytes.
void place_mark_left_as_it_is(const output_stream *) {}

// The system's own rule for links in shared folders (protected_symlinks),
// kept whether or not this system enforces it: `link` in the folder `dir`.
static bool foreign_in(const struct stat &dir, const struct stat &link) {
  bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return shared && S_ISLNK(link.st_mode) && link.st_uid != geteuid() && link.st_uid != dir.st_uid;
}

bool place_link_is_foreign(const output_stream *s) {
  struct stat dir, link;
  return fstat(s->dir_fd, &dir) == 0 &&
         fstatat(s->dir_fd, base_of(s->file_name), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
         foreign_in(dir, link);
}

// Whether the folder name `path` is a link that the rule would not follow:
// only a link costs the look at the folder that holds it.
static bool foreign_folder_link(char *path) {
  struct stat link, dir;
  if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  char *slash = strrchr(path, '/');
  if (slash == nullptr) return stat(".", &dir) == 0 && foreign_in(dir, link);
  if (slash == path) return stat("/", &dir) == 0 && foreign_in(dir, link);
  *slash = '\0';
  bool foreign = stat(path, &dir) == 0 && foreign_in(dir, link);
  *slash = '/';
  return foreign;
}

size_t place_foreign_link_on_path(const char *name) {
  size_t dir_length = static_cast<size_t>(base_of(name) - name);
  char *path = static_cast<char *>(malloc(dir_length + 1));
  if (path == nullptr) return 0;
  memcpy(path, name, dir_length);
  path[dir_length] = '\0';
  size_t found = 0;
  // Each folder name ends before a '/'.
  for (size_t end = 1; end < dir_length && found == 0; end++) {
    if (path[end] != '/' || path[end - 1] == '/') continue;
    path[end] = '\0';
    if (foreign_folder_link(path)) found = end;
    path[end] = '/';
  }
  free(path);
  return found;
}

// Creates and arms with the deadly signals held back, so that no signal
// finds the file made but not yet known to the handler.
static int create_armed(output_stream *s, int *fd) {
  sigset_t old;
  hold_signals(&old);
  errno = 0;
  *fd = openat(s->dir_fd, s->temp_base, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int err = *fd >= 0 ? 0 : errno;
  if (*fd >= 0) place_arm(s);
  release_signals(&old);
  return err;
}

int place_create_temp(output_stream *s, int *fd) {
  size_t dir_length = static_cast<size_t>(base_of(s->file_name) - s->file_name);
  return place_create_temp_by(s, dir_length, true, create_armed, fd);
}

int place_reopen_temp(const output_stream *s, int *fd) {
  errno = 0;
  *fd = openat(s->dir_fd, s->temp_base, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

#endif  // !__EMSCRIPTEN__

// --- Descriptors ------------------------------------------------------------

static int64_t nanoseconds(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

static void identify(const struct stat *st, file_identity *id) {
  *id = {.device = static_cast<uint64_t>(st->st_dev),
         .inode = static_cast<uint64_t>(st->st_ino),
         .size = static_cast<uint64_t>(st->st_size),
         .modified_ns = nanoseconds(st->st_mtim),
         .changed_ns = nanoseconds(st->st_ctim),
         .known = 1};
}

int place_identity(int fd, file_identity *id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  identify(&st, id);
  return 0;
}

int place_look_at(int fd, file_identity *id, bool *directory) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *directory = S_ISDIR(st.st_mode);
  identify(&st, id);
  return 0;
}

int place_identity_of(const char *name, file_identity *id) {
  struct stat st;
  errno = 0;
  if (stat(name, &st) != 0) return errno;
  identify(&st, id);
  return 0;
}

#ifndef __EMSCRIPTEN__
int place_forget_mapping(void *start, size_t span) {
  errno = 0;
  return mmap(start, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1,
              0) == MAP_FAILED
             ? errno
             : 0;
}

int place_remap_private(void *start, size_t span) {
  void *copy = malloc(span);
  if (copy == nullptr) return ENOMEM;
  memcpy(copy, start, span);
  int err = place_forget_mapping(start, span);
  if (err == 0) memcpy(start, copy, span);
  free(copy);
  return err;
}
#endif  // !__EMSCRIPTEN__

int place_open_update(const char *name, int *fd, file_identity *id) {
  errno = 0;
  *fd = open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  make_blocking(*fd);
  int err = place_identity(*fd, id);
  if (err != 0) {
    close(*fd);
    *fd = -1;
  }
  return err;
}

long place_read_start(const char *path, uint8_t *bytes, size_t wanted) {
  errno = 0;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < wanted) {
      ssize_t n = read(fd, bytes + got, wanted - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  errno = 0;
  return static_cast<long>(got);
}

bool place_name_taken(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 || errno != ENOENT;
}

int place_write(int fd, const uint8_t *bytes, size_t count) {
  while (count > 0) {
    errno = 0;
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

// Only plain descriptor calls, so that the web page copies the same way.
int place_copy_into(const output_stream *s, int target_fd) {
  int from = -1;
  int err = place_reopen_temp(s, &from);
  if (err != 0) return err;
  uint8_t chunk[64 * 1024];
  err = lseek(target_fd, 0, SEEK_SET) == 0 && ftruncate(target_fd, 0) == 0 ? 0 : errno;
  while (err == 0) {
    ssize_t got = read(from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      err = got < 0 ? errno : 0;
      break;
    }
    err = place_write(target_fd, chunk, static_cast<size_t>(got));
    if (err != 0) break;
  }
  close(from);
  return err;
}

long place_read_at(int fd, uint64_t offset, uint8_t *bytes, size_t wanted) {
  for (;;) {
    errno = 0;
    ssize_t got = pread(fd, bytes, wanted, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

int place_end_at_position(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_APPEND) != 0) return 0;
  errno = 0;
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0) return errno;
  return ftruncate(fd, end) == 0 ? 0 : errno;
}

int place_seek(int fd, long offset) {
  errno = 0;
  return lseek(fd, offset, SEEK_SET) >= 0 ? 0 : errno;
}

int place_close(int fd) {
  errno = 0;
  return close(fd) == 0 ? 0 : errno;
}

// --- Standard streams -------------------------------------------------------

int place_fill_standard_descriptors() {
  int closed = 0;
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1 << fd;
    // The lowest free number: this one, as the lower ones are open by now.
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  return closed;
}

void place_ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

#ifndef __EMSCRIPTEN__
bool place_is_terminal(int fd) { return isatty(fd) != 0; }
#endif

bool place_is_stdout(const char *name) {
  struct stat named, out;
  return stat(name, &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

bool place_is_pipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void place_binary_mode(int) {}
#endif  // !_WIN32
