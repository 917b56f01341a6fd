// The console: the two message channels and every text the program prints.
// No other module prints. Each event has one function named after it; its
// comment gives the stream and whether the message stream is flushed.
//
// Flush rule: the message stream is flushed after each progress text that
// opens a line, and before every text that opens a report on the error
// stream, so that the two interleave correctly when they share a console.
#ifndef GRADLOW_UI_UI_H
#define GRADLOW_UI_UI_H

#include <cstddef>
#include <cstdint>

#include "records.h"
#include "ui/check.h"

// --- Channels ---------------------------------------------------------------

// Points messages to stdout and errors to stderr, the start state, and
// forgets the warnings about the data of an earlier run.
void init_channels();
// Applies -stdmsg, -stdout or -stderr.
void select_channels(msg_mode_code mode);

// --- Building blocks -------------------------------------------------------

// Returns the platform's text for `errnum`, cut at its first newline and to
// 64 characters; valid until the next call.
const char *error_text(int errnum);
// Copies `text` into the same buffer under the same cuts as error_text.
const char *clip_error_text(const char *text);

void progress_done();   // " done.\n", message stream, no flush
void progress_error();  // " Error!\n", message stream, flushed
void progress_break();  // "\n", message stream, flushed
void error_prefix();    // flush messages, then "Error: " on the error stream

// Completes an error report already begun on the error stream: with `force`
// set prints the proceeding notice and returns 1, else the abort notice and
// returns 0.
int proceed_if_forced(int32_t force);

// Reports a failed close of the output file: "** Failed to close the output
// file (...)", error stream.
void ui_close_failed(int errnum);

// The landscape style names by code 0..3.
extern const char *const landscape_styles[4];

// Returns the display name of a known variant; stops the program otherwise.
const char *tt_version_name(sv_version_code version);

// --- Message stream, no flush -----------------------------------------------

void ui_found();
void ui_not_found();
void ui_file_size(long size);  // " done.\n" then "Size: %ld byte(s)." (line left open)
void ui_file_type(const op_params *opp, int uncompressed);
void ui_treated_as_title_dat();
void ui_game_title(const char *title);  // bytes 0x01..0x1F and 0x7F shown as '?'
void ui_checksum_result(uint32_t computed, uint32_t stored, int adjusted);
void ui_demo_detected();
void ui_title_dat_recognized();
void ui_not_a_savegame();
void ui_size_unknown();
void ui_ttdp_new_format();
void ui_ttdp_old_format();
void ui_landscape(int32_t style);
void ui_players(int32_t count);  // prints nothing for a negative count
void ui_encoded_checksum(uint32_t sum);
void ui_needs_morevehicles(int32_t n);
void ui_needs_ttdpatch2();
void ui_title_checksum_wrong(uint16_t computed, uint16_t stored);
void ui_title_checksum_fixed();
void ui_file_checksum_fixed();
void ui_checksums_ok();

// The banner, then the usage text with the short (`full` 0) or full help;
// for HELP_VERSION_ONLY (--version) print_version instead of both.
inline constexpr int32_t HELP_VERSION_ONLY = 2;
void print_banner();
void print_usage(int full);
void print_version();
// The banner and what gradlow does, for a start from Explorer with no file.
void print_explorer_help();

// --- Message stream, flushed: progress texts that open a line ---------------

// After the last run in a console window of the program's own, which
// closes when the program ends.
void ui_press_enter();
// Before the report of dropped file `number` of `count` (several dropped at
// once), a blank line after the report before it.
void ui_dropped_file(int number, int count, const char *name);
// After the reports of `count` dropped files: how many were converted, and
// the names whose `failed` entry is set.
void ui_dropped_summary(int count, int converted, char *const *names, const bool *failed);
void ui_searching();
void ui_opening(const char *name);
void ui_loading();
void ui_computing_checksum();
void ui_saving_as(const char *name);
void ui_updating(const char *name);

// --- " Error!\n", then the error stream, with the text of `errnum` ---------

void ui_write_error(int errnum);
void ui_seek_error(int errnum);
void ui_cannot_open_input(int errnum);
void ui_cannot_open_output(int create, int errnum);
void ui_cannot_get_size(int errnum);
void ui_read_error(int errnum);
void ui_changed_size();  // the file ended before the size found: cut meanwhile

// --- "\n", then the error stream --------------------------------------------

void ui_too_large();
void ui_too_small();
void ui_load_out_of_memory();

// --- "Error: ", then the error stream ---------------------------------------

void ui_unrecognized_option(const char *text, size_t len);
void ui_option_needs_arg(const char *s, size_t sl);
void ui_too_many_names();
void ui_output_path_too_long();
void ui_no_input_file();

// --- Flush messages, then the error stream ----------------------------------

void ui_out_of_memory();
void ui_savegame_type_unknown();
// That `name` holds a savegame of `version` but for its title checksum, and
// the command that repairs it.
void ui_damaged_title(sv_version_code version, const char *name);
void ui_file_type_unknown();
void ui_too_short_for_variant(
    sv_version_code version);  // a savegame shorter than its variant's least size
