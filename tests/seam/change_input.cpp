// A test seam, preloaded into a dynamically linked build of the program: at
// one chosen call the program makes on its input, another program's change
// of the input happens, at exactly that point and without any waiting. The
// program itself knows nothing of it.
//
//   GRADLOW_SEAM_FILE   the file to change
//   GRADLOW_SEAM_AT     open-update: when the program opens it for update
//                       seek-N: at the program's Nth seek (1, 2, ...)
//   GRADLOW_SEAM_CHANGE flip-N: the byte at offset N inverted, the size kept
//                       flip-N-same-time: the same, and then the file's
//                       times put back, as `touch -r` would
//                       cut-N: the file cut to N bytes
//
// The change happens once. Linux only (dlsym with RTLD_NEXT).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool changed = false;
int seeks = 0;

const char *setting(const char *name) {
  const char *value = getenv(name);
  return value != nullptr ? value : "";
}

// The number after `prefix` in `text`, or -1 when `text` does not start so.
long number_after(const char *text, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? strtol(text + n, nullptr, 10) : -1;
}

using open_fn = int (*)(const char *, int, ...);

int real_open(const char *path, int flags, mode_t mode) {
  static open_fn next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
  return next(path, flags, mode);
}

// Changes the file as another program would, through a descriptor of its own.
void change_now() {
  if (changed) return;
  changed = true;
  const char *file = setting("GRADLOW_SEAM_FILE");
  const char *change = setting("GRADLOW_SEAM_CHANGE");
  int fd = real_open(file, O_RDWR, 0);
  if (fd < 0) abort();
  long at = number_after(change, "flip-");
  if (at >= 0) {
    struct stat before;
    if (fstat(fd, &before) != 0) abort();
    unsigned char byte = 0;
    if (pread(fd, &byte, 1, at) != 1) abort();
    byte = static_cast<unsigned char>(~byte);
    if (pwrite(fd, &byte, 1, at) != 1) abort();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (strstr(change, "-same-time") != nullptr && futimens(fd, times) != 0) abort();
  } else if ((at = number_after(change, "cut-")) >= 0) {
    if (ftruncate(fd, at) != 0) abort();
  } else {
    abort();
  }
  close(fd);
}

bool is_the_file(const char *path) {
  struct stat a, b;
  return stat(path, &a) == 0 && stat(setting("GRADLOW_SEAM_FILE"), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int open_seam(const char *path, int flags, va_list args) {
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if ((flags & O_ACCMODE) == O_RDWR && strcmp(setting("GRADLOW_SEAM_AT"), "open-update") == 0 &&
      is_the_file(path)) {
    change_now();
  }
  return real_open(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_seam(path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_seam(path, flags, args);
  va_end(args);
  return fd;
}

off_t lseek(int fd, off_t offset, int whence) {
  using lseek_fn = off_t (*)(int, off_t, int);
  static lseek_fn next = reinterpret_cast<lseek_fn>(dlsym(RTLD_NEXT, "lseek"));
  if (number_after(setting("GRADLOW_SEAM_AT"), "seek-") == ++seeks) change_now();
  return next(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  return lseek(fd, static_cast<off_t>(offset), whence);
}
}
