// Writing one output file: a new file or a replacement that appears whole
// at the close, an existing file written through in place, a savegame
// updated in place; see io.h for when each is chosen.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "io/place.h"
#include "misc/misc.h"
#include "ui/ui.h"

// Bytes reach the file in blocks of this size, and the rest at the close or
// a seek: large writes go to the system directly, small ones are gathered.
static constexpr uint32_t OUTPUT_BUFFER_SIZE = 64 * 1024;

io_signal_state io_signals = {.mapped_start = nullptr,
                              .mapped_end = nullptr,
                              .mapped_file = {0, 0, 0, 0, 0, 0},
                              .codec_output = nullptr,
                              .armed = 0,
                              .armed_fd = -1,
                              .armed_name = {}};

output_stream output_for(const char *file_name) {
  return output_stream{.fd = -1,
                       .file_name = file_name,
                       .created = 0,
                       .how = OUTPUT_CLOSED,
                       .dir_fd = -1,
                       .target_fd = -1,
                       .temp_name = nullptr,
                       .temp_base = nullptr,
                       .buffer = nullptr,
                       .buffered = 0,
                       .expected = nullptr,
                       .expected_now = {0, 0, 0, 0, 0, 0},
                       .slot_claim = 0,
                       .failure = CLOSE_OK,
                       .failure_errno = 0};
}

void guard_output_signals() { place_install_signal_handlers(); }

// Frees and closes everything of the stream but its file.
static void release(output_stream *s) {
  if (s->target_fd >= 0) place_close(s->target_fd);
  s->target_fd = -1;
  place_close_dir(s);
  free(s->temp_name);
  s->temp_name = nullptr;
  s->temp_base = nullptr;
  free(s->buffer);
  s->buffer = nullptr;
  s->buffered = 0;
}

// Removes this run's temporary file without a word: it never held output
// that anyone saw.
static void drop_temp(output_stream *s, int fd) {
  place_close(fd);
  place_remove_temp(s);
  free(s->temp_name);
  s->temp_name = nullptr;
  s->temp_base = nullptr;
}

// Takes an existing regular file `fd` as the output: a temporary file to
// replace it where that can be made indistinguishable from it, else the file
// itself, truncated.
static int open_over_file(output_stream *s, int fd) {
  int err = keep_input_from(fd);
  if (err != 0) {
    place_close(fd);
    return err;
  }
  int temp = -1;
  if (place_create_temp(s, &temp) == 0) {
    if (place_make_like(s, fd, temp)) {
      s->target_fd = fd;
      s->fd = temp;
      s->how = OUTPUT_REPLACE;
      s->created = 1;
      return 0;
    }
    drop_temp(s, temp);
  }
  err = place_truncate(fd);
  if (err != 0) {
    place_close(fd);
    return err;
  }
  s->fd = fd;
  s->how = OUTPUT_IN_PLACE;
  return 0;
}

// Takes what a symbolic link leads to as the output, created if the link
// dangles, truncated only once the input no longer reads from it.
static int open_through_link(output_stream *s) {
  int regular = 0;
  int err = place_open_through(s, &s->fd, &regular);
  if (err == 0 && regular) {
    err = keep_input_from(s->fd);
    if (err == 0) err = place_truncate(s->fd);
    if (err != 0) {
      place_close(s->fd);
      s->fd = -1;
      return err;
    }
  }
  if (err == 0) s->how = regular ? OUTPUT_IN_PLACE : OUTPUT_DEVICE;
  return err;
}

// What open_new returns when the claimed savegame name is taken.
static constexpr int OPEN_SLOT_TAKEN = -2;

// Opens the output of a create. Returns 0, an error number for the
// cannot-create report, or OPEN_SLOT_TAKEN after ending the progress line.
static int open_new(output_stream *s) {
  int err = place_open_dir(s);
  if (err != 0) return err;
  target_kind kind = TARGET_ABSENT;
  int fd = -1;
  err = place_probe(s, &kind, &fd);
  if (err != 0) return err;
  if (kind != TARGET_ABSENT && s->slot_claim) {
    if (fd >= 0) place_close(fd);
    ui_slot_taken();
    return OPEN_SLOT_TAKEN;
  }
  switch (kind) {
    case TARGET_ABSENT:
      err = place_create_temp(s, &s->fd);
      if (err != 0) return err;
      s->how = OUTPUT_NEW;
      s->created = 1;
      return 0;
    case TARGET_FILE:
      return open_over_file(s, fd);
    case TARGET_SPECIAL:
      s->fd = fd;
      s->how = OUTPUT_DEVICE;
      return 0;
    case TARGET_LINK:
      return open_through_link(s);
  }
  ui_internal_check_failed("TargetKindKnown");
}

