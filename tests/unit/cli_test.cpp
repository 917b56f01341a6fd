#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "misc/misc.h"
#include "ui/ui.h"

namespace {

struct ParseCase {
  std::vector<const char *> args;
  int code;
  const char *err;      // exact text on standard error
  program_params want;  // the defaults with what the parse writes
  // Whether the first option only a conversion takes (as typed, its length
  // in the record) is this case's subject; elsewhere it is not compared.
  bool check_conversion = false;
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

// Holds only 32-bit numbers, so its bytes are its value.
static_assert(std::has_unique_object_representations_v<op_params>);

std::string show_words(const op_params &op) {
  int32_t words[sizeof op / 4];
  std::memcpy(words, &op, sizeof op);
  std::string s;
  for (int32_t w : words) {
    s += ' ';
    s += std::to_string(w);
  }
  return s;
}

// An option noted as typed, or "(none)".
std::string shown_option(const char *s, uint32_t len) {
  return s != nullptr ? std::string(s, len) : std::string("(none)");
}

// Every field of the record: the texts by content, the rest by value. The
// structured bindings name all fields, so a field added to the record stops
// this from compiling until it is compared too.
void expect_record(const program_params &got, const program_params &want,
                   bool check_conversion = true) {
  const auto &[op, fi, title_arg, show_help, msg_mode, list_mode, json, detailed, conversion_option,
               conversion_option_len, files, map] = got;
  const auto &[w_op, w_fi, w_title_arg, w_show_help, w_msg_mode, w_list_mode, w_json, w_detailed,
               w_conversion_option, w_conversion_option_len, w_files, w_map] = want;
  EXPECT_EQ(std::memcmp(&op, &w_op, sizeof op), 0)
      << "op:" << show_words(op) << "\nwant" << show_words(w_op);
  expect_text(title_arg, w_title_arg, "title_arg");
  EXPECT_EQ(show_help, w_show_help);
  EXPECT_EQ(msg_mode, w_msg_mode);
  EXPECT_EQ(list_mode, w_list_mode);
  EXPECT_EQ(json, w_json);
  EXPECT_EQ(detailed, w_detailed);
  if (check_conversion && w_conversion_option == nullptr) {
    EXPECT_EQ(conversion_option, nullptr);
  } else if (check_conversion) {
    ASSERT_NE(conversion_option, nullptr);
    EXPECT_EQ(std::string(conversion_option, conversion_option_len),
              std::string(w_conversion_option, w_conversion_option_len));
  }
  EXPECT_EQ(files.names, w_files.names);
  EXPECT_EQ(files.count, w_files.count);
  const auto &[on, style, scale, output, refused, refused_len, tuning, tuning_len] = map;
  const auto &[w_on, w_style, w_scale, w_output, w_refused, w_refused_len, w_tuning, w_tuning_len] =
      w_map;
  EXPECT_EQ(on, w_on);
  EXPECT_EQ(style, w_style);
  EXPECT_EQ(scale, w_scale);
  if (check_conversion) {
    expect_text(output, w_output, "map.output");
    EXPECT_EQ(shown_option(refused, refused_len), shown_option(w_refused, w_refused_len));
    EXPECT_EQ(shown_option(tuning, tuning_len), shown_option(w_tuning, w_tuning_len));
  }

  const auto &[buf, infname, outpname, outfname, buf_data_type, save_ext, loaded, slot_free] = fi;
  const auto &[w_buf, w_infname, w_outpname, w_outfname, w_buf_data_type, w_save_ext, w_loaded,
               w_slot_free] = w_fi;
  EXPECT_EQ(buf.ptr, w_buf.ptr);
  EXPECT_EQ(buf.len, w_buf.len);
  expect_text(infname, w_infname, "infname");
  expect_text(outpname, w_outpname, "outpname");
  EXPECT_EQ(outfname, w_outfname);
  EXPECT_EQ(buf_data_type, w_buf_data_type);
  EXPECT_EQ(std::string(save_ext, sizeof save_ext), std::string(w_save_ext, sizeof w_save_ext));
  const auto &[device, inode, size, modified_ns, regular, known] = loaded;
  const auto &[w_device, w_inode, w_size, w_modified_ns, w_regular, w_known] = w_loaded;
  EXPECT_EQ(device, w_device);
  EXPECT_EQ(inode, w_inode);
  EXPECT_EQ(size, w_size);
  EXPECT_EQ(modified_ns, w_modified_ns);
  EXPECT_EQ(regular, w_regular);
  EXPECT_EQ(known, w_known);
  EXPECT_EQ(slot_free, w_slot_free);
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

// The product's defaults, edited.
program_params with(void (*edit)(program_params &)) {
  program_params e = default_params;
  edit(e);
  return e;
}

// Sets the extension positions 0..2 of the expected record.
void ext(program_params &e, const char *three) { std::memcpy(e.fi.save_ext, three, 3); }

// Sets the first option only a conversion takes, as typed.
void conversion(program_params &e, const char *typed) {
  e.conversion_option = typed;
  e.conversion_option_len = static_cast<uint32_t>(std::strlen(typed));
}

// Sets the first option that --map refuses, as typed.
void refused(program_params &e, const char *typed) {
  e.map.refused = typed;
  e.map.refused_len = static_cast<uint32_t>(std::strlen(typed));
}

// Sets the first --map-style or --map-scale, as typed without its first dash.
void tuning(program_params &e, const char *typed) {
  e.map.tuning = typed;
  e.map.tuning_len = static_cast<uint32_t>(std::strlen(typed));
}

// -help is -h, -e, -l and then a "p" that is no option.
const char *const kUnrecognizedP = "Error: Unrecognized option: -p\n";

// One case a line reads best as a table.
// clang-format off
TEST(ParseCommandLine, Table) {
  const ParseCase cases[] = {
      // Groups of options in one argument.
      {{"-df"}, 0, "", with([](program_params &e) { e.op.operation = OP_DECODE; e.op.force = 1; })},
      {{"-sv1ttd"}, 0, "", with([](program_params &e) {
         ext(e, "SV1"); e.op.title_dat_forced = 1; e.op.sv_version = SV_VER_TTD; e.op.sv_ver_forced = 1;
       })},
      {{"-TTPD"}, 0, "", with([](program_params &e) { e.op.sv_version = SV_VER_TTPD; e.op.sv_ver_forced = 1; })},
      {{"-tto"}, 0, "", with([](program_params &e) { e.op.sv_version = SV_VER_TTO; e.op.sv_ver_forced = 1; })},
      {{"-ttd", "-tto"}, 0, "", with([](program_params &e) { e.op.sv_version = SV_VER_TTO; e.op.sv_ver_forced = 1; })},
      {{"-Sv1"}, 0, "", with([](program_params &e) { ext(e, "SV1"); e.op.title_dat_forced = 1; })},
      {{"-sv0"}, 0, "", with([](program_params &e) { ext(e, "SV0"); e.op.title_dat_forced = 1; })},
      {{"-sv2"}, 0, "", with([](program_params &e) { ext(e, "SV2"); e.op.title_dat_forced = 1; })},
      {{"-ss0"}, 0, "", with([](program_params &e) { ext(e, "SS0"); e.op.title_dat_forced = 1; })},
      {{"-sS1"}, 0, "", with([](program_params &e) { ext(e, "SS1"); e.op.title_dat_forced = 1; })},
      {{"-trt"}, 0, "", with([](program_params &e) { e.fi.save_ext[4] = 'T'; })},
      {{"-trc"}, 0, "", with([](program_params &e) { e.fi.save_ext[4] = 'C'; })},
      {{"-TRH"}, 0, "", with([](program_params &e) { e.fi.save_ext[4] = 'H'; })},
      {{"-try"}, 0, "", with([](program_params &e) { e.fi.save_ext[4] = 'Y'; })},
      {{"-trp"}, 0, "", with([](program_params &e) { e.fi.save_ext[4] = 'P'; })},
      {{"-help"}, 1, kUnrecognizedP, with([](program_params &e) {
         e.show_help = 1; e.op.operation = OP_ENCODE; e.list_mode = LIST_TABLE; conversion(e, "e"); refused(e, "e");
       }), true},
      {{"-dzq"}, 1, "Error: Unrecognized option: -zq\n", with([](program_params &e) { e.op.operation = OP_DECODE; })},
      {{"-ttdx"}, 1, "Error: Unrecognized option: -x\n",
       with([](program_params &e) { e.op.sv_version = SV_VER_TTD; e.op.sv_ver_forced = 1; })},
      {{"-to"}, 1, "Error: Unrecognized option: -to\n", default_params},
      {{"-stdoutx"}, 1, "Error: Unrecognized option: -x\n", with([](program_params &e) { e.msg_mode = MSG_MODE_STDOUT; })},
      // Arguments: separate, or attached with '=' or ':'.
      {{"-o", "out.sv1"}, 0, "", with([](program_params &e) { e.fi.outpname = "out.sv1"; })},
      {{"-o=out.sv1"}, 0, "", with([](program_params &e) { e.fi.outpname = "out.sv1"; })},
      {{"-o:out.sv1"}, 0, "", with([](program_params &e) { e.fi.outpname = "out.sv1"; })},
      {{"-fo", "out"}, 0, "", with([](program_params &e) { e.op.force = 1; e.fi.outpname = "out"; })},
      {{"-of", "out"}, 0, "", with([](program_params &e) { e.op.force = 1; e.fi.outpname = "out"; })},
      {{"-o=x-f"}, 0, "", with([](program_params &e) { e.fi.outpname = "x-f"; })},
      {{"-o=-d"}, 0, "", with([](program_params &e) { e.fi.outpname = "-d"; })},
      {{"-o", "-d", "in"}, 0, "", with([](program_params &e) { e.fi.outpname = "-d"; e.fi.infname = "in"; })},
      {{"-title="}, 0, "", with([](program_params &e) { e.title_arg = ""; })},
      {{"-i="}, 0, "", with([](program_params &e) { e.fi.infname = ""; })},
      {{"-o=", "b"}, 0, "", with([](program_params &e) { e.fi.outpname = ""; e.fi.infname = "b"; })},
      {{"-title:My Game"}, 0, "", with([](program_params &e) { e.title_arg = "My Game"; })},
      {{"-NAME=A=B"}, 0, "", with([](program_params &e) { e.title_arg = "A=B"; })},
      {{"-name", "Foo", "in"}, 0, "", with([](program_params &e) { e.title_arg = "Foo"; e.fi.infname = "in"; })},
      {{"-title", "-f"}, 0, "", with([](program_params &e) { e.title_arg = "-f"; })},
      {{"-o", "-f"}, 0, "", with([](program_params &e) { e.fi.outpname = "-f"; })},
      {{"-f=1"}, 1, "Error: Unrecognized option: -=1\n", with([](program_params &e) { e.op.force = 1; })},
      // Two options of one group take the same next element, consumed once.
      {{"-io", "name"}, 0, "", with([](program_params &e) { e.fi.infname = "name"; e.fi.outpname = "name"; })},
      {{"-io", "name", "x"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "name"; e.fi.outpname = "name"; })},
      // Bare arguments and the end of the options.
      // A lone "-" is a name, the standard stream's.
      {{"-"}, 0, "", with([](program_params &e) { e.fi.infname = "-"; })},
      {{"-", "-"}, 0, "", with([](program_params &e) { e.fi.infname = "-"; e.fi.outpname = "-"; })},
      {{"-", "in", "-"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "-"; e.fi.outpname = "in"; })},
      {{"-i", "-", "-o", "-"}, 0, "", with([](program_params &e) { e.fi.infname = "-"; e.fi.outpname = "-"; })},
      {{"--", "-x"}, 0, "", with([](program_params &e) { e.fi.infname = "-x"; })},
      {{"--", "--", "-d"}, 0, "", with([](program_params &e) { e.fi.infname = "--"; e.fi.outpname = "-d"; })},
      {{"-d", "--", "-f"}, 0, "", with([](program_params &e) { e.op.operation = OP_DECODE; e.fi.infname = "-f"; })},
      {{"--x"}, 1, "Error: Unrecognized option: --x\n", default_params},
      // The two long spellings, only as whole arguments in lower case.
      {{"--help"}, 0, "", with([](program_params &e) { e.show_help = 1; })},
      {{"in", "--help"}, 0, "", with([](program_params &e) { e.fi.infname = "in"; e.show_help = 1; })},
      {{"--version"}, 0, "", with([](program_params &e) { e.show_help = HELP_VERSION_ONLY; })},
      {{"-h", "--version"}, 0, "", with([](program_params &e) { e.show_help = HELP_VERSION_ONLY; })},
      {{"--", "--version"}, 0, "", with([](program_params &e) { e.fi.infname = "--version"; })},
      {{"--HELP"}, 1, "Error: Unrecognized option: --HELP\n", default_params},
      {{"--helpx"}, 1, "Error: Unrecognized option: --helpx\n", default_params},
      {{"--vers"}, 1, "Error: Unrecognized option: --vers\n", default_params},
      {{"one", "two", "three"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "one"; e.fi.outpname = "two"; })},
      {{"one", "two", "-o", "three"}, 0, "", with([](program_params &e) { e.fi.infname = "one"; e.fi.outpname = "three"; })},
      {{"-i", "one", "two"}, 0, "", with([](program_params &e) { e.fi.infname = "one"; e.fi.outpname = "two"; })},
      {{"a", "b", "-i", "c", "-o", "d"}, 0, "", with([](program_params &e) { e.fi.infname = "c"; e.fi.outpname = "d"; })},
      {{"-i", "x", "-i", "y"}, 0, "", with([](program_params &e) { e.fi.infname = "y"; })},
      {{""}, 0, "", with([](program_params &e) { e.fi.infname = ""; })},
      {{"", ""}, 0, "", with([](program_params &e) { e.fi.infname = ""; e.fi.outpname = ""; })},
      // Listing: any number of names, -l anywhere; the first option that only
      // a conversion takes is kept for the refusal.
      {{"-l"}, 0, "", with([](program_params &e) { e.list_mode = LIST_TABLE; refused(e, "l"); }), true},
      {{"--list", "--json"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.json = 1; refused(e, "-list");
       }), true},
      {{"--json"}, 0, "", with([](program_params &e) { e.json = 1; })},
      // -v, the detailed form, joins -l as in "-lv"; the run refuses it alone.
      {{"-lv"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.detailed = 1; refused(e, "l");
       }), true},
      {{"-V", "-l"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.detailed = 1; refused(e, "V");
       }), true},
      {{"-v"}, 0, "", with([](program_params &e) { e.detailed = 1; refused(e, "v"); })},
      {{"-vz"}, 1, "Error: Unrecognized option: -z\n", with([](program_params &e) { e.detailed = 1; refused(e, "v"); })},
      {{"--LIST"}, 1, "Error: Unrecognized option: --LIST\n", default_params},
      {{"a", "b", "c", "-L"}, 0, "", with([](program_params &e) {
         e.fi.infname = "a"; e.fi.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"-l", "a", "b", "c"}, 0, "", with([](program_params &e) {
         e.fi.infname = "a"; e.fi.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"a", "b", "c", "-zz", "-l"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "a"; e.fi.outpname = "b"; })},
      {{"a", "b", "c", "-title"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "a"; e.fi.outpname = "b"; })},
      {{"a", "b", "c", "-l", "-zz"}, 1, "Error: Unrecognized option: -zz\n", with([](program_params &e) {
         e.fi.infname = "a"; e.fi.outpname = "b"; e.list_mode = LIST_TABLE;
       })},
      {{"-lttd", "-f", "-o", "x"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.op.sv_version = SV_VER_TTD; e.op.sv_ver_forced = 1; e.op.force = 1;
         e.fi.outpname = "x"; e.map.output = "x"; conversion(e, "f"); refused(e, "l");
       }), true},
      {{"-TITLE=x", "-l"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.title_arg = "x"; conversion(e, "TITLE"); refused(e, "TITLE");
       }), true},
      {{"-l", "-td", "-u", "-7", "-stdout"}, 0, "", with([](program_params &e) {
         e.list_mode = LIST_TABLE; e.op.is_title_dat = 1; e.op.title_dat_forced = 1; e.op.read_escape_modes = 2;
         e.op.write_escape_mode = 2; e.op.eight_bit_names = 0; e.msg_mode = MSG_MODE_STDOUT; refused(e, "l");
       }), true},
      // Map: any number of names, the output only from -o; the first option
      // it refuses is kept for the refusal, -o and -f are not among them.
      {{"--map", "a", "b", "c"}, 0, "", with([](program_params &e) {
         e.map.on = 1; e.fi.infname = "a"; e.fi.outpname = "b";
       }), true},
      {{"a", "b", "c", "--map", "-f", "-o", "d/"}, 0, "", with([](program_params &e) {
         e.map.on = 1; e.fi.infname = "a"; e.fi.outpname = "d/"; e.map.output = "d/"; e.op.force = 1;
         conversion(e, "f");
       }), true},
      {{"--map", "-m", "-c", "x"}, 0, "", with([](program_params &e) {
         e.map.on = 1; e.fi.infname = "x"; e.op.rle_min_code = -128; e.op.rle_max_literal = 128;
         e.op.operation = OP_CHKSUM; conversion(e, "m"); refused(e, "m");
       }), true},
      {{"--map", "--json"}, 0, "", with([](program_params &e) { e.map.on = 1; e.json = 1; refused(e, "-json"); }), true},
      {{"--map-style=owners", "--map-scale=8"}, 0, "", with([](program_params &e) {
         e.map.style = MAP_STYLE_OWNERS; e.map.scale = 8; tuning(e, "-map-style");
       }), true},
      {{"--map-scale=1", "--map-style=height", "--map-style=terrain"}, 0, "", with([](program_params &e) {
         e.map.style = MAP_STYLE_TERRAIN; e.map.scale = 1; tuning(e, "-map-scale");
       }), true},
      {{"--map-style", "owners"}, 2, "Error: Option --map-style requires an argument\n", default_params},
      {{"--map-scale"}, 2, "Error: Option --map-scale requires an argument\n", default_params},
      {{"--map-style=Owners"}, 3, "Error: Option --map-style takes terrain, owners or height, not \"Owners\"\n",
       with([](program_params &e) { tuning(e, "-map-style"); }), true},
      {{"--map-style="}, 3, "Error: Option --map-style takes terrain, owners or height, not \"\"\n",
       with([](program_params &e) { tuning(e, "-map-style"); }), true},
      {{"--map-scale=9"}, 3, "Error: Option --map-scale takes a whole number from 1 to 8, not \"9\"\n",
       with([](program_params &e) { tuning(e, "-map-scale"); }), true},
      {{"--map-scale=0"}, 3, "Error: Option --map-scale takes a whole number from 1 to 8, not \"0\"\n",
       with([](program_params &e) { tuning(e, "-map-scale"); }), true},
      {{"--map-scale=02"}, 3, "Error: Option --map-scale takes a whole number from 1 to 8, not \"02\"\n",
       with([](program_params &e) { tuning(e, "-map-scale"); }), true},
      {{"--map-scale=2x"}, 3, "Error: Option --map-scale takes a whole number from 1 to 8, not \"2x\"\n",
       with([](program_params &e) { tuning(e, "-map-scale"); }), true},
      {{"--map-scale=\x1b"}, 3, "Error: Option --map-scale takes a whole number from 1 to 8, not \"?\"\n",
       with([](program_params &e) { tuning(e, "-map-scale"); }), true},
      {{"--MAP"}, 1, "Error: Unrecognized option: --MAP\n", default_params},
      {{"--maps"}, 1, "Error: Unrecognized option: --maps\n", default_params},
      {{"--map=x"}, 1, "Error: Unrecognized option: --map=x\n", default_params},
      {{"--map-stylex=owners"}, 1, "Error: Unrecognized option: --map-stylex=owners\n", default_params},
      {{"a", "b", "c", "--map-style"}, 4, "Error: Too many file names specified on the command line\n",
       with([](program_params &e) { e.fi.infname = "a"; e.fi.outpname = "b"; })},
      // Missing arguments: the name as typed.
      {{"-title"}, 2, "Error: Option -title requires an argument\n", default_params},
      {{"-TITLE"}, 2, "Error: Option -TITLE requires an argument\n", default_params},
      {{"in", "-dO"}, 2, "Error: Option -O requires an argument\n",
       with([](program_params &e) { e.fi.infname = "in"; e.op.operation = OP_DECODE; })},
      // Escape styles accumulate when read, the last one is written.
      {{"-u", "-xch"}, 0, "", with([](program_params &e) { e.op.read_escape_modes = 6; e.op.write_escape_mode = 4; })},
      {{"-u"}, 0, "", with([](program_params &e) { e.op.read_escape_modes = 2; e.op.write_escape_mode = 2; })},
      {{"-xcu"}, 0, "", with([](program_params &e) { e.op.read_escape_modes = 2; e.op.write_escape_mode = 2; })},
      {{"-xcp", "-XCA"}, 0, "", with([](program_params &e) { e.op.read_escape_modes = 9; e.op.write_escape_mode = 1; })},
      {{"-xchxcpxcaxcu"}, 0, "", with([](program_params &e) { e.op.read_escape_modes = 15; e.op.write_escape_mode = 2; })},
      // TITLE.DAT and the extension options share two fields.
      {{"-td", "-sv1"}, 0, "", with([](program_params &e) { ext(e, "SV1"); e.op.title_dat_forced = 1; })},
      {{"-sv1", "-td"}, 0, "",
       with([](program_params &e) { ext(e, "SV1"); e.op.is_title_dat = 1; e.op.title_dat_forced = 1; })},
      {{"-td"}, 0, "", with([](program_params &e) { e.op.is_title_dat = 1; e.op.title_dat_forced = 1; })},
      // The remaining single options.
      {{"-m"}, 0, "", with([](program_params &e) { e.op.rle_min_code = -128; e.op.rle_max_literal = 128; })},
      {{"-e"}, 0, "", with([](program_params &e) { e.op.operation = OP_ENCODE; })},
      {{"-c"}, 0, "", with([](program_params &e) { e.op.operation = OP_CHKSUM; })},
      {{"-d", "-c", "-E"}, 0, "", with([](program_params &e) { e.op.operation = OP_ENCODE; })},
      {{"-7"}, 0, "", with([](program_params &e) { e.op.eight_bit_names = 0; })},
      {{"-78"}, 0, "", default_params},
      {{"-h"}, 0, "", with([](program_params &e) { e.show_help = 1; })},
      {{"-?"}, 0, "", with([](program_params &e) { e.show_help = 1; })},
      {{"-stdout"}, 0, "", with([](program_params &e) { e.msg_mode = MSG_MODE_STDOUT; })},
      {{"-STDERR"}, 0, "", with([](program_params &e) { e.msg_mode = MSG_MODE_STDERR; })},
      {{"-stderr", "-stdmsg"}, 0, "", default_params},
      {{}, 0, "", default_params},
  };
  // clang-format on
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(show_args(c.args));
    Parsed r = parse(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    expect_record(r.ppar, c.want, c.check_conversion);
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

// The row of `name` in `table`, or null.
const cl_switch *row_named(const cl_switch *table, const char *name) {
  for (const cl_switch *row = table; row->name != nullptr; row++) {
    if (std::strcmp(row->name, name) == 0) return row;
  }
  return nullptr;
}

// Each row as the parser needs it: whether it takes an argument, and which
// rows share one handler (the same letter) or must not (another letter).
TEST(SwitchTable, RowsByName) {
  struct Row {
    const char *name;
    int takes_arg;
    char handler;
  };
  const Row want[] = {
      {"i", 1, 'i'},      {"o", 1, 'i'},      {"d", 0, 'd'},      {"e", 0, 'e'},
      {"c", 0, 'c'},      {"f", 0, 'f'},      {"m", 0, 'm'},      {"sv0", 0, 's'},
      {"sv1", 0, 's'},    {"sv2", 0, 's'},    {"ss0", 0, 's'},    {"ss1", 0, 's'},
      {"trt", 0, 'r'},    {"trc", 0, 'r'},    {"trh", 0, 'r'},    {"try", 0, 'r'},
      {"trp", 0, 'r'},    {"td", 0, 'D'},     {"ttd", 0, 'v'},    {"tto", 0, 'v'},
      {"ttpd", 0, 'v'},   {"7", 0, '7'},      {"8", 0, '7'},      {"u", 0, 'u'},
      {"h", 0, 'h'},      {"?", 0, 'h'},      {"name", 1, 'n'},   {"title", 1, 'n'},
      {"xca", 0, 'x'},    {"xcu", 0, 'x'},    {"xch", 0, 'x'},    {"xcp", 0, 'x'},
      {"stdmsg", 0, 'M'}, {"stdout", 0, 'M'}, {"stderr", 0, 'M'}, {"l", 0, 'l'},
      {"v", 0, 'V'},
  };
  for (const Row &w : want) {
    SCOPED_TRACE(w.name);
    const cl_switch *row = row_named(switch_table, w.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->takes_arg, w.takes_arg);
    EXPECT_NE(row->handler, nullptr);
    for (const Row &other : want) {
      const cl_switch *o = row_named(switch_table, other.name);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(row->handler == o->handler, w.handler == other.handler) << other.name;
    }
  }
}

TEST(SwitchTable, LongRowsByName) {
  // The map's two settings take their argument after "="; the rest none.
  const std::set<std::string> with_argument = {"--map-style", "--map-scale"};
  for (const char *name :
       {"--help", "--version", "--list", "--json", "--map", "--map-style", "--map-scale"}) {
    const cl_switch *row = row_named(long_switch_table, name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->takes_arg, with_argument.count(name) != 0 ? 1 : 0) << name;
    EXPECT_NE(row->handler, nullptr) << name;
  }
  for (const cl_switch *row = long_switch_table; row->name != nullptr; row++) {
    EXPECT_EQ(std::strncmp(row->name, "--", 2), 0) << row->name;
    EXPECT_EQ(row->takes_arg, with_argument.count(row->name) != 0 ? 1 : 0) << row->name;
  }
  // The long spellings of short options do what those do.
  EXPECT_EQ(row_named(long_switch_table, "--help")->handler, row_named(switch_table, "h")->handler);
  EXPECT_EQ(row_named(long_switch_table, "--list")->handler, row_named(switch_table, "l")->handler);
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

// --- The tables against the help and the documents ---------------------------

// The names as the tables hold them: a short option without its dash, a long
// one with both.
using Names = std::set<std::string>;

Names table_names() {
  Names names;
  for (const cl_switch *row = switch_table; row->name != nullptr; row++) names.insert(row->name);
  for (const cl_switch *row = long_switch_table; row->name != nullptr; row++) {
    names.insert(row->name);
  }
  return names;
}

// A dash inside a name joins its words ("--map-style").
bool is_name_char(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?' ||
         (c == '-' && !first);
}

// The options written in `text`: "-x" or "--x" after the start, a space or
// one of "[(," and before the end, a space, "=" or one of ",.])" (so
// "-xc{a,u}", "8-bit" and "<input-file>" are no options, and
// "--map-style=owners" is "--map-style"). Lower case, as in the tables.
void add_options(const std::string &text, Names *names) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '-' || (i > 0 && std::strchr(" \t\n[(,", text[i - 1]) == nullptr)) continue;
    size_t dashes = text.compare(i, 2, "--") == 0 ? 2 : 1;
    size_t end = i + dashes;
    while (end < text.size() && is_name_char(text[end], end == i + dashes)) end++;
    if (end == i + dashes ||
        (end < text.size() && std::strchr(" \t\n,.])=", text[end]) == nullptr)) {
      continue;
    }
    std::string name = text.substr(dashes == 1 ? i + 1 : i, dashes == 1 ? end - i - 1 : end - i);
    for (char &c : name) c = ascii_lower(c);
    names->insert(name);
    i = end;
  }
}

