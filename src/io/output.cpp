// Writing one output file: a new file or a replacement that appears whole
// at the close, an existing file written through in place, a savegame
// updated in place; see io.h for when each is chosen.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/guard.h"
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
                       .failure_errno = 0,
                       .guard = {WRITES_UNGUARDED, 0, SV_VER_UNKNOWN, nullptr, 0},
                       .holds = HOLDS_NOTHING,
                       .compare_buffer = nullptr,
                       .compare_have = 0,
                       .compare_used = 0,
                       .compare_offset = 0,
                       .replaces_on_difference = 0,
                       .linked = 0,
                       .cut_at_close = 0,
                       .signals_held = 0};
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
  free(s->compare_buffer);
  s->compare_buffer = nullptr;
  s->compare_have = 0;
  s->compare_used = 0;
}

// An existing file is about to be overwritten in place: from here until
// its last byte is written, a deadly signal waits.
static void hold_for_in_place(output_stream *s) {
  if (s->signals_held) return;
  place_hold_deadly_signals();
  s->signals_held = 1;
}

// Lets a signal that waited for an overwrite in place end the process,
// first saying that the file was written whole where it was.
static void let_signals_through(output_stream *s, bool written_whole) {
  if (!s->signals_held) return;
  s->signals_held = 0;
  if (written_whole && place_deadly_signal_waiting()) ui_interrupted_written_whole(s->file_name);
  place_let_deadly_signals_through();
}

void output_finished(output_stream *stream) { let_signals_through(stream, true); }

// Removes this run's temporary file without a word: it never held output
// that anyone saw.
static void drop_temp(output_stream *s, int fd) {
  place_close(fd);
  place_remove_temp(s);
  free(s->temp_name);
  s->temp_name = nullptr;
  s->temp_base = nullptr;
}

// Takes the existing regular file `fd` itself as the output, truncated;
// from here until its last byte is written a deadly signal waits.
static int overwrite_in_place(output_stream *s, int fd) {
  hold_for_in_place(s);
  int err = place_truncate(fd);
  if (err != 0) {
    place_close(fd);
    let_signals_through(s, false);
    return err;
  }
  s->fd = fd;
  s->how = OUTPUT_IN_PLACE;
  return 0;
}

// What open_new returns when the claimed savegame name is taken, and when
// the guard stopped the run.
static constexpr int OPEN_SLOT_TAKEN = -2;
static constexpr int OPEN_REFUSED = -3;

// The target's bytes are read and compared in blocks of this size.
static constexpr uint32_t COMPARE_BUFFER_SIZE = 64 * 1024;

// Copies the first `count` bytes of the file `from` to the file `to`,
// through `buffer` of COMPARE_BUFFER_SIZE bytes.
static int copy_start(int from, int to, uint64_t count, uint8_t *buffer) {
  for (uint64_t done = 0; done < count;) {
    uint64_t left = count - done;
    size_t wanted = left < COMPARE_BUFFER_SIZE ? static_cast<size_t>(left) : COMPARE_BUFFER_SIZE;
    long got = place_read_at(from, done, buffer, wanted);
    if (got <= 0) return got < 0 ? EIO : ENODATA;
    int err = place_write(to, buffer, static_cast<size_t>(got));
    if (err != 0) return err;
    done += static_cast<uint64_t>(got);
  }
  return 0;
}

// Takes the existing regular file `fd`, whose first `same` bytes are the
// output's already, as the output: a temporary file to replace it where
// that can be made indistinguishable from it (never through a link), given
// those bytes; else the file itself, written from there on (from its
// start: truncated first), once the input no longer reads from it.
static int take_over_file(output_stream *s, int fd, uint64_t same) {
  int err = keep_input_from(fd);
  if (err != 0) {
    place_close(fd);
    return err;
  }
  int temp = -1;
  if (!s->linked && place_create_temp(s, &temp) == 0) {
    if (place_make_like(s, fd, temp) &&
        (same == 0 || copy_start(fd, temp, same, s->compare_buffer) == 0)) {
      s->target_fd = fd;
      s->fd = temp;
      s->how = OUTPUT_REPLACE;
      s->created = 1;
      return 0;
    }
    drop_temp(s, temp);
  }
  if (same == 0) return overwrite_in_place(s, fd);
  hold_for_in_place(s);
  s->fd = fd;
  s->how = OUTPUT_IN_PLACE;
  s->cut_at_close = 1;
  return place_seek(fd, static_cast<long>(same));
}

