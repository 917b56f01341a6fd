// The texts of the error stream: failed steps, errors the user may
// override with -f, abort notices and warnings.
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/channels.h"

// Prints failures, refusals and warnings, nearly all through err_printf, which flushes the message
// stream first so that the two streams keep their order. The groups differ in how they treat an
// unfinished progress line: progress_error ends it with " Error!", progress_break with a bare
// newline, and error_prefix opens a report with "Error: ". Texts that end without a newline leave
// the line open in the form that proceed_if_forced continues. Apart from failed internal checks,
// the functions only report; stopping or going on is up to the caller.
static const char ASK_VERSION[] = "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n";

// Inside double quotes a POSIX shell still reads these four.
static bool special_in_quotes(char ch) { return ch == '"' || ch == '\\' || ch == '$' || ch == '`'; }

const char *repair_command(sv_version_code version, const char *name) {
  static char *command = nullptr;
  const char *word = variant_word(version);
  internal_check(word != nullptr, "RepairNeedsVariant");
  const char *text = shown(name);
  size_t length = strlen(text);
  // Each byte may take a backslash; the words and the quotes around it.
  size_t room = 2 * length + strlen(word) + 32;
  char *grown = static_cast<char *>(realloc(command, room));
  if (grown == nullptr) return "?";
  command = grown;
  size_t at = static_cast<size_t>(snprintf(command, room, "gradlow -c -%s \"", word));
  for (size_t i = 0; i < length; i++) {
    if (special_in_quotes(text[i])) command[at++] = '\\';
    command[at++] = text[i];
  }
  command[at++] = '"';
  command[at] = '\0';
  return command;
}

// --- " Error!\n", then the error stream, with the text of `errnum` ---------

void ui_write_error(int errnum) {
  // Ends the open progress line on the message stream before the error text, which would otherwise
  // run on behind "...".
  progress_error();
  print_write_error(err_stream, errnum);
}

void ui_seek_error(int errnum) {
  progress_error();
  err_printf("** File seek error (%s).\n", error_text(errnum));
}

void ui_cannot_open_input(int errnum) {
  progress_error();
  err_printf("** Cannot %s input file (%s)\n", "open", error_text(errnum));
}

// `create` only picks the verb: nonzero gives "Cannot create output file", zero gives "Cannot open
// output file".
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

void ui_changed_size() {
  progress_error();
  err_printf("** Read error (%s)\n", CHANGED_SIZE_TEXT);
}

// --- "\n", then the error stream --------------------------------------------

void ui_too_large() {
  // The newline leaves the open progress line without a verdict, unlike progress_error, which adds
  // " Error!".
  progress_break();
  err_printf("** File is too large to load!\n");
}

void ui_too_small() {
  progress_break();
  err_printf("File is too small!\n");
}

void ui_load_out_of_memory() {
  progress_break();
  ui_out_of_memory();
}

// --- "Error: ", then the error stream ---------------------------------------

void ui_unrecognized_option(const char *text, size_t len) {
  error_prefix();
  err_printf("Unrecognized option: -%s\n", shown_part(text, len));
}

