// The guard of an existing file that an output would replace; see guard.h.
#include "io/guard.h"

#include <cstring>

#include "rle/rle.h"
#include "ui/ui.h"

// The first bytes as the title rules read them: zeros past the file's end.
static void padded_head(const uint8_t *head, size_t got, uint8_t *padded) {
  memset(padded, 0, GUARD_HEAD_SIZE);
  memcpy(padded, head, got < GUARD_HEAD_SIZE ? got : GUARD_HEAD_SIZE);
}

bool is_savegame_of(const uint8_t *head, size_t got, sv_version_code version, const char *title,
                    uint32_t title_length) {
  const sv_version_code sought = version == SV_VER_TTPD ? SV_VER_TTO : version;
  if (got < title_length + 2) return false;
  uint8_t padded[GUARD_HEAD_SIZE];
  padded_head(head, got, padded);
  return sv_version_by_title(padded, sizeof padded) == sought &&
         strncmp(reinterpret_cast<const char *>(padded), title, title_length) == 0;
}

// Whether the file starts with a title field that carries its checksum,
// whole within the file.
static bool looks_like_savegame(const uint8_t *head, size_t got) {
  uint8_t padded[GUARD_HEAD_SIZE];
  padded_head(head, got, padded);
  sv_version_code version = sv_version_by_title(padded, sizeof padded);
  return version != SV_VER_UNKNOWN && got >= sv_title_length(version) + 2;
}

target_holds judge_target(const output_guard *guard, const uint8_t *head, size_t got, uint64_t size,
                          bool readable) {
  if (size == 0) return HOLDS_NOTHING;
  if (!readable) return HOLDS_OTHER;
  if (guard->title != nullptr &&
      is_savegame_of(head, got, guard->title_version, guard->title, guard->title_length)) {
    return HOLDS_SAME_GAME;
  }
  if (looks_like_savegame(head, got)) return HOLDS_SAVEGAME;
  return bare_length_fits_any(size) ? HOLDS_BARE_DATA : HOLDS_OTHER;
}

guard_verdict guard_verdict_for(const output_guard *guard, target_holds holds, bool readable) {
  if (guard->writes == WRITES_UNGUARDED || holds == HOLDS_NOTHING || holds == HOLDS_SAME_GAME) {
    return GUARD_REPLACE;
  }
  if (guard->forced) return GUARD_FORCED;
  return readable ? GUARD_COMPARE : GUARD_REFUSE;
}

int report_guarded(const char *name, const output_guard *guard, target_holds holds) {
  bool decodes = guard->writes == WRITES_BARE_DATA;
  if (guard->writes == WRITES_PICTURE && (holds == HOLDS_BARE_DATA || holds == HOLDS_SAVEGAME)) {
    ui_output_is_game_for_map(name, holds == HOLDS_SAVEGAME);
  } else if (holds == HOLDS_BARE_DATA) {
    if (decodes) {
      ui_output_is_decoded_data(name);
    } else {
      ui_output_is_bare_data(name);
    }
  } else if (holds == HOLDS_SAVEGAME || holds == HOLDS_SAME_GAME) {
    if (decodes) {
      ui_output_is_savegame(name);
    } else if (guard->writes == WRITES_CORRECTED) {
      ui_output_is_other_savegame(name);
    } else {
      ui_output_is_encoded_savegame(name);
    }
  } else {
    ui_output_holds_other_data(name);
  }
  return proceed_if_forced(guard->forced);
}
