// The listing: what each file is, as a table for people or JSON Lines for
// scripts, from the analysis's findings, and the complaints about options
// that only a listing takes. The listing always goes to standard output: it
// is what the run was asked for, whatever the message channels are.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/channels.h"
#include "ui/ui.h"

void ui_not_with_list(const char *s, size_t sl) {
  error_prefix();
  err_printf("Option -%.*s cannot be used with -l\n", static_cast<int>(sl), s);
}

void ui_json_without_list() {
  error_prefix();
  err_printf("Option --json needs -l\n");
}

// --- What the listing says of a file ---------------------------------------

[[gnu::format(printf, 1, 2)]] static void list_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

// The short names of the variants, those of the options that name them.
static const char *variant_word(sv_version_code version) {
  switch (version) {
    case SV_VER_TTPD:
      return "ttpd";
    case SV_VER_TTO:
      return "tto";
    case SV_VER_TTD:
      return "ttd";
    case SV_VER_UNKNOWN:
      break;
  }
  return nullptr;
}

static const char *kind_word(input_kind kind) {
  switch (kind) {
    case KIND_SAVEGAME:
      return "savegame";
    case KIND_BARE:
      return "bare";
    case KIND_UNKNOWN:
      break;
  }
  return "unknown";
}

static const char *checksum_word(checksum_state state) {
  switch (state) {
    case CHECKSUM_OK:
      return "ok";
    case CHECKSUM_BAD:
      return "bad";
    case CHECKSUM_NONE:
      break;
  }
  return nullptr;
}

static const char *ttdp_format_word(ttdp_format_code format) {
  switch (format) {
    case TTDP_FORMAT_OLD:
      return "old";
    case TTDP_FORMAT_NEW:
      return "new";
    case TTDP_FORMAT_NONE:
      break;
  }
  return nullptr;
}

// How the TTDPatch chunks end against the end of the data.
static const char *ttdp_layout_word(int32_t walk) {
  if (walk == 0) return "exact";
  return walk > 0 ? "trailing" : "broken";
}

// A file not read or not recognised is shown with the reason.
static bool entry_failed(const list_entry *entry) { return !list_entry_whole(entry); }

// Writes the reason a file is not listed in full into `out`.
static void failure_reason(const list_entry *entry, char *out, size_t room) {
  const analysis_findings *found = &entry->found;
  switch (entry->read_failure) {
    case READ_CANNOT_OPEN:
      snprintf(out, room, "Cannot open input file (%s)", error_text(entry->read_errno));
      return;
    case READ_NO_SIZE:
      snprintf(out, room, "Cannot get the file size (%s)", error_text(entry->read_errno));
      return;
    case READ_TOO_LARGE:
      snprintf(out, room, "File is too large to load");
      return;
    case READ_TOO_SMALL:
      snprintf(out, room, "File is too small");
      return;
    case READ_NO_MEMORY:
      snprintf(out, room, "Out of memory");
      return;
    case READ_ERROR:
      snprintf(out, room, "Read error (%s)", error_text(entry->read_errno));
      return;
    case READ_OK:
      break;
  }
  if (found->failure == 9) {
    snprintf(out, room, "File is too short for a %s savegame", tt_version_name(found->sv_version));
  } else if (found->failure == 1) {
    snprintf(out, room, "Savegame type not recognized");
  } else if (found->kind == KIND_UNKNOWN) {
    snprintf(out, room, "File type not recognized");
  } else {
    snprintf(out, room, "Out of memory");
  }
}

// --- JSON Lines ------------------------------------------------------------------

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
static bool is_utf8(const unsigned char *text) {
  while (*text != 0) {
    unsigned char c = *text;
    int more = c < 0x80                 ? 0
               : c >= 0xC2 && c <= 0xDF ? 1
               : c >= 0xE0 && c <= 0xEF ? 2
               : c >= 0xF0 && c <= 0xF4 ? 3
                                        : -1;
    if (more < 0) return false;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    text++;
    for (int i = 0; i < more; i++, text++) {
      if (*text < (i == 0 ? lo : 0x80) || *text > (i == 0 ? hi : 0xBF)) return false;
    }
  }
  return true;
}