void ui_option_needs_arg(const char *s, size_t sl) {
  error_prefix();
  err_printf("Option -%s requires an argument\n", shown_part(s, sl));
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

void ui_damaged_title(sv_version_code version, const char *name) {
  err_printf("This is a %s savegame whose title checksum is wrong; repair it with: %s\n",
             tt_version_name(version), repair_command(version, name));
}

void ui_file_type_unknown() { err_printf("File type not recognized.\n%s", ASK_VERSION); }

void ui_too_short_for_variant(sv_version_code version) {
  err_printf("File is too short for a %s savegame!\n", tt_version_name(version));
}

// Left without a newline: with -f, proceed_if_forced adds its note on the same line, and without
// it a newline and the abort notice.
void ui_checksum_incorrect() { err_printf("File checksum is incorrect!"); }

void ui_output_is_savegame(const char *name) {
  err_printf("** Error: \"%s\" is a savegame, and decoding would overwrite it with bare game data.",
             shown(name));
}

void ui_output_is_decoded_data(const char *name) {
  err_printf("** Error: \"%s\" is bare game data, and decoding would overwrite it.", shown(name));
}

void ui_output_is_bare_data(const char *name) {
  err_printf("** Error: \"%s\" is bare game data, and encoding would overwrite it with a savegame.",
             shown(name));
}

void ui_output_is_other_savegame(const char *name) {
  err_printf("** Error: \"%s\" is another savegame, and the corrected copy would overwrite it.",
             shown(name));
}

void ui_output_is_encoded_savegame(const char *name) {
  err_printf("** Error: \"%s\" is another savegame, and encoding would overwrite it.", shown(name));
}

void ui_output_holds_other_data(const char *name) {
  err_printf("** Error: \"%s\" exists and holds other data, which would be lost.", shown(name));
}

void ui_link_not_followed(const char *name) {
  err_printf(
      "** Error: \"%s\" is a link in a shared folder owned by another user; it is not followed.\n",
      shown(name));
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

// Picks the first reason that applies, so the order of the tests matters. Encoding with a forced
// Transport Tycoon version gives "not a Transport Tycoon Deluxe file", because the version is
// tested before the forced flag; with Deluxe forced it gives "-ttd option used".
void ui_landscape_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "LandscapeMsgParams");
  // Just these two operations have a reason text. For another one the first test below would claim
  // "file not uncompressed", so it is stopped here.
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
  err_printf("Cannot detect landscape style!  (%s)\n", reason);
}

// At least two hex digits are shown, so 7 prints as 0x07. A negative code is converted to unsigned
// and shows its full bit pattern: -1 becomes 0xFFFFFFFF where int has 32 bits.
void ui_landscape_unknown(int32_t code) {
  err_printf("Unknown landscape style!  (code 0x%.2X).\n", static_cast<unsigned>(code));
}

void ui_players_undetectable(const op_params *opp) {
  internal_check(opp != nullptr, "PlayersMsgParams");
  internal_check(opp->operation == OP_ENCODE, "PlayersMsgOperation");
  // Both conditions are needed: a version forced to something other than Deluxe falls through to
  // "bad file", since -ttd was not the option given.
  const char *reason =
      (opp->sv_ver_forced && opp->sv_version == SV_VER_TTD) ? "-ttd option used" : "bad file";
  err_printf("Cannot detect number of players!  (%s)\n", reason);
}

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
  // Leaves the line open for ui_delete_result, which must be the next text on this stream.
  err_printf("   Deleting \"%s\"...", shown(name));
  // The only progress line on the error stream: show it before the delete.
  fflush(err_stream);
}

// On success the text finishes the line that ui_deleting opened. On failure it starts with a
// newline to get off that line, and only then is `errnum` used.
void ui_delete_result(int failed, int errnum) {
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
  // Starts with a space because it continues an open progress line, such as that of ui_saving_as.
  // It therefore goes to the message stream, where that line began, and not to the error stream.
  msg_printf(" taken by another file meanwhile.\n");
  fflush(msg_stream);
}

void ui_output_appeared(const char *name) {
  err_printf("** \"%s\" appeared while the new file was written; it is left as it is.\n",
             shown(name));
}

void ui_cannot_rename(const char *name, int errnum) {
  err_printf("** Cannot rename the new file to \"%s\" (%s)\n", shown(name), error_text(errnum));
}

// The indent marks this as a further line of a report already begun, as in ui_deleting.
void ui_left_incomplete(const char *name) {
  err_printf("   \"%s\" was overwritten in place and is left incomplete.\n", shown(name));
}

void ui_interrupted_written_whole(const char *name) {
  err_printf("Interrupted: \"%s\" was written whole.\n", shown(name));
}

void ui_input_changed(const char *name) {
  err_printf("** \"%s\" changed since it was loaded; nothing was written.\n", shown(name));
}
