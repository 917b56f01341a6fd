// The platform's part of writing an output: the target's directory, the
// probe of what the target is, the temporary file beside it, the rename at
// the close, the signals that must not leave a temporary file behind; and
// the look at the files of a savegame slot.
// Functions that can fail return 0 or the error number.
#ifndef GRADLOW_IO_PLACE_H
#define GRADLOW_IO_PLACE_H

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "io/io.h"

// What the file layer's signal handlers act on, in one record of the layer's
// own: set by its functions, read by the handlers.
struct io_signal_state {
  // A lost mapped input (SIGBUS): the mapped bytes and their file, and the output that
  // decode_to_stream or encode_to_stream is writing while the codec reads
  // them, else null; that output is removed.
  uint8_t *mapped_start;  // the input buffer's own pages, which keep_input_from remaps
  uint8_t *mapped_end;
  file_identity mapped_file;  // what the mapped pages are of
  output_stream *codec_output;
  // A deadly signal: the temporary file it removes, named once the flag is
  // set: its directory and its name within it, or (Windows) the open file
  // and its whole name.
  volatile sig_atomic_t armed;
  int armed_fd;
  char armed_name[4096];
};
extern io_signal_state io_signals;

// What holds the target's name when an output is opened.
enum target_kind : int32_t {
  TARGET_ABSENT = 0,   // nothing
  TARGET_FILE = 1,     // a regular file, opened for writing (not truncated)
  TARGET_SPECIAL = 2,  // a pipe, device or the like, opened for writing
  TARGET_LINK = 3,     // a symbolic link; nothing opened
};

// Opens the directory of `s->file_name` into `s->dir_fd`.
int place_open_dir(output_stream *s);
void place_close_dir(output_stream *s);

// Finds out what holds the target's name, without following a final link
// and without waiting on a pipe; *fd is the target opened for writing, a
// regular file also for reading where this user may read it.
int place_probe(const output_stream *s, target_kind *kind, int *fd);

// Opens the target through its final link, created if the link dangles, as
// a plain create does, but not truncated. *regular tells what it reached,
// opened for reading too as place_probe opens it.
int place_open_through(const output_stream *s, int *fd, int *regular);

// Whether the target's name is a symbolic link that the system's rule for
// shared folders would not follow: in a sticky folder that others may
// write, owned by neither this user nor the folder's owner.
bool place_link_is_foreign(const output_stream *s);
// The same rule for the folders on the way to the target: the length of
// the first part of `name` (a whole folder name) that is such a link, or 0.
size_t place_foreign_link_on_path(const char *name);

// Reads at most `wanted` bytes at `offset` of the open file `fd`, leaving
// its position as it is. Returns the bytes read, 0 at the end, -1 when it
// cannot be read.
long place_read_at(int fd, uint64_t offset, uint8_t *bytes, size_t wanted);

// Holds SIGINT, SIGTERM and SIGHUP back while an existing file is
// overwritten in place; whether one came meanwhile; and letting them
// through again, which ends the process by the one that came.
void place_hold_deadly_signals();
bool place_deadly_signal_waiting();
void place_let_deadly_signals_through();

// Cuts a regular file `fd` off at its current position, unless it was
// opened for appending: standard output redirected to a file that held more.
int place_end_at_position(int fd);

// Creates the temporary file beside the target, mode 0600, and sets
// `s->temp_name` and `s->temp_base`; from then until place_disarm a deadly
// signal removes it.
int place_create_temp(output_stream *s, int *fd);

// Appended to the target's name for the temporary file written in its place.
inline constexpr char TEMP_SUFFIX[] = ".gradlow-tmp";

// place_create_temp's shared part: sets `s->temp_name` to each candidate name
// in turn (the first `dir_length` bytes of the target's name, then the long
// form while `long_form` holds and the name is not too long, else the short
// one) and `s->temp_base` to its name within the directory, until `create`
// (0 or the error number, the descriptor in *fd) makes one; on failure
// frees the name again.
int place_create_temp_by(output_stream *s, size_t dir_length, bool long_form,
                         int (*create)(output_stream *s, int *fd), int *fd);

