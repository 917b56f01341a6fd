// Writing one output file: a new file, or the safe replacement of an
// existing one; updating a savegame in place.
#include "io/io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "ui/ui.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

// The output gets a large buffer, so that the codec's gathered writes reach
// the file in few system calls. The buffer is supplied here because some
// libraries ignore the size when asked to allocate one; only one output is
// written at a time, so one buffer serves, and an output opened while it is
// taken keeps the library's buffering.
static constexpr size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
static char output_buffer[OUTPUT_BUFFER_SIZE];
static FILE *output_buffer_user = nullptr;

static void give_output_buffer(FILE *file) {
  if (output_buffer_user != nullptr) return;
  if (setvbuf(file, output_buffer, _IOFBF, sizeof output_buffer) == 0) output_buffer_user = file;
}

// Closes `file`, handing the shared buffer back. Returns fclose's result.
static int close_file(FILE *file) {
  // The flush inside fclose still uses the buffer; nothing else runs before
  // it, so the buffer can be marked free first.
  if (output_buffer_user == file) output_buffer_user = nullptr;
  errno = 0;
  return fclose(file);
}

// Appended to the target's name for the file written in its place.
static const char TEMP_SUFFIX[] = ".gradlow-tmp";

// Gives up on finding a free temporary name after this many numbered tries.
static constexpr uint32_t MAX_TEMP_TRIES = 10000;

