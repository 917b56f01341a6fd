#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

// The fields a parse may write, as texts where the record holds pointers
// (null stays distinguishable from the empty text).
struct Expected {
  const char *infname = nullptr;
  const char *outpname = nullptr;
  const char *title_arg = nullptr;
  operation_code operation = OP_DEFAULT;
  int32_t force = 0;
  int32_t rle_min_code = -124;
  int32_t rle_max_literal = 124;
  const char *save_ext = "";  // positions 0..2
  char name_char = '?';       // position 4
  int32_t is_title_dat = 0;
  int32_t title_dat_forced = 0;
  sv_version_code sv_version = SV_VER_UNKNOWN;
  int32_t sv_ver_forced = 0;
  int32_t eight_bit_names = 1;
  int32_t read_escape_modes = 0;
  int32_t write_escape_mode = FNAME_ESCAPE_AT;
  int32_t show_help = 0;
  msg_mode_code msg_mode = MSG_MODE_STDMSG;
  list_mode_code list_mode = LIST_NONE;
  int32_t json = 0;
  // The first option only a conversion takes, as typed; checked only where
  // a case sets check_conversion.
  const char *conversion_option = nullptr;
  bool check_conversion = false;
};

struct ParseCase {
  std::vector<const char *> args;
  int code;
  const char *err;  // exact text on standard error
  Expected want;
};

std::string show_args(const std::vector<const char *> &args) {
  std::string s;
  for (const char *a : args) s += std::string(" [") + a + "]";
  return s;
}

void expect_text(const char *got, const char *want, const char *field) {
  if (want == nullptr) {
    EXPECT_EQ(got, nullptr) << field << " is \"" << got << "\", want null";
  } else {
    ASSERT_NE(got, nullptr) << field << " is null, want \"" << want << "\"";
    EXPECT_STREQ(got, want) << field;
  }
}

void expect_record(const program_params &p, const Expected &w) {
  expect_text(p.fi.infname, w.infname, "infname");
  expect_text(p.fi.outpname, w.outpname, "outpname");
  expect_text(p.title_arg, w.title_arg, "title_arg");
  EXPECT_EQ(p.op.operation, w.operation);
  EXPECT_EQ(p.op.force, w.force);
  EXPECT_EQ(p.op.rle_min_code, w.rle_min_code);
  EXPECT_EQ(p.op.rle_max_literal, w.rle_max_literal);
  char ext[5] = {0, 0, 0, 0, w.name_char};
  std::memcpy(ext, w.save_ext, std::strlen(w.save_ext));
  EXPECT_EQ(std::string(p.fi.save_ext, 5), std::string(ext, 5));
  EXPECT_EQ(p.op.is_title_dat, w.is_title_dat);
  EXPECT_EQ(p.op.title_dat_forced, w.title_dat_forced);
  EXPECT_EQ(p.op.sv_version, w.sv_version);
  EXPECT_EQ(p.op.sv_ver_forced, w.sv_ver_forced);
  EXPECT_EQ(p.op.eight_bit_names, w.eight_bit_names);
  EXPECT_EQ(p.op.read_escape_modes, w.read_escape_modes);
  EXPECT_EQ(p.op.write_escape_mode, w.write_escape_mode);
  EXPECT_EQ(p.show_help, w.show_help);
  EXPECT_EQ(p.msg_mode, w.msg_mode);
  EXPECT_EQ(p.list_mode, w.list_mode);
  EXPECT_EQ(p.json, w.json);
  if (!w.check_conversion) {
    // Not this case's subject.
  } else if (w.conversion_option == nullptr) {
    EXPECT_EQ(p.conversion_option, nullptr);
  } else {
    ASSERT_NE(p.conversion_option, nullptr);
    EXPECT_EQ(std::string(p.conversion_option, p.conversion_option_len), w.conversion_option);
  }
  // Fields no option touches.
  EXPECT_EQ(p.op.sv_form_forced, 0);
  EXPECT_EQ(p.fi.outfname, nullptr);
  EXPECT_EQ(p.fi.buf.ptr, nullptr);
  EXPECT_EQ(p.fi.buf_data_type, BUFDATA_NONE);
}