// What a rewrite by another program always changes, even one of the same
// size: the times of the last modification and change.
static bool same_file(const file_identity *a, const file_identity *b) {
  return a->known && b->known && a->device == b->device && a->inode == b->inode &&
         a->size == b->size && a->modified_ns == b->modified_ns && a->changed_ns == b->changed_ns;
}

// Whether the file being updated is still as this run left it.
static bool update_unchanged(const output_stream *s) {
  file_identity now = {0, 0, 0, 0, 0, 0};
  return s->expected == nullptr ||
         (place_identity(s->fd, &now) == 0 && same_file(&s->expected_now, &now));
}

// Opens the file to update; only the very file that was loaded, unchanged.
static int open_update(output_stream *s) {
  file_identity now = {0, 0, 0, 0, 0, 0};
  int err = place_open_update(s->file_name, &s->fd, &now);
  if (err != 0) return err;
  s->how = OUTPUT_UPDATE;
  if (s->expected != nullptr) s->expected_now = *s->expected;
  if (s->expected != nullptr && !same_file(s->expected, &now)) {
    place_close(s->fd);
    s->fd = -1;
    progress_error();
    ui_input_changed(s->file_name);
    return -1;
  }
  return 0;
}

// Standard output is written to as it is, and nothing of it is removed.
static int open_standard_output(output_stream *s) {
  place_binary_mode(1);
  s->fd = 1;
  s->how = OUTPUT_STDOUT;
  return 0;
}

int open_output(int create, output_stream *stream) {
  output_stream *s = stream;
  s->fd = -1;
  s->dir_fd = -1;
  s->target_fd = -1;
  s->temp_name = nullptr;
  s->temp_base = nullptr;
  s->buffered = 0;
  s->created = 0;
  s->how = OUTPUT_CLOSED;
  s->failure = CLOSE_OK;
  if (!create) s->slot_claim = 0;
  guard_output_signals();
  bool to_stdout = create && names_standard_stream(s->file_name);
  if (to_stdout) {
    ui_saving_to_standard_output();
  } else if (create) {
    ui_saving_as(s->file_name);
  } else {
    ui_updating(s->file_name);
  }
  s->buffer = static_cast<uint8_t *>(malloc(OUTPUT_BUFFER_SIZE));
  int err = s->buffer == nullptr ? ENOMEM
            : to_stdout          ? open_standard_output(s)
            : create             ? open_new(s)
                                 : open_update(s);
  if (err == 0) return 0;
  if (err > 0) ui_cannot_open_output(create, err);
  s->how = OUTPUT_CLOSED;
  s->created = 0;
  release(s);
  return err == OPEN_SLOT_TAKEN ? OUTPUT_SLOT_TAKEN : 1;
}

// Writes what is buffered. Returns 0 or the error number. A file being
// updated is then taken as it is now, so that only changes by others count.
static int flush_buffer(output_stream *s) {
  uint32_t count = s->buffered;
  s->buffered = 0;
  int err = count == 0 ? 0 : place_write(s->fd, s->buffer, count);
  if (err == 0 && count != 0 && s->how == OUTPUT_UPDATE && s->expected != nullptr) {
    err = place_identity(s->fd, &s->expected_now);
  }
  return err;
}

// Kept out of line, away from the path of every write. Mapped input bytes
// that the system cannot read (the file was cut under the run) are the
// input's failure, not the output's.
[[gnu::noinline, gnu::cold]] static int write_failed(output_stream *stream, int err,
                                                     const uint8_t *bytes) {
  if (err == EFAULT && in_mapped_input(bytes)) {
    ui_read_error(EIO);
  } else {
    ui_write_error(err);
  }
  abort_output(stream);
  return -1;
}

