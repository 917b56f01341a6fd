// The driver: the run sequence, the input analysis, the output naming and
// the three operations. Nothing includes this header but the driver's own
// files and its tests.
#ifndef GRADLOW_DRIVER_DRIVER_H
#define GRADLOW_DRIVER_DRIVER_H

#include <cstdint>

#include "io/io.h"
#include "records.h"

// Runs the program on `argv` (argv[0] the program name, argc entries, null
// after them) and returns the exit status: 0 success or help, 1 failure, 2
// output written after a warning about the data.
int run_gradlow(int argc, char **argv);

// The entry: run_gradlow, but in a console window of the program's own
// (started from Explorer) each name is an input of its own run with its
// output next to it, and the window waits for Enter after the last. Returns
// 1 if any run failed, else 2 if any warned about the data, else 0.
int run_started(int argc, char **argv);

// --- Analysis ---------------------------------------------------------------

// Allocates a title buffer of max(title_length + 2, 49) bytes, or null.
char *alloc_titlebuf(uint32_t title_length);

// Decides what the loaded input is and which operation follows; fills
// opp->sv_version, opp->sv_format, opp->operation, finfo->buf_data_type and
// `result`, and on success stores an owned title buffer in *titlebufp (null
// on failure); bare data takes its title from `title_arg` (the -title text)
// unless it is null. Returns 0, or 1..10:
// 1 savegame type unknown, 2 out of memory, 3 wrong file checksum, 4 file
// type unknown, 5 bad extension byte, 6 and 7 out of memory, 8 TTDPatch
// structure error, 9 a savegame too short for its variant, 10 bare data from
// standard input without a title.
// The transcript is printed from the findings as the analysis notes them.
int analyze_input(op_params *opp, file_info *finfo, const char *title_arg, char **titlebufp,
                  analysis_result *result);

// The analysis itself, as analyze_input describes it, recording what it
// finds in `found` (printed as it goes when found->echo is set); the failure
// code is also found->failure.
int examine_input(op_params *opp, file_info *finfo, const char *title_arg, char **titlebufp,
                  analysis_findings *found);

// Examines decoded game data as the analysis examines bare data, without a
// name and past every error: the variant by size, the TTDPatch data, the
// extension byte. Prints nothing.
void examine_game_data(const data_buf *data, analysis_findings *found);

// --- Game data in memory ------------------------------------------------------

// A savegame's game data decoded into memory; kept from file to file, so
// that its pages are faulted in once.
struct decoded_data {
  data_buf data;      // owned (free()); len 0 before the first decode
  uint64_t capacity;  // bytes allocated at data.ptr
  int32_t no_memory;  // flag: the buffer could not grow
};

inline constexpr decoded_data no_decoded_data = {
    .data = {.ptr = nullptr, .len = 0}, .capacity = 0, .no_memory = 0};

// Decodes the RLE data of the analysed savegame `file` (opp->sv_format)
// into `out`, replacing what it held. Returns rle_decode's result; 1 also
// when memory ran out (out->no_memory) or the data would pass 4 GiB.
int decode_game_data(const op_params *opp, const data_buf *file, decoded_data *out);

// --- Map ----------------------------------------------------------------------

// Draws a PNG picture of the map of each of ppar->files in
// ppar->map.style and .scale: "Opening ..." and "Saving as ..." a file, the
// reason where one cannot be drawn, the others still drawn. The output is
// ppar->map.output (a file or "-" for one input, a folder), else the input's
// base name with ".png" in the current folder. `data_to_stdout`: the one
// picture goes to standard output. Returns 0 when every picture was
// written, else 1.
int map_files(const program_params *ppar, bool data_to_stdout);

// Builds the owned *name of the picture of `infname` in the folder
// `folder` (null: the current folder; an existing directory named without
// its separator gets the platform's): its base name and ".png", a device
// name escaped. Returns 0, or nonzero after reporting.
int make_map_name(const op_params *opp, const char *folder, const char *infname, char **name);

// --- Listing ----------------------------------------------------------------

// Lists ppar->files on standard output, as a table or as JSON Lines, without
// writing or changing any file. Returns 0 when every file was read and
// recognised, else 1.
int list_files(const program_params *ppar);

// --- Naming -----------------------------------------------------------------

// Builds the owned finfo->outfname under the output prefix: the escaped title
// and ".big" for decoding, TITLE.DAT or a game-style name from the slot
// search for encoding, the input's base name or a game-style name for a
// checksum correction. An output argument without a trailing separator is an
// existing directory and gets the platform's separator. `ttdp` is the
// multiplier for uncompressed input, else 0. Returns 0, or 1..12 after
// reporting (11 and 12: the directory prefix too long, out of memory).
int make_output_name(op_params *opp, file_info *finfo, const char *title, int32_t ttdp);

// The number of players an encoding gives the extension for: read from the
// bare `data` (0..2), 1 for the Demonstration, which has no known player
// slots, or -1 when the data does not tell.
int32_t players_for_extension(const data_buf *data, sv_version_code version, int32_t ttdp);

// Writes the name a decode gives its output within its folder: the title
// escaped for a file name, then ".big". `dst` has room for five characters
// a title byte and five more.
void decoded_file_name(char *dst, const char *title, const op_params *opp);

// --- Operations -------------------------------------------------------------

// Open and close an output for creation as open_output and close_output do;
// where finfo->outfname is a free slot (finfo->slot_free) that another file
// takes meanwhile, the slot search runs again as `again` asks it, and the
// output goes under the new name.
int open_savegame_output(output_stream *out, const slot_request *again);
int close_savegame_output(output_stream *out, const slot_request *again, int defer_report);

// The exit status of a run whose output is written, but after a warning
// about its data (unknown data at the end, a cut RLE stream).
constexpr int STATUS_DATA_WARNED = 2;

// Decodes the RLE data into finfo->outfname. Returns 0, STATUS_DATA_WARNED
// when all that decodes is written after the truncated-stream warning, or 1
// when the output could not be created, written or closed (reported).
int decode_savegame(const op_params *opp, file_info *finfo);

// Repairs both checksums in finfo->buf and writes them back in place or to a
// copy under the name made for `title`. Returns 0 on success, nonzero on
// failure.
int correct_checksums(program_params *ppar, const char *title, int update_in_place,
                      analysis_result *result);

// Writes the whole buffer to finfo->outfname, made for `title`. Returns 0,
// 1 cannot create, 2 write failed, 3 close failed.
int rewrite_savegame(const op_params *opp, file_info *finfo, const char *title);

// Writes the title checksum (when `title_changed`) and the file checksum back
// into the loaded file, under finfo->outfname when that leads to it, else
// finfo->infname. Returns 0; 1 open; 2, 3 seek, write title checksum;
// 4, 5 seek, write file checksum; 6 close.
int patch_savegame(file_info *finfo, int title_changed, uint32_t title_length);

// Encodes finfo->buf into finfo->outfname behind the title in `titlebuf`
// (which gets the title checksum behind the title). Returns 0; 1 cannot
// create; 2, 3, 4 writing the title, the data, the checksum failed; 5 close.
int encode_savegame(const op_params *opp, file_info *finfo, char *titlebuf);

#endif  // GRADLOW_DRIVER_DRIVER_H
