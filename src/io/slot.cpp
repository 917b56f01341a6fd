#include "io/io.h"

#include <cerrno>
#include <cstring>

#include "rle/rle.h"
#include "ui/ui.h"

// Offsets in the game-style name TRxnn.EXT behind the prefix.
static constexpr size_t SLOT_TENS = 3;
static constexpr size_t SLOT_ONES = 4;

static void put_slot(char *name, int slot) {
  name[SLOT_TENS] = static_cast<char>('0' + slot / 10);
  name[SLOT_ONES] = static_cast<char>('0' + slot % 10);
}

char *find_savegame_slot(const op_params *op, file_info *fi, const char *title) {
  internal_check(op->sv_version != SV_VER_UNKNOWN, "SlotVersionKnown");
  const uint32_t title_length = op->sv_format.title_length;
  internal_check(title_length >= 1 && title_length <= TTx_MAX_TITLE_LENGTH, "SlotTitleLength");
  internal_check(fi->save_ext[3] == '\0', "SlotExtensionEnds");
  internal_check(fi->outfname != nullptr && title != nullptr, "SlotNamesSet");

  // The Demonstration's titles follow the first edition's rule, so its
  // savegames identify as that edition.
  const sv_version_code sought = op->sv_version == SV_VER_TTPD ? SV_VER_TTO : op->sv_version;

  char *name = fi->outfname + strlen(fi->outfname);
  name[0] = 'T';
  name[1] = 'R';
  name[2] = fi->save_ext[4];
  name[SLOT_TENS] = '?';
  name[SLOT_ONES] = '?';
  name[5] = '.';
  memcpy(name + 6, fi->save_ext, 3);
  name[9] = '\0';

  ui_searching();
  // Room for the longest title rule, which the identification always looks
  // at; cleared before each read so that a shorter header leaves no trace of
  // the file before.
  uint8_t header[TTx_MAX_TITLE_LENGTH + 2];
  const size_t header_length = title_length + 2;
  int first_free = 0;
  for (int slot = 0; slot < 100; slot++) {
    put_slot(name, slot);
    errno = 0;
    FILE *file = fopen(fi->outfname, "rb");
    if (file == nullptr) continue;
    if (slot == first_free) first_free = slot + 1;
    memset(header, 0, sizeof header);
    errno = 0;
    size_t got = fread(header, 1, header_length, file);
    errno = 0;
    fclose(file);
    if (got == header_length && sv_version_by_title(header, sizeof header) == sought &&
        strncmp(reinterpret_cast<const char *>(header), title, title_length) == 0) {
      ui_found();
      return fi->outfname;
    }
  }
  ui_not_found();
  if (first_free > 99) return nullptr;
  put_slot(name, first_free);
  return fi->outfname;
}
