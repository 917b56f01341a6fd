#include "driver/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

#include "capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low `count` bytes of `v`, lowest first, and drops the rest: 0x1234 with a count of 2
// gives 34 12. The title checksum is stored in 2 bytes this way and the file checksum in 4.
void put_le(Bytes *b, uint32_t v, int count) {
  for (int i = 0; i < count; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// --- Fixtures, from the codec's own constants and checksums -----------------

Bytes *encoder_output = nullptr;

// The encoder's callback gets no context argument, so the target vector has to come from
// encoder_output, which must be set before rle_encode runs. The return of 0 lets the encoder go
// on.
int append_to_encoder_output(const uint8_t *bytes, uint32_t count) {
  encoder_output->insert(encoder_output->end(), bytes, bytes + count);
  return 0;
}

// A compressed savegame of `version`: the title in its NUL-padded field, the
// title checksum, the RLE stream of bare data of the variant's size (zeros),
// and the file checksum with the variant's addend, negated for a main-menu
// savegame (`title_dat`). `data_of` names another variant for the data and
// the addend: the Demonstration shares Transport Tycoon's title.
Bytes savegame(sv_version_code version, const char *title, bool title_dat = false,
               sv_version_code data_of = SV_VER_UNKNOWN) {
  // From here on `version` decides only the length of the title field, while `data_of` decides the
  // data size and the addend.
  if (data_of == SV_VER_UNKNOWN) data_of = version;
  const uint32_t title_length = sv_title_length(version);
  Bytes b(title_length, 0);
  // The length is not checked: a title longer than the field would write past the vector. The zero
  // fill of the vector supplies the NUL padding.
  std::memcpy(b.data(), title, std::strlen(title));
  put_le(&b, title_checksum(b.data(), title_length), 2);
  // Indexed by sv_version_code, so the order must follow that enum, with the unknown version at 0.
  const uint32_t sizes[] = {0, TTPD_BIG_SIZE, TTO_BIG_SIZE, TTD_BIG_SIZE};
  const Bytes raw(sizes[data_of], 0);
  uint32_t ignored = 0;
  encoder_output = &b;
  rle_encode(raw.data(), static_cast<uint32_t>(raw.size()), append_to_encoder_output, &ignored,
             default_params.op.rle_min_code, default_params.op.rle_max_literal);
  encoder_output = nullptr;
  int32_t adjust = sv_checksum_adjust(data_of);
  if (title_dat) adjust = -adjust;
  // The sum covers all that has been appended so far, title field, title checksum and stream, so
  // it has to come last. The arguments are evaluated before put_le makes the vector grow.
  put_le(&b, file_checksum(b.data(), static_cast<uint32_t>(b.size()), adjust), 4);
  return b;
}

// Works on its own copy, so the caller's savegame stays intact. XOR with 0x55 flips four bits of
// the checksum's highest byte, so the stored value is sure to differ while the title and the
// stream remain valid.
Bytes wrong_file_checksum(Bytes b) {
  b.back() ^= 0x55;
  return b;
}

// Bare game data of `size` bytes with the TTDPatch extension byte `ext`.
Bytes bare(uint32_t size, int8_t ext = 0) {
  Bytes b(size, 0);
  // A size that ends before the extension byte leaves the data all zeros, and `ext` is then
  // ignored.
  if (size > TTDP_EXT_BYTE_OFFSET) b[TTDP_EXT_BYTE_OFFSET] = static_cast<uint8_t>(ext);
  return b;
}

// Reads the last four bytes, lowest first, as put_le wrote them, so `b` must hold at least 4
// bytes. The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign
// bit of an int.
uint32_t stored_checksum(const Bytes &b) {
  const uint8_t *p = b.data() + b.size() - 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string hex8(uint32_t v) {
  // Eight digits and the NUL. Small values are padded with zeros, so 0x1A2B becomes "00001A2B".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// `text` with each `token` replaced by `value` in the form the program prints.
std::string replaced(std::string text, const std::string &token, uint32_t value) {
  // Each pass searches from the start again. This ends because the inserted text is only
  // hexadecimal digits and can never contain a token that starts with "@".
  for (size_t at; (at = text.find(token)) != std::string::npos;) {
    text.replace(at, token.size(), hex8(value));
  }
  return text;
}

// The messages expected of `bytes`: "@sum" stands for its stored file
// checksum, "@deluxe" for its file checksum with the Deluxe addend.
std::string with_sums(const char *text, const Bytes &bytes) {
  // Computed for every text, even one without tokens, so `bytes` needs at least 4 bytes or the
  // length would wrap around. The last four are left out because they hold the stored sum itself.
  const uint32_t deluxe = file_checksum(bytes.data(), static_cast<uint32_t>(bytes.size() - 4),
                                        sv_checksum_adjust(SV_VER_TTD));
  return replaced(replaced(text, "@sum", stored_checksum(bytes)), "@deluxe", deluxe);
}

// --- The analysis as a table -----------------------------------------------

struct AnalysisCase {
  const char *what;
  Bytes bytes;
  const char *infname;
  // Runs on a copy of default_params before the analysis. A plain function pointer, so a row can
  // also give a lambda, provided it captures nothing.
  void (*options)(program_params &);  // null: the defaults
  int code;
  // The decision, read only when `code` is 0.
  operation_code operation;
  sv_version_code version;
  bufdata_type type;
  int32_t is_title_dat;
  const char *title;
  // Expected to be 0 for bare data of the other variants, 1 for Deluxe data of the plain size and
  // 2 for the enlarged TTDPatch data.
  int32_t ttdp;  // bare data: the vehicle-array multiplier found
  int32_t error_forced;
  // The messages, as with_sums reads them; null: not compared.
  const char *out;
  const char *err;
};

const char kDeluxeOk[] =
    "File type: Transport Tycoon Deluxe savegame\nGame title: Deluxe game\n"
    "Computing file checksum... done.  Checksum: 0x@sum (OK)\n";

void opt_decode(program_params &p) { p.op.operation = OP_DECODE; }
void opt_chksum(program_params &p) { p.op.operation = OP_CHKSUM; }
void opt_force(program_params &p) { p.op.force = 1; }
// Sets the version together with the flag that says it was forced; the row that uses it expects
// the "forced on the command line" line in the output.
void opt_decode_ttd(program_params &p) {
  p.op.operation = OP_DECODE;
  p.op.sv_version = SV_VER_TTD;
  p.op.sv_ver_forced = 1;
}
void opt_title(program_params &p) { p.title_arg = "From -title"; }
void opt_title_dat_output(program_params &p) { p.fi.outpname = "out/TITLE.DAT"; }
// The value 0 alone could not be told from an unset option, so the forced flag goes with it. This
// lets the row override an output named TITLE.DAT.
void opt_no_title_dat(program_params &p) {
  p.op.is_title_dat = 0;
  p.op.title_dat_forced = 1;
}

std::vector<AnalysisCase> analysis_cases() {
  // Deluxe data with a vehicle array multiplier of 2. Its fixture carries 2 in the extension byte
  // as well, so size and byte agree, unlike the rows for a wrong extension byte, which pair a 2
  // with the plain size.
  const uint32_t ttdp2_size = TTD_BIG_SIZE + vehicle_array_shift(2);
  return {
      {"a Deluxe savegame decodes", savegame(SV_VER_TTD, "Deluxe game"), "TRT00.SV1", nullptr, 0,
       OP_DECODE, SV_VER_TTD, BUFDATA_TT_RLE, 0, "Deluxe game", 0, 0, kDeluxeOk, ""},
      {"a Transport Tycoon savegame", savegame(SV_VER_TTO, "TT game"), "TRT00.SV1", nullptr, 0,
       OP_DECODE, SV_VER_TTO, BUFDATA_TT_RLE, 0, "TT game", 0, 0,
       "File type: Transport Tycoon savegame\nGame title: TT game\n"
       "Computing file checksum... done.  Checksum: 0x@sum (OK)\n",
       ""},
      {"the Demonstration, known by its addend",
       savegame(SV_VER_TTO, "Demo game", false, SV_VER_TTPD), "TRT00.SV1", nullptr, 0, OP_DECODE,
       SV_VER_TTPD, BUFDATA_TT_RLE, 0, "Demo game", 0, 0,
       "File type: Transport Tycoon savegame\nGame title: Demo game\n"
       "Computing file checksum... done.  Checksum: 0x@sum (adjusted)\n"
       "This is a Transport Tycoon Playable Demonstration savegame.\n",
       ""},
      {"TITLE.DAT by its name", savegame(SV_VER_TTD, "Menu", true), "saves/title.dat", nullptr, 0,
       OP_DECODE, SV_VER_TTD, BUFDATA_TT_RLE, 1, "Menu", 0, 0,
       "File type: Transport Tycoon Deluxe savegame\n"
       "File will be treated as the main menu background savegame (TITLE.DAT).\n"
       "Game title: Menu\nComputing file checksum... done.  Checksum: 0x@sum (OK)\n",
       ""},
      {"a renamed TITLE.DAT by its checksum", savegame(SV_VER_TTD, "Menu", true), "TRT00.SV1",
       nullptr, 0, OP_DECODE, SV_VER_TTD, BUFDATA_TT_RLE, 1, "Menu", 0, 0,
       "File type: Transport Tycoon Deluxe savegame\nGame title: Menu\n"
       "Computing file checksum... done.  Checksum: 0x@deluxe (In file: 0x@sum)\n"
       "This appears to be a renamed main menu background savegame (TITLE.DAT).\n",
       ""},
      {"a wrong file checksum stops decoding",
       wrong_file_checksum(savegame(SV_VER_TTD, "Deluxe game")), "TRT00.SV1", nullptr, 3,
       OP_DEFAULT, SV_VER_UNKNOWN, BUFDATA_NONE, 0, nullptr, 0, 0, nullptr,
       "File checksum is incorrect!\nAborting. Use -f to proceed anyway.\n"},
      {"a wrong file checksum with -f", wrong_file_checksum(savegame(SV_VER_TTD, "Deluxe game")),
       "TRT00.SV1", opt_force, 0, OP_DECODE, SV_VER_TTD, BUFDATA_TT_RLE, 0, "Deluxe game", 0, 0,
       nullptr, "File checksum is incorrect!  (-f option specified, proceeding)\n"},
      {"a wrong file checksum is the correction's business",
       wrong_file_checksum(savegame(SV_VER_TTD, "Deluxe game")), "TRT00.SV1", opt_chksum, 0,
       OP_CHKSUM, SV_VER_TTD, BUFDATA_TT_RLE, 0, "Deluxe game", 0, 0, nullptr, ""},
      {"-d on bare data", bare(TTD_BIG_SIZE), "game.dat", opt_decode, 1, OP_DEFAULT, SV_VER_UNKNOWN,
       BUFDATA_NONE, 0, nullptr, 0, 0, "",
       "Savegame type not recognized!\n"
       "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n"},
      {"a forced variant too long for the file", Bytes(50, 0), "x.sv1", opt_decode_ttd, 9,
       OP_DECODE, SV_VER_TTD, BUFDATA_TT_RLE, 0, nullptr, 0, 0,
       "File type: Transport Tycoon Deluxe savegame\n  (file type forced on the command line)\n",
       "File is too short for a Transport Tycoon Deluxe savegame!\n"},
      {"Deluxe data encodes under its name", bare(TTD_BIG_SIZE), "dir/My game.big", nullptr, 0,
       OP_ENCODE, SV_VER_TTD, BUFDATA_RAW, 0, "My game", 1, 0,
       "File type: Transport Tycoon Deluxe uncompressed savegame\nGame title: My game\n", ""},
      {"a .big is bare data even when it looks like a savegame",
       savegame(SV_VER_TTD, "Deluxe game"), "x.big", nullptr, 4, OP_DEFAULT, SV_VER_UNKNOWN,
       BUFDATA_NONE, 0, nullptr, 0, 0,
       "File size does not match any of the known uncompressed savegame sizes.\n",
       "File type not recognized.\nAborting. Use -ttpd, -tto or -ttd to specify game version.\n"},
      {"bare data of another name, with -title", bare(TTO_BIG_SIZE), "game.dat", opt_title, 0,
       OP_ENCODE, SV_VER_TTO, BUFDATA_RAW, 0, "From -title", 0, 0,
       "File is not a Transport Tycoon or Transport Tycoon Deluxe savegame.\n"
       "File type: Transport Tycoon uncompressed savegame\nGame title: From -title\n",
       ""},
      {"an output named TITLE.DAT", bare(TTPD_BIG_SIZE), "demo.big", opt_title_dat_output, 0,
       OP_ENCODE, SV_VER_TTPD, BUFDATA_RAW, 1, "demo", 0, 0,
       "File type: Transport Tycoon Playable Demonstration uncompressed savegame\n"
       "Game title: demo\n",
       ""},
      {"an output named TITLE.DAT, overruled", bare(TTD_BIG_SIZE), "d.big",
       [](program_params &p) {
         opt_title_dat_output(p);
         opt_no_title_dat(p);
       },
       0, OP_ENCODE, SV_VER_TTD, BUFDATA_RAW, 0, "d", 1, 0,
       "File type: Transport Tycoon Deluxe uncompressed savegame\nGame title: d\n", ""},
      {"a wrong extension byte", bare(TTD_BIG_SIZE, 2), "game.big", nullptr, 5, OP_ENCODE,
       SV_VER_TTD, BUFDATA_RAW, 0, nullptr, 0, 0,
       "File type: Transport Tycoon Deluxe uncompressed savegame\n",
       "Incorrect TTDPatch vehicle array extension byte!\n  (is 2, file size indicates 1).\n"
       "Aborting. Use -f to proceed anyway.\n"},
      {"a wrong extension byte with -f", bare(TTD_BIG_SIZE, 2), "game.big", opt_force, 0, OP_ENCODE,
       SV_VER_TTD, BUFDATA_RAW, 0, "game", 1, 1,
       "File type: Transport Tycoon Deluxe uncompressed savegame\nGame title: game\n",
       "Incorrect TTDPatch vehicle array extension byte!\n  (is 2, file size indicates 1)."
       "  (-f option specified, proceeding)\n"},
      {"TTDPatch data of the old format", bare(ttdp2_size, 2), "big.big", nullptr, 0, OP_ENCODE,
       SV_VER_TTD, BUFDATA_RAW, 0, "big", 2, 0,
       "File size does not match any of the known uncompressed savegame sizes.\n"
       "File appears to use old TTDPatch special data format.\n"
       "File type: Transport Tycoon Deluxe uncompressed savegame\nGame title: big\n",
       ""},
  };
}

TEST(AnalyzeInput, Table) {
  for (const AnalysisCase &c : analysis_cases()) {
    SCOPED_TRACE(c.what);
    init_channels();
    program_params p = default_params;
    if (c.options != nullptr) c.options(p);
    p.op.read_escape_modes = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;  // as the run sequence sets it
    Bytes bytes = c.bytes;
    p.fi.infname = c.infname;
    p.fi.buf = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    char *titlebuf = nullptr;
    analysis_result result{};
    int code = -1;
    Output o =
        capture([&] { code = analyze_input(&p.op, &p.fi, p.title_arg, &titlebuf, &result); });
    EXPECT_EQ(code, c.code);
    if (c.out != nullptr) {
      EXPECT_EQ(o.out, with_sums(c.out, bytes));
    }
    EXPECT_EQ(o.err, c.err);
    if (c.code != 0) continue;

    EXPECT_EQ(p.op.operation, c.operation);
    EXPECT_EQ(p.op.sv_version, c.version);
    EXPECT_EQ(p.fi.buf_data_type, c.type);
    EXPECT_EQ(p.op.is_title_dat, c.is_title_dat);
    ASSERT_NE(titlebuf, nullptr);
    EXPECT_STREQ(titlebuf, c.title);
    // The layout follows from the variant; a main-menu savegame negates the
    // addend but for the Demonstration's.
    const savegame_format &f = p.op.sv_format;
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(f.title_length, sv_title_length(c.version));
    int32_t adjust = sv_checksum_adjust(c.version);
    if (c.is_title_dat && c.version != SV_VER_TTPD) adjust = -adjust;
    EXPECT_EQ(f.checksum_adjust, adjust);
    if (c.type == BUFDATA_TT_RLE) {
      EXPECT_EQ(f.data_offset, f.title_length + 2);
      EXPECT_EQ(f.data_length, length - f.title_length - 6);
      EXPECT_EQ(result.stored_checksum, stored_checksum(bytes));
      EXPECT_EQ(result.computed_checksum, file_checksum(bytes.data(), length - 4, adjust));
    } else {
      EXPECT_EQ(f.data_offset, 0u);
      EXPECT_EQ(f.data_length, length);
      EXPECT_EQ(result.ttdp, c.ttdp);
      EXPECT_EQ(result.error_forced, c.error_forced);
    }
    free(titlebuf);
  }
}

TEST(AllocTitlebuf, HoldsTheFieldTheChecksumAndTheLongestTitle) {
  // Every size is written to its end: the sanitizers see a short buffer.
  for (uint32_t length : {0u, 39u, 47u, 100u}) {
    char *b = alloc_titlebuf(length);
    ASSERT_NE(b, nullptr);
    // The larger of the two needs, each with 2 bytes on top. For a length of 0 the longest title
    // decides the size, so the buffer can still take a title when there is no title field.
    const uint32_t size =
        length + 2 > TTx_MAX_TITLE_LENGTH + 2 ? length + 2 : TTx_MAX_TITLE_LENGTH + 2;
    std::memset(b, 'x', size);
    free(b);
  }
}

// --- Output naming as a table ----------------------------------------------

struct NamingCase {
  const char *what;
  // Called without a null check, unlike the options of AnalysisCase, so each row must give a
  // function.
  void (*options)(program_params &);  // on the defaults: operation, output, escapes
  const char *infname;
  const char *title;
  int code;
  const char *outfname;
};

void opt_decode_into_out(program_params &p) {
  p.op.operation = OP_DECODE;
  p.fi.outpname = "out/";
}

TEST(MakeOutputName, Table) {
  const NamingCase cases[] = {
      {"decoding: the title and .big", opt_decode, "TRT00.SV1", "My Game", 0, "My Game.big"},
      {"under a directory, unsafe characters escaped", opt_decode_into_out, "TRT00.SV1", "A/B:C", 0,
       "out/A@2FB@3AC.big"},
      {"in the URL style",
       [](program_params &p) {
         opt_decode_into_out(p);
         // Only the escape character changes. In "50% *" the percent sign becomes %25 and the star
         // %2A, while the space stays as it is.
         p.op.write_escape_mode = FNAME_ESCAPE_URL;
       },
       "TRT00.SV1", "50% *", 0, "out/50%25 %2A.big"},
      {"8-bit characters kept", opt_decode, "TRT00.SV1", "Caf\xE9", 0, "Caf\xE9.big"},
      {"7-bit names escape them",
       [](program_params &p) {
         p.op.operation = OP_DECODE;
         p.op.eight_bit_names = 0;
       },
       "TRT00.SV1", "Caf\xE9", 0, "Caf@E9.big"},
      {"a correction keeps a name of its own",
       [](program_params &p) {
         p.op.operation = OP_CHKSUM;
         p.fi.outpname = "fixed/";
       },
       "saves/mygame.sv1", "Game", 0, "fixed/mygame.sv1"},
      {"TITLE.DAT is its own name",
       [](program_params &p) {
         p.op.operation = OP_ENCODE;
         p.op.sv_version = SV_VER_TTD;
         p.op.is_title_dat = 1;
         p.fi.outpname = "menu/";
       },
       "menu.big", "Menu", 0, "menu/TITLE.DAT"},
  };
  for (const NamingCase &c : cases) {
    SCOPED_TRACE(c.what);
    init_channels();
    program_params p = default_params;
    c.options(p);
    p.op.read_escape_modes = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;
    p.fi.infname = c.infname;
    // The analysis does not run here, so the kind of input is set by hand: encoding takes bare
    // data, decoding and correcting take a compressed savegame.
    p.fi.buf_data_type = p.op.operation == OP_ENCODE ? BUFDATA_RAW : BUFDATA_TT_RLE;
    int code = -1;
    Output o = capture([&] { code = make_output_name(&p.op, &p.fi, c.title, 0); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    ASSERT_NE(p.fi.outfname, nullptr);
    EXPECT_STREQ(p.fi.outfname, c.outfname);
    // The name comes back in memory that the caller has to free.
    free(p.fi.outfname);
  }
}

// --- The run sequence, over a folder of its own -----------------------------
//
// The run's io is the file system: each case runs in an empty temporary
// folder with the files it names, which is where io meets the world.

struct RunCase {
  const char *what;
  std::vector<const char *> args;  // after the program name
  std::vector<std::pair<const char *, Bytes>> files;
  int status;
  const char *out;  // null: not compared
  const char *err;
  // Sorted by byte value, as names_in sorts, so capitals come before small letters: "TRT00.SV1"
  // stands before "other.sv1".
  std::vector<const char *> after;  // the folder's names afterwards, sorted
  const char *repaired = nullptr;   // or a file whose Deluxe file checksum must hold
};

bool file_checksum_holds(const char *name) {
  std::ifstream in(name, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and fails here. The size test comes first because
  // stored_checksum and the subtraction both need those 4 bytes.
  return b.size() > 4 &&
         stored_checksum(b) == file_checksum(b.data(), static_cast<uint32_t>(b.size() - 4),
                                             sv_checksum_adjust(SV_VER_TTD));
}

std::vector<std::string> names_in(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives names in no fixed order, so they are sorted to make comparisons
  // with a written list possible.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test an empty current folder, so that the relative names in the tables and those the
// driver makes up land there and nowhere else.
class RunSequence : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gradlow-driver-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable string. The
    // result points into `pattern`, which ends with this function, hence the copy in dir_.
    const char *dir = mkdtemp(pattern.data());
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    // Must be read before the change of folder, or TearDown could not find its way back.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process is not left in a current folder that no
    // longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    init_channels();
  }
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

TEST_F(RunSequence, Stages) {
  const Bytes game = savegame(SV_VER_TTD, "Run game");
  const RunCase cases[] = {
      {"a bad option stops before anything is read",
       {"-zz", "TRT00.SV1"},
       {{"TRT00.SV1", game}},
       1,
       "",
       "Error: Unrecognized option: -zz\nTry \"gradlow\" (no arguments) for help.\n",
       {"TRT00.SV1"}},
      {"no input file",
       {"-f"},
       {},
       1,
       "",
       "Error: No input file specified\nTry \"gradlow\" (no arguments) for help.\n",
       {}},
      {"an input that cannot be loaded", {"TRT00.SV1"}, {}, 1, nullptr, nullptr, {}},
      {"a failed analysis writes nothing",
       {"-d", "x.sv1"},
       {{"x.sv1", bare(1000)}},
       1,
       nullptr,
       "Savegame type not recognized!\n"
       "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n",
       {"x.sv1"}},
      {"decoding names the output by the title",
       {"TRT00.SV1"},
       {{"TRT00.SV1", game}},
       0,
       nullptr,
       "",
       {"Run game.big", "TRT00.SV1"}},
      {"an existing named output of other data is kept",
       {"TRT00.SV1", "other.sv1"},
       {{"TRT00.SV1", game}, {"other.sv1", Bytes{1, 2, 3}}},
       1,
       nullptr,
       "** Error: \"other.sv1\" exists and holds other data, which would be lost."
       "\nAborting. Use -f to proceed anyway.\n",
       {"TRT00.SV1", "other.sv1"}},
      {"a correction in place needs no output name",
       {"-c", "TRT00.SV1"},
       {{"TRT00.SV1", wrong_file_checksum(game)}},
       0,
       nullptr,
       "",
       {"TRT00.SV1"}},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &name : names_in(".")) std::filesystem::remove_all(name);
    for (const auto &[name, bytes] : c.files) {
      std::ofstream(name, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<char *> argv = {const_cast<char *>("gradlow")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    int status = -1;
    Output o =
        capture([&] { status = run_gradlow(static_cast<int>(argv.size() - 1), argv.data()); });
    EXPECT_EQ(status, c.status);
    if (c.out != nullptr) {
      EXPECT_EQ(o.out, c.out);
    }
    if (c.err != nullptr) {
      EXPECT_EQ(o.err, c.err);
    }
    std::vector<std::string> want(c.after.begin(), c.after.end());
    EXPECT_EQ(names_in("."), want);
    if (c.repaired != nullptr) {
      EXPECT_TRUE(file_checksum_holds(c.repaired));
    }
  }
}

// A free slot is claimed only when the file is put in place: taken by another
// file before the open or before the close, the search runs again.
TEST_F(RunSequence, ClaimedSlotTakenMeanwhileMovesToTheNextFreeSlot) {
  struct Case {
    const char *label;
    bool before_open;
  };
  // The two savegames differ in their titles, so reading a slot back shows whose file it holds.
  const Bytes theirs = savegame(SV_VER_TTD, "Theirs");
  const Bytes mine = savegame(SV_VER_TTD, "Mine");
  auto write_bytes = [](const std::string &name, const Bytes &b) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  auto read_bytes = [](const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const Case &c : {Case{"before the open", true}, Case{"before the close", false}}) {
    SCOPED_TRACE(c.label);
    // A folder for each case, so that the files of the first do not fill slots in the second and
    // both begin at TRT00.SV1.
    const std::string sub = c.before_open ? "a/" : "b/";
    std::filesystem::create_directory(sub);
    op_params op = default_params.op;
    // No options or analysis run here, so the fields for the search are filled in by hand.
    op.sv_version = SV_VER_TTD;
    op.sv_format.title_length = 47;
    file_info fi = default_params.fi;
    // Copies the NUL along with the three letters, so the byte set next lies behind the string and
    // is no part of the extension.
    std::memcpy(fi.save_ext, "SV1", 4);
    fi.save_ext[4] = 'T';
    // Room for the folder, the nine characters of "TRT00.SV1" and the NUL: 12 bytes for "a/". The
    // search writes its name into this buffer, which the vector owns, so it must not be freed.
    std::vector<char> name(sub.size() + 10, '#');
    std::memcpy(name.data(), sub.c_str(), sub.size() + 1);
    fi.outfname = name.data();
    // Holds what a repeated search needs, the same settings, buffer and title. It keeps pointers
    // to `op` and `fi`, so both must outlive it.
    const slot_request again = {&op, &fi, "Mine"};
    std::string first;
    // Both stay at -1 if the lambda returns early, so a failed search or open shows up in the
    // checks below.
    int opened = -1, closed = -1;
    Output o = capture([&] {
      if (find_savegame_slot(&op, &fi, "Mine") == nullptr) return;
      // Copied at once, so a repeated search that writes to the same buffer cannot change it.
      first = name.data();
      if (c.before_open) write_bytes(first, theirs);
      output_stream s = output_for(fi.outfname);
      opened = open_savegame_output(&s, &again);
      if (opened != 0) return;
      write_output(mine.data(), static_cast<uint32_t>(mine.size()), &s);
      // All of the data has been written by now, so the close must bring it to the next slot
      // without a second write_output.
      if (!c.before_open) write_bytes(first, theirs);
      closed = close_savegame_output(&s, &again, 0);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(closed, 0);
    const std::string second = sub + "TRT01.SV1";
    // Both cases expect the same text, whichever step finds the slot taken. The output ends after
    // the second "Saving as" with no newline, since nothing here prints how the saving ended.
    EXPECT_EQ(o.out,
              "Searching for the savegame file... Not found\n"
              "Saving as \"" +
                  first +
                  "\"... taken by another file meanwhile.\n"
                  "Searching for the savegame file... Not found\n"
                  "Saving as \"" +
                  second + "\"...");
    EXPECT_EQ(o.err, "");
    // The other file must keep its bytes: moving on may not overwrite or remove it.
    EXPECT_EQ(read_bytes(first), theirs);
    EXPECT_EQ(read_bytes(second), mine);
    // The exact list also shows that no temporary file is left in the folder.
    EXPECT_EQ(names_in(sub), (std::vector<std::string>{"TRT00.SV1", "TRT01.SV1"}));
  }
}

}  // namespace
