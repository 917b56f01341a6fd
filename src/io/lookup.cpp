// What a name holds on disk, looked up before anything is opened: these
// choose only a name or a message, never what is written.
#include "io/io.h"

#include <sys/stat.h>

#include <cerrno>

#include "misc/misc.h"

bool path_exists(const char *path) {
  struct stat st;
  errno = 0;
  return stat(path, &st) == 0;
}

bool is_existing_directory(const char *path) {
  struct stat st;
  errno = 0;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool names_output_directory(const char *path) {
  return names_directory(path) || is_existing_directory(path);
}
