#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture.h"

namespace {

// Copies the message into a string at once, because strerror may reuse its buffer on a later call.
// Taking the wording from the running system keeps the expected texts valid wherever the tests
// run.
std::string text_of(int errnum) { return strerror(errnum); }

class UiTest : public testing::Test {
 protected:
  // Resetting on both sides means a test neither inherits a routing from earlier code nor leaves
  // one behind. The death tests use no fixture and so depend on the reset in TearDown.
  void SetUp() override { init_channels(); }
  void TearDown() override { init_channels(); }
};

// --- Channels ---------------------------------------------------------------

// A failed open: a progress line completed by " Error!" and a report.
void failed_open() {
  // Leaves its line open, without a newline. The next call supplies " Error!" and the line end
  // before it writes the report, so swapping the two would break the expected text.
  ui_opening("TRT00.SV1");
  ui_cannot_open_input(ENOENT);
}

TEST_F(UiTest, ChannelsRouteMessagesAndErrors) {
  const std::string progress = "Opening \"TRT00.SV1\"... Error!\n";
  const std::string report = "** Cannot open input file (" + text_of(ENOENT) + ")\n";
  struct Case {
    msg_mode_code mode;
    std::string out;
    std::string err;
  };
  // MSG_MODE_STDMSG splits the exchange, progress to standard output and report to standard error.
  // The other two modes put both on one stream, where the order must still be progress first, then
  // report.
  const Case cases[] = {
      {MSG_MODE_STDMSG, progress, report},
      {MSG_MODE_STDOUT, progress + report, ""},
      {MSG_MODE_STDERR, "", progress + report},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    select_channels(c.mode);
    Output o = capture(failed_open);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(UiTest, InitChannelsRestoresStartState) {
  // Starts from a routing that differs from the initial one. If init_channels did nothing, "Found"
  // would turn up on the error stream and the test would fail.
  select_channels(MSG_MODE_STDERR);
  init_channels();
  Output o = capture([] {
    ui_found();
    ui_try_help();
  });
  EXPECT_EQ(o.out, "Found\n");
  EXPECT_EQ(o.err, "Try \"gradlow\" (no arguments) for help.\n");
}

TEST_F(UiTest, HelpFollowsMessageStream) {
  select_channels(MSG_MODE_STDERR);
  Output o = capture([] {
    print_banner();
    print_usage(1);
  });
  EXPECT_EQ(o.out, "");
  // One heading from the long help is enough to show that the text went to the error stream; the
  // empty standard output covers the banner as well.
  EXPECT_NE(o.err.find("Ouptut control:\n"), std::string::npos);
}

// --- Building blocks -------------------------------------------------------

TEST_F(UiTest, ErrorTextCuts) {
  // Must outlive the table below, which holds only a pointer to its characters. At 80 characters
  // it is longer than the limit of 64, so 16 of them have to be dropped.
  const std::string long_text(80, 'x');
  struct Case {
    const char *text;
    std::string expected;
  };
  // The text ends at the first newline or after 64 characters, whichever comes first. Short text
  // passes unchanged and empty text stays empty.
  const Case cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"first line\nsecond line", "first line"},
      {long_text.c_str(), std::string(64, 'x')},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(std::string(clip_error_text(c.text)), c.expected);
  EXPECT_EQ(std::string(error_text(ENOENT)), text_of(ENOENT));
}

TEST_F(UiTest, ProceedIfForced) {
  // Starts at a value that neither call returns, so a result that was never assigned cannot pass
  // for 1. The second half expects 0 while the variable still holds 1 from the first.
  int result = -1;
  Output o = capture([&] {
    // Prints the sentence without ending the line. proceed_if_forced then either adds the note in
    // brackets and returns 1, or ends the line, prints the advice to use -f and returns 0.
    ui_checksum_incorrect();
    result = proceed_if_forced(1);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(o.err, "File checksum is incorrect!  (-f option specified, proceeding)\n");

  o = capture([&] {
    ui_checksum_incorrect();
    result = proceed_if_forced(0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(o.err, "File checksum is incorrect!\nAborting. Use -f to proceed anyway.\n");
  EXPECT_EQ(o.out, "");
}

// The stream keeps the error number of a deferred report (io_test); the
// report shows the one it is given.
TEST_F(UiTest, CloseFailureShowsItsErrorNumber) {
  for (int errnum : {EIO, ENOSPC}) {
    Output o = capture([errnum] { ui_close_failed(errnum); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "** Failed to close the output file (" + text_of(errnum) + ")\n");
  }
}

TEST_F(UiTest, VersionNamesAndLandscapeStyles) {
  EXPECT_STREQ(tt_version_name(SV_VER_TTPD), "Transport Tycoon Playable Demonstration");
  EXPECT_STREQ(tt_version_name(SV_VER_TTO), "Transport Tycoon");
  EXPECT_STREQ(tt_version_name(SV_VER_TTD), "Transport Tycoon Deluxe");
  // The position in this array is the landscape code, so the order matters: the listing test
  // stores 3 and expects "toyland", and code 4 is already out of range.
  EXPECT_STREQ(landscape_styles[0], "temperate");
  EXPECT_STREQ(landscape_styles[1], "sub-arctic");
  EXPECT_STREQ(landscape_styles[2], "sub-tropical");
  EXPECT_STREQ(landscape_styles[3], "toyland");
}

TEST(UiDeathTest, ConsistencyChecksStopTheProgram) {
  // EXPECT_DEATH runs the statement in a child process and matches a regular expression against
  // its error output, hence the escaped full stop. The test process itself carries on with the
  // next check.
  EXPECT_DEATH(ui_internal_check_failed("SomeCheck"),
               "Internal error: consistency check 'SomeCheck' failed\\.");
  EXPECT_DEATH(tt_version_name(SV_VER_UNKNOWN), "consistency check");
  EXPECT_DEATH(ui_landscape(4), "consistency check");
  op_params op = default_params.op;
  op.operation = OP_DECODE;
  EXPECT_DEATH(ui_landscape_undetectable(&op), "consistency check");
  // The two functions accept different operations: a landscape reason exists for OP_CHKSUM, as the
  // table in DetectionReasons shows, but a players reason does not.
  op.operation = OP_CHKSUM;
  EXPECT_DEATH(ui_players_undetectable(&op), "consistency check");
}

// --- Messages with tricky formats ------------------------------------------

TEST_F(UiTest, ChecksumResultLine) {
  struct Case {
    uint32_t computed, stored;
    int adjusted;
    const char *expected;
  };
  // A mismatch shows the stored value whether or not the adjusted flag is set. Only when both
  // values are equal does the flag choose between "(adjusted)" and "(OK)". Values are padded to
  // eight digits, so 0x2A appears as 0x0000002A.
  const Case cases[] = {
      {0x0001ABCD, 0xFFFF0000, 0, " done.  Checksum: 0x0001ABCD (In file: 0xFFFF0000)\n"},
      {0x0001ABCD, 0xFFFF0000, 1, " done.  Checksum: 0x0001ABCD (In file: 0xFFFF0000)\n"},
      {0xDEADBEEF, 0xDEADBEEF, 1, " done.  Checksum: 0xDEADBEEF (adjusted)\n"},
      {0x0000002A, 0x0000002A, 0, " done.  Checksum: 0x0000002A (OK)\n"},
  };
  for (const Case &c : cases) {
    Output o = capture([&] { ui_checksum_result(c.computed, c.stored, c.adjusted); });
    EXPECT_EQ(o.out, c.expected);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(UiTest, PlayersLine) {
  // A negative count means unknown and prints nothing, whereas 0 is a real count and gets its
  // line.
  EXPECT_EQ(capture([] { ui_players(-1); }).out, "");
  EXPECT_EQ(capture([] { ui_players(2); }).out, "Number of players: 2\n");
  EXPECT_EQ(capture([] { ui_players(0); }).out, "Number of players: 0\n");
}

TEST_F(UiTest, FormattedMessages) {
  struct Case {
    const char *name;
    void (*print)();
    const char *out;
    const char *err;
  };
  const Case cases[] = {
      {"file size", [] { ui_file_size(618873); }, " done.\nSize: 618873 byte(s).", ""},
      {"file type forced",
       [] {
         op_params op = default_params.op;
         op.sv_version = SV_VER_TTD;
         op.sv_ver_forced = 1;
         ui_file_type(&op, 1);
       },
       "File type: Transport Tycoon Deluxe uncompressed savegame\n  (file type forced on the "
       "command line)\n",
       ""},
      {"file type",
       [] {
         op_params op = default_params.op;
         op.sv_version = SV_VER_TTO;
         ui_file_type(&op, 0);
       },
       "File type: Transport Tycoon savegame\n", ""},
      {"title checksum", [] { ui_title_checksum_wrong(0x00AB, 0x1234); },
       "Title checksum is incorrect (computed: 0x00AB, in file: 0x1234).\n", ""},
      {"bad extension byte", [] { ui_bad_extension_byte(-1, 2); }, "",
       "Incorrect TTDPatch vehicle array extension byte!\n  (is -1, file size indicates 2)."},
      {"raw extension byte", [] { ui_bad_extension_byte(0xFE, 1); }, "",
       "Incorrect TTDPatch vehicle array extension byte!\n  (is -2, file size indicates 1)."},
      {"landscape unknown", [] { ui_landscape_unknown(0x0F); }, "",
       "Unknown landscape style!  (code 0x0F).\n"},
      {"no free slot", ui_no_free_slot, "",
       "** Error: Cannot create a new savegame (no available file names).\n"
       "   Overwrite an existing file or specify a different directory."},
      {"unrecognized option", [] { ui_unrecognized_option("xyz=1", 3); }, "",
       "Error: Unrecognized option: -xyz\n"},
      {"needs argument", [] { ui_option_needs_arg("title", 5); }, "",
       "Error: Option -title requires an argument\n"},
      {"load out of memory",
       [] {
         ui_loading();
         ui_load_out_of_memory();
       },
       "  Loading...\n", "** Out of memory!\n"},
      {"savegame type unknown", ui_savegame_type_unknown, "",
       "Savegame type not recognized!\nAborting. Use -ttpd, -tto or -ttd to specify game "
       "version.\n"},
      {"too short", [] { ui_too_short_for_variant(SV_VER_TTD); }, "",
       "File is too short for a Transport Tycoon Deluxe savegame!\n"},
      {"title dat", ui_title_dat_recognized,
       "This appears to be a renamed main menu background savegame (TITLE.DAT).\n", ""},
      {"plain title", [] { ui_game_title("Tom & Jerry: 100% #1"); },
       "Game title: Tom & Jerry: 100% #1\n", ""},
      // Control characters would drive the terminal, the C1 ones (0x80..0x9F)
      // among them, as bytes or in UTF-8; other 8-bit bytes stay, and so
      // does each byte of a well-formed UTF-8 character.
      {"control characters in a title",
       [] { ui_game_title("\x1B]0;x\x07\x1B[2J\r\nA\tB\x7F\x01\x1F \x20~\xE9\x80"); },
       "Game title: ?]0;x??[2J??A?B???  ~\xE9?\n", ""},
      {"C1 controls in a title",
       [] {
         ui_game_title(
             "\x9B"
             "2J \xC2\x9B"
             "2J \xE2\x82\xAC \xC5\x91 \xE2\x82 \xA0\xFF");
       },
       "Game title: ?2J ??2J \xE2\x82\xAC \xC5\x91 \xE2? \xA0\xFF\n", ""},
      {"output is a savegame", [] { ui_output_is_savegame("TRT01.SV1"); }, "",
       "** Error: \"TRT01.SV1\" is a savegame, and decoding would overwrite it with bare game "
       "data."},
      {"output is bare data", [] { ui_output_is_bare_data("a.big"); }, "",
       "** Error: \"a.big\" is bare game data, and encoding would overwrite it with a savegame."},
      {"incomplete game data", ui_incomplete_game_data, "",
       "** Error: The game data does not decode to a complete savegame."},
      {"output is another savegame", [] { ui_output_is_other_savegame("TRT01.SV1"); }, "",
       "** Error: \"TRT01.SV1\" is another savegame, and the corrected copy would overwrite "
       "it."},
      // Names are shown like titles, in every message that quotes one.
      {"control characters in names",
       [] {
         const char *name = "X\x1B]0;PWNED\x07\x1B[2J.SV1";
         ui_opening(name);
         ui_saving_as(name);
         ui_updating(name);
         ui_output_is_savegame(name);
         ui_output_is_bare_data(name);
         ui_output_is_other_savegame(name);
         ui_output_appeared(name);
         ui_left_incomplete(name);
         ui_input_changed(name);
       },
       "Opening \"X?]0;PWNED??[2J.SV1\"...Saving as \"X?]0;PWNED??[2J.SV1\"..."
       "Updating \"X?]0;PWNED??[2J.SV1\"...",
       "** Error: \"X?]0;PWNED??[2J.SV1\" is a savegame, and decoding would overwrite it with "
       "bare game data."
       "** Error: \"X?]0;PWNED??[2J.SV1\" is bare game data, and encoding would overwrite it "
       "with a savegame."
       "** Error: \"X?]0;PWNED??[2J.SV1\" is another savegame, and the corrected copy would "
       "overwrite it."
       "** \"X?]0;PWNED??[2J.SV1\" appeared while the new file was written; it is left as it "
       "is.\n"
       "   \"X?]0;PWNED??[2J.SV1\" was overwritten in place and is left incomplete.\n"
       "** \"X?]0;PWNED??[2J.SV1\" changed since it was loaded; nothing was written.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Output o = capture(c.print);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
  Output o = capture([] {
    ui_cannot_rename("out\x1B[2J.big", EACCES);
    ui_deleting("out\x1B[2J.big");
    ui_delete_result(1, EACCES);
  });
  EXPECT_EQ(o.err, "** Cannot rename the new file to \"out?[2J.big\" (" + text_of(EACCES) +
                       ")\n   Deleting \"out?[2J.big\"...\n** Cannot delete the file (" +
                       text_of(EACCES) + ")\n");
}

TEST_F(UiTest, DetectionReasons) {
  struct Case {
    operation_code operation;
    sv_version_code version;
    int32_t forced;
    const char *landscape_reason;  // null: not a valid landscape case
    const char *players_reason;    // null: not a valid players case
  };
  // The reasons have an order of precedence. The operation is looked at first, so a checksum run
  // gives "file not uncompressed" even with a forced version. Next comes the version: a forced
  // SV_VER_TTO still gives "bad file" for players. Only SV_VER_TTD with the forced flag names the
  // -ttd option.
  const Case cases[] = {
      {OP_CHKSUM, SV_VER_TTD, 0, "file not uncompressed", nullptr},
      {OP_CHKSUM, SV_VER_TTD, 1, "file not uncompressed", nullptr},
      {OP_ENCODE, SV_VER_TTO, 0, "not a Transport Tycoon Deluxe file", "bad file"},
      {OP_ENCODE, SV_VER_TTO, 1, "not a Transport Tycoon Deluxe file", "bad file"},
      {OP_ENCODE, SV_VER_TTD, 1, "-ttd option used", "-ttd option used"},
      {OP_ENCODE, SV_VER_TTD, 0, "bad file", "bad file"},
  };
  for (const Case &c : cases) {
    op_params op = default_params.op;
    op.operation = c.operation;
    op.sv_version = c.version;
    op.sv_ver_forced = c.forced;
    SCOPED_TRACE(c.landscape_reason);
    Output o = capture([&] { ui_landscape_undetectable(&op); });
    EXPECT_EQ(o.err, std::string("Cannot detect landscape style!  (") + c.landscape_reason + ")\n");
    // Skips the OP_CHKSUM rows, for which the players function would stop the whole test program
    // instead of printing a reason.
    if (c.players_reason) {
      o = capture([&] { ui_players_undetectable(&op); });
      EXPECT_EQ(o.err,
                std::string("Cannot detect number of players!  (") + c.players_reason + ")\n");
    }
  }
}

// --- Banner and help ---------------------------------------------------------

// GRADLOW_VERSION is the build's version as text; the program prints it from
// the two numbers.
TEST_F(UiTest, Banner) {
  Output o = capture(print_banner);
  EXPECT_EQ(
      o.out,
      "\nGradlow - Transport Tycoon [Deluxe] SV1 Format Encoder/Decoder\nVersion " GRADLOW_VERSION
      "\n\n");
}

TEST_F(UiTest, VersionFirstThenLicence) {
  Output o = capture(print_version);
  EXPECT_EQ(o.out,
            "gradlow " GRADLOW_VERSION "\nMIT licence: see /usr/share/doc/gradlow/copyright.\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(UiTest, ShortHelp) {
  Output o = capture([] { print_usage(0); });
  const std::string &s = o.out;
  EXPECT_EQ(s.rfind("Usage: gradlow [options] [-i] <input-file> [[-o] <output>]\n\n"
                    "<output> may be either <output-file> or <output-directory\\>\n\n",
                    0),
            0u);
  EXPECT_NE(s.find("  -td         Encode or decode the TITLE.DAT file\n"
                   "  -7          Restrict file names to a subset of US-ASCII\n"
                   "  -h          More help\n\n"),
            std::string::npos);
  const std::string last = "See man gradlow, or gradlow.md in /usr/share/doc/gradlow.\n";
  ASSERT_GE(s.size(), last.size());
  EXPECT_EQ(s.substr(s.size() - last.size()), last);
  EXPECT_EQ(s.find("List of all options"), std::string::npos);
}

TEST_F(UiTest, FullHelpFilledPlaceholders) {
  Output o = capture([] { print_usage(1); });
  const std::string &s = o.out;
  EXPECT_NE(s.find("  -7        Use 7-bit characters (a subset of US-ASCII)\n"
                   "  -8        Use 8-bit characters (a subset of Latin-1) (default)\n"),
            std::string::npos);
  EXPECT_NE(s.find("using the \"%\" prefix (URL-style)\n"), std::string::npos);
  EXPECT_NE(s.find("  -h        This help message\n\nSee man gradlow, or gradlow.md in "
                   "/usr/share/doc/gradlow.\n"),
            std::string::npos);
  EXPECT_EQ(s.find("Most useful options"), std::string::npos);
}

// Several dropped files: a heading for each, a blank line between reports,
// and a summary that names the failed ones as every message quotes a name.
TEST_F(UiTest, DroppedFilesHeadingsAndSummary) {
  char a[] = "C:\\saves\\TRT00.SV1";
  char b[] = "C:\\data\\bad\x1b.big";
  char c[] = "C:\\data\\Game.big";
  char *names[] = {a, b, c};
  const bool failed[] = {false, true, true};
  Output o = capture([&] {
    ui_dropped_file(1, 3, a);
    ui_dropped_file(2, 3, b);
    ui_dropped_summary(3, 1, names, failed);
  });
  EXPECT_EQ(o.out,
            "File 1 of 3: \"C:\\saves\\TRT00.SV1\"\n"
            "\nFile 2 of 3: \"C:\\data\\bad?.big\"\n"
            "\n3 files: 1 converted, 2 failed: \"C:\\data\\bad?.big\", \"C:\\data\\Game.big\"\n");
  const bool none[] = {false, false, false};
  EXPECT_EQ(capture([&] { ui_dropped_summary(3, 3, names, none); }).out,
            "\n3 files: 3 converted, 0 failed\n");
  EXPECT_EQ(o.err, "");
}

// --- The listing ------------------------------------------------------------

// An entry of a listing as list mode starts it: nothing known.
list_entry unknown_entry(const char *file) {
  list_entry e;
  // Clears the fields not set below. This works only while list_entry stays a plain structure,
  // without members that have constructors.
  std::memset(&e, 0, sizeof e);
  // Keeps the pointer, so the name must live as long as the entry; the callers pass string
  // literals.
  e.file = file;
  e.found = empty_findings;
  e.data = empty_findings;
  // For these fields zero would be an answer: 0 players is a valid count and landscape 0 is
  // temperate. Unknown is therefore -1, which the listing prints as null.
  e.data_size = -1;
  e.complete = -1;
  e.players = -1;
  e.landscape = -1;
  return e;
}

// The listing goes to standard output whatever the channels say; names are
// UTF-8 where they are valid UTF-8, else byte by byte, as are titles.
TEST_F(UiTest, ListingJsonOnStandardOutput) {
  select_channels(MSG_MODE_STDERR);
  list_entry missing = unknown_entry("caf\xe9\".sv1");
  missing.read_failure = READ_CANNOT_OPEN;
  missing.read_errno = ENOENT;
  list_entry game = unknown_entry("gr\xc3\xbcn.big");
  game.size = 618873;
  game.size_known = 1;
  game.found.kind = KIND_BARE;
  game.found.sv_version = SV_VER_TTD;
  std::memcpy(game.found.title, "A\x01\x7f\xff", 5);
  game.data = game.found;
  game.data_examined = 1;
  game.data_size = 618873;
  game.complete = 1;
  game.players = 2;
  game.landscape = 3;
  // Facts with a name of every kind but automatic, an unknown colour, a
  // custom town name with a byte from 0x80 up and an automatic one.
  game_facts &f = game.facts;
  f.known = 1;
  f.year = 2099, f.month = 6, f.day = 5;
  f.company_count = 1;
  f.companies[0] = {.slot = 7,
                    .name = {.kind = NAME_CUSTOM, .text = "Q\"\x01\xe9"},
                    .president = {.kind = NAME_UNKNOWN, .text = ""},
                    .money = -2147483647 - 1,
                    .loan = 0,
                    .colour = -1,
                    .founded = 1920,
                    .player = 2};
  f.towns = 2;
  f.town_names[0] = {.kind = NAME_CUSTOM, .text = "\xff"};
  f.town_names[1] = {.kind = NAME_AUTOMATIC, .text = ""};
  f.stations = 250, f.industries = 0, f.vehicle_records = 8500, f.signs = 40;
  f.town_name_style = 4;
  f.max_loan = 300;
  Output o = capture([&] {
    ui_list_json(&missing);
    ui_list_json(&game);
    EXPECT_EQ(ui_end_listing(false), 0);
  });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(
      o.out,
      "{\"file\":\"caf\xc3\xa9\\\".sv1\",\"kind\":null,\"variant\":null,\"title_dat\":null,"
      "\"title\":null,\"size\":null,\"data_size\":null,\"title_checksum\":null,"
      "\"file_checksum\":null,\"complete\":null,\"players\":null,\"ttdpatch\":null,"
      "\"landscape\":null,\"decoded_name\":null,\"problems\":null,"
      "\"error\":\"Cannot open input file (" +
          text_of(ENOENT) +
          ")\",\"date\":null,\"companies\":null,\"towns\":null,\"stations\":null,"
          "\"industries\":null,\"vehicle_records\":null,\"signs\":null,"
          "\"town_names\":null,\"town_name_style\":null}\n"
          "{\"file\":\"gr\xc3\xbcn.big\",\"kind\":\"bare\",\"variant\":\"ttd\","
          "\"title_dat\":false,\"title\":\"A\\u0001\\u007f\xc3\xbf\",\"size\":618873,"
          "\"data_size\":618873,\"title_checksum\":null,\"file_checksum\":null,"
          "\"complete\":true,\"players\":2,\"ttdpatch\":null,\"landscape\":\"toyland\","
          "\"decoded_name\":null,\"problems\":[],\"error\":null,\"date\":\"2099-06-05\","
          "\"companies\":[{\"slot\":7,\"name\":\"Q\\\"\\u0001\xc3\xa9\",\"name_kind\":\"custom\","
          "\"president\":null,\"president_kind\":\"unknown\",\"money\":-2147483648,"
          "\"loan\":0,\"colour\":null,\"founded\":1920,\"player\":2}],\"towns\":2,"
          "\"stations\":250,\"industries\":0,\"vehicle_records\":8500,\"signs\":40,"
          "\"town_names\":[\"\xc3\xbf\",null],\"town_name_style\":\"latin-american\"}\n");
}

// Each event of the analysis prints the message of the transcript.
TEST_F(UiTest, AnalysisEventsPrintTheTranscript) {
  analysis_findings found = empty_findings;
  found.kind = KIND_SAVEGAME;
  found.sv_version = SV_VER_TTO;
  found.computed_checksum = 0x12;
  found.stored_checksum = 0x12;
  // With equal checksums this flag turns the result from "(OK)" into "(adjusted)".
  found.demo_detected = 1;
  std::memcpy(found.title, "Game", 5);
  Output o = capture([&] {
    ui_analysis_event(&found, EV_FILE_TYPE);
    ui_analysis_event(&found, EV_GAME_TITLE);
    // Leaves its line open for the checksum result, which starts with " done."; the incorrect and
    // aborting events pair up in the same way on the error stream.
    ui_analysis_event(&found, EV_COMPUTING_CHECKSUM);
    ui_analysis_event(&found, EV_CHECKSUM_RESULT);
    // Prints its message although both checksums are 0x12: the output follows the event that was
    // sent and does not compare the values again.
    ui_analysis_event(&found, EV_CHECKSUM_INCORRECT);
    ui_analysis_event(&found, EV_ABORTING);
  });
  EXPECT_EQ(o.out,
            "File type: Transport Tycoon savegame\nGame title: Game\n"
            "Computing file checksum... done.  Checksum: 0x00000012 (adjusted)\n");
  EXPECT_EQ(o.err, "File checksum is incorrect!\nAborting. Use -f to proceed anyway.\n");
}

}  // namespace
