#include "cli/cli.h"

#include <cstring>

#include "misc/misc.h"
#include "ui/ui.h"

// Handlers shared by several rows tell them apart by the option text as
// typed, so every character they read is folded to one case first.

// Remembers the first option that --map refuses, as typed.
static void note_map_refused(program_params *ppar, const char *s, size_t sl) {
  if (ppar->map.refused != nullptr) return;
  ppar->map.refused = s;
  ppar->map.refused_len = static_cast<uint32_t>(sl);
}

// Remembers the first option that only a conversion takes, as typed, for
// the refusal of a listing that has one; and, unless a map takes it too
// (`map_takes_it`), for the refusal of --map.
static void note_conversion_option(program_params *ppar, const option_info *optinfop,
                                   bool map_takes_it = false) {
  if (!map_takes_it) note_map_refused(ppar, optinfop->s, optinfop->sl);
  if (ppar->conversion_option != nullptr) return;
  ppar->conversion_option = optinfop->s;
  ppar->conversion_option_len = static_cast<uint32_t>(optinfop->sl);
}

// Adds a name to the files a listing lists, in command-line order.
static void add_file_name(program_params *ppar, const char *name) {
  name_list *files = &ppar->files;
  if (files->names != nullptr) files->names[files->count++] = name;
}

static int cl_in_out(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl == 1, "InOutNameLength");
  internal_check(optinfop->arg != nullptr, "InOutArgPresent");
  char c = ascii_lower(optinfop->s[0]);
  internal_check(c == 'i' || c == 'o', "InOutName");
  if (c == 'o') {
    note_conversion_option(ppar, optinfop, true);
    ppar->fi.outpname = optinfop->arg;
    ppar->map.output = optinfop->arg;
  } else {
    ppar->fi.infname = optinfop->arg;
    add_file_name(ppar, optinfop->arg);
  }
  return 0;
}

static int cl_decode(program_params *ppar, const option_info *optinfop) {
  note_conversion_option(ppar, optinfop);
  ppar->op.operation = OP_DECODE;
  return 0;
}

static int cl_encode(program_params *ppar, const option_info *optinfop) {
  note_conversion_option(ppar, optinfop);
  ppar->op.operation = OP_ENCODE;
  return 0;
}

static int cl_chksum(program_params *ppar, const option_info *optinfop) {
  note_conversion_option(ppar, optinfop);
  ppar->op.operation = OP_CHKSUM;
  return 0;
}

static int cl_force(program_params *ppar, const option_info *optinfop) {
  note_conversion_option(ppar, optinfop, true);
  ppar->op.force = 1;
  return 0;
}

// Both limits move together: maximum compression lengthens runs and literals alike.
static int cl_max_compression(program_params *ppar, const option_info *optinfop) {
  note_conversion_option(ppar, optinfop);
  ppar->op.rle_min_code = -128;
  ppar->op.rle_max_literal = 128;
  return 0;
}

// An explicit extension names an ordinary savegame, never TITLE.DAT.
static int cl_save_ext(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl == 3, "SaveExtNameLength");
  note_conversion_option(ppar, optinfop);
  for (int i = 0; i < 3; i++) ppar->fi.save_ext[i] = ascii_upper(optinfop->s[i]);
  ppar->op.is_title_dat = 0;
  ppar->op.title_dat_forced = 1;
  return 0;
}

static int cl_name_char(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl == 3, "NameCharNameLength");
  note_conversion_option(ppar, optinfop);
  ppar->fi.save_ext[4] = ascii_upper(optinfop->s[2]);
  return 0;
}

static int cl_title_dat(program_params *ppar, const option_info *) {
  ppar->op.is_title_dat = 1;
  ppar->op.title_dat_forced = 1;
  return 0;
}

