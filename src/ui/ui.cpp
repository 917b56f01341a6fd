// The two message channels, the building blocks of every report and the
// message catalogue. Texts are kept verbatim here so that the console output
// can be checked against one place.
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/channels.h"

FILE *msg_stream = stdout;
FILE *err_stream = stderr;

// Room for 64 characters and the terminating NUL.
static char error_text_buf[65];

// The error number of a failed close whose report comes later.
static int close_errno = 0;

static const char MAIN_MENU_SAVEGAME[] = "main menu background savegame";
static const char TITLE_DAT_NAME[] = "TITLE.DAT";
static const char ASK_VERSION[] = "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n";

const char *const landscape_styles[4] = {"temperate", "sub-arctic", "sub-tropical", "toyland"};

// --- Channels ---------------------------------------------------------------

void init_channels() {
  // Errors must not wait behind messages flushed later: some runtimes
  // buffer standard error fully when it is not a console. A stream's
  // buffering may only be set before its first use, hence once.
  static bool stderr_unbuffered = false;
  if (!stderr_unbuffered) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    stderr_unbuffered = true;
  }
  msg_stream = stdout;
  err_stream = stderr;
}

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

[[noreturn]] void ui_internal_check_failed(const char *check) {
  fflush(msg_stream);
  fprintf(err_stream, "Internal error: consistency check '%s' failed.\n", check);
  abort();
}

// --- Building blocks -------------------------------------------------------

const char *clip_error_text(const char *text) {
  size_t n = 0;
  while (n < sizeof error_text_buf - 1 && text[n] != '\0' && text[n] != '\n') n++;
  memcpy(error_text_buf, text, n);
  error_text_buf[n] = '\0';
  return error_text_buf;
}

const char *error_text(int errnum) { return clip_error_text(strerror(errnum)); }

void progress_done() { fputs(" done.\n", msg_stream); }

void progress_error() {
  fputs(" Error!\n", msg_stream);
  fflush(msg_stream);
}

void progress_break() {
  fputs("\n", msg_stream);
  fflush(msg_stream);
}

void error_prefix() {
  fflush(msg_stream);
  fputs("Error: ", err_stream);
}

int proceed_if_forced(int32_t force) {
  if (force) {
    fputs("  (-f option specified, proceeding)\n", err_stream);
    return 1;
  }
  fputs("\nAborting. Use -f to proceed anyway.\n", err_stream);
  return 0;
}

void report_close_failure(int errnum, int pending, int report_now) {
  if (pending || !report_now) close_errno = errnum;
  if (pending) progress_error();
  fflush(msg_stream);
  if (report_now)
    fprintf(err_stream, "** Failed to close the output file (%s)\n", error_text(close_errno));
}

const char *tt_version_name(sv_version_code version) {
  switch (version) {
    case SV_VER_TTPD:
      return "Transport Tycoon Playable Demonstration";
    case SV_VER_TTO:
      return "Transport Tycoon";
    case SV_VER_TTD:
      return "Transport Tycoon Deluxe";
    default:
      break;
  }
  ui_internal_check_failed("KnownVersion");
}

// --- Message stream, no flush -----------------------------------------------

void ui_found() { fputs("Found\n", msg_stream); }

void ui_not_found() { fputs("Not found\n", msg_stream); }

void ui_file_size(long size) {
  progress_done();
  fprintf(msg_stream, "Size: %ld byte(s).", size);
}

void ui_file_type(const op_params *opp, int uncompressed) {
  internal_check(opp != nullptr, "FileTypeParams");
  fputs("File type: ", msg_stream);
  fprintf(msg_stream, uncompressed ? "%s uncompressed savegame\n" : "%s savegame\n",
          tt_version_name(opp->sv_version));
  if (opp->sv_ver_forced) fputs("  (file type forced on the command line)\n", msg_stream);
}

