// The texts of the message stream: findings, notes and progress lines.
#include "ui/ui.h"

#include "ui/channels.h"

// Prints findings, notes and progress lines to the message stream through msg_printf, filling in
// the values that the caller passes. Several texts are only pieces of a line: an opener such as
// "Computing file checksum..." has no newline, and a later call such as ui_checksum_result
// completes it, so callers must keep that order. File names and game titles pass through shown()
// before they are printed. The functions keep no state of their own and report no result.
static const char MAIN_MENU_SAVEGAME[] = "main menu background savegame";
static const char TITLE_DAT_NAME[] = "TITLE.DAT";

// --- Message stream, no flush -----------------------------------------------

void ui_found() { msg_printf("Found\n"); }

void ui_not_found() { msg_printf("Not found\n"); }

// Completes the open progress line first, then starts a new one that it leaves open. The two
// leading spaces of ui_loading fit this: "Size: 100 byte(s).  Loading...".
void ui_file_size(long size) {
  progress_done();
  msg_printf("Size: %ld byte(s).", size);
}

void ui_file_type(const op_params *opp, int uncompressed) {
  internal_check(opp != nullptr, "FileTypeParams");
  msg_printf("File type: ");
  // Both formats take one %s, so the same argument serves either. The version must be settled by
  // now: tt_version_name ends the program on SV_VER_UNKNOWN.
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
void ui_game_title(const char *title) { msg_printf("Game title: %s\n", shown(title)); }

// Continues the line that ui_computing_checksum or ui_title_checksum_fixed opened, hence the
// leading space.
void ui_checksum_result(uint32_t computed, uint32_t stored, int adjusted) {
  msg_printf(" done.  Checksum: 0x%.8lX (", static_cast<unsigned long>(computed));
  // A mismatch outranks `adjusted`: computed 7 and stored 5 print "In file: 0x00000005" whatever
  // the flag says. The flag only chooses the word when both sums agree.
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
  // The style is used as an index into a table of four names, so a value outside 0 to 3 must not
  // get past this line.
  internal_check(style >= 0 && style <= 3, "LandscapeStyleRange");
  msg_printf("Landscape style detected as '%s'.\n", landscape_styles[style]);
}

void ui_players(int32_t count) {
  // A negative count prints nothing at all, while 0 is printed as a number.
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

void ui_press_enter() {
  // There is no newline at the end, so a line-buffered stream would hold the text back without the
  // flush.
  msg_printf("\nPress Enter to close this window.");
  fflush(msg_stream);
}

void ui_dropped_file(int number, int count, const char *name) {
  msg_printf("%sFile %d of %d: \"%s\"\n", number > 1 ? "\n" : "", number, count, shown(name));
  fflush(msg_stream);
}

void ui_dropped_summary(int count, int converted, char *const *names, const bool *failed) {
  msg_printf("\n%d files: %d converted, %d failed", count, converted, count - converted);
  const char *separator = ": ";
  for (int i = 0; i < count; i++) {
    if (!failed[i]) continue;
    msg_printf("%s\"%s\"", separator, shown(names[i]));
    separator = ", ";
  }
  msg_printf("\n");
}

void ui_searching() {
  // The trailing space leaves room for "Found" or "Not found", which ui_found and ui_not_found add
  // together with the newline.
  msg_printf("Searching for the savegame file... ");
  fflush(msg_stream);
}

void ui_opening(const char *name) {
  msg_printf("Opening \"%s\"...", shown(name));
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

void ui_saving_as(const char *name) {
  msg_printf("Saving as \"%s\"...", shown(name));
  fflush(msg_stream);
}

void ui_updating(const char *name) {
  msg_printf("Updating \"%s\"...", shown(name));
  fflush(msg_stream);
}