// A JSON string of `text`: as UTF-8 when `utf8`, else each byte from 0x80
// up as the character of the same number, so that every byte can be
// recovered. Control characters are escaped.
static void json_string(const char *text, bool utf8) {
  list_printf("\"");
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      list_printf("\\%c", c);
    } else if (c < 0x20 || c == 0x7F) {
      list_printf("\\u%.4x", c);
    } else if (c >= 0x80 && !utf8) {
      list_printf("%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
    } else {
      list_printf("%c", c);
    }
  }
  list_printf("\"");
}

static void json_key(const char *key) { list_printf(",\"%s\":", key); }

// A string key, or null for a missing text.
static void json_word(const char *key, const char *word) {
  json_key(key);
  if (word == nullptr) {
    list_printf("null");
  } else {
    json_string(word, true);
  }
}

// A number key, or null for a negative (unknown) number.
static void json_count(const char *key, int64_t n) {
  json_key(key);
  if (n < 0) {
    list_printf("null");
  } else {
    list_printf("%lld", static_cast<long long>(n));
  }
}

// A flag key: 1 true, 0 false, anything else null.
static void json_flag(const char *key, int32_t flag) {
  json_key(key);
  list_printf("%s", flag == 1 ? "true" : flag == 0 ? "false" : "null");
}

static void json_ttdpatch(const analysis_findings *data, bool known) {
  json_key("ttdpatch");
  if (!known || data->ttdp_format == TTDP_FORMAT_NONE) {
    list_printf("null");
    return;
  }
  list_printf("{\"format\":\"%s\",\"chunks\":%lu,\"multiplier\":%ld,\"layout\":\"%s\"}",
              ttdp_format_word(data->ttdp_format),
              static_cast<unsigned long>(data->ext_chunk_count), static_cast<long>(data->ttdp),
              ttdp_layout_word(data->ttdp_walk));
}

// Writes the text of a complaint about the game data that no other key
// shows into `out`; returns false for every other event.
static bool problem_text(const analysis_findings *data, analysis_event event, char *out,
                         size_t room) {
  if (event == EV_UNKNOWN_TRAILING_DATA) {
    snprintf(out, room, "unknown data at the end of the game data");
  } else if (event == EV_TTDP_DATA_ERROR) {
    snprintf(out, room, "TTDPatch extended data structures do not fit the data");
  } else if (event == EV_BAD_EXTENSION_BYTE) {
    snprintf(out, room, "TTDPatch vehicle array extension byte is %d, the size indicates %d",
             static_cast<int>(data->ext_byte), static_cast<int>(data->ttdp));
  } else {
    return false;
  }
  return true;
}

static void json_problems(const analysis_findings *data, bool known) {
  json_key("problems");
  if (!known) {
    list_printf("null");
    return;
  }
  list_printf("[");
  const char *comma = "";
  for (uint32_t i = 0; i < data->event_count; i++) {
    char text[96];
    if (!problem_text(data, data->events[i], text, sizeof text)) continue;
    list_printf("%s", comma);
    json_string(text, true);
    comma = ",";
  }
  list_printf("]");
}

static const char *landscape_word(int32_t code) {
  return code >= 0 && code <= 3 ? landscape_styles[code] : nullptr;
}

