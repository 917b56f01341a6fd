// The run sequence: one straight pass from the command line to the exit
// status. Every stage prints its own messages; this file adds only the help,
// the two command-line complaints and the TTDPatch notes after encoding.
#include "driver/driver.h"

#include <cstdlib>

#include "cli/cli.h"
#include "io/io.h"
#include "misc/misc.h"
#include "ui/ui.h"

// Prints what the game will need of TTDPatch, unless the analysis went on
// only because of -f (its findings are then not to be trusted).
static void print_ttdpatch_notes(const analysis_result *result) {
  if (result->error_forced) return;
  if (result->ttdp > 1) ui_needs_morevehicles(result->ttdp);
  if (result->ttdp_new_format || result->ext_chunk_count != 0) ui_needs_ttdpatch2();
}

// A checksum correction whose output leads to the input itself, by any name
// or link, corrects it in place: a copy over its own source would first
// empty the file it copies.
static bool corrects_itself(const program_params *ppar, const char *name) {
  return ppar->op.operation == OP_CHKSUM && is_loaded_input(&ppar->fi, name);
}

// The output name as given, as the file record's own copy.
static int take_output_name(file_info *fi) {
  fi->outfname = copy_text(fi->outpname);
  if (fi->outfname != nullptr) return 0;
  ui_out_of_memory();
  return 1;
}

// Settles fi.outfname: null for a checksum correction in place, the output
// argument itself when it names a file (not an existing directory), else a
// name built by the naming. Returns 0, or nonzero after the naming reported
// a failure. What an existing output may be replaced is the file layer's
// judgement, made on the file the name leads to.
static int choose_output(program_params *ppar, char *titlebuf, const analysis_result *result,
                         bool data_to_stdout, int *update_in_place) {
  file_info *fi = &ppar->fi;
  if (data_to_stdout) {
    // Whatever name said so, the writer knows standard output by "-".
    fi->outpname = STANDARD_STREAM_NAME;
    return take_output_name(fi);
  }
  if (ppar->op.operation == OP_CHKSUM && fi->outpname == nullptr) {
    *update_in_place = 1;
    return 0;
  }
  if (fi->outpname != nullptr && !names_output_directory(fi->outpname)) {
    *update_in_place = corrects_itself(ppar, fi->outpname);
    return take_output_name(fi);
  }
  int32_t ttdp = fi->buf_data_type == BUFDATA_RAW ? result->ttdp : 0;
  int failure = make_output_name(&ppar->op, fi, titlebuf, ttdp);
  if (failure == 0) *update_in_place = corrects_itself(ppar, fi->outfname);
  return failure;
}

// Runs the operation. Returns 0, STATUS_DATA_WARNED (the output written
// after a warning about its data), or 1 on failure.
static int run_operation(program_params *ppar, char *titlebuf, analysis_result *result,
                         int update_in_place) {
  switch (ppar->op.operation) {
    case OP_DECODE:
      return decode_savegame(&ppar->op, &ppar->fi);
    case OP_ENCODE:
      if (encode_savegame(&ppar->op, &ppar->fi, titlebuf) != 0) return 1;
      print_ttdpatch_notes(result);
      return 0;
    case OP_CHKSUM:
      return correct_checksums(ppar, titlebuf, update_in_place, result) != 0 ? 1 : 0;
    case OP_DEFAULT:
      break;
  }
  ui_internal_check_failed("BadOperationCode");
}

// Whether the data goes to standard output: "-" as the output, a name of
// the file standard output is, or a checksum correction of standard input
// without an output.
static bool data_to_standard_output(const program_params *ppar) {
  const file_info *fi = &ppar->fi;
  if (fi->outpname != nullptr) return names_standard_output(fi->outpname);
  return ppar->op.operation == OP_CHKSUM && names_standard_stream(fi->infname);
}

// Refuses standard input that holds no data to read: closed at the start, a
// directory, or a terminal. Returns 0, or 1 after the report.
static int refuse_standard_input() {
  switch (standard_input_state()) {
    case STDIN_READABLE:
      return 0;
    case STDIN_CLOSED:
      ui_standard_input_closed();
      return 1;
    case STDIN_DIRECTORY:
      ui_standard_input_directory();
      return 1;
    case STDIN_TERMINAL:
      ui_standard_input_terminal();
      return 1;
  }
  ui_internal_check_failed("KnownStandardInput");
}

// Refuses, before anything is read or written, data that has nowhere to
// come from or go to: a closed standard stream, standard output shared with
// the messages (-stdout, or standard error being the same file or pipe) or
// a terminal, a corrected savegame from standard input that would need a
// name in a folder. Returns 0, or 1 after the report.
static int refuse_standard_streams(const program_params *ppar, bool data_to_stdout) {
  const file_info *fi = &ppar->fi;
  if (names_standard_stream(fi->infname)) {
    if (refuse_standard_input() != 0) return 1;
    if (ppar->op.operation == OP_CHKSUM && fi->outpname != nullptr &&
        names_output_directory(fi->outpname)) {
      ui_correction_needs_file_name();
      return 1;
    }
  }
  if (!data_to_stdout) return 0;
  if (ppar->msg_mode == MSG_MODE_STDOUT) {
    ui_stdout_option_with_data();
    return 1;
  }
  stream_clash clash = standard_output_clash();
  if (clash == CLASH_NONE) return 0;
  report_stream_clash(clash, "standard output");
  return 1;
}

