// The two message channels, the building blocks of every report and the
// message catalogue. Texts are kept verbatim here so that the console output
// can be checked against one place.
#include "ui/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/channels.h"

// Holds the two stream pointers through which the reports go, and the helpers that keep their
// lines in order. init_channels sets the defaults, select_channels may then redirect both, and
// after that msg_printf and err_printf write to whatever the pointers name at the time of the
// call. Progress lines are built from several calls: an opener without a newline, then a helper
// such as progress_done, progress_error or progress_break that closes it. The error text buffer
// and the kept close error are shared static state, so this code is not meant for calls from
// several threads at once.
FILE *msg_stream = stdout;
// In two of the three modes this is the same stream as msg_stream, so do not assume that the two
// differ.
FILE *err_stream = stderr;

// Does not flush, so a text without a newline may stay invisible until someone flushes; the
// progress openers do that themselves. The result of vfprintf is dropped, but a failed write stays
// recorded in the stream's error state, which ui_end_printing looks at.
void msg_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(msg_stream, format, args);
  va_end(args);
}

void err_printf(const char *format, ...) {
  // Brings earlier messages out before the error when both streams end at the same terminal or
  // file. The flush may change errno, which is why the reports take the error number as an
  // argument instead of reading errno here.
  fflush(msg_stream);
  va_list args;
  va_start(args, format);
  vfprintf(err_stream, format, args);
  va_end(args);
}

// Room for 64 characters and the terminating NUL.
static char error_text_buf[65];

// The error number of a failed close whose report comes later.
static int close_errno = 0;

static const char MAIN_MENU_SAVEGAME[] = "main menu background savegame";
static const char TITLE_DAT_NAME[] = "TITLE.DAT";
static const char ASK_VERSION[] = "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n";

// The position is the style number that ui_landscape receives, so 2 is "sub-tropical". A change to
// the order or the length must go together with the range check there.
const char *const landscape_styles[4] = {"temperate", "sub-arctic", "sub-tropical", "toyland"};

// --- Channels ---------------------------------------------------------------

void init_channels() {
  // Errors must not wait behind messages flushed later: some runtimes
  // buffer standard error fully when it is not a console. A stream's
  // buffering may only be set before its first use, hence once.
  static bool stderr_unbuffered = false;
  // The flag is static and outlives the call, so a second call skips setvbuf, which is not allowed
  // once the stream has been used.
  if (!stderr_unbuffered) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    stderr_unbuffered = true;
  }
  // This part runs on each call, so calling init_channels again undoes an earlier select_channels.
  msg_stream = stdout;
  err_stream = stderr;
}

// Only the pointers change. Text already buffered in the previous stream is neither moved nor
// flushed, so the mode should be chosen before the first message. A value outside the enumeration
// matches no case and leaves both streams as they were.
void select_channels(msg_mode_code mode) {
  switch (mode) {
    case MSG_MODE_STDOUT:
      msg_stream = stdout;
      err_stream = stdout;
      break;
    case MSG_MODE_STDERR:
      msg_stream = stderr;
      err_stream = stderr;
      break;
    case MSG_MODE_STDMSG:
      msg_stream = stdout;
      err_stream = stderr;
      break;
  }
}

// Never returns. tt_version_name depends on that: it ends with this call and has no value to
// return after it.
[[noreturn]] void ui_internal_check_failed(const char *check) {
  err_printf("Internal error: consistency check '%s' failed.\n", check);
  abort();
}

// --- Building blocks -------------------------------------------------------

const char *clip_error_text(const char *text) {
  // Counts the characters to keep: at most 64, as the buffer has 65 bytes, and fewer if the text
  // or its first line ends earlier. A newline inside would split the "(%s)" that the reports put
  // around the text.
  size_t n = 0;
  while (n < sizeof error_text_buf - 1 && text[n] != '\0' && text[n] != '\n') n++;
  // The result lives in one static buffer that the next call overwrites, so print it before asking
  // for another; two error texts in one printf would come out the same. `text` must not be an
  // earlier result either, since memcpy does not allow overlap.
  memcpy(error_text_buf, text, n);
  // n is at most 64, the last index of the buffer. Empty input gives an empty string.
  error_text_buf[n] = '\0';
  return error_text_buf;
}