// Opens this run's temporary file again, for reading and writing.
int place_reopen_temp(const output_stream *s, int *fd);

// Makes the temporary file `temp_fd` like the target `target_fd` in all but
// its content (mode, owner, group, extended attributes). Returns whether that
// worked and the target may be replaced by a rename.
bool place_make_like(const output_stream *s, int target_fd, int temp_fd);

// Marks the target that the output found already holding its very bytes,
// and left as it is, as this run's output where the platform tells outputs
// by their time (the web page); elsewhere it stays untouched.
void place_mark_left_as_it_is(const output_stream *s);

// Truncates an existing target that is written in place.
int place_truncate(int fd);

// Gives the new file `fd` what a plain create with mode 0666 gives in the
// target's directory: the umask applied, or the directory's default ACL.
int place_new_file_mode(const output_stream *s, int fd);

// Renames the temporary file to the target's name; without `replace` only
// where that name holds nothing (EEXIST otherwise). Signals are held back
// while the name changes hands, so that the cleanup never meets a file of
// another run.
int place_rename(output_stream *s, bool replace);

// Removes the temporary file.
int place_remove_temp(output_stream *s);

// Copies the temporary file into `target_fd`, truncated first.
int place_copy_into(const output_stream *s, int target_fd);

// Opens a file for update as a plain "rb+" open does, never waiting on a
// pipe; *id is what it is.
int place_open_update(const char *name, int *fd, file_identity *id);
// Reads what the open file `fd` is now, or what `name` leads to.
int place_identity(int fd, file_identity *id);
int place_identity_of(const char *name, file_identity *id);
// One look at the open file `fd`: whether it is a directory, and else what
// it is, as place_identity reads it.
int place_look_at(int fd, file_identity *id, bool *directory);

// Puts private memory holding the same bytes in place of the mapped file
// pages at `start`, so that writing or cutting the file no longer reaches
// them.
int place_remap_private(void *start, size_t span);
// The same with fresh zeroed memory, keeping nothing of the file's bytes.
int place_forget_mapping(void *start, size_t span);

// Reads at most `wanted` bytes of the start of the file `path` into `bytes`,
// never waiting: a pipe or device is opened without blocking and not read.
// Returns -1 when the name holds nothing that opens, else the bytes read (0
// for what is not a readable regular file).
long place_read_start(const char *path, uint8_t *bytes, size_t wanted);
// Whether anything, even a dangling link, holds the name `path`.
bool place_name_taken(const char *path);

// Plain descriptor calls; writing goes on after interrupts and short writes.
int place_write(int fd, const uint8_t *bytes, size_t count);
int place_seek(int fd, long offset);
int place_close(int fd);

void place_disarm();
void place_install_signal_handlers();

// Shared by the layers (place_shared.cpp). The directory step of a layer
// that opens by name and keeps no directory descriptor: the name must end
// in a file's name, `base` being its last part. Returns 0, ENOENT or EISDIR.
int place_open_by_name(output_stream *s, const char *base);

// True at the first call only: the signal handlers are installed once.
bool place_first_install();

// Ends a deadly signal's handler after its clean-up: the process ends by
// the same signal, as it would have without the handler.
void place_end_by_signal(int sig);

// --- Standard streams ---------------------------------------------------------

// Puts the null device on each of descriptors 0, 1 and 2 that is closed, so
// that no file the run opens takes its number. Returns the set of those
// that were closed, bit `fd` for descriptor `fd`.
int place_fill_standard_descriptors();

// Makes a write to a pipe without a reader fail with EPIPE instead of
// ending the process.
void place_ignore_broken_pipes();

// Whether standard descriptor `fd` (0, 1 or 2) is a terminal (a console
// window), which binary data must not reach.
bool place_is_terminal(int fd);

// Whether `name` reaches the very file that standard output is (the same
// device and inode).
bool place_is_stdout(const char *name);

// Whether `fd` is a pipe, which has no size and cannot seek (some systems
// say so by another error than ESPIPE).
bool place_is_pipe(int fd);

// Makes descriptor `fd` carry bytes unchanged (binary mode).
void place_binary_mode(int fd);

#endif  // GRADLOW_IO_PLACE_H
