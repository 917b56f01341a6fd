// The texts of --map: its command-line complaints, and why a file's map
// was not drawn.
#include "ui/channels.h"
#include "ui/ui.h"

void ui_not_with_map(const char *s, size_t sl) {
  error_prefix();
  err_printf("Option -%.*s cannot be used with --map\n", static_cast<int>(sl), s);
}

void ui_map_tuning_without_map(const char *s, size_t sl) {
  error_prefix();
  err_printf("Option -%.*s needs --map\n", static_cast<int>(sl), s);
}

void ui_bad_map_style(const char *arg) {
  error_prefix();
  err_printf("Option --map-style takes terrain, owners or height, not \"%s\"\n", shown(arg));
}

void ui_bad_map_scale(const char *arg) {
  error_prefix();
  err_printf("Option --map-scale takes a whole number from 1 to %d, not \"%s\"\n",
             static_cast<int>(MAP_SCALE_MAX), shown(arg));
}

void ui_map_output_for_one(uint32_t count) {
  error_prefix();
  err_printf("Option -o names one file, but --map was given %lu files\n",
             static_cast<unsigned long>(count));
}

void ui_map_standard_input_needs_output() {
  error_prefix();
  err_printf("The map of standard input (\"-\") needs -o with a file name or \"-\"\n");
}

// The events that tell why an analysis failed or what it passed with -f;
// the others describe the file, which a map's transcript leaves out.
static bool is_problem(analysis_event event) {
  switch (event) {
    case EV_SAVEGAME_TYPE_UNKNOWN:
    case EV_TOO_SHORT:
    case EV_OUT_OF_MEMORY:
    case EV_CHECKSUM_INCORRECT:
    case EV_UNKNOWN_TRAILING_DATA:
    case EV_TTDP_DATA_ERROR:
    case EV_DAMAGED_TITLE:
    case EV_FILE_TYPE_UNKNOWN:
    case EV_BAD_EXTENSION_BYTE:
    case EV_STDIN_NO_TITLE:
    case EV_PROCEEDING:
    case EV_ABORTING:
      return true;
    case EV_NOT_A_SAVEGAME:
    case EV_FILE_TYPE:
    case EV_TREATED_AS_TITLE_DAT:
    case EV_GAME_TITLE:
    case EV_COMPUTING_CHECKSUM:
    case EV_CHECKSUM_RESULT:
    case EV_DEMO_DETECTED:
    case EV_TITLE_DAT_RECOGNIZED:
    case EV_SIZE_UNKNOWN:
    case EV_TTDP_NEW_FORMAT:
    case EV_TTDP_OLD_FORMAT:
      return false;
  }
  ui_internal_check_failed("AnalysisEvent");
}

void ui_analysis_problems(const analysis_findings *found) {
  for (uint32_t i = 0; i < found->event_count; i++) {
    if (is_problem(found->events[i])) ui_analysis_event(found, found->events[i]);
  }
}

void ui_map_not_whole() { err_printf("Cannot draw the map: the game data is not whole.\n"); }

void ui_map_layout_unknown(sv_version_code version) {
  err_printf("Cannot draw the map: where the map lies in %s data is not known.\n",
             tt_version_name(version));
}

void ui_output_is_game_for_map(const char *name, bool savegame) {
  err_printf("** Error: \"%s\" is %s, and the map would overwrite it with a picture.", shown(name),
             savegame ? "a savegame" : "bare game data");
}