// The copy also detaches the text from the storage of strerror, which a later strerror call may
// reuse.
const char *error_text(int errnum) { return clip_error_text(strerror(errnum)); }

// Closes an open progress line and expects one: the leading space follows the dots of the opener.
// It does not flush, in contrast to its two siblings below.
void progress_done() { msg_printf(" done.\n"); }

// Closes the open progress line as failed. The reason follows in a separate err_printf, on a new
// line.
void progress_error() {
  msg_printf(" Error!\n");
  fflush(msg_stream);
}

void progress_break() {
  msg_printf("\n");
  fflush(msg_stream);
}

// Leaves the line open, so the caller must print the reason next. Both pieces go to the error
// stream.
void error_prefix() { err_printf("Error: "); }

// Finishes a report that was left without a newline and returns 1 to go on or 0 to stop. With
// force, ui_checksum_incorrect becomes "File checksum is incorrect!  (-f option specified,
// proceeding)".
int proceed_if_forced(int32_t force) {
  if (force) {
    err_printf("  (-f option specified, proceeding)\n");
    return 1;
  }
  // The leading newline ends the open report line, so the abort notice stands on its own.
  err_printf("\nAborting. Use -f to proceed anyway.\n");
  return 0;
}

// Splits the report of a failed close in two when needed. With `pending` set and `report_now` 0,
// the number is kept and the progress line ends with " Error!". A later call with `pending` 0 and
// `report_now` 1 prints the kept number and ignores the `errnum` it is given. With both set, one
// call does everything.
void report_close_failure(int errnum, int pending, int report_now) {
  // Skipped just for the late report, where storing `errnum` would overwrite the number kept from
  // the actual failure.
  if (pending || !report_now) close_errno = errnum;
  if (pending) progress_error();
  fflush(msg_stream);
  if (report_now) err_printf("** Failed to close the output file (%s)\n", error_text(close_errno));
}

// Returns string literals, which the caller must not free. SV_VER_UNKNOWN has no name: it leaves
// the switch and ends the program, so callers must have settled the version first. Without a
// default case, compilers can warn when a new version is not handled.
const char *tt_version_name(sv_version_code version) {
  switch (version) {
    case SV_VER_TTPD:
      return "Transport Tycoon Playable Demonstration";
    case SV_VER_TTO:
      return "Transport Tycoon";
    case SV_VER_TTD:
      return "Transport Tycoon Deluxe";
    case SV_VER_UNKNOWN:
      break;
  }
  ui_internal_check_failed("KnownVersion");
}

// --- Message stream, no flush -----------------------------------------------

void ui_found() { msg_printf("Found\n"); }

void ui_not_found() { msg_printf("Not found\n"); }

// Ends the opener's line with " done." and starts the size on the next, which stays open for a
// text such as ui_loading.
void ui_file_size(long size) {
  progress_done();
  msg_printf("Size: %ld byte(s).", size);
}

void ui_file_type(const op_params *opp, int uncompressed) {
  internal_check(opp != nullptr, "FileTypeParams");
  msg_printf("File type: ");
  // Either format takes exactly one %s; keep that if you edit one of them, since they share the
  // argument.
  msg_printf(uncompressed ? "%s uncompressed savegame\n" : "%s savegame\n",
             tt_version_name(opp->sv_version));
  if (opp->sv_ver_forced) msg_printf("  (file type forced on the command line)\n");
}

void ui_treated_as_title_dat() {
  msg_printf("File will be treated as the %s (%s).\n", MAIN_MENU_SAVEGAME, TITLE_DAT_NAME);
}