void ui_treated_as_title_dat() {
  fprintf(msg_stream, "File will be treated as the %s (%s).\n", MAIN_MENU_SAVEGAME, TITLE_DAT_NAME);
}

// Control characters of a title would reach the terminal as commands (a
// newline would split the line), so they show as '?'; the title itself is
// not changed.
static void print_shown_title(const char *title) {
  for (; *title != '\0'; title++) {
    unsigned char ch = static_cast<unsigned char>(*title);
    fputc(ch < 0x20 || ch == 0x7F ? '?' : ch, msg_stream);
  }
}

void ui_game_title(const char *title) {
  fputs("Game title: ", msg_stream);
  print_shown_title(title);
  fputs("\n", msg_stream);
}

void ui_checksum_result(uint32_t computed, uint32_t stored, int adjusted) {
  fprintf(msg_stream, " done.  Checksum: 0x%.8lX (", (unsigned long)computed);
  if (stored != computed)
    fprintf(msg_stream, "In file: 0x%.8lX", (unsigned long)stored);
  else
    fputs(adjusted ? "adjusted" : "OK", msg_stream);
  fputs(")\n", msg_stream);
}

void ui_demo_detected() {
  fprintf(msg_stream, "This is a %s savegame.\n", tt_version_name(SV_VER_TTPD));
}

void ui_title_dat_recognized() {
  fprintf(msg_stream, "This appears to be a renamed %s (%s).\n", MAIN_MENU_SAVEGAME,
          TITLE_DAT_NAME);
}

void ui_not_a_savegame() {
  fputs("File is not a Transport Tycoon or Transport Tycoon Deluxe savegame.\n", msg_stream);
}

void ui_size_unknown() {
  fputs("File size does not match any of the known uncompressed savegame sizes.\n", msg_stream);
}

void ui_ttdp_new_format() {
  fputs("File appears to use new TTDPatch special data format.\n", msg_stream);
}

void ui_ttdp_old_format() {
  fputs("File appears to use old TTDPatch special data format.\n", msg_stream);
}

void ui_landscape(int32_t style) {
  internal_check(style >= 0 && style <= 3, "LandscapeStyleRange");
  fprintf(msg_stream, "Landscape style detected as '%s'.\n", landscape_styles[style]);
}

void ui_players(int32_t count) {
  if (count < 0) return;
  fprintf(msg_stream, "Number of players: %d\n", (int)count);
}

void ui_encoded_checksum(uint32_t sum) {
  fprintf(msg_stream, "Checksum: 0x%.8lX\n", (unsigned long)sum);
}

void ui_needs_morevehicles(int32_t n) {
  fprintf(msg_stream,
          "Note: Game requires TTDPatch with 'morevehicles' option set to %d or more.\n", (int)n);
}

void ui_needs_ttdpatch2() {
  fputs("Note: Game may require TTDPatch 2.0 or later for correct functioning.\n", msg_stream);
}

void ui_title_checksum_wrong(uint16_t computed, uint16_t stored) {
  fprintf(msg_stream, "Title checksum is incorrect (computed: 0x%.4X, in file: 0x%.4X).\n",
          (unsigned)computed, (unsigned)stored);
}

// A progress text that the recomputation completes; deliberately not flushed.
void ui_title_checksum_fixed() {
  fputs("Title checksum fixed, recomputing file checksum...", msg_stream);
}

void ui_file_checksum_fixed() { fputs("File checksum fixed.\n", msg_stream); }

void ui_checksums_ok() {
  fputs("Both the title and the file checksums are correct. No action taken.\n", msg_stream);
}

// --- Message stream, flushed: progress texts that open a line ---------------

// Progress texts are flushed so that they show while the step runs.
static void progress_start(const char *text) {
  fputs(text, msg_stream);
  fflush(msg_stream);
}

static void progress_start_named(const char *format, const char *name) {
  fprintf(msg_stream, format, name);
  fflush(msg_stream);
}

void ui_searching() { progress_start("Searching for the savegame file... "); }

