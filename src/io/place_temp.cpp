// The names of an output's temporary file, the same on every platform: the
// target's name with a suffix, in the target's directory, or the suffix
// alone where the target's name leaves no room for it; from the second try
// on with a number.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/place.h"

static constexpr uint32_t MAX_TEMP_TRIES = 10000;

// Writes the `n`th candidate into s->temp_name (`room` bytes) after the
// target's directory part, and points s->temp_base at its name within the
// directory.
static void name_temp(output_stream *s, size_t dir_length, uint32_t n, bool long_form,
                      size_t room) {
  char *at = s->temp_name + dir_length;
  memcpy(s->temp_name, s->file_name, dir_length);
  const char *stem = long_form ? s->file_name + dir_length : "";
  if (n == 0) {
    snprintf(at, room - dir_length, "%s%s", stem, TEMP_SUFFIX);
  } else {
    snprintf(at, room - dir_length, "%s%s%u", stem, TEMP_SUFFIX, static_cast<unsigned>(n));
  }
  s->temp_base = at;
}

int place_create_temp_by(output_stream *s, size_t dir_length, bool long_form,
                         int (*create)(output_stream *s, int *fd), int *fd) {
  size_t room = strlen(s->file_name) + sizeof TEMP_SUFFIX + 12;
  s->temp_name = static_cast<char *>(malloc(room));
  if (s->temp_name == nullptr) return ENOMEM;
  int err = 0;
  for (uint32_t n = 0; n < MAX_TEMP_TRIES; n++) {
    name_temp(s, dir_length, n, long_form, room);
    err = create(s, fd);
    if (err == 0) return 0;
    if (err == ENAMETOOLONG && long_form) {
      // The target's name fits, so the short form does.
      long_form = false;
      n = static_cast<uint32_t>(-1);
      continue;
    }
    if (err != EEXIST) break;
  }
  free(s->temp_name);
  s->temp_name = nullptr;
  s->temp_base = nullptr;
  return err;
}
