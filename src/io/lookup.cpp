// What a name holds on disk, looked up before anything is opened: these
// choose only a name or a message, never what is written.
#include "io/io.h"

#include <sys/stat.h>

#include <cerrno>

#include "io/place.h"
#include "misc/misc.h"

bool is_existing_directory(const char *path) {
  struct stat st;
  errno = 0;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool names_output_directory(const char *path) {
  return names_directory(path) || is_existing_directory(path);
}

bool is_loaded_input(const file_info *finfo, const char *name) {
  // A pipe or device read as input is a stream, not a file to correct.
  struct stat st;
  file_identity found = {0, 0, 0, 0, 0, 0};
  return finfo->loaded.known && stat(name, &st) == 0 && S_ISREG(st.st_mode) &&
         place_identity_of(name, &found) == 0 && found.device == finfo->loaded.device &&
         found.inode == finfo->loaded.inode;
}