void ui_list_json(const list_entry *entry) {
  const analysis_findings *found = &entry->found;
  bool read = entry->read_failure == READ_OK;
  bool known = read && found->kind != KIND_UNKNOWN && found->failure == 0;
  bool data_known = known && entry->data_examined;
  list_printf("{\"file\":");
  json_string(entry->file, is_utf8(reinterpret_cast<const unsigned char *>(entry->file)));
  json_word("kind", read ? kind_word(found->kind) : nullptr);
  json_word("variant", known ? variant_word(found->sv_version) : nullptr);
  json_flag("title_dat", known ? found->is_title_dat : -1);
  json_key("title");
  if (known) {
    json_string(found->title, false);
  } else {
    list_printf("null");
  }
  json_count("size", entry->size_known ? static_cast<int64_t>(entry->size) : -1);
  json_count("data_size", known ? entry->data_size : -1);
  json_word("title_checksum", known ? checksum_word(found->title_checksum) : nullptr);
  json_word("file_checksum", known ? checksum_word(found->file_checksum) : nullptr);
  json_flag("complete", known ? entry->complete : -1);
  json_count("players", known ? entry->players : -1);
  json_ttdpatch(&entry->data, data_known);
  json_word("landscape", known ? landscape_word(entry->landscape) : nullptr);
  json_key("decoded_name");
  if (known && entry->decoded_name[0] != '\0') {
    json_string(entry->decoded_name, false);
  } else {
    list_printf("null");
  }
  json_problems(&entry->data, data_known);
  json_key("error");
  if (entry_failed(entry)) {
    char reason[128];
    failure_reason(entry, reason, sizeof reason);
    json_string(reason, true);
  } else {
    list_printf("null");
  }
  list_printf("}\n");
}

// --- The table -------------------------------------------------------------------

enum list_column : int {
  COL_FILE,
  COL_KIND,
  COL_VARIANT,
  COL_SIZE,
  COL_DATA,
  COL_TITLE_SUM,
  COL_FILE_SUM,
  COL_WHOLE,
  COL_TTDPATCH,
  COL_TITLE,
  COLUMN_COUNT,
};

static const char *const column_heads[COLUMN_COUNT] = {"File",     "Kind",      "Variant",  "Size",
                                                       "Data",     "Title-sum", "File-sum", "Whole",
                                                       "TTDPatch", "Title"};

// The numbers stand right-aligned.
static bool right_aligned(int column) { return column == COL_SIZE || column == COL_DATA; }

// Writes the text of a cell that is not the file name or the title: a
// missing value shows as "-".
static void short_cell(const list_entry *entry, int column, char *out, size_t room) {
  const analysis_findings *found = &entry->found;
  const char *word = nullptr;
  switch (column) {
    case COL_KIND:
      word = kind_word(found->kind);
      break;
    case COL_VARIANT:
      word = variant_word(found->sv_version);
      break;
    case COL_SIZE:
      snprintf(out, room, "%llu", static_cast<unsigned long long>(entry->size));
      return;
    case COL_DATA:
      if (entry->data_size >= 0) {
        snprintf(out, room, "%lld", static_cast<long long>(entry->data_size));
        return;
      }
      break;
    case COL_TITLE_SUM:
      word = checksum_word(found->title_checksum);
      break;
    case COL_FILE_SUM:
      word = checksum_word(found->file_checksum);
      break;
    case COL_WHOLE:
      if (entry->complete >= 0) word = entry->complete ? "yes" : "no";
      break;
    case COL_TTDPATCH:
      if (entry->data_examined) word = ttdp_format_word(entry->data.ttdp_format);
      break;
    default:
      ui_internal_check_failed("ListColumn");
  }
  snprintf(out, room, "%s", word != nullptr ? word : "-");
}

// A name or a title as the transcripts show titles.
static void print_shown(const char *text) { list_printf("%s", shown(text)); }

static void print_padded(const char *text, size_t width, bool right) {
  size_t length = strlen(text);
  size_t pad = width > length ? width - length : 0;
  if (right) list_printf("%*s", static_cast<int>(pad), "");
  print_shown(text);
  if (!right) list_printf("%*s", static_cast<int>(pad), "");
}

