// What the platform layers share beyond the temporary file's names: the
// directory step of a layer that opens by name, and the end of a run that a
// deadly signal stops.
#include <cerrno>
#include <csignal>

#include "io/place.h"

int place_open_by_name(output_stream *s, const char *base) {
  s->dir_fd = -1;
  if (*s->file_name == '\0') return ENOENT;
  return *base == '\0' ? EISDIR : 0;
}

bool place_first_install() {
  static bool installed = false;
  if (installed) return false;
  installed = true;
  return true;
}

void place_end_by_signal(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
}