static int cl_tt_version(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl >= 3, "TTVersionNameLength");
  const char *s = optinfop->s;
  size_t sl = optinfop->sl;
  char c = ascii_lower(s[2]);
  if (c == 'd' && sl == 3) {
    ppar->op.sv_version = SV_VER_TTD;
  } else if (c == 'o' && sl == 3) {
    ppar->op.sv_version = SV_VER_TTO;
  } else {
    internal_check(c == 'p' && sl == 4 && ascii_lower(s[3]) == 'd', "TTVersionName");
    ppar->op.sv_version = SV_VER_TTPD;
  }
  ppar->op.sv_ver_forced = 1;
  return 0;
}

static int cl_char_bits(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl == 1, "CharBitsNameLength");
  char c = optinfop->s[0];
  internal_check(c == '7' || c == '8', "CharBitsName");
  ppar->op.eight_bit_names = c == '8' ? 1 : 0;
  return 0;
}

static int cl_url_escape(program_params *ppar, const option_info *) {
  ppar->op.read_escape_modes |= FNAME_ESCAPE_URL;
  ppar->op.write_escape_mode = FNAME_ESCAPE_URL;
  return 0;
}

static int cl_help(program_params *ppar, const option_info *) {
  ppar->show_help = 1;
  return 0;
}

static int cl_title(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->arg != nullptr, "TitleArgPresent");
  note_conversion_option(ppar, optinfop);
  ppar->title_arg = optinfop->arg;
  return 0;
}

static int cl_file_name_style(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl == 3, "FileNameStyleNameLength");
  int32_t bit;
  switch (ascii_lower(optinfop->s[2])) {
    case 'a':
      bit = FNAME_ESCAPE_AT;
      break;
    case 'u':
      bit = FNAME_ESCAPE_URL;
      break;
    case 'h':
      bit = FNAME_ESCAPE_HASHX;
      break;
    case 'p':
      bit = FNAME_ESCAPE_0X;
      break;
    default:
      internal_check(false, "FileNameStyleName");
      return 0;
  }
  ppar->op.read_escape_modes |= bit;
  ppar->op.write_escape_mode = bit;
  return 0;
}

static int cl_msg_mode(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->sl > 3, "MsgModeNameLength");
  const char *tail = optinfop->s + 3;
  if (StrnEQ(tail, "out", 3)) {
    ppar->msg_mode = MSG_MODE_STDOUT;
  } else if (StrnEQ(tail, "err", 3)) {
    ppar->msg_mode = MSG_MODE_STDERR;
  } else {
    internal_check(StrnEQ(tail, "msg", 3) != 0, "MsgModeName");
    ppar->msg_mode = MSG_MODE_STDMSG;
  }
  return 0;
}

static int cl_list(program_params *ppar, const option_info *optinfop) {
  note_map_refused(ppar, optinfop->s, optinfop->sl);
  ppar->list_mode = LIST_TABLE;
  return 0;
}

static int cl_detailed(program_params *ppar, const option_info *optinfop) {
  note_map_refused(ppar, optinfop->s, optinfop->sl);
  ppar->detailed = 1;
  return 0;
}

// In lookup order. No name is a prefix of another, so a name typed in full
// can match only its own row.
const cl_switch switch_table[] = {
    {"i", 1, cl_in_out},
    {"o", 1, cl_in_out},
    {"d", 0, cl_decode},
    {"e", 0, cl_encode},
    {"c", 0, cl_chksum},
    {"f", 0, cl_force},
    {"m", 0, cl_max_compression},
    {"sv0", 0, cl_save_ext},
    {"sv1", 0, cl_save_ext},
    {"sv2", 0, cl_save_ext},
    {"ss0", 0, cl_save_ext},
    {"ss1", 0, cl_save_ext},
    {"trt", 0, cl_name_char},
    {"trc", 0, cl_name_char},
    {"trh", 0, cl_name_char},
    {"try", 0, cl_name_char},
    {"trp", 0, cl_name_char},
    {"td", 0, cl_title_dat},
    {"ttd", 0, cl_tt_version},
    {"tto", 0, cl_tt_version},
    {"ttpd", 0, cl_tt_version},
    {"7", 0, cl_char_bits},
    {"8", 0, cl_char_bits},
    {"u", 0, cl_url_escape},
    {"h", 0, cl_help},
    {"?", 0, cl_help},
    {"name", 1, cl_title},
    {"title", 1, cl_title},
    {"xca", 0, cl_file_name_style},
    {"xcu", 0, cl_file_name_style},
    {"xch", 0, cl_file_name_style},
    {"xcp", 0, cl_file_name_style},
    {"stdmsg", 0, cl_msg_mode},
    {"stdout", 0, cl_msg_mode},
    {"stderr", 0, cl_msg_mode},
    {"l", 0, cl_list},
    {"v", 0, cl_detailed},
    {nullptr, 0, nullptr},
};

