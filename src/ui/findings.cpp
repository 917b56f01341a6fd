// The transcript of a conversion's analysis: one message an event of the
// findings, printed as the analysis notes it. The listing's view of the same
// findings is in listing.cpp.
#include "ui/channels.h"
#include "ui/ui.h"

void ui_analysis_event(const analysis_findings *found, analysis_event event) {
  switch (event) {
    case EV_NOT_A_SAVEGAME:
      return ui_not_a_savegame();
    case EV_SAVEGAME_TYPE_UNKNOWN:
      return ui_savegame_type_unknown();
    case EV_FILE_TYPE: {
      op_params shown = default_params.op;
      shown.sv_version = found->sv_version;
      shown.sv_ver_forced = found->sv_ver_forced;
      return ui_file_type(&shown, found->kind == KIND_BARE);
    }
    case EV_TOO_SHORT:
      return ui_too_short_for_variant(found->sv_version);
    case EV_TREATED_AS_TITLE_DAT:
      return ui_treated_as_title_dat();
    case EV_OUT_OF_MEMORY:
      return ui_out_of_memory();
    case EV_STDIN_NO_TITLE:
      return ui_no_title_for_standard_input();
    case EV_GAME_TITLE:
      return ui_game_title(found->title);
    case EV_COMPUTING_CHECKSUM:
      return ui_computing_checksum();
    case EV_CHECKSUM_RESULT:
      return ui_checksum_result(found->computed_checksum, found->stored_checksum,
                                found->demo_detected);
    case EV_DEMO_DETECTED:
      return ui_demo_detected();
    case EV_TITLE_DAT_RECOGNIZED:
      return ui_title_dat_recognized();
    case EV_CHECKSUM_INCORRECT:
      return ui_checksum_incorrect();
    case EV_SIZE_UNKNOWN:
      return ui_size_unknown();
    case EV_TTDP_NEW_FORMAT:
      return ui_ttdp_new_format();
    case EV_TTDP_OLD_FORMAT:
      return ui_ttdp_old_format();
    case EV_UNKNOWN_TRAILING_DATA:
      return ui_unknown_trailing_data();
    case EV_TTDP_DATA_ERROR:
      return ui_ttdp_data_error();
    case EV_DAMAGED_TITLE:
      return ui_damaged_title(found->damaged_version, found->input_name);
    case EV_FILE_TYPE_UNKNOWN:
      return ui_file_type_unknown();
    case EV_BAD_EXTENSION_BYTE:
      return ui_bad_extension_byte(found->ext_byte, found->ttdp);
    case EV_PROCEEDING:
    case EV_ABORTING:
      proceed_if_forced(event == EV_PROCEEDING);
      return;
  }
  ui_internal_check_failed("AnalysisEvent");
}