void ui_opening(const char *name) { progress_start_named("Opening \"%s\"...", name); }

void ui_loading() { progress_start("  Loading..."); }

void ui_computing_checksum() { progress_start("Computing file checksum..."); }

void ui_saving_as(const char *name) { progress_start_named("Saving as \"%s\"...", name); }

void ui_updating(const char *name) { progress_start_named("Updating \"%s\"...", name); }

// --- " Error!\n", then the error stream, with the text of `errnum` ---------

void ui_write_error(int errnum) {
  progress_error();
  fprintf(err_stream, "** Write error (%s).\n", error_text(errnum));
}

void ui_seek_error(int errnum) {
  progress_error();
  fprintf(err_stream, "** File seek error (%s).\n", error_text(errnum));
}

void ui_cannot_open_input(int errnum) {
  progress_error();
  fprintf(err_stream, "** Cannot %s input file (%s)\n", "open", error_text(errnum));
}

void ui_cannot_open_output(int create, int errnum) {
  progress_error();
  fprintf(err_stream, "** Cannot %s output file (%s)\n", create ? "create" : "open",
          error_text(errnum));
}

void ui_cannot_get_size(int errnum) {
  progress_error();
  fprintf(err_stream, "** Cannot get the file size (%s)\n", error_text(errnum));
}

void ui_read_error(int errnum) {
  progress_error();
  fprintf(err_stream, "** Read error (%s)\n", error_text(errnum));
}

// --- "\n", then the error stream --------------------------------------------

void ui_too_large() {
  progress_break();
  fputs("** File is too large to load!\n", err_stream);
}

void ui_too_small() {
  progress_break();
  fputs("File is too small!\n", err_stream);
}

void ui_load_out_of_memory() {
  progress_break();
  ui_out_of_memory();
}

// --- "Error: ", then the error stream ---------------------------------------

void ui_unrecognized_option(const char *text, size_t len) {
  error_prefix();
  fprintf(err_stream, "Unrecognized option: -%.*s\n", (int)len, text);
}

void ui_option_needs_arg(const char *s, size_t sl) {
  error_prefix();
  fprintf(err_stream, "Option -%.*s requires an argument\n", (int)sl, s);
}

void ui_too_many_names() {
  error_prefix();
  fputs("Too many file names specified on the command line\n", err_stream);
}

void ui_output_path_too_long() {
  error_prefix();
  fputs("Output path is too long!\n", err_stream);
}

void ui_no_input_file() {
  error_prefix();
  fputs("No input file specified\n", err_stream);
}

// --- Flush messages, then the error stream ----------------------------------

// Opens a report on the error stream after what the message stream holds.
static void error_report(const char *text) {
  fflush(msg_stream);
  fputs(text, err_stream);
}

void ui_out_of_memory() { error_report("** Out of memory!\n"); }

void ui_savegame_type_unknown() {
  fflush(msg_stream);
  fprintf(err_stream, "Savegame type not recognized!\n%s", ASK_VERSION);
}

void ui_file_type_unknown() {
  fflush(msg_stream);
  fprintf(err_stream, "File type not recognized.\n%s", ASK_VERSION);
}

void ui_too_short_for_variant(sv_version_code version) {
  fflush(msg_stream);
  fprintf(err_stream, "File is too short for a %s savegame!\n", tt_version_name(version));
}

void ui_checksum_incorrect() { error_report("File checksum is incorrect!"); }

void ui_output_is_savegame(const char *name) {
  fflush(msg_stream);
  fprintf(err_stream,
          "** Error: \"%s\" is a savegame, and decoding would overwrite it with bare game data.",
          name);
}

void ui_output_is_bare_data(const char *name) {
  fflush(msg_stream);
  fprintf(err_stream,
          "** Error: \"%s\" is bare game data, and encoding would overwrite it with a savegame.",
          name);
}

void ui_incomplete_game_data() {
  error_report("** Error: The game data does not decode to a complete savegame.");
}