// Prints one row from its cells, up to the last that is not empty, which
// is not padded unless it is right-aligned.
static void print_row(const char *const cells[COLUMN_COUNT], const size_t widths[COLUMN_COUNT]) {
  int last = COL_TITLE;
  while (last > 0 && cells[last][0] == '\0') last--;
  for (int column = 0; column <= last; column++) {
    if (column > 0) list_printf("  ");
    bool right = right_aligned(column);
    if (column == last && !right) {
      print_shown(cells[column]);
    } else {
      print_padded(cells[column], widths[column], right);
    }
  }
  list_printf("\n");
}

// The cells of a listed file; those of a failed one after its name are
// empty but for the reason, which stands in the kind's column.
struct table_row {
  char shorts[COLUMN_COUNT][32];
  char reason[128];
  const char *cells[COLUMN_COUNT];
};

static void fill_row(const list_entry *entry, table_row *row) {
  row->cells[COL_FILE] = entry->file;
  bool failed = entry_failed(entry);
  for (int column = COL_KIND; column < COL_TITLE; column++) {
    row->shorts[column][0] = '\0';
    if (!failed) short_cell(entry, column, row->shorts[column], sizeof row->shorts[column]);
    row->cells[column] = row->shorts[column];
  }
  row->cells[COL_TITLE] = failed ? "" : entry->found.title;
  if (failed) {
    failure_reason(entry, row->reason, sizeof row->reason);
    row->cells[COL_KIND] = row->reason;
  }
}

// A failed row's reason runs on over the columns it stands in.
static void print_failed_row(const table_row *row, const size_t widths[COLUMN_COUNT]) {
  print_padded(row->cells[COL_FILE], widths[COL_FILE], false);
  list_printf("  ");
  print_shown(row->cells[COL_KIND]);
  list_printf("\n");
}

void ui_list_table(const list_entry *entries, uint32_t count) {
  size_t widths[COLUMN_COUNT];
  for (int column = 0; column < COLUMN_COUNT; column++)
    widths[column] = strlen(column_heads[column]);
  table_row row;
  uint64_t total_size = 0;
  uint64_t total_data = 0;
  for (uint32_t i = 0; i < count; i++) {
    fill_row(&entries[i], &row);
    bool failed = entry_failed(&entries[i]);
    // The totals add up the columns above them.
    if (!failed) {
      total_size += entries[i].size;
      total_data += entries[i].data_size > 0 ? static_cast<uint64_t>(entries[i].data_size) : 0;
    }
    for (int column = 0; column < COL_TITLE; column++) {
      if (failed && column != COL_FILE) continue;
      size_t length = strlen(row.cells[column]);
      if (length > widths[column]) widths[column] = length;
    }
  }
  char totals[COLUMN_COUNT][32] = {};
  if (count > 1) {
    snprintf(totals[COL_FILE], sizeof totals[COL_FILE], "%lu files",
             static_cast<unsigned long>(count));
    snprintf(totals[COL_SIZE], sizeof totals[COL_SIZE], "%llu",
             static_cast<unsigned long long>(total_size));
    snprintf(totals[COL_DATA], sizeof totals[COL_DATA], "%llu",
             static_cast<unsigned long long>(total_data));
    static const int total_columns[] = {COL_FILE, COL_SIZE, COL_DATA};
    for (int column : total_columns) {
      size_t length = strlen(totals[column]);
      if (length > widths[column]) widths[column] = length;
    }
  }

  print_row(column_heads, widths);
  for (uint32_t i = 0; i < count; i++) {
    fill_row(&entries[i], &row);
    if (entry_failed(&entries[i])) {
      print_failed_row(&row, widths);
    } else {
      print_row(row.cells, widths);
    }
  }
  if (count > 1) {
    const char *cells[COLUMN_COUNT];
    for (int column = 0; column < COLUMN_COUNT; column++) cells[column] = totals[column];
    print_row(cells, widths);
  }
}
