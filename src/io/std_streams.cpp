// The standard streams as the run finds them: which were closed at the
// start, whether an output name is standard output, and what data sent to
// a stream would meet there.
#include "io/io.h"
#include "io/place.h"
#include "misc/misc.h"
#include "ui/ui.h"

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
  // A closed standard output is known by its stand-in too, and refused.
  return !names_output_directory(name) && place_is_stdout(name);
}

stdin_state standard_input_state() {
  if (standard_stream_closed(0)) return STDIN_CLOSED;
  stream_facts facts;
  place_stream_facts(0, &facts);
  if (facts.terminal) return STDIN_TERMINAL;
  return facts.directory ? STDIN_DIRECTORY : STDIN_READABLE;
}

stream_clash standard_output_clash() {
  if (standard_stream_closed(1)) return CLASH_STDOUT_CLOSED;
  stream_facts facts;
  place_stream_facts(1, &facts);
  if (facts.terminal) return CLASH_TERMINAL;
  if (facts.device) return CLASH_NONE;
  return (facts.same_as & 2) != 0 ? CLASH_MESSAGES : CLASH_NONE;
}

stream_clash output_clash(int fd) {
  stream_facts facts;
  place_stream_facts(fd, &facts);
  if (facts.terminal) return CLASH_TERMINAL;
  if (facts.device) return CLASH_NONE;
  if ((facts.same_as & 1) != 0)
    return standard_stream_closed(1) ? CLASH_STDOUT_CLOSED : CLASH_MESSAGES;
  if ((facts.same_as & 2) != 0)
    return standard_stream_closed(2) ? CLASH_STDERR_CLOSED : CLASH_MESSAGES;
  return CLASH_NONE;
}

void report_stream_clash(stream_clash clash, const char *where) {
  switch (clash) {
    case CLASH_MESSAGES:
      ui_data_to_messages(where);
      return;
    case CLASH_TERMINAL:
      // As compressors do, whatever -f says: such bytes only garble a terminal.
      ui_data_to_terminal(where);
      return;
    case CLASH_STDOUT_CLOSED:
      ui_standard_output_closed();
      return;
    case CLASH_STDERR_CLOSED:
      ui_standard_error_closed();
      return;
    case CLASH_NONE:
      return;
  }
  ui_internal_check_failed("KnownStreamClash");
}