// Control characters of a title would reach the terminal as commands (a
// newline would split the line), so they show as '?'; the title itself is
// not changed.
static void print_shown_title(const char *title) {
  for (; *title != '\0'; title++) {
    // Where char is signed, a Latin-1 letter such as 0xE9 would be negative and count as a control
    // character below. As unsigned char it is 233 and is printed unchanged.
    unsigned char ch = static_cast<unsigned char>(*title);
    // A newline (0x0A) and DEL (0x7F) both become '?', and a space (0x20) is the lowest value that
    // passes.
    msg_printf("%c", ch < 0x20 || ch == 0x7F ? '?' : ch);
  }
}

// `title` must point to a terminated string. An empty one prints just the label and the newline.
void ui_game_title(const char *title) {
  msg_printf("Game title: ");
  print_shown_title(title);
  msg_printf("\n");
}

// The parenthesis opened here is closed by the last call, after one of three verdicts: the
// differing stored sum, "adjusted" or "OK". The casts match %lX, which expects an unsigned long.
void ui_checksum_result(uint32_t computed, uint32_t stored, int adjusted) {
  msg_printf(" done.  Checksum: 0x%.8lX (", static_cast<unsigned long>(computed));
  if (stored != computed)
    msg_printf("In file: 0x%.8lX", static_cast<unsigned long>(stored));
  else
    msg_printf("%s", adjusted ? "adjusted" : "OK");
  msg_printf(")\n");
}

void ui_demo_detected() { msg_printf("This is a %s savegame.\n", tt_version_name(SV_VER_TTPD)); }

void ui_title_dat_recognized() {
  msg_printf("This appears to be a renamed %s (%s).\n", MAIN_MENU_SAVEGAME, TITLE_DAT_NAME);
}

void ui_not_a_savegame() {
  msg_printf("File is not a Transport Tycoon or Transport Tycoon Deluxe savegame.\n");
}

void ui_size_unknown() {
  msg_printf("File size does not match any of the known uncompressed savegame sizes.\n");
}

void ui_ttdp_new_format() { msg_printf("File appears to use new TTDPatch special data format.\n"); }

void ui_ttdp_old_format() { msg_printf("File appears to use old TTDPatch special data format.\n"); }

void ui_landscape(int32_t style) {
  // Must come before the table access below, as the style is its index.
  internal_check(style >= 0 && style <= 3, "LandscapeStyleRange");
  msg_printf("Landscape style detected as '%s'.\n", landscape_styles[style]);
}

void ui_players(int32_t count) {
  // Negative counts are passed over in silence, so a caller need not test for them.
  if (count < 0) return;
  msg_printf("Number of players: %d\n", static_cast<int>(count));
}

void ui_encoded_checksum(uint32_t sum) {
  msg_printf("Checksum: 0x%.8lX\n", static_cast<unsigned long>(sum));
}

void ui_needs_morevehicles(int32_t n) {
  msg_printf("Note: Game requires TTDPatch with 'morevehicles' option set to %d or more.\n",
             static_cast<int>(n));
}

void ui_needs_ttdpatch2() {
  msg_printf("Note: Game may require TTDPatch 2.0 or later for correct functioning.\n");
}

// The sums are padded to four digits, so 0x3F shows as 0x003F.
void ui_title_checksum_wrong(uint16_t computed, uint16_t stored) {
  msg_printf("Title checksum is incorrect (computed: 0x%.4X, in file: 0x%.4X).\n",
             static_cast<unsigned>(computed), static_cast<unsigned>(stored));
}

// A progress text that the recomputation completes; deliberately not flushed.
void ui_title_checksum_fixed() { msg_printf("Title checksum fixed, recomputing file checksum..."); }

void ui_file_checksum_fixed() { msg_printf("File checksum fixed.\n"); }

void ui_checksums_ok() {
  msg_printf("Both the title and the file checksums are correct. No action taken.\n");
}

// --- Message stream, flushed: progress texts that open a line ---------------

// Progress texts are flushed so that they show while the step runs.

void ui_searching() {
  // Expects ui_found or ui_not_found as the next message, which supplies the end of the line.
  msg_printf("Searching for the savegame file... ");
  fflush(msg_stream);
}

void ui_opening(const char *name) {
  msg_printf("Opening \"%s\"...", name);
  fflush(msg_stream);
}

