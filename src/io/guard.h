// The guard of an existing regular file that an output would replace: what
// the file holds, judged by its first bytes and its size as read through
// the descriptor that would write it, and whether it may be replaced. No
// name's spelling takes part. Only the file layer and its tests include it.
#ifndef GRADLOW_IO_GUARD_H
#define GRADLOW_IO_GUARD_H

#include <cstddef>
#include <cstdint>

#include "io/io.h"

// What an existing file holds.
enum target_holds : int32_t {
  HOLDS_NOTHING = 0,    // it is empty
  HOLDS_SAME_GAME = 1,  // a savegame of the guard's variant and title
  HOLDS_SAVEGAME = 2,   // another savegame: a title checksum of a variant that fits
  HOLDS_BARE_DATA = 3,  // a size the analysis accepts as bare data
  HOLDS_OTHER = 4,      // anything else, a file that cannot be read among it
};

// What becomes of it.
enum guard_verdict : int32_t {
  GUARD_REPLACE = 0,  // replaced as asked
  GUARD_FORCED = 1,   // replaced after the word why not and the -f notice
  GUARD_COMPARE = 2,  // compared with the output; the first byte that differs stops the run
  GUARD_REFUSE = 3,   // stops the run at once: it cannot be read to compare
};

// The bytes of a file's start that tell whether it is a savegame: the
// longest title field and its checksum.
constexpr size_t GUARD_HEAD_SIZE = 49;

// What the file of `size` bytes holds; `head` is its first `got` bytes,
// and `readable` whether it could be read at all.
target_holds judge_target(const output_guard *guard, const uint8_t *head, size_t got, uint64_t size,
                          bool readable);

guard_verdict guard_verdict_for(const output_guard *guard, target_holds holds, bool readable);

// Says why the file `name` is not replaced, then the -f notice. Returns
// proceed_if_forced's answer.
int report_guarded(const char *name, const output_guard *guard, target_holds holds);

// Whether the first `got` bytes at `head` are those of a savegame of
// `version` (the Demonstration's identify as the first edition's) with
// `title` in its title field of `title_length` bytes; the slot search's
// rule for the savegame of a title.
bool is_savegame_of(const uint8_t *head, size_t got, sv_version_code version, const char *title,
                    uint32_t title_length);

#endif  // GRADLOW_IO_GUARD_H
