// The output's platform part in the web page, but for the plain descriptor
// calls of place_posix.cpp: the in-memory file system of one program
// instance, which the page fills before the run and reads after it. Nothing
// else reaches that file system while the program runs (no other process,
// no other thread, no signals), so a name checked is still the same when it
// is used, and names are enough: no directory descriptors, no owners, groups
// or extended attributes to keep, no signal handlers.
#ifdef __EMSCRIPTEN__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/place.h"

// The mode a new file gets. The file system's umask starts at 0777 here,
// so that the mode a plain create computes from it would be 0000; the page
// has no other users to keep out, so the usual umask 022 applies.
static constexpr mode_t NEW_FILE_MODE = 0644;

static const char *base_of(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

static int result_of(int call) { return call == 0 ? 0 : errno; }

int place_open_dir(output_stream *s) { return place_open_by_name(s, base_of(s->file_name)); }

void place_close_dir(output_stream *s) { s->dir_fd = -1; }

int place_probe(const output_stream *s, target_kind *kind, int *fd) {
  struct stat st;
  *fd = -1;
  errno = 0;
  if (lstat(s->file_name, &st) != 0) {
    if (errno != ENOENT) return errno;
    *kind = TARGET_ABSENT;
    return 0;
  }
  if (S_ISLNK(st.st_mode)) {
    *kind = TARGET_LINK;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Everything in the page's file system may be read: an existing file is
  // judged through the descriptor that writes it.
  *fd = open(s->file_name, S_ISREG(st.st_mode) ? O_RDWR | O_NOFOLLOW : O_WRONLY | O_NOFOLLOW);
  if (*fd < 0) return errno;
  *kind = S_ISREG(st.st_mode) ? TARGET_FILE : TARGET_SPECIAL;
  return 0;
}

int place_open_through(const output_stream *s, int *fd, int *regular) {
  errno = 0;
  *fd = open(s->file_name, O_RDWR | O_CREAT, NEW_FILE_MODE);
  if (*fd < 0) return errno;
  struct stat st;
  *regular = fstat(*fd, &st) == 0 && S_ISREG(st.st_mode);
  return 0;
}

// The page tells the files a run wrote by their time, 0 before the run
// (the page's clock may stand at 0 too): the output's own file, already
// correct, gets another and counts as written.
void place_mark_left_as_it_is(const output_stream *s) {
  const struct utimbuf written = {.actime = 1, .modtime = 1};
  utime(s->file_name, &written);
}

// One user owns everything here.
bool place_link_is_foreign(const output_stream *) { return false; }
size_t place_foreign_link_on_path(const char *) { return 0; }

static int create_new(output_stream *s, int *fd) {
  errno = 0;
  *fd = open(s->temp_name, O_RDWR | O_CREAT | O_EXCL, 0600);
  return *fd >= 0 ? 0 : errno;
}

int place_create_temp(output_stream *s, int *fd) {
  size_t dir_length = static_cast<size_t>(base_of(s->file_name) - s->file_name);
  return place_create_temp_by(s, dir_length, true, create_new, fd);
}

int place_reopen_temp(const output_stream *s, int *fd) {
  errno = 0;
  *fd = open(s->temp_name, O_RDWR | O_NOFOLLOW);
  return *fd < 0 ? errno : 0;
}

// A regular file of one name is replaced; its mode is all there is to keep.
// One with the set-id or sticky bits is written in place, as elsewhere.
bool place_make_like(const output_stream *, int target_fd, int temp_fd) {
  struct stat target, temp;
  if (fstat(target_fd, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1 ||
      (target.st_mode & 07000) != 0) {
    return false;
  }
  return fchmod(temp_fd, target.st_mode & 0777) == 0 && fstat(temp_fd, &temp) == 0 &&
         (temp.st_mode & 07777) == (target.st_mode & 07777);
}

int place_truncate(int fd) { return result_of(ftruncate(fd, 0)); }

int place_new_file_mode(const output_stream *, int fd) {
  return result_of(fchmod(fd, NEW_FILE_MODE));
}

// The file system has neither a rename that refuses to replace nor hard
// links. A rename after a check is as sound here: the file system belongs to
// this instance alone, so nothing can take the name between the two.
int place_rename(output_stream *s, bool replace) {
  struct stat st;
  errno = 0;
  if (!replace && lstat(s->file_name, &st) == 0) return EEXIST;
  if (!replace && errno != ENOENT) return errno;
  errno = 0;
  return result_of(rename(s->temp_name, s->file_name));
}

int place_remove_temp(output_stream *s) {
  errno = 0;
  return result_of(unlink(s->temp_name));
}

// Nothing is mapped here: an input is always read into plain memory.
int place_remap_private(void *, size_t) { return ENOSYS; }
int place_forget_mapping(void *, size_t) { return ENOSYS; }

// The page collects standard output and standard error and gives an empty
// standard input: never a terminal, whatever devices the runtime puts there
// (its default ones call themselves terminals).
bool place_is_terminal(int) { return false; }

// No signal reaches a page.
void place_disarm() {}
void place_install_signal_handlers() {}
void place_hold_deadly_signals() {}
bool place_deadly_signal_waiting() { return false; }
void place_let_deadly_signals_through() {}
#endif  // __EMSCRIPTEN__
