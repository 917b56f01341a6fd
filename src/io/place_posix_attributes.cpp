// The output's platform part on POSIX systems: a temporary file made like
// the target it replaces (mode, owner, group, extended attributes such as
// an ACL), and a new file's mode.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/place.h"
#include "io/place_posix.h"

// A target that is a mount point of its own (a bind-mounted file) cannot be
// renamed over.
static bool is_mount_point(int fd, int dir_fd) {
  struct stat st, dir;
  if (fstat(fd, &st) != 0 || fstat(dir_fd, &dir) != 0) return true;
  if (st.st_dev != dir.st_dev) return true;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
#endif
  return false;
}

#ifdef __linux__
// The names of the extended attributes of `fd`, NUL-separated, owned; null
// on failure. *length is the bytes used.
static char *xattr_names(int fd, ssize_t *length) {
  for (int tries = 0; tries < 4; tries++) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return nullptr;
    char *names = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
    if (names == nullptr) return nullptr;
    *length = size == 0 ? 0 : flistxattr(fd, names, static_cast<size_t>(size));
    if (*length >= 0) return names;
    free(names);
    if (errno != ERANGE) return nullptr;
  }
  return nullptr;
}

// The value of attribute `name` of `fd`, owned; null on failure.
static char *xattr_value(int fd, const char *name, ssize_t *length) {
  ssize_t size = fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return nullptr;
  char *value = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
  if (value == nullptr) return nullptr;
  *length = size == 0 ? 0 : fgetxattr(fd, name, value, static_cast<size_t>(size));
  if (*length < 0) {
    free(value);
    return nullptr;
  }
  return value;
}

// Gives `to` the attribute `name` of `from`, unless it has it already.
static bool copy_xattr(int from, int to, const char *name) {
  ssize_t have = 0, want = 0;
  char *wanted = xattr_value(from, name, &want);
  if (wanted == nullptr) return false;
  char *had = xattr_value(to, name, &have);
  bool same = had != nullptr && have == want && memcmp(had, wanted, static_cast<size_t>(want)) == 0;
  bool ok = same || fsetxattr(to, name, wanted, static_cast<size_t>(want), 0) == 0;
  free(had);
  free(wanted);
  return ok;
}

// Whether `names` (NUL-separated, `length` bytes) holds `name`.
static bool has_name(const char *names, ssize_t length, const char *name) {
  for (const char *p = names; p < names + length; p += strlen(p) + 1) {
    if (strcmp(p, name) == 0) return true;
  }
  return false;
}

// Makes the extended attributes of `to` (an ACL among them) those of `from`.
static bool same_xattrs(int from, int to) {
  ssize_t from_length = 0, to_length = 0;
  char *from_names = xattr_names(from, &from_length);
  if (from_names == nullptr) return errno == ENOTSUP;
  char *to_names = xattr_names(to, &to_length);
  bool ok = to_names != nullptr;
  for (const char *p = from_names; ok && p < from_names + from_length; p += strlen(p) + 1) {
    ok = copy_xattr(from, to, p);
  }
  // An attribute the directory gave the new file, a default ACL say.
  for (const char *p = to_names; ok && p < to_names + to_length; p += strlen(p) + 1) {
    ok = has_name(from_names, from_length, p) || fremovexattr(to, p) == 0;
  }
  free(from_names);
  free(to_names);
  return ok;
}
#else
static bool same_xattrs(int, int) { return true; }
#endif

bool place_make_like(const output_stream *s, int target_fd, int temp_fd) {
  struct stat target, temp;
  if (fstat(target_fd, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1 ||
      (target.st_mode & 07000) != 0 || is_mount_point(target_fd, s->dir_fd)) {
    return false;
  }
  if (fstat(temp_fd, &temp) != 0) return false;
  if (temp.st_uid != target.st_uid || temp.st_gid != target.st_gid) {
    // Only root may give a file away; a group of one's own is allowed.
    uid_t uid = temp.st_uid != target.st_uid ? target.st_uid : static_cast<uid_t>(-1);
    if (fchown(temp_fd, uid, target.st_gid) != 0) return false;
  }
  if (fchmod(temp_fd, target.st_mode & 0777) != 0 || !same_xattrs(target_fd, temp_fd)) return false;
  // Setting an ACL sets the group bits too: what counts is the end result.
  return fstat(temp_fd, &temp) == 0 && temp.st_uid == target.st_uid &&
         temp.st_gid == target.st_gid && (temp.st_mode & 07777) == (target.st_mode & 07777);
}

int place_truncate(int fd) { return ftruncate(fd, 0) == 0 ? 0 : errno; }

// Gives `fd` the mode and attributes of an empty file that the system has
// just created in the directory for a plain create: the umask applied, or a
// default ACL of the directory inherited instead. The probe has no name, so
// it is never seen and vanishes at its close.
static bool like_fresh_file(const output_stream *s, int fd) {
#ifdef O_TMPFILE
  int probe = openat(s->dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (probe < 0) return false;
  struct stat st;
  bool ok = fstat(probe, &st) == 0 && fchmod(fd, st.st_mode & 0777) == 0 && same_xattrs(probe, fd);
  close(probe);
  return ok;
#else
  (void)s;
  (void)fd;
  return false;
#endif
}

// Whether the directory may give a new file more than the umask leaves: a
// default ACL, or a directory whose attributes cannot be read (opened for
// search only), which only a fresh file can tell.
static bool may_have_default_acl(int dir_fd) {
#ifdef __linux__
  errno = 0;
  if (fgetxattr(dir_fd, "system.posix_acl_default", nullptr, 0) >= 0) return true;
  return errno != ENODATA && errno != ENOTSUP;
#else
  (void)dir_fd;
  return true;
#endif
}

int place_new_file_mode(const output_stream *s, int fd) {
  if (may_have_default_acl(s->dir_fd) && like_fresh_file(s, fd)) return 0;
  mode_t mask = umask(0);
  umask(mask);
  errno = 0;
  return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

#endif  // !_WIN32 && !__EMSCRIPTEN__