// Reads the start of the existing regular file `fd` into the stream's
// compare buffer and judges what it holds; *readable tells whether it could
// be read. Returns 0 or the error number.
static int read_target_start(output_stream *s, int fd, target_holds *holds, bool *readable) {
  file_identity id = {0, 0, 0, 0, 0, 0};
  int err = place_identity(fd, &id);
  if (err != 0) return err;
  *holds = HOLDS_NOTHING;
  *readable = true;
  if (id.size == 0) return 0;
  s->compare_buffer = static_cast<uint8_t *>(malloc(COMPARE_BUFFER_SIZE));
  if (s->compare_buffer == nullptr) return ENOMEM;
  long got = place_read_at(fd, 0, s->compare_buffer, COMPARE_BUFFER_SIZE);
  *readable = got >= 0;
  s->compare_have = got > 0 ? static_cast<uint32_t>(got) : 0;
  s->compare_used = 0;
  s->compare_offset = s->compare_have;
  *holds = judge_target(&s->guard, s->compare_buffer, s->compare_have, id.size, *readable);
  return 0;
}

// The guard of an existing regular file `fd` that the output would replace,
// judged through the descriptor that would write it. Returns 0 with the
// verdict (a comparison keeps what it read), an error number, or
// OPEN_REFUSED after the report.
static int guard_target(output_stream *s, int fd, guard_verdict *verdict) {
  *verdict = GUARD_REPLACE;
  if (s->guard.writes == WRITES_UNGUARDED) return 0;
  target_holds holds = HOLDS_NOTHING;
  bool readable = true;
  int err = read_target_start(s, fd, &holds, &readable);
  if (err != 0) return err;
  s->holds = holds;
  *verdict = guard_verdict_for(&s->guard, holds, readable);
  // Forced, it goes on after the word why not; what cannot be read to be
  // compared stops the run here.
  bool speaks = *verdict == GUARD_FORCED || *verdict == GUARD_REFUSE;
  if (speaks && !report_guarded(s->file_name, &s->guard, holds)) return OPEN_REFUSED;
  // A file that may be replaced is still compared first where it can be
  // read: holding the very bytes, it is left as it is.
  s->replaces_on_difference = *verdict != GUARD_COMPARE;
  if (*verdict == GUARD_REFUSE || !readable || holds == HOLDS_NOTHING) {
    free(s->compare_buffer);
    s->compare_buffer = nullptr;
  }
  return 0;
}

// A folder on the way to the target that is a link in someone else's
// shared folder is not followed. Returns whether the run stops, after the
// report that names that link.
static bool refuse_foreign_folder_link(const output_stream *s) {
  size_t length = place_foreign_link_on_path(s->file_name);
  if (length == 0) return false;
  char *link = static_cast<char *>(malloc(length + 1));
  if (link != nullptr) {
    memcpy(link, s->file_name, length);
    link[length] = '\0';
  }
  ui_link_not_followed(link != nullptr ? link : s->file_name);
  free(link);
  return true;
}

// A symbolic link as the target: refused where it lies in someone else's
// shared folder, else followed (a dangling one creates the file it names).
static int follow_link(output_stream *s, target_kind *kind, int *fd) {
  if (place_link_is_foreign(s)) {
    ui_link_not_followed(s->file_name);
    return OPEN_REFUSED;
  }
  int regular = 0;
  int err = place_open_through(s, fd, &regular);
  if (err == 0) *kind = regular ? TARGET_FILE : TARGET_SPECIAL;
  return err;
}

