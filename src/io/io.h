// The file access layer: loading a file whole, writing one output file with
// progress lines and error reports, the codec's sink bound to that output,
// and the search for a savegame's slot in a directory. An output appears
// under its name only when it is complete, an existing file is replaced
// only when that was asked, and a failure removes only what the run
// created; doc/design.md ("Writing an output") tells how.
#ifndef GRADLOW_IO_IO_H
#define GRADLOW_IO_IO_H

#include <cstdint>
#include <cstdio>

#include "records.h"

// How an open output reaches its name.
enum output_how : int32_t {
  OUTPUT_CLOSED = 0,
  OUTPUT_NEW = 1,       // a temporary file, renamed to the free name at the close
  OUTPUT_REPLACE = 2,   // a temporary file, renamed over the existing target
  OUTPUT_IN_PLACE = 3,  // the existing file itself, truncated and written through
  OUTPUT_UPDATE = 4,    // the existing file, patched in place
  OUTPUT_DEVICE = 5,    // a pipe or device, written to as it is
  OUTPUT_STDOUT = 6,    // standard output ("-"), written to as it is
  OUTPUT_COMPARE = 7,   // an existing file: read and compared, written only once it differs
};

// What an output writes, for the guard of an existing regular file that it
// would replace.
enum output_content : int32_t {
  WRITES_UNGUARDED = 0,  // no guard: an existing file is replaced as asked
  WRITES_BARE_DATA = 1,  // a decode
  WRITES_SAVEGAME = 2,   // an encode
  WRITES_CORRECTED = 3,  // a corrected copy of a savegame
  WRITES_PICTURE = 4,    // a picture of the map
};

// An existing regular file that the name leads to is replaced only when it
// is empty, holds a savegame of `title` (where that is allowed), or with
// -f; any other stops the run before anything is written, unless it holds
// the very bytes of the output, which leave every file as it is.
struct output_guard {
  output_content writes;
  int32_t forced;                 // flag: -f, any file is replaced after the word why not
  sv_version_code title_version;  // the variant of `title`
  const char *title;              // a savegame of this title may be replaced; null: none
  uint32_t title_length;
};

// What a failed close failed at, for a report printed later.
enum close_failure : int32_t {
  CLOSE_OK = 0,
  CLOSE_WRITE = 1,     // the last bytes or the close itself: the close-failure report
  CLOSE_RENAME = 2,    // the rename of the finished file
  CLOSE_APPEARED = 3,  // a file of the output's name appeared meanwhile
  CLOSE_NO_SLOT = 4,   // the savegame name was taken and no other slot is free
  CLOSE_REFUSED = 5,   // an existing file it may not replace differs: reported already
};

// What open_output, close_output and publish_output return when the stream
// claims a free slot (`slot_claim`) and another file has taken that name
// meanwhile: "taken by another file meanwhile." has ended the progress line.
// The caller searches again and opens anew, or publishes under the new name.
constexpr int OUTPUT_SLOT_TAKEN = 2;

struct output_stream {
  int fd;                 // the open file; -1 after a close
  const char *file_name;  // the target's name, set by the caller, not owned
  int32_t created;        // flag: the file written is this run's own; only such is removed
  output_how how;
  int dir_fd;             // the target's directory, opened once; -1 when none is open
  int target_fd;          // OUTPUT_REPLACE: the target as checked, for writing in place
  char *temp_name;        // owned: the temporary file as messages show it, or null
  const char *temp_base;  // its name within the directory, inside temp_name
  uint8_t *buffer;        // owned: bytes not yet written
  uint32_t buffered;
  const file_identity *expected;  // for an update: the file that must still be there
  file_identity expected_now;     // the same after this run's own writes into it
  int32_t slot_claim;             // flag: file_name is a free slot, taken by no other file
  close_failure failure;
  int32_t failure_errno;
  output_guard guard;       // what an existing file must be to be replaced
  int32_t holds;            // OUTPUT_COMPARE: what the target holds (guard.h), for the refusal
  uint8_t *compare_buffer;  // owned: OUTPUT_COMPARE, the target's bytes read so far
  uint32_t compare_have;    // bytes in it
  uint32_t compare_used;    // of those, compared already
  uint64_t compare_offset;  // where in the target the next bytes to read start
  int32_t replaces_on_difference;  // flag: OUTPUT_COMPARE of a file the output may replace
  int32_t linked;                  // flag: the target was reached through a symbolic link
  int32_t cut_at_close;            // flag: OUTPUT_IN_PLACE that kept the target's first bytes
  int32_t signals_held;            // flag: an in-place overwrite holds the deadly signals back
};