// Opens `name` exclusively for writing, so that an existing file is never
// touched. Returns the descriptor, or -1 with errno set.
static int create_exclusive(const char *name) {
  errno = 0;
  return open(name, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
}

// Creates the temporary file beside the existing target `name`. Returns its
// descriptor and stores its owned name in *temp_name, or returns -1 with
// errno set.
static int create_temp_beside(const char *name, char **temp_name) {
  size_t room = strlen(name) + sizeof TEMP_SUFFIX + 10;
  char *temp = static_cast<char *>(malloc(room));
  if (temp == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  for (uint32_t n = 0; n < MAX_TEMP_TRIES; n++) {
    if (n == 0) {
      snprintf(temp, room, "%s%s", name, TEMP_SUFFIX);
    } else {
      snprintf(temp, room, "%s%s%u", name, TEMP_SUFFIX, static_cast<unsigned>(n));
    }
    int fd = create_exclusive(temp);
    if (fd >= 0) {
      *temp_name = temp;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  int err = errno;
  free(temp);
  errno = err;
  return -1;
}

// Opens the temporary file that is to replace the existing regular file
// `st` describes: beside the file a symbolic link points to, or beside the
// target itself. Falls back to overwriting the target in place where no
// file can be made beside it. Returns the descriptor, or -1 with errno set.
static int open_replacement(output_stream *stream, const struct stat *st) {
  const char *replaced = stream->file_name;
#ifndef _WIN32
  struct stat link;
  if (lstat(stream->file_name, &link) == 0 && S_ISLNK(link.st_mode)) {
    errno = 0;
    stream->link_target = realpath(stream->file_name, nullptr);
    if (stream->link_target == nullptr) return -1;
    replaced = stream->link_target;
  }
#endif
  int fd = create_temp_beside(replaced, &stream->temp_name);
  if (fd < 0) {
    if (errno != EACCES && errno != EPERM && errno != ENAMETOOLONG) return -1;
    // The file itself may be written, only nothing beside it: do what a
    // plain create does, at the risk a plain create runs.
    free(stream->link_target);
    stream->link_target = nullptr;
    errno = 0;
    return open(stream->file_name, O_WRONLY | O_TRUNC | O_BINARY);
  }
#ifndef _WIN32
  // The replacement keeps the target's permissions and, where the system
  // lets a user give a file away, its owner.
  fchmod(fd, st->st_mode & 07777);
  if (fchown(fd, st->st_uid, st->st_gid) != 0) errno = 0;
#else
  (void)st;
#endif
  return fd;
}

// Opens a new output for `stream->file_name`: the target itself when it does
// not exist yet, else a replacement (see open_replacement). `*owned` tells
// whether the file opened is one of this run's, removed on failure. Returns
// the descriptor, or -1 with errno set as a plain create would leave it.
static int open_new_output(output_stream *stream, int *owned) {
  *owned = 1;
  int fd = create_exclusive(stream->file_name);
  if (fd >= 0 || errno != EEXIST) return fd;
  // The target exists: make sure that it could be overwritten at all, with
  // the error a truncating create would have met, before writing beside it.
  errno = 0;
  fd = open(stream->file_name, O_WRONLY | O_BINARY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A device or a pipe keeps no data to lose: write to it as a plain
    // create would, and never remove it.
    *owned = 0;
    errno = 0;
    return fd;
  }
  errno = 0;
  close(fd);
  return open_replacement(stream, &st);
}

int open_output(int create, output_stream *stream) {
  stream->file = nullptr;
  stream->temp_name = nullptr;
  stream->link_target = nullptr;
  stream->created = 0;
  int owned = 0;
  if (create) {
    ui_saving_as(stream->file_name);
    int fd = open_new_output(stream, &owned);
    if (fd >= 0) {
      errno = 0;
      stream->file = fdopen(fd, "wb");
      if (stream->file == nullptr) {
        int err = errno;
        close(fd);
        if (owned) remove(stream->temp_name != nullptr ? stream->temp_name : stream->file_name);
        errno = err;
      }
    }
    if (stream->file == nullptr) {
      free(stream->temp_name);
      stream->temp_name = nullptr;
      free(stream->link_target);
      stream->link_target = nullptr;
    }
  } else {
    ui_updating(stream->file_name);
    errno = 0;
    stream->file = fopen(stream->file_name, "rb+");
  }
  if (stream->file == nullptr) {
    ui_cannot_open_output(create, errno);
    return 1;
  }
  give_output_buffer(stream->file);
  stream->created = owned;
  return 0;
}

// Kept out of line, away from the path of every write.
[[gnu::noinline, gnu::cold]] static int write_failed(output_stream *stream) {
  ui_write_error(errno);
  abort_output(stream);
  return -1;
}

int write_output(const uint8_t *bytes, uint32_t count, output_stream *stream) {
  errno = 0;
  if (fwrite(bytes, 1, count, stream->file) == count) return 0;
  return write_failed(stream);
}

int seek_output(output_stream *stream, long offset) {
  errno = 0;
  if (fseek(stream->file, offset, SEEK_SET) == 0) return 0;
  ui_seek_error(errno);
  abort_output(stream);
  return -1;
}

// Moves the finished temporary file over the target. Returns whether it
// worked; errno tells why not.
static bool replace_target(const char *temp_name, const char *target) {
  errno = 0;
#ifdef _WIN32
  // rename does not replace an existing file here.
  if (MoveFileExA(temp_name, target, MOVEFILE_REPLACE_EXISTING)) return true;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
      break;
  }
  return false;
#else
  return rename(temp_name, target) == 0;
#endif
}

int close_output(output_stream *stream, int defer_report) {
  internal_check(stream->file != nullptr, "CloseOutputOpen");
  int failed = close_file(stream->file) != 0;
  // The stream is gone even when the close failed.
  stream->file = nullptr;
  int err = errno;
  if (!failed && stream->temp_name != nullptr) {
    const char *replaced = stream->link_target != nullptr ? stream->link_target : stream->file_name;
    failed = !replace_target(stream->temp_name, replaced);
    err = errno;
  }
  if (failed) {
    report_close_failure(err, 1, !defer_report);
    if (!defer_report) abort_output(stream);
    return 1;
  }
  free(stream->temp_name);
  stream->temp_name = nullptr;
  free(stream->link_target);
  stream->link_target = nullptr;
  return 0;
}

int abort_output(output_stream *stream) {
  if (stream->file_name == nullptr) return 0;
  if (stream->file != nullptr) {
    close_file(stream->file);
    stream->file = nullptr;
  }
  if (!stream->created) return 0;
  // Only what this stream wrote is removed; an existing target stays.
  const char *victim = stream->temp_name != nullptr ? stream->temp_name : stream->file_name;
  ui_deleting(victim);
  errno = 0;
  int failed = remove(victim) != 0;
  int err = errno;
  ui_delete_result(failed, err);
  free(stream->temp_name);
  stream->temp_name = nullptr;
  free(stream->link_target);
  stream->link_target = nullptr;
  // Nothing of this stream is left to remove: a second abort must not
  // delete the target.
  stream->created = 0;
  return failed;
}