// Looks at what holds the target's name before anything is written: the
// claim of a free slot, a link, the guard of an existing file. Prints
// nothing but the guard's words. Returns 0, an error number, or
// OPEN_REFUSED; *linked tells that a regular file was reached by a link.
static int look_at_target(output_stream *s, target_kind *kind, int *fd, bool *linked,
                          guard_verdict *verdict) {
  *verdict = GUARD_REPLACE;
  *linked = false;
  if (refuse_foreign_folder_link(s)) return OPEN_REFUSED;
  int err = place_open_dir(s);
  if (err == 0) err = place_probe(s, kind, fd);
  if (err != 0 || (*kind != TARGET_ABSENT && s->slot_claim)) return err;
  if (*kind == TARGET_LINK) {
    err = follow_link(s, kind, fd);
    *linked = *kind == TARGET_FILE;
  }
  if (err == 0 && *kind == TARGET_FILE) err = guard_target(s, *fd, verdict);
  return err;
}

// Opens the output of a create. Returns 0, an error number for the
// cannot-create report, OPEN_SLOT_TAKEN after ending the progress line, or
// OPEN_REFUSED. "Saving as ..." comes after the guard's words; for a
// comparison, only once the file proved to hold the same bytes.
static int open_new(output_stream *s) {
  target_kind kind = TARGET_ABSENT;
  int fd = -1;
  bool linked = false;
  guard_verdict verdict = GUARD_REPLACE;
  int err = look_at_target(s, &kind, &fd, &linked, &verdict);
  if (err == 0 && s->compare_buffer != nullptr) {
    s->fd = fd;
    s->how = OUTPUT_COMPARE;
    s->linked = linked;
    // Only a file that the output may not replace waits to be announced.
    if (s->replaces_on_difference) ui_saving_as(s->file_name);
    return 0;
  }
  if (err != OPEN_REFUSED) ui_saving_as(s->file_name);
  if (err == 0 && kind != TARGET_ABSENT && s->slot_claim) {
    ui_slot_taken();
    err = OPEN_SLOT_TAKEN;
  }
  if (err != 0) {
    if (fd >= 0) place_close(fd);
    return err;
  }
  switch (kind) {
    case TARGET_ABSENT:
      err = place_create_temp(s, &s->fd);
      if (err != 0) return err;
      s->how = OUTPUT_NEW;
      s->created = 1;
      return 0;
    case TARGET_FILE:
      s->linked = linked;
      return take_over_file(s, fd, 0);
    case TARGET_SPECIAL:
      s->fd = fd;
      s->how = OUTPUT_DEVICE;
      return 0;
    case TARGET_LINK:
      break;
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
  s->compare_buffer = nullptr;
  s->compare_have = 0;
  s->compare_used = 0;
  s->compare_offset = 0;
  s->replaces_on_difference = 0;
  s->linked = 0;
  s->cut_at_close = 0;
  if (!create) s->slot_claim = 0;
  guard_output_signals();
  bool to_stdout = create && names_standard_stream(s->file_name);
  bool to_file = create && !to_stdout;
  // A file to create is announced by open_new, after the guard has spoken.
  if (to_stdout) {
    ui_saving_to_standard_output();
  } else if (!create) {
    ui_updating(s->file_name);
  }
  s->buffer = static_cast<uint8_t *>(malloc(OUTPUT_BUFFER_SIZE));
  if (s->buffer == nullptr && to_file) ui_saving_as(s->file_name);
  int err = s->buffer == nullptr ? ENOMEM
            : to_stdout          ? open_standard_output(s)
            : to_file            ? open_new(s)
                                 : open_update(s);
  if (err == 0) return 0;
  if (err > 0) ui_cannot_open_output(create, err);
  s->how = OUTPUT_CLOSED;
  s->created = 0;
  release(s);
  return err == OPEN_SLOT_TAKEN ? OUTPUT_SLOT_TAKEN : 1;
}

// What comparing returns where the target's bytes differ from the output's,
// or end before them: no error number.
static constexpr int TARGET_DIFFERS = -1;

// Compares `count` bytes of output with the target's next bytes, reading
// them block by block through the target's descriptor. Returns 0 or
// TARGET_DIFFERS (a read error too: what cannot be read is not the same).
static int compare_with_target(output_stream *s, const uint8_t *&bytes, uint32_t &count) {
  while (count > 0) {
    if (s->compare_used == s->compare_have) {
      long got = place_read_at(s->fd, s->compare_offset, s->compare_buffer, COMPARE_BUFFER_SIZE);
      if (got <= 0) return TARGET_DIFFERS;
      s->compare_have = static_cast<uint32_t>(got);
      s->compare_used = 0;
      s->compare_offset += s->compare_have;
    }
    uint32_t room = s->compare_have - s->compare_used;
    uint32_t n = count < room ? count : room;
    if (memcmp(bytes, s->compare_buffer + s->compare_used, n) != 0) return TARGET_DIFFERS;
    s->compare_used += n;
    bytes += n;
    count -= n;
  }
  return 0;
}

// Whether the target ends where the output ended.
static bool target_ends_here(output_stream *s) {
  uint8_t byte = 0;
  return s->compare_used == s->compare_have &&
         place_read_at(s->fd, s->compare_offset, &byte, 1) == 0;
}

// The compared file that the output may replace differs from its first
// `same` bytes on: it is replaced from here. Returns 0 or the error number.
static int begin_replacing(output_stream *s, uint64_t same) {
  int fd = s->fd;
  s->fd = -1;
  return take_over_file(s, fd, same);
}

// Where in the target the comparison stands: every byte before it matched.
static uint64_t compared_so_far(const output_stream *s) {
  return s->compare_offset - (s->compare_have - s->compare_used);
}

// Writes `count` bytes to the output's file, or compares them with the
// existing file, which the first byte that differs makes the output's
// where it may be replaced. Returns 0, the error number or TARGET_DIFFERS.
static int put_bytes(output_stream *s, const uint8_t *bytes, uint32_t count) {
  if (s->how == OUTPUT_COMPARE) {
    int err = compare_with_target(s, bytes, count);
    if (err == 0 || !s->replaces_on_difference) return err;
    err = begin_replacing(s, compared_so_far(s));
    if (err != 0) return err;
  }
  return place_write(s->fd, bytes, count);
}

// Writes what is buffered. Returns 0 or the error number. A file being
// updated is then taken as it is now, so that only changes by others count.
static int flush_buffer(output_stream *s) {
  uint32_t count = s->buffered;
  s->buffered = 0;
  int err = count == 0 ? 0 : put_bytes(s, s->buffer, count);
  if (err == 0 && count != 0 && s->how == OUTPUT_UPDATE && s->expected != nullptr) {
    err = place_identity(s->fd, &s->expected_now);
  }
  return err;
}

// The existing file that the output may not replace holds other bytes:
// nothing was written, and the run stops with the guard's words. Returns -1.
static int refuse_replacing(output_stream *s) {
  report_guarded(s->file_name, &s->guard, static_cast<target_holds>(s->holds));
  s->failure = CLOSE_REFUSED;
  abort_output(s);
  return -1;
}

// Kept out of line, away from the path of every write. Mapped input bytes
// that the system cannot read (the file was cut under the run) are the
// input's failure, not the output's.
[[gnu::noinline, gnu::cold]] static int write_failed(output_stream *stream, int err,
                                                     const uint8_t *bytes) {
  if (err == TARGET_DIFFERS) return refuse_replacing(stream);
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
  if (err == 0 && direct > 0) err = put_bytes(s, bytes, direct);
  if (err != 0) return write_failed(s, err, source);
  memcpy(s->buffer, bytes + direct, count - direct);
  s->buffered = count - direct;
  return 0;
}

int seek_output(output_stream *stream, long offset) {
  output_stream *s = stream;
  internal_check(s->how != OUTPUT_COMPARE, "SeekNotInAComparison");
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
  hold_for_in_place(s);
  err = place_copy_into(s, s->target_fd);
  if (err == 0) return place_remove_temp(s);
  // The temporary file goes; what the target lacks is reported at the abort.
  place_remove_temp(s);
  s->how = OUTPUT_IN_PLACE;
  s->created = 0;
  return err;
}

// Whether the existing regular file `fd` is one the output may replace
// without a word, judged through its descriptor as the open judges it.
static bool replaceable_quietly(output_stream *s, int fd) {
  guard_verdict verdict = GUARD_REPLACE;
  if (s->guard.writes != WRITES_UNGUARDED) {
    target_holds holds = HOLDS_NOTHING;
    bool readable = true;
    if (read_target_start(s, fd, &holds, &readable) != 0) return false;
    verdict = guard_verdict_for(&s->guard, holds, readable);
    free(s->compare_buffer);
    s->compare_buffer = nullptr;
  }
  return verdict == GUARD_REPLACE;
}

// The slot search found the savegame of the same title that another run has
// just written: replace it as an existing target. Returns 0, EAGAIN when its
// name holds something else again, or the error number.
static int replace_found(output_stream *s) {
  target_kind kind = TARGET_ABSENT;
  int fd = -1;
  int err = place_probe(s, &kind, &fd);
  if (err != 0) return err;
  if (kind != TARGET_FILE || !replaceable_quietly(s, fd)) {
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
  hold_for_in_place(s);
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
    case CLOSE_REFUSED:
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

// The end of a comparison: a file that holds exactly the output's bytes
// stays as it is, announced as saved; else a file that may not be replaced
// stops the run with the guard's words. Returns 0 when the comparison is
// over, 1 after the refusal, or -1 when the output has gone on to replace
// it, with *err the result of writing its last bytes, for the close.
static int close_compared(output_stream *s, int *err) {
  *err = flush_buffer(s);
  if (*err == 0 && s->how == OUTPUT_COMPARE && target_ends_here(s)) {
    place_close(s->fd);
    s->fd = -1;
    place_mark_left_as_it_is(s);
    if (!s->replaces_on_difference) ui_saving_as(s->file_name);
    s->how = OUTPUT_CLOSED;
    release(s);
    return 0;
  }
  if (*err == TARGET_DIFFERS || (s->how == OUTPUT_COMPARE && !s->replaces_on_difference)) {
    refuse_replacing(s);
    return 1;
  }
  // The file goes on past the output's end: it is replaced, and cut there.
  if (*err == 0 && s->how == OUTPUT_COMPARE) *err = begin_replacing(s, compared_so_far(s));
  return -1;
}

int close_output(output_stream *stream, int defer_report) {
  output_stream *s = stream;
  internal_check(s->fd >= 0, "CloseOutputOpen");
  if (s->how == OUTPUT_UPDATE && !update_unchanged(s)) {
    update_changed(s);
    return 1;
  }
  int err = 0;
  if (s->how == OUTPUT_COMPARE) {
    int compared = close_compared(s, &err);
    if (compared >= 0) return compared;
  } else {
    err = flush_buffer(s);
  }
  // A file that held more than the data ends where the data ends.
  if (err == 0 && (s->how == OUTPUT_STDOUT || s->cut_at_close)) {
    err = place_end_at_position(s->fd);
  }
  if (err == 0 && s->how == OUTPUT_NEW) err = place_new_file_mode(s, s->fd);
  int closed = s->fd >= 0 ? place_close(s->fd) : 0;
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
  let_signals_through(s, false);
  // Nothing of this stream is left to remove: a second abort must not
  // delete anything.
  s->created = 0;
  s->how = OUTPUT_CLOSED;
  release(s);
  return failed;
}