void ui_loading() {
  msg_printf("  Loading...");
  fflush(msg_stream);
}

void ui_computing_checksum() {
  msg_printf("Computing file checksum...");
  fflush(msg_stream);
}

// The line stays open until the outcome is known: progress_done, progress_error and ui_slot_taken
// each have a text that fits behind the dots.
void ui_saving_as(const char *name) {
  msg_printf("Saving as \"%s\"...", name);
  fflush(msg_stream);
}

void ui_updating(const char *name) {
  msg_printf("Updating \"%s\"...", name);
  fflush(msg_stream);
}

// --- " Error!\n", then the error stream, with the text of `errnum` ---------

void ui_write_error(int errnum) {
  // Must run before the report: it closes the line on the message stream that the failed step left
  // open.
  progress_error();
  err_printf("** Write error (%s).\n", error_text(errnum));
}

void ui_seek_error(int errnum) {
  progress_error();
  err_printf("** File seek error (%s).\n", error_text(errnum));
}

void ui_cannot_open_input(int errnum) {
  progress_error();
  err_printf("** Cannot %s input file (%s)\n", "open", error_text(errnum));
}

void ui_cannot_open_output(int create, int errnum) {
  progress_error();
  err_printf("** Cannot %s output file (%s)\n", create ? "create" : "open", error_text(errnum));
}

void ui_cannot_get_size(int errnum) {
  progress_error();
  err_printf("** Cannot get the file size (%s)\n", error_text(errnum));
}

void ui_read_error(int errnum) {
  progress_error();
  err_printf("** Read error (%s)\n", error_text(errnum));
}

// --- "\n", then the error stream --------------------------------------------

void ui_too_large() {
  progress_break();
  err_printf("** File is too large to load!\n");
}

void ui_too_small() {
  progress_break();
  err_printf("File is too small!\n");
}

// Differs from ui_out_of_memory in closing the progress line first, so it fits while "Loading..."
// is still open.
void ui_load_out_of_memory() {
  progress_break();
  ui_out_of_memory();
}

// --- "Error: ", then the error stream ---------------------------------------

void ui_unrecognized_option(const char *text, size_t len) {
  error_prefix();
  err_printf("Unrecognized option: -%.*s\n", static_cast<int>(len), text);
}

void ui_option_needs_arg(const char *s, size_t sl) {
  error_prefix();
  // Prints `sl` characters at most, so `s` may run on into the argument text. The name is passed
  // without its dash.
  err_printf("Option -%.*s requires an argument\n", static_cast<int>(sl), s);
}

void ui_too_many_names() {
  error_prefix();
  err_printf("Too many file names specified on the command line\n");
}

void ui_output_path_too_long() {
  error_prefix();
  err_printf("Output path is too long!\n");
}

void ui_no_input_file() {
  error_prefix();
  err_printf("No input file specified\n");
}

// --- Flush messages, then the error stream ----------------------------------

void ui_out_of_memory() { err_printf("** Out of memory!\n"); }

void ui_savegame_type_unknown() { err_printf("Savegame type not recognized!\n%s", ASK_VERSION); }

void ui_file_type_unknown() { err_printf("File type not recognized.\n%s", ASK_VERSION); }

void ui_too_short_for_variant(sv_version_code version) {
  err_printf("File is too short for a %s savegame!\n", tt_version_name(version));
}

void ui_checksum_incorrect() { err_printf("File checksum is incorrect!"); }

void ui_output_is_savegame(const char *name) {
  err_printf("** Error: \"%s\" is a savegame, and decoding would overwrite it with bare game data.",
             name);
}

void ui_output_is_bare_data(const char *name) {
  err_printf("** Error: \"%s\" is bare game data, and encoding would overwrite it with a savegame.",
             name);
}

void ui_incomplete_game_data() {
  err_printf("** Error: The game data does not decode to a complete savegame.");
}

void ui_unknown_trailing_data() { err_printf("Warning: Unknown data at the end of file!\n"); }

void ui_ttdp_data_error() { err_printf("Error in TTDPatch extended data structures!"); }