static int cl_version(program_params *ppar, const option_info *) {
  ppar->show_help = HELP_VERSION_ONLY;
  return 0;
}

static int cl_json(program_params *ppar, const option_info *optinfop) {
  note_map_refused(ppar, optinfop->s, optinfop->sl);
  ppar->json = 1;
  return 0;
}

static int cl_map(program_params *ppar, const option_info *) {
  ppar->map.on = 1;
  return 0;
}

// Remembers the first option that tunes the map, for the complaint when
// --map is missing.
static void note_map_tuning(program_params *ppar, const option_info *optinfop) {
  if (ppar->map.tuning != nullptr) return;
  ppar->map.tuning = optinfop->s;
  ppar->map.tuning_len = static_cast<uint32_t>(optinfop->sl);
}

// The style names, lower case only, by map_style_code.
static const char *const MAP_STYLE_NAMES[] = {"terrain", "owners", "height"};
static_assert(MAP_STYLE_TERRAIN == 0 && MAP_STYLE_OWNERS == 1 && MAP_STYLE_HEIGHT == 2);

static int cl_map_style(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->arg != nullptr, "MapStyleArgPresent");
  note_map_tuning(ppar, optinfop);
  for (int32_t i = 0; i < 3; i++) {
    if (std::strcmp(optinfop->arg, MAP_STYLE_NAMES[i]) != 0) continue;
    ppar->map.style = static_cast<map_style_code>(i);
    return 0;
  }
  ui_bad_map_style(optinfop->arg);
  return 1;
}

// A whole number in plain decimal digits, 1 to MAP_SCALE_MAX.
static int cl_map_scale(program_params *ppar, const option_info *optinfop) {
  internal_check(optinfop->arg != nullptr, "MapScaleArgPresent");
  note_map_tuning(ppar, optinfop);
  const char *a = optinfop->arg;
  bool one_digit = a[0] >= '1' && a[0] <= '0' + MAP_SCALE_MAX && a[1] == '\0';
  if (!one_digit) {
    ui_bad_map_scale(a);
    return 1;
  }
  ppar->map.scale = a[0] - '0';
  return 0;
}

// A third name is too many for a conversion, but a listing takes any
// number, and -l may follow the names: the complaint waits until the end
// of the command line, or the next complaint, which it replaces. Returns
// whether it was made.
static bool too_many_names(const program_params *ppar, bool too_many) {
  if (!too_many || ppar->list_mode != LIST_NONE || ppar->map.on) return false;
  ui_too_many_names();
  return true;
}

// The long spellings that users of other command-line tools type, each
// matched as a whole argument, so every other "--x" stays a group of
// options beginning with "-x". Names with both dashes, lower case.
const cl_switch long_switch_table[] = {
    {"--list", 0, cl_list},            // as -l
    {"--json", 0, cl_json},            // the listing's form
    {"--help", 0, cl_help},            // as -h
    {"--version", 0, cl_version},      // the name and version alone
    {"--map", 0, cl_map},              // a picture of each file's map
    {"--map-style", 1, cl_map_style},  // =terrain, =owners or =height
    {"--map-scale", 1, cl_map_scale},  // =1 to =8
    {nullptr, 0, nullptr},
};

