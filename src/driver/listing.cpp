// List mode: what each named file is, from the same analysis that a
// conversion runs, without writing or changing anything. Each file is read
// once; a savegame is decoded in memory for what only its game data tells.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "io/io.h"
#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

// What the game data of a recognised file tells: its size, whether it is a
// whole game, the companies, the landscape and the TTDPatch data.
static void examine_data(list_entry *entry, const data_buf *data, int whole_stream) {
  const analysis_findings *found = &entry->found;
  entry->data_size = data->len;
  entry->complete = whole_stream && bare_length_fits(found->sv_version, data->len) ? 1 : 0;
  if (found->kind == KIND_BARE) {
    entry->data = *found;
  } else {
    examine_game_data(data, &entry->data);
  }
  entry->data_examined = 1;
  // Known only of Deluxe data named by its size or its TTDPatch data, as for
  // an encoding.
  int32_t ttdp = entry->data.ttdp;
  entry->players = players_for_extension(data, found->sv_version, ttdp);
  if (found->sv_version == SV_VER_TTD) entry->landscape = probe_landscape_code(data, ttdp);
  if (entry->landscape < 0) entry->landscape = -1;
  // Only whole data has every record where the layout puts it.
  if (entry->complete == 1) read_game_facts(data, found->sv_version, ttdp, &entry->facts);
}

// Decodes a savegame's RLE data in memory, into `out` (kept from file to
// file, so that its pages are faulted in once), and examines it.
static void examine_savegame_data(list_entry *entry, const op_params *op, const data_buf *buf,
                                  decoded_data *out) {
  int decoded = decode_game_data(op, buf, out);
  if (out->no_memory) {
    entry->decode_no_memory = 1;
  } else if (out->total > out->data.len) {
    // More than any game: its size is told, nothing is read from it.
    entry->data_size = static_cast<int64_t>(out->total);
    entry->complete = decoded == 0 && bare_length_fits(entry->found.sv_version, out->total) ? 1 : 0;
  } else {
    examine_data(entry, &out->data, decoded == 0);
  }
}

// Reads, analyses and examines one file into `entry`; standard input only
// while `*stdin_read` is not set, which it sets: one read takes it all.
static void list_one(const program_params *ppar, const char *name, list_entry *entry,
                     decoded_data *decoded, bool *stdin_read) {
  entry->file = name;
  data_buf buf = {.ptr = nullptr, .len = 0};
  bool standard_input = names_standard_stream(name);
  if (standard_input && *stdin_read) {
    entry->read_failure = READ_STDIN_READ;
    return;
  }
  load_outcome loaded = load_file(name, LOAD_QUIETLY, &buf, nullptr);
  entry->read_failure = loaded.failure;
  entry->read_errno = loaded.errnum;
  entry->size = loaded.size;
  entry->size_known = entry->read_failure == READ_OK || entry->read_failure == READ_TOO_SMALL ||
                      entry->read_failure == READ_TOO_LARGE;
  if (standard_input) {
    *stdin_read =
        entry->read_failure != READ_STDIN_CLOSED && entry->read_failure != READ_STDIN_DIRECTORY;
  }
  if (entry->read_failure != READ_OK) return;

  op_params op = ppar->op;
  // Damage is a finding of the listing, not a reason to stop.
  op.force = 1;
  file_info fi = ppar->fi;
  fi.buf = buf;
  fi.infname = name;
  fi.outpname = nullptr;
  // Bare data from standard input has no name to take a title from; a
  // listing shows it with an empty one.
  const char *title_arg = standard_input ? "" : nullptr;
  char *titlebuf = nullptr;
  int failure = examine_input(&op, &fi, title_arg, &titlebuf, &entry->found);
  if (failure != 0 && entry->found.damaged_version != SV_VER_UNKNOWN) {
    // A savegame but for its title checksum: listed as the decode of its
    // variant, forced, takes it, with the checksum found bad.
    op = ppar->op;
    op.force = 1;
    op.sv_version = entry->found.damaged_version;
    op.sv_ver_forced = 1;
    op.operation = OP_DECODE;
    entry->found = empty_findings;
    failure = examine_input(&op, &fi, title_arg, &titlebuf, &entry->found);
  }
  if (failure == 0) {
    if (entry->found.kind == KIND_SAVEGAME) {
      decoded_file_name(entry->decoded_name, entry->found.title, &op);
      examine_savegame_data(entry, &op, &buf, decoded);
    } else {
      examine_data(entry, &buf, 1);
    }
  }
  free(titlebuf);
  release_input(&buf);
}

// An entry before its file is read: nothing known.
static void start_entry(list_entry *entry) {
  memset(entry, 0, sizeof *entry);
  entry->found = empty_findings;
  entry->data = empty_findings;
  entry->data_size = -1;
  entry->complete = -1;
  entry->players = -1;
  entry->landscape = -1;
}

// Whether a name of the list is "-" while standard input is a terminal:
// savegame data is not typed, and a listing must not wait for it.
static bool lists_terminal_input(const name_list *files) {
  for (uint32_t i = 0; i < files->count; i++) {
    if (names_standard_stream(files->names[i])) return standard_input_state() == STDIN_TERMINAL;
  }
  return false;
}

int list_files(const program_params *ppar) {
  const name_list *files = &ppar->files;
  internal_check(files->names != nullptr && files->count > 0, "ListNeedsFiles");
  if (lists_terminal_input(files)) {
    ui_standard_input_terminal();
    return 1;
  }
  // The table's columns fit every row, so it waits for all of them.
  list_entry *entries = nullptr;
  if (ppar->list_mode == LIST_TABLE) {
    entries = static_cast<list_entry *>(calloc(files->count, sizeof *entries));
    if (entries == nullptr) {
      ui_out_of_memory();
      return 1;
    }
  }
  int status = 0;
  list_entry one;
  bool stdin_read = false;
  decoded_data decoded = no_decoded_data;
  for (uint32_t i = 0; i < files->count; i++) {
    list_entry *entry = entries != nullptr ? &entries[i] : &one;
    start_entry(entry);
    list_one(ppar, files->names[i], entry, &decoded, &stdin_read);
    if (!list_entry_whole(entry)) status = 1;
    if (ppar->list_mode == LIST_JSON) ui_list_json(entry);
    if (ppar->list_mode == LIST_DETAILED) ui_list_detailed(entry, i == 0);
  }
  free(decoded.data.ptr);
  if (entries != nullptr) ui_list_table(entries, files->count);
  free(entries);
  // The listing is what the run was for: a failed write of it is a failure.
  if (ui_end_listing(standard_stream_closed(1)) != 0) status = 1;
  return status;
}
