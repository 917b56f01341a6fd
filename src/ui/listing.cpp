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
  err_printf("Option -%s cannot be used with -l\n", shown_part(s, sl));
}

void ui_option_needs_list(const char *option) {
  error_prefix();
  err_printf("Option %s needs -l\n", option);
}

void ui_detailed_with_json() {
  error_prefix();
  err_printf("Option -v cannot be used with --json\n");
}

// --- What the listing says of a file ---------------------------------------

[[gnu::format(printf, 1, 2)]] static void list_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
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
    case READ_CHANGED_SIZE:
      snprintf(out, room, "Read error (%s)", CHANGED_SIZE_TEXT);
      return;
    case READ_STDIN_CLOSED:
      snprintf(out, room, "Standard input is closed");
      return;
    case READ_STDIN_DIRECTORY:
      snprintf(out, room, "Standard input is a directory");
      return;
    case READ_STDIN_READ:
      snprintf(out, room, "Standard input was already read");
      return;
    case READ_NOT_REGULAR:
      snprintf(out, room, "Not a regular file (only - reads a stream)");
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

// The length (1 to 4) of the well-formed UTF-8 sequence at `p`, with its
// code point in `*code`; 0 when the bytes there are none (overlong forms,
// surrogates and code points past U+10FFFF are not). Reads no further than
// the first byte that does not fit, so never past a NUL.
static int utf8_sequence(const unsigned char *p, uint32_t *code) {
  unsigned char c = p[0];
  int more = c < 0x80                 ? 0
             : c >= 0xC2 && c <= 0xDF ? 1
             : c >= 0xE0 && c <= 0xEF ? 2
             : c >= 0xF0 && c <= 0xF4 ? 3
                                      : -1;
  if (more < 0) return 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  uint32_t value = c & (0x7Fu >> more);
  for (int i = 1; i <= more; i++) {
    if (p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) return 0;
    value = value << 6 | (p[i] & 0x3Fu);
  }
  *code = value;
  return more + 1;
}

// Whether `text` is well-formed UTF-8.
static bool is_utf8(const unsigned char *text) {
  uint32_t code;
  for (int length; *text != 0; text += length) {
    length = utf8_sequence(text, &code);
    if (length == 0) return false;
  }
  return true;
}

struct code_range {
  uint32_t first, last;
};

// Characters a terminal draws over the one before them.
static constexpr code_range combining[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
};

// Characters a terminal draws two columns wide.
static constexpr code_range wide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