// A file being updated that another program changed meanwhile is left to
// it. Returns -1 after the report and the abort.
static int update_changed(output_stream *s) {
  progress_error();
  ui_input_changed(s->file_name);
  abort_output(s);
  return -1;
}

int write_output(const uint8_t *bytes, uint32_t count, output_stream *stream) {
  output_stream *s = stream;
  uint32_t room = OUTPUT_BUFFER_SIZE - s->buffered;
  if (count < room) {
    memcpy(s->buffer + s->buffered, bytes, count);
    s->buffered += count;
    return 0;
  }
  // Top up the buffer and write it, write whole blocks directly (a large
  // hand-over meeting an empty buffer goes to the system in one call, with
  // no copy), keep the rest.
  int err = 0;
  if (s->buffered != 0) {
    memcpy(s->buffer + s->buffered, bytes, room);
    s->buffered = OUTPUT_BUFFER_SIZE;
    bytes += room;
    count -= room;
    err = flush_buffer(s);
  }
  uint32_t direct = count - count % OUTPUT_BUFFER_SIZE;
  const uint8_t *source = err == 0 ? bytes : s->buffer;
  if (err == 0 && direct > 0) err = place_write(s->fd, bytes, direct);
  if (err != 0) return write_failed(s, err, source);
  memcpy(s->buffer, bytes + direct, count - direct);
  s->buffered = count - direct;
  return 0;
}

int seek_output(output_stream *stream, long offset) {
  output_stream *s = stream;
  if (s->how == OUTPUT_UPDATE && !update_unchanged(s)) return update_changed(s);
  int err = flush_buffer(s);
  if (err == 0) err = place_seek(s->fd, offset);
  if (err == 0) return 0;
  ui_seek_error(err);
  abort_output(s);
  return -1;
}

// Puts the finished temporary file over the existing target, or, where the
// system refuses the rename, copies it into the target. Returns 0 or the
// error number; a failed copy leaves the target written in place.
static int put_over_target(output_stream *s) {
  int err = place_rename(s, true);
  if (err != EBUSY && err != EXDEV && err != EPERM) return err;
  if (s->target_fd < 0) return err;
  err = place_copy_into(s, s->target_fd);
  if (err == 0) return place_remove_temp(s);
  // The temporary file goes; what the target lacks is reported at the abort.
  place_remove_temp(s);
  s->how = OUTPUT_IN_PLACE;
  s->created = 0;
  return err;
}

// The slot search found the savegame of the same title that another run has
// just written: replace it as an existing target. Returns 0, EAGAIN when its
// name holds something else again, or the error number.
static int replace_found(output_stream *s) {
  target_kind kind = TARGET_ABSENT;
  int fd = -1;
  int err = place_probe(s, &kind, &fd);
  if (err != 0) return err;
  if (kind != TARGET_FILE) {
    if (fd >= 0) place_close(fd);
    return EAGAIN;
  }
  s->target_fd = fd;
  int temp = -1;
  err = place_reopen_temp(s, &temp);
  if (err != 0) return err;
  bool like = place_make_like(s, fd, temp);
  place_close(temp);
  if (like) return put_over_target(s);
  err = place_copy_into(s, fd);
  place_remove_temp(s);
  if (err != 0) {
    s->how = OUTPUT_IN_PLACE;
    s->created = 0;
  }
  return err;
}

// What publish_new returns when the claimed savegame name is taken: not a
// failure of the close, which waits for publish_output.
static constexpr close_failure CLOSE_SLOT_TAKEN = static_cast<close_failure>(-1);

// Renames the finished new file to its free name. Returns 0, the failure, or
// CLOSE_SLOT_TAKEN after ending the progress line.
static close_failure publish_new(output_stream *s, int *err) {
  *err = place_rename(s, false);
  if (*err == EAGAIN) *err = EEXIST;
  if (*err != EEXIST) return *err == 0 ? CLOSE_OK : CLOSE_RENAME;
  if (!s->slot_claim) return CLOSE_APPEARED;
  ui_slot_taken();
  return CLOSE_SLOT_TAKEN;
}