void ui_bad_extension_byte(int value, int expected) {
  // The byte is signed in the file; a caller passing it raw gets the same text.
  err_printf("Incorrect TTDPatch vehicle array extension byte!\n  (is %d, file size indicates %d).",
             static_cast<int>(static_cast<int8_t>(value)), expected);
}

// Needs a non-null `opp` whose operation is OP_CHKSUM or OP_ENCODE, and only reads it. The caller
// adds the advice with ui_ask_landscape if it gives up.
void ui_landscape_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "LandscapeMsgParams");
  internal_check(opp->operation == OP_CHKSUM || opp->operation == OP_ENCODE,
                 "LandscapeMsgOperation");
  const char *reason;
  // The tests go from the general to the particular. A checksum run stops at the first, whatever
  // the version; "bad file" remains for an encode of a Deluxe file whose version was not forced.
  if (opp->operation != OP_ENCODE)
    reason = "file not uncompressed";
  else if (opp->sv_version != SV_VER_TTD)
    reason = "not a Transport Tycoon Deluxe file";
  else if (opp->sv_ver_forced)
    reason = "-ttd option used";
  else
    reason = "bad file";
  err_printf("Cannot detect landscape style!  (%s)\n", reason);
}

void ui_landscape_unknown(int32_t code) {
  err_printf("Unknown landscape style!  (code 0x%.2X).\n", static_cast<unsigned>(code));
}

void ui_players_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "PlayersMsgParams");
  internal_check(opp->operation == OP_ENCODE, "PlayersMsgOperation");
  // Unlike the landscape reasons, another version has no text of its own here: it yields "bad
  // file", forced or not.
  const char *reason =
      (opp->sv_ver_forced && opp->sv_version == SV_VER_TTD) ? "-ttd option used" : "bad file";
  err_printf("Cannot detect number of players!  (%s)\n", reason);
}

// The second line of the text is left open too, in the same form as the other reports that
// proceed_if_forced can finish.
void ui_no_free_slot() {
  err_printf(
      "** Error: Cannot create a new savegame (no available file names).\n"
      "   Overwrite an existing file or specify a different directory.");
}

void ui_rle_truncated() {
  err_printf("Warning: Unexpected end of RLE data. Input file is corrupted!\n");
}

// --- Error stream, continuing a report, no flush of the message stream -----

void ui_deleting(const char *name) {
  err_printf("   Deleting \"%s\"...", name);
  // The only progress line on the error stream: show it before the delete.
  fflush(err_stream);
}

void ui_delete_result(int failed, int errnum) {
  // Zero means that the delete worked; `errnum` is then not looked at. The failure text leaves the
  // open line with its own newline.
  if (!failed)
    err_printf(" done.\n");
  else
    err_printf("\n** Cannot delete the file (%s)\n", error_text(errnum));
}

void ui_ask_landscape() {
  err_printf("Aborting. Use -trt, -trc, -trh or -try to specify landscape style manually.\n");
}

void ui_ask_players() {
  err_printf("Aborting. Use -sv0, -sv1 or -sv2 to specify number of players manually.\n");
}

void ui_try_help() { err_printf("Try \"gradlow\" (no arguments) for help.\n"); }

// --- Outputs that appear whole: contended names, changed inputs -------------

void ui_slot_taken() {
  // Continues an open progress line on the message stream and ends it, so the next attempt can
  // begin with a fresh opener.
  msg_printf(" taken by another file meanwhile.\n");
  fflush(msg_stream);
}

void ui_output_appeared(const char *name) {
  err_printf("** \"%s\" appeared while the new file was written; it is left as it is.\n", name);
}

void ui_cannot_rename(const char *name, int errnum) {
  err_printf("** Cannot rename the new file to \"%s\" (%s)\n", name, error_text(errnum));
}

void ui_left_incomplete(const char *name) {
  err_printf("   \"%s\" was overwritten in place and is left incomplete.\n", name);
}

void ui_input_changed(const char *name) {
  err_printf("** \"%s\" changed since it was loaded; nothing was written.\n", name);
}