// The banner and the help, or the version; printing them is the whole job,
// so a failed write fails the run.
static int show_help(const program_params *ppar) {
  if (ppar->show_help == HELP_VERSION_ONLY) {
    print_version();
  } else {
    print_banner();
    print_usage(ppar->show_help);
  }
  int fd = ppar->msg_mode == MSG_MODE_STDERR ? 2 : 1;
  return ui_end_printing(standard_stream_closed(fd));
}

// A map takes none of the options that make or name a savegame or a
// listing, and its style and scale only go with it. Its output is only
// ever the argument of -o. Returns 0, or 1 after the complaint.
static int check_map_options(program_params *ppar) {
  map_options *map = &ppar->map;
  if (!map->on) {
    if (map->tuning == nullptr) return 0;
    ui_map_tuning_without_map(map->tuning, map->tuning_len);
    return 1;
  }
  if (map->refused != nullptr) {
    ui_not_with_map(map->refused, map->refused_len);
    return 1;
  }
  ppar->fi.outpname = map->output;
  return 0;
}

// A listing takes no option that only a conversion has; --json and -v only
// go with a listing, and not with each other. Returns 0, or 1 after the
// complaint.
static int check_list_options(program_params *ppar) {
  if ((ppar->json || ppar->detailed) && ppar->list_mode == LIST_NONE) {
    ui_option_needs_list(ppar->json ? "--json" : "-v");
    return 1;
  }
  if (ppar->list_mode != LIST_NONE && ppar->conversion_option != nullptr) {
    ui_not_with_list(ppar->conversion_option, ppar->conversion_option_len);
    return 1;
  }
  if (ppar->json && ppar->detailed) {
    ui_detailed_with_json();
    return 1;
  }
  if (ppar->json) ppar->list_mode = LIST_JSON;
  if (ppar->detailed) ppar->list_mode = LIST_DETAILED;
  return 0;
}

// Converts the one input file, its data to standard output where
// `data_to_stdout`. Returns the exit status.
static int convert(program_params *ppar, bool data_to_stdout) {
  char *titlebuf = nullptr;
  int update_in_place = 0;
  int status = 1;
  analysis_result result;  // filled by the analysis, only the side that applies is read

  if (refuse_standard_streams(ppar, data_to_stdout) != 0) return 1;
  if (load_input(&ppar->fi, LOAD_CONVERSION) == 0 &&
      analyze_input(&ppar->op, &ppar->fi, ppar->title_arg, &titlebuf, &result) == 0 &&
      choose_output(ppar, titlebuf, &result, data_to_stdout, &update_in_place) == 0) {
    status = run_operation(ppar, titlebuf, &result, update_in_place);
  }

  release_input(&ppar->fi.buf);
  free(ppar->fi.outfname);
  free(titlebuf);
  // The output is there, but the user is to look at what the warning said.
  return status == 0 && result.data_warned ? STATUS_DATA_WARNED : status;
}

// The run after the names have room. Returns the exit status.
static int run_with(program_params *ppar, int argc, char **argv) {
  init_channels();
  if (argc > 1 &&
      (parse_command_line(ppar, argv + 1) != 0 ||
       (!ppar->show_help && (check_map_options(ppar) != 0 || check_list_options(ppar) != 0)))) {
    // The channels are still in their start state: a bad command line is
    // always reported on standard error.
    ui_try_help();
    return 1;
  }
  if (argc <= 1 || ppar->show_help) {
    select_channels(ppar->msg_mode);
    return show_help(ppar);
  }
  bool listing = ppar->list_mode != LIST_NONE;
  bool many_files = listing || ppar->map.on;
  // Data and text never share a stream: with the data on standard output,
  // every message goes to standard error, from the first on.
  bool data_to_stdout = !listing && data_to_standard_output(ppar);
  select_channels(data_to_stdout ? MSG_MODE_STDERR : ppar->msg_mode);

  if (many_files ? ppar->files.count == 0 : ppar->fi.infname == nullptr) {
    ui_no_input_file();
    ui_try_help();
    return 1;
  }
  if (ppar->op.read_escape_modes == 0)
    ppar->op.read_escape_modes = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;
  if (listing) return list_files(ppar);
  if (ppar->map.on) {
    if (refuse_standard_streams(ppar, data_to_stdout) != 0) return 1;
    return map_files(ppar, data_to_stdout);
  }
  return convert(ppar, data_to_stdout);
}

int run_gradlow(int argc, char **argv) {
  guard_standard_streams();
  program_params ppar = default_params;
  // Every argument may be a name to list.
  const char **names =
      static_cast<const char **>(calloc(argc > 0 ? static_cast<size_t>(argc) : 1, sizeof *names));
  if (names == nullptr) {
    ui_out_of_memory();
    return 1;
  }
  ppar.files.names = names;
  int status = run_with(&ppar, argc, argv);
  free(names);
  return status;
}
