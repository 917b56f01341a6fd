// The standard streams as the run finds them: which were closed at the
// start, and whether an output name is standard output.
#include "io/io.h"
#include "io/place.h"
#include "misc/misc.h"

// Bit `fd` set: descriptor `fd` was closed at the start.
static int closed_at_start = 0;

void guard_standard_streams() {
  // Once: a second look would find the null device and call it open.
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  closed_at_start = place_fill_standard_descriptors();
  place_ignore_broken_pipes();
}

bool standard_stream_closed(int fd) { return (closed_at_start & (1 << fd)) != 0; }

bool names_standard_output(const char *name) {
  if (names_standard_stream(name)) return true;
  return !standard_stream_closed(1) && !names_output_directory(name) && place_is_stdout(name);
}

bool standard_output_is_terminal() { return place_is_terminal(1); }