struct Parsed {
  int code;
  std::string out;
  std::string err;
  program_params ppar;
};

Parsed parse(std::vector<const char *> args) {
  init_channels();
  args.push_back(nullptr);
  Parsed r{0, "", "", default_params};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.code = parse_command_line(&r.ppar, args.data());
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

Expected with(void (*edit)(Expected &)) {
  Expected e;
  edit(e);
  return e;
}

// -help is -h, -e, -l and then a "p" that is no option.
const char *const kUnrecognizedP = "Error: Unrecognized option: -p\n";

// One case a line reads best as a table.
// clang-format off
TEST(ParseCommandLine, Table) {
  const ParseCase cases[] = {
      // Groups of options in one argument.
      {{"-df"}, 0, "", with([](Expected &e) { e.operation = OP_DECODE; e.force = 1; })},
      {{"-sv1ttd"}, 0, "", with([](Expected &e) {
         e.save_ext = "SV1"; e.title_dat_forced = 1; e.sv_version = SV_VER_TTD; e.sv_ver_forced = 1;
       })},
      {{"-TTPD"}, 0, "", with([](Expected &e) { e.sv_version = SV_VER_TTPD; e.sv_ver_forced = 1; })},
      {{"-tto"}, 0, "", with([](Expected &e) { e.sv_version = SV_VER_TTO; e.sv_ver_forced = 1; })},
      {{"-ttd", "-tto"}, 0, "", with([](Expected &e) { e.sv_version = SV_VER_TTO; e.sv_ver_forced = 1; })},
      {{"-Sv1"}, 0, "", with([](Expected &e) { e.save_ext = "SV1"; e.title_dat_forced = 1; })},
      {{"-sv0"}, 0, "", with([](Expected &e) { e.save_ext = "SV0"; e.title_dat_forced = 1; })},
      {{"-sv2"}, 0, "", with([](Expected &e) { e.save_ext = "SV2"; e.title_dat_forced = 1; })},
      {{"-ss0"}, 0, "", with([](Expected &e) { e.save_ext = "SS0"; e.title_dat_forced = 1; })},
      {{"-sS1"}, 0, "", with([](Expected &e) { e.save_ext = "SS1"; e.title_dat_forced = 1; })},
      {{"-trt"}, 0, "", with([](Expected &e) { e.name_char = 'T'; })},
      {{"-trc"}, 0, "", with([](Expected &e) { e.name_char = 'C'; })},
      {{"-TRH"}, 0, "", with([](Expected &e) { e.name_char = 'H'; })},
      {{"-try"}, 0, "", with([](Expected &e) { e.name_char = 'Y'; })},
      {{"-trp"}, 0, "", with([](Expected &e) { e.name_char = 'P'; })},
      {{"-help"}, 1, kUnrecognizedP, with([](Expected &e) {
         e.show_help = 1; e.operation = OP_ENCODE; e.list_mode = LIST_TABLE;
         e.conversion_option = "e"; e.check_conversion = true;
       })},
      {{"-dzq"}, 1, "Error: Unrecognized option: -zq\n", with([](Expected &e) { e.operation = OP_DECODE; })},
      {{"-ttdx"}, 1, "Error: Unrecognized option: -x\n",
       with([](Expected &e) { e.sv_version = SV_VER_TTD; e.sv_ver_forced = 1; })},
      {{"-to"}, 1, "Error: Unrecognized option: -to\n", Expected{}},
      {{"-stdoutx"}, 1, "Error: Unrecognized option: -x\n", with([](Expected &e) { e.msg_mode = MSG_MODE_STDOUT; })},
      // Arguments: separate, or attached with '=' or ':'.
      {{"-o", "out.sv1"}, 0, "", with([](Expected &e) { e.outpname = "out.sv1"; })},
      {{"-o=out.sv1"}, 0, "", with([](Expected &e) { e.outpname = "out.sv1"; })},
      {{"-o:out.sv1"}, 0, "", with([](Expected &e) { e.outpname = "out.sv1"; })},
      {{"-fo", "out"}, 0, "", with([](Expected &e) { e.force = 1; e.outpname = "out"; })},
      {{"-of", "out"}, 0, "", with([](Expected &e) { e.force = 1; e.outpname = "out"; })},
      {{"-o=x-f"}, 0, "", with([](Expected &e) { e.outpname = "x-f"; })},
      {{"-o=-d"}, 0, "", with([](Expected &e) { e.outpname = "-d"; })},
      {{"-o", "-d", "in"}, 0, "", with([](Expected &e) { e.outpname = "-d"; e.infname = "in"; })},
      {{"-title="}, 0, "", with([](Expected &e) { e.title_arg = ""; })},
      {{"-i="}, 0, "", with([](Expected &e) { e.infname = ""; })},
      {{"-o=", "b"}, 0, "", with([](Expected &e) { e.outpname = ""; e.infname = "b"; })},
      {{"-title:My Game"}, 0, "", with([](Expected &e) { e.title_arg = "My Game"; })},
      {{"-NAME=A=B"}, 0, "", with([](Expected &e) { e.title_arg = "A=B"; })},
      {{"-name", "Foo", "in"}, 0, "", with([](Expected &e) { e.title_arg = "Foo"; e.infname = "in"; })},
      {{"-title", "-f"}, 0, "", with([](Expected &e) { e.title_arg = "-f"; })},
      {{"-o", "-f"}, 0, "", with([](Expected &e) { e.outpname = "-f"; })},
      {{"-f=1"}, 1, "Error: Unrecognized option: -=1\n", with([](Expected &e) { e.force = 1; })},
      // Two options of one group take the same next element, consumed once.
      {{"-io", "name"}, 0, "", with([](Expected &e) { e.infname = "name"; e.outpname = "name"; })},
      {{"-io", "name", "x"}, 4, "Error: Too many file names specified on the command line\n",
       with([](Expected &e) { e.infname = "name"; e.outpname = "name"; })},
      // Bare arguments and the end of the options.
      // A lone "-" is a name, the standard stream's.
      {{"-"}, 0, "", with([](Expected &e) { e.infname = "-"; })},
      {{"-", "-"}, 0, "", with([](Expected &e) { e.infname = "-"; e.outpname = "-"; })},
      {{"-", "in", "-"}, 4, "Error: Too many file names specified on the command line\n",
       with([](Expected &e) { e.infname = "-"; e.outpname = "in"; })},
      {{"-i", "-", "-o", "-"}, 0, "", with([](Expected &e) { e.infname = "-"; e.outpname = "-"; })},
      {{"--", "-x"}, 0, "", with([](Expected &e) { e.infname = "-x"; })},
      {{"--", "--", "-d"}, 0, "", with([](Expected &e) { e.infname = "--"; e.outpname = "-d"; })},
      {{"-d", "--", "-f"}, 0, "", with([](Expected &e) { e.operation = OP_DECODE; e.infname = "-f"; })},
      {{"--x"}, 1, "Error: Unrecognized option: --x\n", Expected{}},
      // The two long spellings, only as whole arguments in lower case.
      {{"--help"}, 0, "", with([](Expected &e) { e.show_help = 1; })},
      {{"in", "--help"}, 0, "", with([](Expected &e) { e.infname = "in"; e.show_help = 1; })},
      {{"--version"}, 0, "", with([](Expected &e) { e.show_help = HELP_VERSION_ONLY; })},
      {{"-h", "--version"}, 0, "", with([](Expected &e) { e.show_help = HELP_VERSION_ONLY; })},
      {{"--", "--version"}, 0, "", with([](Expected &e) { e.infname = "--version"; })},
      {{"--HELP"}, 1, "Error: Unrecognized option: --HELP\n", Expected{}},
      {{"--helpx"}, 1, "Error: Unrecognized option: --helpx\n", Expected{}},
      {{"--vers"}, 1, "Error: Unrecognized option: --vers\n", Expected{}},
      {{"one", "two", "three"}, 4, "Error: Too many file names specified on the command line\n",
       with([](Expected &e) { e.infname = "one"; e.outpname = "two"; })},
      {{"one", "two", "-o", "three"}, 0, "", with([](Expected &e) { e.infname = "one"; e.outpname = "three"; })},
      {{"-i", "one", "two"}, 0, "", with([](Expected &e) { e.infname = "one"; e.outpname = "two"; })},
      {{"a", "b", "-i", "c", "-o", "d"}, 0, "", with([](Expected &e) { e.infname = "c"; e.outpname = "d"; })},
      {{"-i", "x", "-i", "y"}, 0, "", with([](Expected &e) { e.infname = "y"; })},
      {{""}, 0, "", with([](Expected &e) { e.infname = ""; })},
      {{"", ""}, 0, "", with([](Expected &e) { e.infname = ""; e.outpname = ""; })},
      // Listing: any number of names, -l anywhere; the first option that only
      // a conversion takes is kept for the refusal.
      {{"-l"}, 0, "", with([](Expected &e) { e.list_mode = LIST_TABLE; e.check_conversion = true; })},
      {{"--list", "--json"}, 0, "", with([](Expected &e) {
         e.list_mode = LIST_TABLE; e.json = 1; e.check_conversion = true;
       })},
      {{"--json"}, 0, "", with([](Expected &e) { e.json = 1; })},
      {{"--LIST"}, 1, "Error: Unrecognized option: --LIST\n", Expected{}},
      {{"a", "b", "c", "-L"}, 0, "", with([](Expected &e) {
         e.infname = "a"; e.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"-l", "a", "b", "c"}, 0, "", with([](Expected &e) {
         e.infname = "a"; e.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"a", "b", "c", "-zz", "-l"}, 4, "Error: Too many file names specified on the command line\n",
       with([](Expected &e) { e.infname = "a"; e.outpname = "b"; })},
      {{"a", "b", "c", "-title"}, 4, "Error: Too many file names specified on the command line\n",
       with([](Expected &e) { e.infname = "a"; e.outpname = "b"; })},
      {{"a", "b", "c", "-l", "-zz"}, 1, "Error: Unrecognized option: -zz\n", with([](Expected &e) {
         e.infname = "a"; e.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"-lttd", "-f", "-o", "x"}, 0, "", with([](Expected &e) {
         e.list_mode = LIST_TABLE; e.sv_version = SV_VER_TTD; e.sv_ver_forced = 1; e.force = 1;
         e.outpname = "x"; e.conversion_option = "f"; e.check_conversion = true;
       })},
      {{"-TITLE=x", "-l"}, 0, "", with([](Expected &e) {
         e.list_mode = LIST_TABLE; e.title_arg = "x"; e.conversion_option = "TITLE"; e.check_conversion = true;
       })},
      {{"-l", "-td", "-u", "-7", "-stdout"}, 0, "", with([](Expected &e) {
         e.list_mode = LIST_TABLE; e.is_title_dat = 1; e.title_dat_forced = 1; e.read_escape_modes = 2;
         e.write_escape_mode = 2; e.eight_bit_names = 0; e.msg_mode = MSG_MODE_STDOUT; e.check_conversion = true;
       })},
      // Missing arguments: the name as typed.
      {{"-title"}, 2, "Error: Option -title requires an argument\n", Expected{}},
      {{"-TITLE"}, 2, "Error: Option -TITLE requires an argument\n", Expected{}},
      {{"in", "-dO"}, 2, "Error: Option -O requires an argument\n",
       with([](Expected &e) { e.infname = "in"; e.operation = OP_DECODE; })},
      // Escape styles accumulate when read, the last one is written.
      {{"-u", "-xch"}, 0, "", with([](Expected &e) { e.read_escape_modes = 6; e.write_escape_mode = 4; })},
      {{"-u"}, 0, "", with([](Expected &e) { e.read_escape_modes = 2; e.write_escape_mode = 2; })},
      {{"-xcu"}, 0, "", with([](Expected &e) { e.read_escape_modes = 2; e.write_escape_mode = 2; })},
      {{"-xcp", "-XCA"}, 0, "", with([](Expected &e) { e.read_escape_modes = 9; e.write_escape_mode = 1; })},
      {{"-xchxcpxcaxcu"}, 0, "", with([](Expected &e) { e.read_escape_modes = 15; e.write_escape_mode = 2; })},
      // TITLE.DAT and the extension options share two fields.
      {{"-td", "-sv1"}, 0, "", with([](Expected &e) { e.save_ext = "SV1"; e.title_dat_forced = 1; })},
      {{"-sv1", "-td"}, 0, "",
       with([](Expected &e) { e.save_ext = "SV1"; e.is_title_dat = 1; e.title_dat_forced = 1; })},
      {{"-td"}, 0, "", with([](Expected &e) { e.is_title_dat = 1; e.title_dat_forced = 1; })},
      // The remaining single options.
      {{"-m"}, 0, "", with([](Expected &e) { e.rle_min_code = -128; e.rle_max_literal = 128; })},
      {{"-e"}, 0, "", with([](Expected &e) { e.operation = OP_ENCODE; })},
      {{"-c"}, 0, "", with([](Expected &e) { e.operation = OP_CHKSUM; })},
      {{"-d", "-c", "-E"}, 0, "", with([](Expected &e) { e.operation = OP_ENCODE; })},
      {{"-7"}, 0, "", with([](Expected &e) { e.eight_bit_names = 0; })},
      {{"-78"}, 0, "", Expected{}},
      {{"-h"}, 0, "", with([](Expected &e) { e.show_help = 1; })},
      {{"-?"}, 0, "", with([](Expected &e) { e.show_help = 1; })},
      {{"-stdout"}, 0, "", with([](Expected &e) { e.msg_mode = MSG_MODE_STDOUT; })},
      {{"-STDERR"}, 0, "", with([](Expected &e) { e.msg_mode = MSG_MODE_STDERR; })},
      {{"-stderr", "-stdmsg"}, 0, "", Expected{}},
      {{}, 0, "", Expected{}},
  };
  // clang-format on
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(show_args(c.args));
    Parsed r = parse(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    expect_record(r.ppar, c.want);
  }
}

// Handlers store pointers into the argument strings; nothing is copied.
TEST(ParseCommandLine, StoresPointersIntoTheArguments) {
  const char *args[] = {"-o=out.sv1", "-title", "T", "in", nullptr};
  program_params p = default_params;
  init_channels();
  ASSERT_EQ(parse_command_line(&p, args), 0);
  EXPECT_EQ(p.fi.outpname, args[0] + 3);
  EXPECT_EQ(p.title_arg, args[2]);
  EXPECT_EQ(p.fi.infname, args[3]);

  const char *args2[] = {"--", "-x", "-i:", nullptr};
  program_params q = default_params;
  ASSERT_EQ(parse_command_line(&q, args2), 0);
  EXPECT_EQ(q.fi.infname, args2[1]);
  EXPECT_EQ(q.fi.outpname, args2[2]);
}

// The names a listing lists: every bare argument, a lone "-" and the name
// of each -i, in command-line order, the arguments of other options not.
TEST(ParseCommandLine, CollectsTheNamesInOrder) {
  const char *args[] = {"a", "-l", "-", "-i", "b", "-title=t", "c", "--", "-d", "-", nullptr};
  const char *names[10] = {};
  program_params p = default_params;
  p.files.names = names;
  init_channels();
  ASSERT_EQ(parse_command_line(&p, args), 0);
  ASSERT_EQ(p.files.count, 6u);
  const char *const want[] = {args[0], args[2], args[4], args[6], args[8], args[9]};
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(names[i], want[i]) << i;
}

struct ArgCase {
  std::vector<const char *> elements;  // the current element first
  size_t name_len;                     // the cursor starts this far behind the "-"
  int na;
  const char *arg;       // null: none
  size_t cursor_offset;  // where the cursor ends, from the element's start
};

TEST(GetOptionArg, Cases) {
  const ArgCase cases[] = {
      {{"-o=out"}, 1, 0, "out", 6},
      {{"-o:out", "next"}, 1, 0, "out", 6},
      {{"-o="}, 1, 0, "", 3},
      {{"-title=a:b=c"}, 5, 0, "a:b=c", 12},
      {{"-o", "next"}, 1, 1, "next", 2},
      {{"-of", "next"}, 1, 1, "next", 2},
      {{"-o", "-f"}, 1, 1, "-f", 2},
      {{"-o"}, 1, -1, nullptr, 2},
      {{"-of"}, 1, -1, nullptr, 2},
  };
  for (const ArgCase &c : cases) {
    SCOPED_TRACE(show_args(c.elements));
    std::vector<const char *> v = c.elements;
    v.push_back(nullptr);
    const char *cursor = v[0] + 1 + c.name_len;
    const char *arg = nullptr;
    int na = get_option_arg(&cursor, v.data(), &arg);
    EXPECT_EQ(na, c.na);
    EXPECT_EQ(cursor, v[0] + c.cursor_offset);
    if (c.arg == nullptr) {
      EXPECT_EQ(arg, nullptr);
    } else {
      ASSERT_NE(arg, nullptr);
      EXPECT_STREQ(arg, c.arg);
      // The argument is the caller's own text, not a copy.
      EXPECT_TRUE(arg == v[1] || (arg > v[0] && arg <= v[0] + std::strlen(v[0])));
    }
  }
}

TEST(SwitchTable, RowsInLookupOrder) {
  struct Row {
    const char *name;
    int takes_arg;
  };
  const Row want[] = {
      {"i", 1},   {"o", 1},   {"d", 0},      {"e", 0},      {"c", 0},      {"f", 0},
      {"m", 0},   {"sv0", 0}, {"sv1", 0},    {"sv2", 0},    {"ss0", 0},    {"ss1", 0},
      {"trt", 0}, {"trc", 0}, {"trh", 0},    {"try", 0},    {"trp", 0},    {"td", 0},
      {"ttd", 0}, {"tto", 0}, {"ttpd", 0},   {"7", 0},      {"8", 0},      {"u", 0},
      {"h", 0},   {"?", 0},   {"name", 1},   {"title", 1},  {"xca", 0},    {"xcu", 0},
      {"xch", 0}, {"xcp", 0}, {"stdmsg", 0}, {"stdout", 0}, {"stderr", 0}, {"l", 0},
  };
  static_assert(sizeof want / sizeof want[0] == 36);
  for (size_t i = 0; i < 36; i++) {
    ASSERT_NE(switch_table[i].name, nullptr) << i;
    EXPECT_STREQ(switch_table[i].name, want[i].name) << i;
    EXPECT_EQ(switch_table[i].takes_arg, want[i].takes_arg) << want[i].name;
    EXPECT_NE(switch_table[i].handler, nullptr) << want[i].name;
  }
  EXPECT_EQ(switch_table[36].name, nullptr);
  // Shared handlers are shared as the table says.
  EXPECT_EQ(switch_table[0].handler, switch_table[1].handler);
  EXPECT_EQ(switch_table[7].handler, switch_table[11].handler);
  EXPECT_EQ(switch_table[12].handler, switch_table[16].handler);
  EXPECT_EQ(switch_table[18].handler, switch_table[20].handler);
  EXPECT_EQ(switch_table[21].handler, switch_table[22].handler);
  EXPECT_EQ(switch_table[24].handler, switch_table[25].handler);
  EXPECT_EQ(switch_table[26].handler, switch_table[27].handler);
  EXPECT_EQ(switch_table[28].handler, switch_table[31].handler);
  EXPECT_EQ(switch_table[32].handler, switch_table[34].handler);
  EXPECT_NE(switch_table[23].handler, switch_table[29].handler);
}

TEST(SwitchTable, NoNameIsAPrefixOfAnother) {
  for (const cl_switch *a = switch_table; a->name != nullptr; a++) {
    for (const cl_switch *b = switch_table; b->name != nullptr; b++) {
      if (a == b) continue;
      EXPECT_NE(std::strncmp(a->name, b->name, std::strlen(a->name)), 0)
          << a->name << " / " << b->name;
    }
  }
}

}  // namespace
