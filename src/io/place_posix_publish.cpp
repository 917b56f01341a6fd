// The output's platform part on POSIX systems: a finished temporary file
// put under the target's name by a rename, or removed. The copy into a
// target that cannot be renamed over is among the plain descriptor calls.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/place.h"
#include "io/place_posix.h"

// A rename that never replaces: renameat2 where the system has it, else a
// hard link and the removal of the old name.
static int rename_no_replace(int dir_fd, const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (linkat(dir_fd, from, dir_fd, to, 0) != 0) return errno;
  unlinkat(dir_fd, from, 0);
  return 0;
}

int place_rename(output_stream *s, bool replace) {
  sigset_t old;
  hold_signals(&old);
  errno = 0;
  const char *base = base_of(s->file_name);
  int err = replace ? (renameat(s->dir_fd, s->temp_base, s->dir_fd, base) == 0 ? 0 : errno)
                    : rename_no_replace(s->dir_fd, s->temp_base, base);
  if (err == 0) place_disarm();
  release_signals(&old);
  return err;
}

int place_remove_temp(output_stream *s) {
  sigset_t old;
  hold_signals(&old);
  errno = 0;
  int err = unlinkat(s->dir_fd, s->temp_base, 0) == 0 ? 0 : errno;
  place_disarm();
  release_signals(&old);
  return err;
}

#endif  // !_WIN32 && !__EMSCRIPTEN__