void ui_checksum_incorrect();  // no newline: proceed_if_forced follows
// An existing file that the output would replace, by what it holds: a
// savegame or bare data under a decode, bare data under an encode or a
// corrected copy, another savegame under a corrected copy or an encode,
// anything else; no newline: proceed_if_forced follows.
void ui_output_is_savegame(const char *name);
void ui_output_is_decoded_data(const char *name);
void ui_output_is_bare_data(const char *name);
void ui_output_is_other_savegame(const char *name);
void ui_output_is_encoded_savegame(const char *name);
void ui_output_holds_other_data(const char *name);
// A symbolic link in a sticky folder that others may write, owned by
// neither this user nor the folder's owner: the output never follows it.
void ui_link_not_followed(const char *name);
// The RLE data of a savegame to correct is cut short or decodes to a length
// no bare data has; no newline: proceed_if_forced follows.
void ui_incomplete_game_data();
void ui_unknown_trailing_data();
void ui_ttdp_data_error();                            // no newline: proceed_if_forced follows
void ui_bad_extension_byte(int value, int expected);  // proceed_if_forced follows
void ui_landscape_undetectable(const op_params *opp);
void ui_landscape_unknown(int32_t code);
void ui_players_undetectable(const op_params *opp);
void ui_no_free_slot();  // ends without a newline
void ui_rle_truncated();

// --- Error stream, continuing a report, no flush of the message stream -----

void ui_deleting(const char *name);  // flushes the error stream
void ui_delete_result(int failed, int errnum);
void ui_ask_landscape();
void ui_ask_players();
void ui_try_help();

// --- Outputs that appear whole: contended names, changed inputs -------------

// Completes "Saving as ..." when a free savegame name was taken by another
// file meanwhile; the search runs again. Message stream, flushed.
void ui_slot_taken();
// After " Error!\n": a file of the output's name appeared while the new
// file was written; the new file is not put in its place.
void ui_output_appeared(const char *name);
// After " Error!\n": the finished file could not be renamed to its name.
void ui_cannot_rename(const char *name, int errnum);
// Error stream, continuing a report: an existing file written through in
// place stops incomplete (nothing of it is deleted).
void ui_left_incomplete(const char *name);
// After " Error!\n": the file to update is not the one loaded any more.
void ui_input_changed(const char *name);
// After the output's " done.": a deadly signal came while the existing
// file was overwritten in place, which was finished first. Error stream.
void ui_interrupted_written_whole(const char *name);

// --- Standard streams --------------------------------------------------------

// Progress texts that open a line, message stream, flushed.
void ui_opening_standard_input();
void ui_saving_to_standard_output();

// "Error: ", then the error stream: what the standard streams cannot do.
void ui_standard_input_closed();
void ui_standard_input_directory();
void ui_standard_input_terminal();
void ui_standard_output_closed();
void ui_standard_error_closed();
void ui_stdout_option_with_data();  // -stdout while the data goes to standard output
// The data's output `where` leads to a terminal, or to the file or pipe of
// gradlow's messages.
void ui_data_to_terminal(const char *where);
void ui_data_to_messages(const char *where);
void ui_correction_needs_file_name();  // -c of standard input into a folder
void ui_no_title_for_standard_input();
void ui_cannot_correct_stream_in_place();  // -c without an output of a pipe or device

// Ends output that is the job itself (the help, the version): flushes the
// message stream and, when a write to it failed or it was closed at the
// start (`closed`), reports the failure on standard error. Returns 0, or 1
// after the report.
int ui_end_printing(bool closed);

// --- The analysis and the listing, printed from their records -------------

// Prints the transcript message of `event`, which `found` has just noted.
void ui_analysis_event(const analysis_findings *found, analysis_event event);

// "Error: " and, on the error stream, that the option `s` (`sl` characters,
// as typed) only goes with a conversion; that `option` (--json, -v) needs
// -l; that -v and --json exclude each other.
void ui_not_with_list(const char *s, size_t sl);
void ui_option_needs_list(const char *option);
void ui_detailed_with_json();

// The listing, on standard output whatever the channels: the table of
// `count` entries under a header line, with a totals line for several; or
// one JSON object on one line for `entry`.
void ui_list_table(const list_entry *entries, uint32_t count);
void ui_list_json(const list_entry *entry);
// The detailed form of -l -v: a block of aligned lines for `entry`, after
// a blank line unless it is the `first`.
void ui_list_detailed(const list_entry *entry, bool first);
// Ends the listing, on standard output, as ui_end_printing ends the help.
int ui_end_listing(bool closed);

// --- The map ------------------------------------------------------------------

// "Error: ", then the error stream: the command-line complaints of --map.
// `s` and `sl` are an option as typed without its first dash.
void ui_not_with_map(const char *s, size_t sl);
void ui_map_tuning_without_map(const char *s, size_t sl);  // --map-style, --map-scale alone
void ui_bad_map_style(const char *arg);
void ui_bad_map_scale(const char *arg);
void ui_map_output_for_one(uint32_t count);  // -o names a file, `count` files to map
void ui_map_standard_input_needs_output();   // or names a folder for it

// Prints the analysis's complaints among the events `found` noted (the
// other events describe the file, and a map leaves them out), each as the
// transcript of a conversion prints it.
void ui_analysis_problems(const analysis_findings *found);

// Flush messages, then the error stream: why a recognised file's map is
// not drawn.
void ui_map_not_whole();
void ui_map_layout_unknown(sv_version_code version);
// An existing output that holds a savegame (or else bare data) and that a
// picture would replace; no newline: proceed_if_forced follows.
void ui_output_is_game_for_map(const char *name, bool savegame);

#endif  // GRADLOW_UI_UI_H
