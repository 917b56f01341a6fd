// The file access layer: loading the input whole, writing one output file
// with progress lines and error reports, the codec's write callback bound to
// the current output, and the search for a savegame's slot in a directory.
//
// A new output never overwrites an existing file until it is complete: it is
// written to a temporary file beside the target (the target's name and
// ".gradlow-tmp", then ".gradlow-tmp1", ... while that name is taken), given
// the target's permissions and renamed over it only after a successful
// close. A failure at any step removes what was written and leaves an
// existing target exactly as it was. A symbolic link stays a link: the file
// it points to is the one replaced. A target that is no regular file (a
// device, a pipe) is written to directly and never removed; where no
// temporary file can be made beside the target (no permission, a name too
// long), the target is overwritten in place, as a plain create would.
#ifndef GRADLOW_IO_IO_H
#define GRADLOW_IO_IO_H

#include <cstdint>
#include <cstdio>

#include "driver/params.h"

struct output_stream {
  FILE *file;             // the open file; null after a close
  const char *file_name;  // the target's name, set by the caller, not owned
  int32_t created;        // flag: opened for creation; only such output is removed on failure
  char *temp_name;    // owned: the temporary file written instead of an existing target, or null
  char *link_target;  // owned: the file a symbolic link file_name points to, replaced instead, or
                      // null
};

// The stream that current_stream_write writes to; set by decode_to_stream
// and encode_to_stream.
extern output_stream *current_write_stream_ptr;

// The output that decode_to_stream or encode_to_stream is writing while the
// codec reads its input, else null: what the loader removes when the input
// is lost under a running codec.
extern output_stream *codec_output_in_progress;

// Loads `finfo->infname` whole into `finfo->buf` with the progress lines
// "Opening ..." and "Size: ... Loading... done.". Returns 0, 1 when the file
// cannot be opened, or the result of load_stream. Every failure is reported.
int load_input(file_info *finfo);

// Loads the open `stream` into `finfo->buf` (at least 8 bytes); a stream
// that cannot seek is read to its end. Returns 0; 2 seek to the end failed;
// 3 position unknown; 4 too large; 5 too small; 6 out of memory; 7 read
// error (buffer freed). The buffer is released with free().
int load_stream(file_info *finfo, FILE *stream);

// Opens `stream->file_name` for creation ("Saving as ...") or, with `create`
// 0, for update in place ("Updating ..."). Returns 0, or 1 after reporting.
int open_output(int create, output_stream *stream);

// Writes `count` bytes. Returns 0, or -1 after reporting the error and
// aborting the stream.
int write_output(const uint8_t *bytes, uint32_t count, output_stream *stream);

// Seeks to `offset` from the start. Returns 0, or -1 after reporting the
// error and aborting the stream.
int seek_output(output_stream *stream, long offset);

// Closes the stream and, for a new file, puts it in place of the target.
// Returns 0, or 1 after " Error!\n" and, unless `defer_report`, the
// close-failure report and the removal of a new file. A deferring caller
// prints report_close_failure(0, 0, 1) itself later and then calls
// abort_output to remove the new file.
int close_output(output_stream *stream, int defer_report);

// Closes the stream if open and removes a new file, with the deletion
// messages; a file opened for update stays. Clears `created`, so that a
// second call removes nothing. Returns 0, or 1 when removing failed.
int abort_output(output_stream *stream);

// The codec's write_fn: write_output on current_write_stream_ptr.
int current_stream_write(const uint8_t *bytes, uint32_t count);

// Run rle_decode / rle_encode with current_stream_write writing to `stream`,
// and return their results.
int decode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream);
int encode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream,
                     uint32_t *checksum, int32_t min_code, int32_t max_literal);

// Appends TR, fi->save_ext[4], two slot digits, '.', the extension to the
// prefix in fi->outfname (room for 10 more bytes), searching "Searching for
// the savegame file... " for the savegame of the same variant and title, or
// else the lowest slot whose file does not open. Returns fi->outfname, or
// null when all 100 slots are taken by other files.
char *find_savegame_slot(const op_params *op, file_info *fi, const char *title);

#endif  // GRADLOW_IO_IO_H