// Prints what a failed close failed at.
void report_close(const output_stream *s) {
  switch (s->failure) {
    case CLOSE_WRITE:
      ui_close_failed(s->failure_errno);
      break;
    case CLOSE_RENAME:
      ui_cannot_rename(s->file_name, s->failure_errno);
      break;
    case CLOSE_APPEARED:
      ui_output_appeared(s->file_name);
      break;
    case CLOSE_NO_SLOT:
      ui_no_free_slot();
      break;
    case CLOSE_OK:
      break;
  }
}

// The end of a close: the report of a failure and the abort, unless
// deferred, or the release of a finished output. Returns as close_output.
static int end_close(output_stream *s, close_failure failure, int err, int defer_report) {
  if (failure == CLOSE_SLOT_TAKEN) return OUTPUT_SLOT_TAKEN;
  if (failure != CLOSE_OK) {
    s->failure = failure;
    s->failure_errno = err;
    // A search that found no slot has ended the progress line already.
    if (failure != CLOSE_NO_SLOT) progress_error();
    if (!defer_report) {
      report_close(s);
      abort_output(s);
    }
    return 1;
  }
  // Finished: nothing of it may be removed any more.
  s->created = 0;
  s->how = OUTPUT_CLOSED;
  release(s);
  return 0;
}

int close_output(output_stream *stream, int defer_report) {
  output_stream *s = stream;
  internal_check(s->fd >= 0, "CloseOutputOpen");
  if (s->how == OUTPUT_UPDATE && !update_unchanged(s)) {
    update_changed(s);
    return 1;
  }
  int err = flush_buffer(s);
  if (err == 0 && s->how == OUTPUT_NEW) err = place_new_file_mode(s, s->fd);
  int closed = place_close(s->fd);
  // The file is gone even when the close failed.
  s->fd = -1;
  if (err == 0) err = closed;
  close_failure failure = err != 0 ? CLOSE_WRITE : CLOSE_OK;
  if (failure == CLOSE_OK && s->how == OUTPUT_NEW) failure = publish_new(s, &err);
  if (failure == CLOSE_OK && s->how == OUTPUT_REPLACE) {
    err = put_over_target(s);
    if (err != 0) failure = s->how == OUTPUT_IN_PLACE ? CLOSE_WRITE : CLOSE_RENAME;
  }
  return end_close(s, failure, err, defer_report);
}

int publish_output(output_stream *stream, int found, int defer_report) {
  output_stream *s = stream;
  internal_check(s->how == OUTPUT_NEW && s->fd < 0, "PublishOnlyAClosedNewOutput");
  // The name the last rename met taken, for the report of no slot.
  int err = EEXIST;
  if (!found) return end_close(s, CLOSE_NO_SLOT, err, defer_report);
  ui_saving_as(s->file_name);
  if (s->slot_claim) return end_close(s, publish_new(s, &err), err, defer_report);
  // The savegame of the same title that another run has just written.
  err = replace_found(s);
  if (err == EAGAIN) {
    // Its name holds something else again: a free name is claimed anew.
    s->slot_claim = 1;
    return end_close(s, publish_new(s, &err), err, defer_report);
  }
  return end_close(s, err == 0 ? CLOSE_OK : CLOSE_RENAME, err, defer_report);
}

int abort_output(output_stream *stream) {
  output_stream *s = stream;
  if (s->file_name == nullptr) return 0;
  if (s->fd >= 0) {
    place_close(s->fd);
    s->fd = -1;
  }
  int failed = 0;
  if (s->created && s->temp_name != nullptr) {
    // A new output is shown by its own name, unless another file holds that
    // name by now.
    bool own_name =
        s->how == OUTPUT_NEW && s->failure != CLOSE_APPEARED && s->failure != CLOSE_NO_SLOT;
    ui_deleting(own_name ? s->file_name : s->temp_name);
    int err = place_remove_temp(s);
    failed = err != 0;
    ui_delete_result(failed, err);
  } else if (s->how == OUTPUT_IN_PLACE) {
    ui_left_incomplete(s->file_name);
  }
  // Nothing of this stream is left to remove: a second abort must not
  // delete anything.
  s->created = 0;
  s->how = OUTPUT_CLOSED;
  release(s);
  return failed;
}