template <size_t N>
static bool in_ranges(uint32_t code, const code_range (&ranges)[N]) {
  for (const code_range &range : ranges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

static size_t character_width(uint32_t code) {
  if (in_ranges(code, combining)) return 0;
  return in_ranges(code, wide) ? 2 : 1;
}

// The inside of a JSON string of `text`: as UTF-8 when `utf8`, else each
// byte from 0x80 up as the character of the same number, so that every byte
// can be recovered. Control characters (C0, DEL and C1) are escaped.
static void json_string_body(const char *text, bool utf8) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p != 0) {
    // A stretch that stands as it is goes out in one write.
    const unsigned char *plain = p;
    while (*p >= 0x20 && *p != '"' && *p != '\\' && *p != 0x7F && (utf8 || *p < 0x80) &&
           !(utf8 && is_c1_control(p, 2))) {
      p++;
    }
    if (p > plain) fwrite(plain, 1, static_cast<size_t>(p - plain), stdout);
    unsigned char c = *p;
    if (c == 0) break;
    if (c == '"' || c == '\\') {
      list_printf("\\%c", c);
    } else if (c < 0x20 || c == 0x7F || (!utf8 && c <= 0x9F)) {
      list_printf("\\u%.4x", c);
    } else if (utf8) {
      // U+0080..U+009F, written in UTF-8 as 0xC2 and the code's own byte.
      list_printf("\\u%.4x", p[1]);
      p++;
    } else {
      list_printf("%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
    }
    p++;
  }
}

static void json_string(const char *text, bool utf8) {
  list_printf("\"");
  json_string_body(text, utf8);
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

// --- The problems of a file ----------------------------------------------------
//
// What the listing complains of, each with a stable code for scripts and a
// plain text for people; the JSON, the table and the detailed form show
// the same list.

enum problem_code : int {
  PROBLEM_TITLE_CHECKSUM,
  PROBLEM_TRAILING_DATA,
  PROBLEM_TTDPATCH_CHUNKS,
  PROBLEM_EXTENSION_BYTE,
  PROBLEM_WATER_TILE,
  PROBLEM_NO_TOWN,
  PROBLEM_NO_LOAN,
  PROBLEM_UNUSED_OWNER,
};

static const char *const problem_codes[] = {
    "title_checksum",     "trailing_data", "ttdpatch_chunks", "extension_byte",
    "openttd_water_tile", "no_town",       "no_loan",         "unused_owner",
};

// More than a file can have: one of each kind.
constexpr uint32_t MAX_PROBLEMS = sizeof problem_codes / sizeof problem_codes[0];

struct listed_problem {
  problem_code code;
  const list_entry *entry;
};

// Whether the game data's analysis noted `event`.
static bool data_noted(const analysis_findings *data, analysis_event event) {
  for (uint32_t i = 0; i < data->event_count; i++) {
    if (data->events[i] == event) return true;
  }
  return false;
}

// Fills `out` with the problems of `entry`, in the order above; returns how
// many. Only a file read and recognised has any.
static uint32_t entry_problems(const list_entry *entry, listed_problem out[MAX_PROBLEMS]) {
  uint32_t count = 0;
  auto add = [&](bool present, problem_code code) {
    if (present) out[count++] = {.code = code, .entry = entry};
  };
  if (!list_entry_whole(entry) || !entry->data_examined) return 0;
  const analysis_findings *data = &entry->data;
  const game_facts *facts = &entry->facts;
  add(entry->found.title_checksum == CHECKSUM_BAD, PROBLEM_TITLE_CHECKSUM);
  add(data_noted(data, EV_UNKNOWN_TRAILING_DATA), PROBLEM_TRAILING_DATA);
  add(data_noted(data, EV_TTDP_DATA_ERROR), PROBLEM_TTDPATCH_CHUNKS);
  add(data_noted(data, EV_BAD_EXTENSION_BYTE), PROBLEM_EXTENSION_BYTE);
  add(facts->known && facts->bad_water_tiles > 0, PROBLEM_WATER_TILE);
  add(facts->known && facts->towns == 0, PROBLEM_NO_TOWN);
  add(facts->known && facts->max_loan == 0, PROBLEM_NO_LOAN);
  add(facts->known && facts->unused_owner_tiles > 0, PROBLEM_UNUSED_OWNER);
  return count;
}

// Writes the plain text of `problem` into `out`; the repair command, which
// holds the file's name, stays apart in `*command` (else null).
static void problem_text(const listed_problem *problem, char *out, size_t room,
                         const char **command) {
  const list_entry *entry = problem->entry;
  const game_facts *facts = &entry->facts;
  *command = nullptr;
  switch (problem->code) {
    case PROBLEM_TITLE_CHECKSUM:
      snprintf(out, room, "the title checksum is wrong; repair the savegame with: ");
      *command = repair_command(entry->found.sv_version, entry->file);
      return;
    case PROBLEM_TRAILING_DATA:
      snprintf(out, room, "unknown data at the end of the game data");
      return;
    case PROBLEM_TTDPATCH_CHUNKS:
      snprintf(out, room, "TTDPatch extended data structures do not fit the data");
      return;
    case PROBLEM_EXTENSION_BYTE:
      snprintf(out, room, "TTDPatch vehicle array extension byte is %d, the size indicates %d",
               static_cast<int>(entry->data.ext_byte), static_cast<int>(entry->data.ttdp));
      return;
    case PROBLEM_WATER_TILE:
      snprintf(out, room,
               "OpenTTD 13 stops loading at the water tile x %ld, y %ld (detail value 0x%.2X)%s",
               static_cast<long>(facts->bad_water_x), static_cast<long>(facts->bad_water_y),
               static_cast<unsigned>(facts->bad_water_detail),
               facts->bad_water_tiles > 1 ? ", and at more such tiles" : "");
      return;
    case PROBLEM_NO_TOWN:
      snprintf(out, room, "no town: OpenTTD cannot start the game");
      return;
    case PROBLEM_NO_LOAN:
      snprintf(out, room, "the maximum loan is 0: OpenTTD 13 stops loading");
      return;
    case PROBLEM_UNUSED_OWNER:
      snprintf(out, room,
               "%ld rail, road, station, tunnel or bridge tiles belong to companies not in use: "
               "OpenTTD removes them",
               static_cast<long>(facts->unused_owner_tiles));
      return;
  }
  ui_internal_check_failed("ProblemCode");
}

// The JSON object of a problem: its code, its text, and where a rule names
// them, the tile or the number of tiles.
static void json_problem(const listed_problem *problem) {
  char text[192];
  const char *command;
  problem_text(problem, text, sizeof text, &command);
  const game_facts *facts = &problem->entry->facts;
  list_printf("{\"code\":\"%s\",\"text\":", problem_codes[problem->code]);
  if (command == nullptr) {
    json_string(text, true);
  } else {
    // The command holds the file's name, its bytes as the name's key shows them.
    list_printf("\"");
    json_string_body(text, true);
    json_string_body(command,
                     is_utf8(reinterpret_cast<const unsigned char *>(problem->entry->file)));
    list_printf("\"");
  }
  if (problem->code == PROBLEM_WATER_TILE) {
    list_printf(",\"x\":%ld,\"y\":%ld", static_cast<long>(facts->bad_water_x),
                static_cast<long>(facts->bad_water_y));
  } else if (problem->code == PROBLEM_UNUSED_OWNER) {
    list_printf(",\"tiles\":%ld", static_cast<long>(facts->unused_owner_tiles));
  }
  list_printf("}");
}

static void json_problems(const list_entry *entry, bool known) {
  json_key("problems");
  if (!known) {
    list_printf("null");
    return;
  }
  listed_problem problems[MAX_PROBLEMS];
  uint32_t count = entry_problems(entry, problems);
  list_printf("[");
  for (uint32_t i = 0; i < count; i++) {
    if (i > 0) list_printf(",");
    json_problem(&problems[i]);
  }
  list_printf("]");
}

// --- What the game holds ---------------------------------------------------------

static const char *const colour_words[GAME_COLOURS] = {
    "dark blue", "pale green", "pink",  "yellow", "red",    "light blue", "green", "dark green",
    "blue",      "cream",      "mauve", "purple", "orange", "brown",      "grey",  "white",
};

static const char *const town_name_style_words[GAME_TOWN_NAME_STYLES] = {
    "english", "french", "german", "american", "latin-american", "silly",
};

static const char *colour_word(int32_t colour) {
  return colour >= 0 && colour < static_cast<int32_t>(GAME_COLOURS) ? colour_words[colour]
                                                                    : nullptr;
}

static const char *town_name_style_word(int32_t style) {
  return style >= 0 && style < static_cast<int32_t>(GAME_TOWN_NAME_STYLES)
             ? town_name_style_words[style]
             : nullptr;
}

static const char *name_kind_word(name_kind kind) {
  switch (kind) {
    case NAME_CUSTOM:
      return "custom";
    case NAME_AUTOMATIC:
      return "automatic";
    case NAME_UNNAMED:
      return "unnamed";
    case NAME_EMPTY:
      return "empty";
    case NAME_UNKNOWN:
      break;
  }
  return "unknown";
}

// The text of a custom name, else null.
static const char *custom_text(const game_name *name) {
  return name->kind == NAME_CUSTOM ? name->text : nullptr;
}

// The game's date as "YYYY-MM-DD" into `out` (11 bytes at least).
static void date_text(const game_facts *facts, char *out, size_t room) {
  // The reader's dates lie in 1920 to 2099; the bounds only tell the compiler.
  snprintf(out, room, "%.4u-%.2u-%.2u", static_cast<unsigned>(facts->year) % 10000u,
           static_cast<unsigned>(facts->month) % 100u, static_cast<unsigned>(facts->day) % 100u);
}

// A key of game text, 8-bit, or null for none.
static void json_game_text(const char *key, const char *text) {
  json_key(key);
  if (text == nullptr) {
    list_printf("null");
  } else {
    json_string(text, false);
  }
}

static void json_company(const company_facts *company) {
  list_printf("{\"slot\":%ld", static_cast<long>(company->slot));
  json_game_text("name", custom_text(&company->name));
  json_word("name_kind", name_kind_word(company->name.kind));
  json_game_text("president", custom_text(&company->president));
  json_word("president_kind", name_kind_word(company->president.kind));
  json_key("money");
  list_printf("%ld", static_cast<long>(company->money));
  json_key("loan");
  list_printf("%ld", static_cast<long>(company->loan));
  json_word("colour", colour_word(company->colour));
  json_count("founded", company->founded);
  json_count("player", company->player > 0 ? company->player : -1);
  list_printf("}");
}

// The game's facts, every key null when they are not known.
static void json_facts(const game_facts *facts) {
  bool known = facts->known != 0;
  char date[16];
  date_text(facts, date, sizeof date);
  json_word("date", known ? date : nullptr);
  json_key("companies");
  if (known) {
    list_printf("[");
    for (uint32_t i = 0; i < facts->company_count; i++) {
      if (i > 0) list_printf(",");
      json_company(&facts->companies[i]);
    }
    list_printf("]");
  } else {
    list_printf("null");
  }
  json_count("towns", known ? facts->towns : -1);
  json_count("stations", known ? facts->stations : -1);
  json_count("industries", known ? facts->industries : -1);
  json_count("vehicle_records", known ? facts->vehicle_records : -1);
  json_count("signs", known ? facts->signs : -1);
  json_key("town_names");
  if (known) {
    list_printf("[");
    for (int32_t i = 0; i < facts->towns; i++) {
      if (i > 0) list_printf(",");
      const char *text = custom_text(&facts->town_names[i]);
      if (text == nullptr) {
        list_printf("null");
      } else {
        json_string(text, false);
      }
    }
    list_printf("]");
  } else {
    list_printf("null");
  }
  json_word("town_name_style", known ? town_name_style_word(facts->town_name_style) : nullptr);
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
  json_problems(entry, data_known);
  json_key("error");
  if (entry_failed(entry)) {
    char reason[128];
    failure_reason(entry, reason, sizeof reason);
    json_string(reason, true);
  } else {
    list_printf("null");
  }
  json_facts(&entry->facts);
  list_printf("}\n");
}

// --- The table -------------------------------------------------------------------

enum list_column : int {
  COL_FILE,
  COL_KIND,
  COL_VARIANT,
  COL_DATE,
  COL_SIZE,
  COL_DATA,
  COL_TITLE_SUM,
  COL_FILE_SUM,
  COL_WHOLE,
  COL_TTDPATCH,
  COL_MONEY,
  COL_TITLE,
  COLUMN_COUNT,
};

static const char *const column_heads[COLUMN_COUNT] = {"File",  "Kind",     "Variant",   "Date",
                                                       "Size",  "Data",     "Title-sum", "File-sum",
                                                       "Whole", "TTDPatch", "Money",     "Title"};

// The numbers stand right-aligned.
static bool right_aligned(int column) {
  return column == COL_SIZE || column == COL_DATA || column == COL_MONEY;
}

// The company of player 1, or null.
static const company_facts *first_player(const game_facts *facts) {
  for (uint32_t i = 0; i < facts->company_count; i++) {
    if (facts->companies[i].player == 1) return &facts->companies[i];
  }
  return nullptr;
}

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
    case COL_DATE:
      if (entry->facts.known) {
        date_text(&entry->facts, out, room);
        return;
      }
      break;
    case COL_MONEY: {
      const company_facts *company = first_player(&entry->facts);
      if (company != nullptr) {
        snprintf(out, room, "%ld", static_cast<long>(company->money));
        return;
      }
      break;
    }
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

// The screen columns `text` takes as a terminal shows it: one for each
// character of well-formed UTF-8 (two for the wide ones of East Asian
// scripts, none for combining marks), one for each other byte.
static size_t screen_width(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  size_t width = 0;
  while (*p != 0) {
    uint32_t code = 0;
    int length = utf8_sequence(p, &code);
    if (length == 0) {
      width++;
      p++;
      continue;
    }
    p += length;
    width += character_width(code);
  }
  return width;
}

static void print_padded(const char *text, size_t width, bool right) {
  size_t length = screen_width(shown(text));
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

// The problems of `entry`, one a line after `indent`, as messages show
// text.
static void print_problem_lines(const list_entry *entry, const char *indent) {
  listed_problem problems[MAX_PROBLEMS];
  uint32_t count = entry_problems(entry, problems);
  for (uint32_t i = 0; i < count; i++) {
    char text[192];
    const char *command;
    problem_text(&problems[i], text, sizeof text, &command);
    list_printf("%s%s%s\n", indent, text, command != nullptr ? command : "");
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
      size_t length = screen_width(shown(row.cells[column]));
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
      print_problem_lines(&entries[i], "    ");
    }
  }
  if (count > 1) {
    const char *cells[COLUMN_COUNT];
    for (int column = 0; column < COLUMN_COUNT; column++) cells[column] = totals[column];
    print_row(cells, widths);
  }
}

// --- The detailed form -----------------------------------------------------------

// Room for the longest label and the gap after it.
constexpr int DETAIL_LABEL_WIDTH = 19;

// One line of a block: the label, then `value` as messages show text, "-"
// for none.
static void detail_line(const char *label, const char *value) {
  list_printf("%s:%*s", label, DETAIL_LABEL_WIDTH - 1 - static_cast<int>(strlen(label)), "");
  print_shown(value != nullptr ? value : "-");
  list_printf("\n");
}

// A line of a number, "-" for a negative (unknown) one.
static void detail_number(const char *label, int64_t n) {
  char text[24];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
  detail_line(label, n >= 0 ? text : nullptr);
}

static void detail_ttdpatch(const list_entry *entry) {
  const analysis_findings *data = &entry->data;
  if (!entry->data_examined || data->ttdp_format == TTDP_FORMAT_NONE) {
    detail_line("TTDPatch", nullptr);
    return;
  }
  char text[96];
  snprintf(text, sizeof text, "%s format, %lu chunks, vehicle multiplier %ld, %s",
           ttdp_format_word(data->ttdp_format), static_cast<unsigned long>(data->ext_chunk_count),
           static_cast<long>(data->ttdp), ttdp_layout_word(data->ttdp_walk));
  detail_line("TTDPatch", text);
}

// A name as the companies' table shows it: the custom text, else its kind.
static const char *name_cell(const game_name *name) {
  switch (name->kind) {
    case NAME_CUSTOM:
      return name->text;
    case NAME_AUTOMATIC:
      return "(automatic)";
    case NAME_UNNAMED:
      return "(unnamed)";
    case NAME_EMPTY:
      return "(empty)";
    case NAME_UNKNOWN:
      break;
  }
  return "(unknown)";
}

enum company_column : int {
  CC_SLOT,
  CC_NAME,
  CC_PRESIDENT,
  CC_MONEY,
  CC_LOAN,
  CC_COLOUR,
  CC_FOUNDED,
  CC_PLAYER,
  COMPANY_COLUMNS,
};

static const char *const company_heads[COMPANY_COLUMNS] = {"Slot", "Name",   "President", "Money",
                                                           "Loan", "Colour", "Founded",   "Player"};

// The cells of one company; the texts of names point into its record.
struct company_row {
  char numbers[COMPANY_COLUMNS][24];
  const char *cells[COMPANY_COLUMNS];
};

static void fill_company_row(const company_facts *company, company_row *row) {
  for (int column = 0; column < COMPANY_COLUMNS; column++) row->numbers[column][0] = '\0';
  snprintf(row->numbers[CC_SLOT], sizeof row->numbers[CC_SLOT], "%ld",
           static_cast<long>(company->slot));
  snprintf(row->numbers[CC_MONEY], sizeof row->numbers[CC_MONEY], "%ld",
           static_cast<long>(company->money));
  snprintf(row->numbers[CC_LOAN], sizeof row->numbers[CC_LOAN], "%ld",
           static_cast<long>(company->loan));
  snprintf(row->numbers[CC_FOUNDED], sizeof row->numbers[CC_FOUNDED], "%ld",
           static_cast<long>(company->founded));
  if (company->player > 0) {
    snprintf(row->numbers[CC_PLAYER], sizeof row->numbers[CC_PLAYER], "%ld",
             static_cast<long>(company->player));
  }
  for (int column = 0; column < COMPANY_COLUMNS; column++)
    row->cells[column] = row->numbers[column];
  row->cells[CC_NAME] = name_cell(&company->name);
  row->cells[CC_PRESIDENT] = name_cell(&company->president);
  const char *colour = colour_word(company->colour);
  row->cells[CC_COLOUR] = colour != nullptr ? colour : "-";
  if (company->player <= 0) row->cells[CC_PLAYER] = "-";
}

static bool company_right_aligned(int column) {
  return column == CC_SLOT || column == CC_MONEY || column == CC_LOAN || column == CC_FOUNDED;
}

// Prints one line of the companies' table, indented; the last cell unpadded.
static void print_company_line(const char *const cells[COMPANY_COLUMNS],
                               const size_t widths[COMPANY_COLUMNS]) {
  list_printf("  ");
  for (int column = 0; column < COMPANY_COLUMNS; column++) {
    if (column > 0) list_printf("  ");
    if (column == COMPANY_COLUMNS - 1) {
      print_shown(cells[column]);
    } else {
      print_padded(cells[column], widths[column], company_right_aligned(column));
    }
  }
  list_printf("\n");
}

static void detail_companies(const game_facts *facts) {
  detail_number("Companies", facts->company_count);
  if (facts->company_count == 0) return;
  size_t widths[COMPANY_COLUMNS];
  for (int column = 0; column < COMPANY_COLUMNS; column++)
    widths[column] = strlen(company_heads[column]);
  company_row row;
  for (uint32_t i = 0; i < facts->company_count; i++) {
    fill_company_row(&facts->companies[i], &row);
    for (int column = 0; column < COMPANY_COLUMNS; column++) {
      size_t width = screen_width(shown(row.cells[column]));
      if (width > widths[column]) widths[column] = width;
    }
  }
  print_company_line(company_heads, widths);
  for (uint32_t i = 0; i < facts->company_count; i++) {
    fill_company_row(&facts->companies[i], &row);
    print_company_line(row.cells, widths);
  }
}

// The custom town names in record order, joined by ", ", and how many towns
// the game names itself.
static void detail_town_names(const game_facts *facts) {
  list_printf("%s:%*s", "Town names",
              DETAIL_LABEL_WIDTH - 1 - static_cast<int>(strlen("Town names")), "");
  int32_t others = 0;
  const char *separator = "";
  for (int32_t i = 0; i < facts->towns; i++) {
    const char *text = custom_text(&facts->town_names[i]);
    if (text == nullptr) {
      others++;
      continue;
    }
    list_printf("%s", separator);
    print_shown(text);
    separator = ", ";
  }
  if (others > 0) list_printf("%s%ld not custom", separator, static_cast<long>(others));
  if (facts->towns == 0) list_printf("-");
  list_printf("\n");
}

static void detail_facts(const game_facts *facts) {
  if (!facts->known) {
    detail_line("Date", nullptr);
    return;
  }
  char date[16];
  date_text(facts, date, sizeof date);
  detail_line("Date", date);
  detail_number("Towns", facts->towns);
  detail_number("Stations", facts->stations);
  detail_number("Industries", facts->industries);
  detail_number("Vehicle records", facts->vehicle_records);
  detail_number("Signs", facts->signs);
  detail_line("Town name style", town_name_style_word(facts->town_name_style));
  detail_town_names(facts);
  detail_companies(facts);
}

void ui_list_detailed(const list_entry *entry, bool first) {
  if (!first) list_printf("\n");
  detail_line("File", entry->file);
  if (entry_failed(entry)) {
    char reason[128];
    failure_reason(entry, reason, sizeof reason);
    detail_line("Error", reason);
    return;
  }
  const analysis_findings *found = &entry->found;
  detail_line("Kind", kind_word(found->kind));
  detail_line("Variant", variant_word(found->sv_version));
  detail_line("Title", found->title);
  detail_line("Main-menu game", found->is_title_dat ? "yes" : "no");
  detail_number("Size", static_cast<int64_t>(entry->size));
  detail_number("Data size", entry->data_size);
  detail_line("Title checksum", checksum_word(found->title_checksum));
  detail_line("File checksum", checksum_word(found->file_checksum));
  detail_line("Whole", entry->complete < 0 ? nullptr : entry->complete ? "yes" : "no");
  detail_number("Players", entry->players);
  detail_ttdpatch(entry);
  detail_line("Landscape", landscape_word(entry->landscape));
  detail_line("Decoded name", entry->decoded_name[0] != '\0' ? entry->decoded_name : nullptr);
  detail_facts(&entry->facts);
  listed_problem problems[MAX_PROBLEMS];
  if (entry_problems(entry, problems) == 0) return;
  list_printf("Problems:\n");
  print_problem_lines(entry, "  ");
}