void ui_unknown_trailing_data() { error_report("Warning: Unknown data at the end of file!\n"); }

void ui_ttdp_data_error() { error_report("Error in TTDPatch extended data structures!"); }

void ui_bad_extension_byte(int value, int expected) {
  fflush(msg_stream);
  // The byte is signed in the file; a caller passing it raw gets the same text.
  fprintf(err_stream,
          "Incorrect TTDPatch vehicle array extension byte!\n  (is %d, file size indicates %d).",
          (int)(int8_t)value, expected);
}

void ui_landscape_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "LandscapeMsgParams");
  internal_check(opp->operation == OP_CHKSUM || opp->operation == OP_ENCODE,
                 "LandscapeMsgOperation");
  const char *reason;
  if (opp->operation != OP_ENCODE)
    reason = "file not uncompressed";
  else if (opp->sv_version != SV_VER_TTD)
    reason = "not a Transport Tycoon Deluxe file";
  else if (opp->sv_ver_forced)
    reason = "-ttd option used";
  else
    reason = "bad file";
  fflush(msg_stream);
  fprintf(err_stream, "Cannot detect landscape style!  (%s)\n", reason);
}

void ui_landscape_unknown(int32_t code) {
  fflush(msg_stream);
  fprintf(err_stream, "Unknown landscape style!  (code 0x%.2X).\n", (unsigned)code);
}

void ui_players_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "PlayersMsgParams");
  internal_check(opp->operation == OP_ENCODE, "PlayersMsgOperation");
  const char *reason =
      (opp->sv_ver_forced && opp->sv_version == SV_VER_TTD) ? "-ttd option used" : "bad file";
  fflush(msg_stream);
  fprintf(err_stream, "Cannot detect number of players!  (%s)\n", reason);
}

void ui_no_free_slot() {
  error_report(
      "** Error: Cannot create a new savegame (no available file names).\n"
      "   Overwrite an existing file or specify a different directory.");
}

void ui_rle_truncated() {
  error_report("Warning: Unexpected end of RLE data. Input file is corrupted!\n");
}

// --- Error stream, continuing a report, no flush of the message stream -----

void ui_deleting(const char *name) {
  fprintf(err_stream, "   Deleting \"%s\"...", name);
  // The only progress line on the error stream: show it before the delete.
  fflush(err_stream);
}

void ui_delete_result(int failed, int errnum) {
  if (!failed)
    fputs(" done.\n", err_stream);
  else
    fprintf(err_stream, "\n** Cannot delete the file (%s)\n", error_text(errnum));
}

void ui_ask_landscape() {
  fputs("Aborting. Use -trt, -trc, -trh or -try to specify landscape style manually.\n",
        err_stream);
}

void ui_ask_players() {
  fputs("Aborting. Use -sv0, -sv1 or -sv2 to specify number of players manually.\n", err_stream);
}

void ui_try_help() { fputs("Try \"gradlow\" (no arguments) for help.\n", err_stream); }

// --- Outputs that appear whole: contended names, changed inputs -------------

void ui_slot_taken() {
  fputs(" taken by another file meanwhile.\n", msg_stream);
  fflush(msg_stream);
}

void ui_output_appeared(const char *name) {
  fflush(msg_stream);
  fprintf(err_stream, "** \"%s\" appeared while the new file was written; it is left as it is.\n",
          name);
}

void ui_cannot_rename(const char *name, int errnum) {
  fflush(msg_stream);
  fprintf(err_stream, "** Cannot rename the new file to \"%s\" (%s)\n", name, error_text(errnum));
}

void ui_left_incomplete(const char *name) {
  fprintf(err_stream, "   \"%s\" was overwritten in place and is left incomplete.\n", name);
}

void ui_input_changed(const char *name) {
  fflush(msg_stream);
  fprintf(err_stream, "** \"%s\" changed since it was loaded; nothing was written.\n", name);
}