std::string read_source_file(const char *relative) {
  std::ifstream in(std::string(GRADLOW_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The full help as printed.
Names help_names() {
  init_channels();
  testing::internal::CaptureStdout();
  print_usage(1);
  Names names;
  add_options(testing::internal::GetCapturedStdout(), &names);
  return names;
}

// The heading line of each item of the manual page's OPTIONS section, with
// the troff escapes of dashes and fonts undone.
Names man_page_names() {
  std::istringstream page(read_source_file("doc/gradlow.1"));
  Names names;
  bool in_options = false;
  bool heading_next = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (heading_next) {
      std::string plain;
      for (size_t i = 0; i < line.size(); i++) {
        if (line.compare(i, 2, "\\-") == 0) {
          plain += '-';
          i++;
        } else if (line.compare(i, 2, "\\f") == 0) {
          i += 2;
        } else if (line[i] != '"') {
          plain += line[i];
        }
      }
      add_options(plain, &names);
    }
    heading_next = line == ".TP";
  }
  return names;
}

// The first column of the manual's table of options: the rows of the section
// "Options", up to the next heading of its level or above.
Names manual_names() {
  std::istringstream manual(read_source_file("gradlow.md"));
  Names names;
  bool in_options = false;
  std::size_t options_level = 0;
  for (std::string line; std::getline(manual, line);) {
    const std::size_t level = line.find_first_not_of('#');
    if (level != 0 && level != std::string::npos && line[level] == ' ') {
      if (line.compare(level, std::string::npos, " Options") == 0) {
        in_options = true;
        options_level = level;
      } else if (level <= options_level) {
        in_options = false;
      }
    }
    if (!in_options || line.rfind("| `", 0) != 0) continue;
    std::string first = line.substr(1, line.find('|', 1) - 1);
    std::string plain;
    for (char c : first) {
      if (c != '`') plain += c;
    }
    add_options(plain, &names);
  }
  return names;
}

// The help lists every option but these: -? beside -h, and the long ones,
// which are for users of other tools.
const Names kNotInHelp = {"?", "--help", "--version"};

// A new row needs its line in the help, its item in the manual page and its
// row in the manual; a documented option needs its row.
TEST(SwitchTable, EveryOptionIsDocumentedAndEveryDocumentedOptionExists) {
  const Names table = table_names();
  const struct {
    const char *where;
    Names names;
    const Names *left_out;
  } documents[] = {
      {"the help", help_names(), &kNotInHelp},
      {"the manual page", man_page_names(), nullptr},
      {"the manual's table of options", manual_names(), nullptr},
  };
  for (const auto &d : documents) {
    for (const std::string &name : table) {
      if (d.left_out != nullptr && d.left_out->count(name) != 0) {
        EXPECT_EQ(d.names.count(name), 0u) << name << " is in " << d.where << " after all";
      } else {
        EXPECT_EQ(d.names.count(name), 1u) << "the option " << name << " is missing in " << d.where;
      }
    }
    for (const std::string &name : d.names) {
      EXPECT_EQ(table.count(name), 1u)
          << d.where << " documents " << name << ", which no table has";
    }
  }
}

}  // namespace
