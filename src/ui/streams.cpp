// The texts about the standard streams: standard input and output as the
// data's ends, what they cannot be, and the end of output that is the job.
#include <cerrno>
#include <cstdio>

#include "ui/channels.h"
#include "ui/ui.h"

void ui_opening_standard_input() {
  msg_printf("Opening standard input...");
  fflush(msg_stream);
}

void ui_saving_to_standard_output() {
  msg_printf("Saving to standard output...");
  fflush(msg_stream);
}

void ui_standard_input_closed() {
  error_prefix();
  err_printf("Standard input is closed: there is no input to read.\n");
}

void ui_standard_input_directory() {
  error_prefix();
  err_printf("Standard input is a directory: there is no input to read.\n");
}

void ui_standard_input_terminal() {
  error_prefix();
  err_printf("Standard input is a terminal; gradlow reads savegame data from a file or a pipe.\n");
}

void ui_standard_output_closed() {
  error_prefix();
  err_printf("Standard output is closed: there is nowhere to write the data.\n");
}

void ui_standard_error_closed() {
  error_prefix();
  err_printf("Standard error is closed: there is nowhere to write the data.\n");
}

void ui_stdout_option_with_data() {
  error_prefix();
  err_printf("-stdout cannot be used when the data goes to standard output.\n");
}

void ui_data_to_terminal(const char *where) {
  error_prefix();
  err_printf("The data would go to a terminal (%s).\n", shown(where));
}

void ui_data_to_messages(const char *where) {
  error_prefix();
  err_printf("The data would go where gradlow's messages go (%s).\n", shown(where));
}

void ui_correction_needs_file_name() {
  error_prefix();
  err_printf(
      "Standard input has no file name to use in an output folder; name the output file, or use "
      "\"-\" for standard output.\n");
}

void ui_cannot_correct_stream_in_place() {
  error_prefix();
  err_printf("Cannot correct a stream in place; name an output.\n");
}

void ui_no_title_for_standard_input() {
  error_prefix();
  err_printf("Standard input has no file name to take the title from; use -title to give one.\n");
}

// Flushes `stream`, whose output is the job itself, and reports on standard
// error when a write to it failed or it was closed at the start. Returns 0,
// or 1 after the report.
static int end_printing_on(FILE *stream, bool closed) {
  errno = 0;
  bool failed = fflush(stream) != 0 || ferror(stream) != 0;
  if (!closed && !failed) return 0;
  int err = closed ? EBADF : errno != 0 ? errno : EIO;
  // The stream is what failed: the report goes to standard error, where it
  // may still reach someone even when that stream is the one.
  print_write_error(stderr, err);
  return 1;
}

int ui_end_printing(bool closed) { return end_printing_on(msg_stream, closed); }

int ui_end_listing(bool closed) { return end_printing_on(stdout, closed); }