// A closed stream for `file_name`.
output_stream output_for(const char *file_name);

// What a name holds on disk, for choices that only pick a name or a message
// before anything is opened; symbolic links are followed.
bool is_existing_directory(const char *path);

// Returns whether an output argument names a directory: written as one
// (names_directory), or an existing directory.
bool names_output_directory(const char *path);

// --- Standard streams -------------------------------------------------------

// Run first: keeps descriptors 0, 1 and 2 from being taken by files the run
// opens (a closed one gets the null device, and is remembered as closed),
// and makes a pipe whose reader has gone fail the write instead of ending
// the process, so that a lost message stream never stops the job.
void guard_standard_streams();

// Whether standard descriptor `fd` (0, 1 or 2) was closed when the run
// started.
bool standard_stream_closed(int fd);

// Whether the output argument `name` is standard output: "-", or a name of
// the file that standard output already is (compared by device and inode;
// a closed standard output is no file).
bool names_standard_output(const char *name);

// Whether standard output is a terminal.
bool standard_output_is_terminal();

// --- Loading a file whole -------------------------------------------------

// What a caller of the loader wishes.
struct load_wish {
  int32_t may_map;  // flag: a large regular file may be mapped rather than read
  int32_t report;   // flag: print the size line and "Loading..." as the load goes
};

// The conversion's: mapped where it pays, with its progress lines. A
// listing's reads and prints nothing, so that a file cut under the run
// cannot end it and a failure shows in the file's own line. A map's reads
// too, one file of many, but shows its progress lines as a conversion does.
constexpr load_wish LOAD_CONVERSION = {1, 1};
constexpr load_wish LOAD_QUIETLY = {0, 0};
constexpr load_wish LOAD_FOR_MAP = {0, 1};

// What a load came to: READ_OK with the bytes in the buffer, or the step
// that failed, with its error number where there is one. `size` is the
// count of bytes the file holds, or was read of it, once a step found it.
struct load_outcome {
  read_failure_code failure;
  int32_t errnum;
  uint64_t size;
};

// Loads `name` ("-": standard input) whole into `buf` (at least 8 bytes,
// released with release_input); a stream that cannot seek is read to its
// end. `identity`, unless null, gets the identity of the named file as it
// was opened.
load_outcome load_file(const char *name, load_wish wish, data_buf *buf, file_identity *identity);

// Loads `finfo->infname` with `wish` (LOAD_CONVERSION or LOAD_FOR_MAP,
// which report), after "Opening ..." and ending with " done." or the
// failure's report. Returns READ_OK (0) or the failure.
int load_input(file_info *finfo, load_wish wish);

// Frees the input's buffer (null afterwards); a buffer that holds mapped
// pages of the input file gets plain memory in their place first.
void release_input(data_buf *buf);

// Whether `bytes` lie in the input's buffer while it holds mapped pages of
// the input file, which another program may cut under the run.
bool in_mapped_input(const uint8_t *bytes);

// Copies the input's buffer into memory of its own when it holds mapped
// pages of the file `fd`, before that file is written or truncated: a write
// must never read from the file it changes. Returns 0 or the error number.
int keep_input_from(int fd);

