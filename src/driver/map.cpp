// Map mode: a PNG picture of the map of each named file. The file is read
// and analysed as a conversion reads it, its game data decoded in memory,
// the map drawn from the layout of its variant and written as one output.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "io/io.h"
#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

// Writes the picture to `name` as one output: a temporary file published
// whole at the close. An existing file stays unless it is empty, holds
// these very bytes, or -f. Returns 0, or 1 after reporting.
static int write_picture(const op_params *opp, const data_buf *png, const char *name) {
  output_stream out = output_for(name);
  out.guard = output_guard{.writes = WRITES_PICTURE,
                           .forced = opp->force,
                           .title_version = SV_VER_UNKNOWN,
                           .title = nullptr,
                           .title_length = 0};
  if (open_output(1, &out) != 0) return 1;
  if (write_output(png->ptr, png->len, &out) != 0) return 1;
  if (close_output(&out, 0) != 0) return 1;
  progress_done();
  return 0;
}

// The game data of an analysed file: the file itself when bare, else its
// RLE data decoded into `decoded`. Returns 0 with `*data` set and `*whole`
// telling whether the data decodes to its end and to a length of bare data
// of the variant; 1 after reporting that memory ran out.
static int game_data_of(const op_params *opp, const file_info *fi, decoded_data *decoded,
                        data_buf *data, bool *whole) {
  int ended = 0;
  if (fi->buf_data_type == BUFDATA_RAW) {
    *data = fi->buf;
  } else {
    ended = decode_game_data(opp, &fi->buf, decoded);
    if (decoded->no_memory) {
      ui_out_of_memory();
      return 1;
    }
    *data = decoded->data;
  }
  *whole = ended == 0 && bare_length_fits(opp->sv_version, data->len);
  return 0;
}

// Finds the layout of whole game data of `version`; Deluxe data by its
// own size or TTDPatch data, whatever option named the variant. Returns 0,
// or 1 after reporting why there is no map to draw.
static int layout_of(sv_version_code version, const data_buf *data, bool whole,
                     bare_layout *layout) {
  if (version == SV_VER_TTPD) {
    ui_map_layout_unknown(version);
    return 1;
  }
  int32_t ttdp = 1;
  if (version == SV_VER_TTD) {
    analysis_findings found = empty_findings;
    examine_game_data(data, &found);
    ttdp = found.ttdp;
  }
  if (!whole || bare_layout_of(version, ttdp, data->len, layout) != 0) {
    ui_map_not_whole();
    return 1;
  }
  return 0;
}

// Draws the map of the analysed file and writes it to `name`. Returns 0,
// or 1 after reporting.
static int draw_and_write(const program_params *ppar, const op_params *opp, const data_buf *data,
                          const bare_layout *layout, const char *title, const char *name) {
  map_picture picture;
  if (draw_map(data->ptr, layout, ppar->map.style, ppar->map.scale, &picture) != 0) {
    ui_out_of_memory();
    return 1;
  }
  png_picture png_in = {.width = picture.side,
                        .height = picture.side,
                        .rows = picture.pixels,
                        .palette = picture.palette,
                        .palette_size = picture.palette_size,
                        .title = title};
  data_buf png = {.ptr = nullptr, .len = 0};
  int failed = png_encode(&png_in, &png);
  free(picture.pixels);
  if (failed != 0) {
    ui_out_of_memory();
    return 1;
  }
  int result = write_picture(opp, &png, name);
  free(png.ptr);
  return result;
}

// The map of the loaded and analysed `fi`. Returns 0, or 1 after reporting.
static int map_analysed(const program_params *ppar, const op_params *opp, const file_info *fi,
                        const char *title, decoded_data *decoded) {
  data_buf data;
  bool whole = false;
  if (game_data_of(opp, fi, decoded, &data, &whole) != 0) return 1;
  bare_layout layout;
  if (layout_of(opp->sv_version, &data, whole, &layout) != 0) return 1;
  const char *output = ppar->map.output;
  if (output != nullptr && !names_output_directory(output))
    return draw_and_write(ppar, opp, &data, &layout, title, output);
  char *name = nullptr;
  if (make_map_name(opp, output, fi->infname, &name) != 0) return 1;
  int result = draw_and_write(ppar, opp, &data, &layout, title, name);
  free(name);
  return result;
}

// Reads, analyses and draws the file `name`. Returns 0, or 1 after
// reporting.
static int map_one(const program_params *ppar, const char *name, decoded_data *decoded) {
  if (names_standard_stream(name) && standard_stream_closed(0)) {
    ui_standard_input_closed();
    return 1;
  }
  file_info fi = ppar->fi;
  fi.infname = name;
  fi.outpname = nullptr;
  fi.outfname = nullptr;
  fi.buf = data_buf{.ptr = nullptr, .len = 0};
  if (load_input(&fi, LOAD_FOR_MAP) != 0) return 1;
  op_params op = ppar->op;
  analysis_findings found = empty_findings;
  // Bare data from standard input has no name to take a title from; its
  // picture has an empty one.
  const char *title_arg = names_standard_stream(name) ? "" : nullptr;
  char *titlebuf = nullptr;
  int failure = examine_input(&op, &fi, title_arg, &titlebuf, &found);
  ui_analysis_problems(&found);
  int result = failure == 0 ? map_analysed(ppar, &op, &fi, found.title, decoded) : 1;
  free(titlebuf);
  release_input(&fi.buf);
  return result;
}

// A named output file takes one picture, and standard input has no name
// to give its picture one. Returns 0, or 1 after the complaint.
static int check_map_outputs(const program_params *ppar, bool data_to_stdout) {
  const name_list *files = &ppar->files;
  const char *output = ppar->map.output;
  bool to_file = data_to_stdout || (output != nullptr && !names_output_directory(output));
  if (to_file && files->count > 1) {
    ui_map_output_for_one(files->count);
    return 1;
  }
  for (uint32_t i = 0; i < files->count && !to_file; i++) {
    if (names_standard_stream(files->names[i])) {
      ui_map_standard_input_needs_output();
      return 1;
    }
  }
  return 0;
}

int map_files(const program_params *ppar, bool data_to_stdout) {
  const name_list *files = &ppar->files;
  internal_check(files->names != nullptr && files->count > 0, "MapNeedsFiles");
  if (check_map_outputs(ppar, data_to_stdout) != 0) {
    ui_try_help();
    return 1;
  }
  int status = 0;
  decoded_data decoded = no_decoded_data;
  for (uint32_t i = 0; i < files->count; i++) {
    if (map_one(ppar, files->names[i], &decoded) != 0) status = 1;
  }
  free(decoded.data.ptr);
  return status;
}