// Matches `e` against the long options: the whole argument, or for one
// that takes an argument its name, '=' and the argument (never the next
// element). Returns 0 when no row matched, 1 after the handler ran, or the
// code of parse_command_line after the complaint (a pending one about too
// many names replaces a missing argument's). The option as typed is shown
// without its first dash, as the short ones are shown without theirs.
static int long_option(program_params *ppar, const char *e, bool too_many) {
  for (const cl_switch *row = long_switch_table; row->name != nullptr; row++) {
    size_t length = std::strlen(row->name);
    if (std::strncmp(e, row->name, length) != 0) continue;
    option_info optinfo = {.s = e + 1, .arg = nullptr, .sl = length - 1};
    if (row->takes_arg == 0) {
      if (e[length] != '\0') continue;
      internal_check(row->handler(ppar, &optinfo) == 0, "LongOptionHandler");
      return 1;
    }
    if (e[length] == '\0') {
      if (too_many_names(ppar, too_many)) return 4;
      ui_option_needs_arg(optinfo.s, optinfo.sl);
      return 2;
    }
    if (e[length] != '=') continue;
    optinfo.arg = e + length + 1;
    return row->handler(ppar, &optinfo) == 0 ? 1 : 3;
  }
  return 0;
}

int get_option_arg(const char **cursor, const char *const *position, const char **arg) {
  const char *c = *cursor;
  if (*c == '=' || *c == ':') {
    // An attached argument takes the rest of the element, so nothing after
    // the '=' can be mistaken for more options.
    *arg = c + 1;
    *cursor = c + std::strlen(c);
    return 0;
  }
  if (position[1] != nullptr) {
    *arg = position[1];
    return 1;
  }
  return -1;
}

// Scans one group of options, `e` without its "-". Returns 0, or the code
// of parse_command_line after the complaint (which a pending one replaces).
static int parse_option_group(program_params *ppar, const char *const *position, int *consumed,
                              bool too_many) {
  const char *cursor = *position + 1;
  while (*cursor != '\0') {
    const cl_switch *row = switch_table;
    while (row->name != nullptr && !StrnEQ(row->name, cursor, std::strlen(row->name))) row++;
    if (row->name == nullptr) {
      if (too_many_names(ppar, too_many)) return 4;
      ui_unrecognized_option(cursor, std::strlen(cursor));
      return 1;
    }
    option_info optinfo = {.s = cursor, .arg = nullptr, .sl = std::strlen(row->name)};
    cursor += optinfo.sl;
    if (row->takes_arg != 0) {
      int na = get_option_arg(&cursor, position, &optinfo.arg);
      if (na < 0) {
        if (too_many_names(ppar, too_many)) return 4;
        ui_option_needs_arg(optinfo.s, optinfo.sl);
        return 2;
      }
      internal_check(na <= 1, "OptionArgCount");
      internal_check(optinfo.arg != nullptr, "OptionArgSet");
      // Two options of one group may take the same next element; it is
      // still consumed only once.
      if (na > *consumed) *consumed = na;
    }
    internal_check(row->handler != nullptr, "OptionHandlerSet");
    if (row->handler(ppar, &optinfo) != 0) return too_many_names(ppar, too_many) ? 4 : 3;
  }
  return 0;
}

int parse_command_line(program_params *ppar, const char *const *args) {
  bool end_of_options = false;
  bool too_many = false;
  for (const char *const *position = args; *position != nullptr;) {
    const char *e = *position;
    int consumed = 0;
    // A lone "-" is a name: the standard stream.
    if (end_of_options || e[0] != '-' || names_standard_stream(e)) {
      add_file_name(ppar, e);
      if (ppar->fi.infname == nullptr) {
        ppar->fi.infname = e;
      } else if (ppar->fi.outpname == nullptr) {
        ppar->fi.outpname = e;
      } else if (ppar->list_mode == LIST_NONE) {
        too_many = true;
      }
    } else if (std::strcmp(e, "--") == 0) {
      end_of_options = true;
    } else if (int code = long_option(ppar, e, too_many); code != 1) {
      if (code == 0) code = parse_option_group(ppar, position, &consumed, too_many);
      if (code != 0) return code;
    }
    position += 1 + consumed;
  }
  return too_many_names(ppar, too_many) ? 4 : 0;
}