// Whether `name` leads to the very regular file that `finfo->buf` was
// loaded from, by whatever name or link.
bool is_loaded_input(const file_info *finfo, const char *name);

// Opens `stream->file_name` for creation ("Saving as ...", or standard
// output for "-") or, with `create` 0, for update in place ("Updating ..."), the latter only when
// the file is still `stream->expected` (when set). Returns 0, 1 after reporting, or
// OUTPUT_SLOT_TAKEN with nothing open.
int open_output(int create, output_stream *stream);

// Writes `count` bytes. Returns 0, or -1 after reporting the error and
// aborting the stream.
int write_output(const uint8_t *bytes, uint32_t count, output_stream *stream);

// Seeks to `offset` from the start. Returns 0, or -1 after reporting the
// error and aborting the stream.
int seek_output(output_stream *stream, long offset);

// Ends an output that close_output finished, after its " done.": when a
// deadly signal came while an existing file was overwritten in place, says
// that the file was written whole and ends the process by that signal.
void output_finished(output_stream *stream);

// Writes what is buffered, closes the stream and puts a temporary file under
// its name. Returns 0, 1 after " Error!\n" and, unless `defer_report`, the
// report and abort_output, or OUTPUT_SLOT_TAKEN: the finished file waits for
// publish_output. A deferring caller calls report_close(stream) and
// abort_output later.
int close_output(output_stream *stream, int defer_report);

// Puts the finished file of a close that returned OUTPUT_SLOT_TAKEN under
// the name that the slot search found again (`found`), "Saving as ..."
// that name, as a claim or, without `slot_claim`, over the savegame found;
// without `found` the close fails as no slot being free. Returns as
// close_output.
int publish_output(output_stream *stream, int found, int defer_report);

// Prints the report of a failed close_output that was deferred.
void report_close(const output_stream *stream);

// Closes the stream if open and removes what this run created, with the
// deletion messages; an existing file written in place stays, with a note
// that it is incomplete. Clears `created`, so that a second call removes
// nothing. Returns 0, or 1 when removing failed.
int abort_output(output_stream *stream);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file being written
// before they end the process, and SIGXFSZ fail the write instead; open_output
// calls it.
void guard_output_signals();

// Run the codec's decoder / encoder writing to `stream`, and return their
// results.
int decode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream);
int encode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream,
                     uint32_t *checksum, int32_t min_code, int32_t max_literal);

// Appends TR, fi->save_ext[4], two slot digits, '.', the extension to the
// prefix in fi->outfname (room for 10 more bytes), searching "Searching for
// the savegame file... " for the savegame of the same variant and title, or
// else the lowest slot whose file does not open (a file that is not regular
// is never opened: it only takes its slot). Returns fi->outfname, or null
// when all 100 slots are taken by other files; fi->slot_free tells whether
// the name returned is a free slot, which an output claims.
char *find_savegame_slot(const op_params *op, file_info *fi, const char *title);

// A slot search as it was asked, so that it can be asked again.
struct slot_request {
  const op_params *op;
  file_info *fi;
  const char *title;
};

// Searches again after the free slot in request->fi->outfname was taken.
// Returns fi->outfname with the new slot and fi->slot_free set as
// find_savegame_slot sets it, or null.
char *search_slot_again(const slot_request *request);

// --- The console window ------------------------------------------------------

// Whether these facts make a console window of the program's own, which
// closes when the program ends: the program is the only process attached
// to its console, and its standard input and output are that console (not
// redirected). Started from a console window, a script or with redirected
// streams, it is not.
int is_own_console_window(unsigned long attached_processes, int input_is_console,
                          int output_is_console);

// The same of this process: always 0 but on Windows, whose Explorer starts a
// console program in a window of its own.
int started_in_own_console_window();

// Reads standard input up to the end of a line or of the input.
void wait_for_enter();

#endif  // GRADLOW_IO_IO_H
