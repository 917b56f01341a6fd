// The search for a savegame's slot in the output directory.
#include <cstring>

#include "io/guard.h"
#include "io/io.h"
#include "io/place.h"

#include "rle/rle.h"
#include "ui/ui.h"

// Offsets in the game-style name TRxnn.EXT behind the prefix.
static constexpr size_t SLOT_TENS = 3;
static constexpr size_t SLOT_ONES = 4;

static void put_slot(char *name, int slot) {
  name[SLOT_TENS] = static_cast<char>('0' + slot / 10);
  name[SLOT_ONES] = static_cast<char>('0' + slot % 10);
}

// Reads the header of the slot file `path` into `header` (cleared first).
// Returns -1 when the name holds nothing, 0 when it holds something that is
// not a readable regular file (it only takes its slot), else the bytes read.
static long read_slot_header(const char *path, uint8_t *header, size_t size, size_t wanted) {
  memset(header, 0, size);
  return place_read_start(path, header, wanted);
}

// The search proper. A slot is free only where its name holds nothing at
// all: a file that this user may not read, or only write, is still there.
static char *search_slots(const op_params *op, file_info *fi, const char *title) {
  char *name = fi->outfname + strlen(fi->outfname) - 9;
  ui_searching();
  // Room for the longest title rule, which the identification always looks
  // at; cleared before each read so that a shorter header leaves no trace of
  // the file before.
  uint8_t header[TTx_MAX_TITLE_LENGTH + 2];
  const size_t header_length = op->sv_format.title_length + 2;
  int first_free = 0;
  for (int slot = 0; slot < 100; slot++) {
    put_slot(name, slot);
    long got = read_slot_header(fi->outfname, header, sizeof header, header_length);
    if (got < 0 && !place_name_taken(fi->outfname)) continue;
    // Taken, though it did not open: another run may have published its
    // savegame there between the open and the look. Read it again, or the
    // search passes over a savegame of this very title and claims a second
    // slot for it; a name that still does not open (a dangling link, a file
    // this user may not read) only takes its slot.
    if (got < 0) got = read_slot_header(fi->outfname, header, sizeof header, header_length);
    if (slot == first_free) first_free = slot + 1;
    if (got == static_cast<long>(header_length) &&
        is_savegame_of(header, header_length, op->sv_version, title, op->sv_format.title_length)) {
      ui_found();
      fi->slot_free = 0;
      return fi->outfname;
    }
  }
  ui_not_found();
  fi->slot_free = 0;
  if (first_free > 99) return nullptr;
  put_slot(name, first_free);
  fi->slot_free = 1;
  return fi->outfname;
}

char *find_savegame_slot(const op_params *op, file_info *fi, const char *title) {
  internal_check(op->sv_version != SV_VER_UNKNOWN, "SlotVersionKnown");
  const uint32_t title_length = op->sv_format.title_length;
  internal_check(title_length >= 1 && title_length <= TTx_MAX_TITLE_LENGTH, "SlotTitleLength");
  internal_check(fi->save_ext[3] == '\0', "SlotExtensionEnds");
  internal_check(fi->outfname != nullptr && title != nullptr, "SlotNamesSet");

  char *name = fi->outfname + strlen(fi->outfname);
  name[0] = 'T';
  name[1] = 'R';
  name[2] = fi->save_ext[4];
  name[SLOT_TENS] = '?';
  name[SLOT_ONES] = '?';
  name[5] = '.';
  memcpy(name + 6, fi->save_ext, 3);
  name[9] = '\0';
  return search_slots(op, fi, title);
}

char *search_slot_again(const slot_request *request) {
  internal_check(request->fi->slot_free, "SearchAgainOnlyAClaimedSlot");
  return search_slots(request->op, request->fi, request->title);
}
