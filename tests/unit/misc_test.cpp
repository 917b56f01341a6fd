#include "misc/misc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

// Works on a copy of default_params.op, so fields not set here keep their defaults and the shared
// defaults stay untouched. write_mode and read_modes take FNAME_ESCAPE_ bits; the writer uses one
// style at a time, while the reader may accept several at once.
op_params make_op(int32_t write_mode, int32_t read_modes, int32_t eight_bit) {
  op_params op = default_params.op;
  op.write_escape_mode = write_mode;
  op.read_escape_modes = read_modes;
  op.eight_bit_names = eight_bit;
  return op;
}

// The buffer allows five bytes per title byte, the length of an escape such as _0x2A, plus one for
// the NUL. It is filled with 0x7F instead of zeros, so a missing terminator would leave filler at
// the end of the result and fail the comparison.
std::string escape(const char *title, int32_t write_mode, int32_t eight_bit = 1) {
  op_params op = make_op(write_mode, 0, eight_bit);
  std::string dst(5 * std::strlen(title) + 1, '\x7F');
  title_to_fname(dst.data(), title, &op);
  return std::string(dst.c_str());
}

// Reads `name` back into a buffer cleared to zero, as the analysis does, and
// returns all `len` + 1 bytes so that embedded NULs stay visible.
std::string unescape(const char *name, int32_t read_modes, uint32_t len = 46) {
  op_params op = make_op(FNAME_ESCAPE_AT, read_modes, 1);
  // fname_to_title may write all len bytes without adding a NUL, so the extra zero byte is what
  // ends the longest title. With the default len of 46 the result is 47 bytes.
  std::string dst(len + 1, '\0');
  fname_to_title(dst.data(), name, len, &op);
  return dst;
}

// --- StrnEQ, base_name, names_directory ------------------------------------

struct StrnEQCase {
  const char *a;
  const char *b;
  // SIZE_MAX leaves the end of the strings as the only limit.
  size_t n;
  int expected;
};

// The result is 1 for equal and 0 for different. "msgx" equals "msg" over three characters, but a
// fourth compares 'x' with the NUL. With n equal to 0 nothing is compared, so different strings
// count as equal. '@' and '`' are 0x40 and 0x60, exactly as far apart as 'A' and 'a', so a fold
// that merely set bit 0x20 would fail here.
TEST(StrnEQ, Examples) {
  const StrnEQCase cases[] = {
      {"name.BIG", "name.big", SIZE_MAX, 1},
      {"ab", "abc", SIZE_MAX, 0},
      {"abc", "ab", SIZE_MAX, 0},
      {"msgx", "msg", 3, 1},
      {"msgx", "msg", 4, 0},
      {"", "", SIZE_MAX, 1},
      {"", "x", SIZE_MAX, 0},
      {"anything", "else", 0, 1},
      {"SV1", "sv1", 3, 1},
      {"@", "`", SIZE_MAX, 0},  // only A..Z fold, not the bytes next to them
      {"[", "{", SIZE_MAX, 0},
      {"\xC9", "\xE9", SIZE_MAX, 0},      // Latin-1 letters stay as they are
      {"ab\0cd", "AB\0xy", SIZE_MAX, 1},  // stops at the NUL of a
  };
  for (const StrnEQCase &c : cases) {
    EXPECT_EQ(StrnEQ(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b << " n=" << c.n;
  }
}

// base_name returns a pointer into its argument, hence the comparison of addresses. '\\', '/' and
// ':' all end a directory part, and the last of them counts: "a:b/c" gives offset 4. A trailing
// separator gives the address of the NUL, an empty name.
TEST(BaseName, Examples) {
  const char *p = "C:\\games\\TRT00.SV1";
  EXPECT_EQ(base_name(p), p + 9);
  EXPECT_STREQ(base_name(p), "TRT00.SV1");
  const char *q = "a:b/c";
  EXPECT_EQ(base_name(q), q + 4);
  const char *r = "dir/sub/";
  EXPECT_EQ(base_name(r), r + 8);
  EXPECT_STREQ(base_name(r), "");
  const char *plain = "TRT00.SV1";
  EXPECT_EQ(base_name(plain), plain);
  const char *empty = "";
  EXPECT_EQ(base_name(empty), empty);
}

// The last character decides: a slash, backslash or colon there makes the name a directory. A
// separator further in, as in "a/b.sv1", does not, and neither does an empty name.
TEST(NamesDirectory, Examples) {
  EXPECT_TRUE(names_directory("out/"));
  EXPECT_TRUE(names_directory("C:"));
  EXPECT_TRUE(names_directory("a\\b\\"));
  EXPECT_TRUE(names_directory("/"));
  EXPECT_FALSE(names_directory(""));
  EXPECT_FALSE(names_directory("out"));
  EXPECT_FALSE(names_directory("a/b.sv1"));
}

// "./-" remains a way to name a real file called "-". A null pointer is a valid argument and gives
// false.
TEST(NamesStandardStream, OnlyALoneDash) {
  EXPECT_TRUE(names_standard_stream("-"));
  EXPECT_FALSE(names_standard_stream("./-"));
  EXPECT_FALSE(names_standard_stream("--"));
  EXPECT_FALSE(names_standard_stream("-o"));
  EXPECT_FALSE(names_standard_stream(""));
  EXPECT_FALSE(names_standard_stream(nullptr));
}

// The suffix may be the whole name or empty. A suffix longer than the name, as with "sv1" and
// ".SV1", must give false without looking before the start of the name.
TEST(HasSuffixNocase, Examples) {
  EXPECT_TRUE(has_suffix_nocase("TRT00.sv1", ".SV1"));
  EXPECT_TRUE(has_suffix_nocase("dir/title.dat", "TITLE.DAT"));
  EXPECT_TRUE(has_suffix_nocase("x", ""));
  EXPECT_FALSE(has_suffix_nocase("sv1", ".SV1"));
  EXPECT_FALSE(has_suffix_nocase("game.big.old", ".big"));
}

TEST(LittleEndian, ReadsAndWritesLowByteFirst) {
  // The reads start at neighbouring offsets, so at least one four-byte read is unaligned. From
  // offset 1 the bytes 34 12 78 56 make 0x56781234.
  const uint8_t bytes[] = {0x00, 0x34, 0x12, 0x78, 0x56, 0xFF};
  EXPECT_EQ(get_le16(bytes + 1), 0x1234);
  EXPECT_EQ(get_le32(bytes + 1), 0x56781234u);
  EXPECT_EQ(get_le32(bytes + 2), 0xFF567812u);
  // The 0xAA bytes on both sides show that a write touches exactly two or four bytes.
  uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  put_le16(out + 1, 0xBEEF);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[1], 0xEF);
  EXPECT_EQ(out[2], 0xBE);
  EXPECT_EQ(out[3], 0xAA);
  put_le32(out + 1, 0x01020304u);
  const uint8_t want[6] = {0xAA, 0x04, 0x03, 0x02, 0x01, 0xAA};
  EXPECT_EQ(std::memcmp(out, want, 6), 0);
}

// --- Writing names ------------------------------------------------------------

struct StyleCase {
  int32_t mode;
  const char *name;
};

// An escape always takes two hex digits, so in "#x231" the reader stops after 23 and the final 1
// is an ordinary character. An empty title still gets its NUL, which is all that escape's one-byte
// buffer can hold.
TEST(TitleToFname, EveryStyleOfTheExampleTitle) {
  const StyleCase cases[] = {
      {FNAME_ESCAPE_AT, "Tom & Jerry@3A 100@25 #1"},
      {FNAME_ESCAPE_URL, "Tom & Jerry%3A 100%25 #1"},
      {FNAME_ESCAPE_HASHX, "Tom & Jerry#x3A 100#x25 #x231"},
      {FNAME_ESCAPE_0X, "Tom_0x20_0x26_0x20Jerry_0x3A_0x20100_0x25_0x20_0x231"},
  };
  for (const StyleCase &c : cases) {
    EXPECT_EQ(escape("Tom & Jerry: 100% #1", c.mode), c.name) << "mode " << c.mode;
    EXPECT_EQ(escape("", c.mode), "") << "mode " << c.mode;
  }
}

// eight_bit_names matters only for 0xA0 to 0xFF, which stay as they are with 1 and are escaped
// with 0. The bytes 0x80 to 0x9F are escaped even with 1, like the control characters and 0x7F.
TEST(TitleToFname, EightBitBytes) {
  EXPECT_EQ(escape("Caf\xE9", FNAME_ESCAPE_AT, 1), "Caf\xE9");
  EXPECT_EQ(escape("Caf\xE9", FNAME_ESCAPE_AT, 0), "Caf@E9");
  EXPECT_EQ(escape("\xA0\xFF", FNAME_ESCAPE_0X, 1), "\xA0\xFF");
  EXPECT_EQ(escape("\xA0\xFF", FNAME_ESCAPE_0X, 0), "_0xA0_0xFF");
  EXPECT_EQ(escape("\x01\x7F\x80\x9F", FNAME_ESCAPE_URL, 1), "%01%7F%80%9F");
}

TEST(TitleToFname, LongestEscapeFillsTheBuffer) {
  // Every byte escaped with the five-character prefix: exactly 5 * len + 1.
  const char title[] = "****";
  // Four escapes of five characters and the NUL fill indexes 0 to 20, so index 21 is a guard byte
  // that must keep its 'Z'.
  char dst[5 * 4 + 2];
  std::memset(dst, 'Z', sizeof dst);
  op_params op = make_op(FNAME_ESCAPE_0X, 0, 1);
  title_to_fname(dst, title, &op);
  EXPECT_STREQ(dst, "_0x2A_0x2A_0x2A_0x2A");
  EXPECT_EQ(dst[21], 'Z');
}

// A name Windows would open as a device gets its first character escaped,
// in every style; only the part before the first '.' without its trailing
// spaces counts.
TEST(TitleToFname, DeviceNamesGetTheirFirstCharacterEscaped) {
  struct DeviceCase {
    const char *title;
    const char *at, *url, *hashx, *zero_x;
  };
  // The check concerns the name as written, not the title: "NUL:" becomes "NUL@3A", which is no
  // device, so its N stays. The escape holds the letter in its own case, 4E for 'N' and 61 for
  // 'a', so reading it back restores the title exactly. COM and LPT count only with a single digit
  // from 1 to 9.
  const DeviceCase cases[] = {
      {"NUL", "@4EUL", "%4EUL", "#x4EUL", "_0x4EUL"},
      {"aux", "@61ux", "%61ux", "#x61ux", "_0x61ux"},
      {"Com1", "@43om1", "%43om1", "#x43om1", "_0x43om1"},
      {"CON", "@43ON", "%43ON", "#x43ON", "_0x43ON"},
      {"lpt1", "@6Cpt1", "%6Cpt1", "#x6Cpt1", "_0x6Cpt1"},
      {"prn", "@70rn", "%70rn", "#x70rn", "_0x70rn"},
      {"LPT9", "@4CPT9", "%4CPT9", "#x4CPT9", "_0x4CPT9"},
      // The '.' and the space stand in names except in the "_0x" style,
      // whose escapes of them leave no device name.
      {"nul.txt", "@6Eul.txt", "%6Eul.txt", "#x6Eul.txt", "nul_0x2Etxt"},
      {"CON  ", "@43ON  ", "%43ON  ", "#x43ON  ", "CON_0x20_0x20"},
      {"Aux .x", "@41ux .x", "%41ux .x", "#x41ux .x", "Aux_0x20_0x2Ex"},
      // Not device names.
      {"COM0", "COM0", "COM0", "COM0", "COM0"},
      {"COM10", "COM10", "COM10", "COM10", "COM10"},
      {"LPT", "LPT", "LPT", "LPT", "LPT"},
      {"CONSOLE", "CONSOLE", "CONSOLE", "CONSOLE", "CONSOLE"},
      {" NUL", " NUL", " NUL", " NUL", "_0x20NUL"},
      {"NU", "NU", "NU", "NU", "NU"},
      {"NUL:", "NUL@3A", "NUL%3A", "NUL#x3A", "NUL_0x3A"},
  };
  for (const DeviceCase &c : cases) {
    EXPECT_EQ(escape(c.title, FNAME_ESCAPE_AT), c.at) << c.title;
    EXPECT_EQ(escape(c.title, FNAME_ESCAPE_URL), c.url) << c.title;
    EXPECT_EQ(escape(c.title, FNAME_ESCAPE_HASHX), c.hashx) << c.title;
    EXPECT_EQ(escape(c.title, FNAME_ESCAPE_0X), c.zero_x) << c.title;
  }
  // The escape reads back as the same title.
  EXPECT_EQ(unescape("@4EUL", FNAME_ESCAPE_AT | FNAME_ESCAPE_URL).c_str(), std::string("NUL"));
  EXPECT_EQ(unescape("_0x43om1", FNAME_ESCAPE_0X).c_str(), std::string("Com1"));
}

TEST(TitleToFname, EscapedDeviceNameFitsTheBuffer) {
  // The longest escape of the first letter still fits 5 * len + 1.
  char dst[5 * 3 + 2];
  // Escaping the N takes five characters, and "UL" and the NUL three more, so 8 of the 16 bytes
  // allowed for a three-letter title are used. Index 16 lies just past that allowance.
  std::memset(dst, 'Z', sizeof dst);
  op_params op = make_op(FNAME_ESCAPE_0X, 0, 1);
  title_to_fname(dst, "NUL", &op);
  EXPECT_STREQ(dst, "_0x4EUL");
  EXPECT_EQ(dst[16], 'Z');
}

// "Lpt5 .tar.gz" is cut at its first dot and then loses the trailing space, leaving a device name
// in any letter case. ".NUL" has nothing before its dot. The last row shows that a name the writer
// has escaped is no longer reserved.
TEST(IsReservedDeviceName, Examples) {
  EXPECT_TRUE(is_reserved_device_name("NUL.big"));
  EXPECT_TRUE(is_reserved_device_name("com9"));
  EXPECT_TRUE(is_reserved_device_name("Lpt5 .tar.gz"));
  EXPECT_TRUE(is_reserved_device_name("aux"));
  EXPECT_FALSE(is_reserved_device_name(""));
  EXPECT_FALSE(is_reserved_device_name(".NUL"));
  EXPECT_FALSE(is_reserved_device_name("NULL.big"));
  EXPECT_FALSE(is_reserved_device_name("COM\xB9"));  // superscript one: not in the list
  EXPECT_FALSE(is_reserved_device_name("@4EUL.big"));
}

TEST(TitleToFname, PrefixBitsTestedInOrder8241) {
  // With several bits set the highest-priority style wins.
  EXPECT_EQ(escape(":", FNAME_ESCAPE_AT | FNAME_ESCAPE_URL | FNAME_ESCAPE_HASHX | FNAME_ESCAPE_0X),
            "_0x3A");
  // Without the "_0x" bit, "%" wins over "#x", and "#x" in turn wins over "@".
  EXPECT_EQ(escape(":", FNAME_ESCAPE_AT | FNAME_ESCAPE_URL | FNAME_ESCAPE_HASHX), "%3A");
  EXPECT_EQ(escape(":", FNAME_ESCAPE_AT | FNAME_ESCAPE_HASHX), "#x3A");
}

TEST(TitleToFnameDeathTest, NoStyleBitStops) {
  init_channels();
  op_params op = make_op(0, 0, 1);
  char dst[8];
  // The colon needs an escape in every style, so the writer cannot finish without a style bit.
  // EXPECT_DEATH runs the call in a child process and looks for the text in its error output.
  EXPECT_DEATH(title_to_fname(dst, ":", &op), "WriteEscapeModeSet");
}

// --- Safe bytes -----------------------------------------------------------------

struct SafeCountCase {
  int32_t mode;
  int32_t eight_bit;
  int expected_safe;  // among 1..255
};

TEST(IsSafeFnameChar, SizesOfTheSafeSets) {
  // Of the 95 printable ASCII characters, 11 are escaped in every style, which leaves 84. The "#x"
  // style also gives up '#', leaving 83, and the "_0x" style keeps 63, the number of letters,
  // digits and '-'. The 96 are the bytes 0xA0 to 0xFF, added when eight_bit is 1.
  const SafeCountCase cases[] = {
      {FNAME_ESCAPE_AT, 1, 84 + 96},    {FNAME_ESCAPE_URL, 1, 84 + 96},
      {FNAME_ESCAPE_HASHX, 1, 83 + 96}, {FNAME_ESCAPE_0X, 1, 63 + 96},
      {FNAME_ESCAPE_AT, 0, 84},         {FNAME_ESCAPE_HASHX, 0, 83},
      {FNAME_ESCAPE_0X, 0, 63},
  };
  for (const SafeCountCase &c : cases) {
    op_params op = make_op(c.mode, 0, c.eight_bit);
    int safe = 0;
    for (int ch = 1; ch < 256; ch++)
      safe += is_safe_fname_char(static_cast<uint8_t>(ch), &op) ? 1 : 0;
    EXPECT_EQ(safe, c.expected_safe) << "mode " << c.mode << " eight_bit " << c.eight_bit;
  }
}

TEST(IsSafeFnameChar, AlwaysEscapedBytes) {
  const int32_t modes[] = {FNAME_ESCAPE_AT, FNAME_ESCAPE_URL, FNAME_ESCAPE_HASHX, FNAME_ESCAPE_0X};
  // Nine of these cannot stand in Windows file names. '%' and '@' join them because they introduce
  // escapes; since no style leaves them bare, a name of any style can be read with both of those
  // modes on.
  const char printable[] = "\"%*/:<>?@\\|";
  for (int32_t mode : modes) {
    op_params op = make_op(mode, 0, 1);
    for (int ch = 0x01; ch <= 0x1F; ch++)
      EXPECT_FALSE(is_safe_fname_char(static_cast<uint8_t>(ch), &op)) << ch;
    for (int ch = 0x7F; ch <= 0x9F; ch++)
      EXPECT_FALSE(is_safe_fname_char(static_cast<uint8_t>(ch), &op)) << ch;
    for (const char *p = printable; *p != '\0'; p++) {
      EXPECT_FALSE(is_safe_fname_char(static_cast<uint8_t>(*p), &op)) << *p << " mode " << mode;
    }
    for (int ch = 0xA0; ch <= 0xFF; ch++)
      EXPECT_TRUE(is_safe_fname_char(static_cast<uint8_t>(ch), &op)) << ch;
    EXPECT_TRUE(is_safe_fname_char('-', &op));
    EXPECT_TRUE(is_safe_fname_char('7', &op));
    EXPECT_TRUE(is_safe_fname_char('q', &op));
  }
}

// A style has to escape the first character of its own prefix, or a title that already contains
// "#x41" or "_0x41" would be read back as "A". The "@" style leaves '#' and '_' alone, so its
// names must not be read with the "#x" or "_0x" modes.
TEST(IsSafeFnameChar, HashAndUnderscoreByStyle) {
  struct Row {
    int32_t mode;
    bool hash_safe;
    bool underscore_safe;
    bool space_safe;
  };
  const Row rows[] = {
      {FNAME_ESCAPE_AT, true, true, true},
      {FNAME_ESCAPE_URL, true, true, true},
      {FNAME_ESCAPE_HASHX, false, true, true},
      {FNAME_ESCAPE_0X, false, false, false},
  };
  for (const Row &r : rows) {
    op_params op = make_op(r.mode, 0, 1);
    EXPECT_EQ(is_safe_fname_char('#', &op), r.hash_safe) << r.mode;
    EXPECT_EQ(is_safe_fname_char('_', &op), r.underscore_safe) << r.mode;
    EXPECT_EQ(is_safe_fname_char(' ', &op), r.space_safe) << r.mode;
  }
}

// --- Reading names back -----------------------------------------------------------

struct PrefixCase {
  const char *s;
  int32_t modes;
  int expected;
};

// The result is the length of the prefix alone: 1 for "@" and "%", 2 for "#x", 3 for "_0x", and 0
// when no enabled style matches at the first character. The hex digits are not checked here, so a
// lone "@" still gives 1. The x may be upper case only after "_0".
TEST(EscapePrefixLength, Cases) {
  const int32_t all = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL | FNAME_ESCAPE_HASHX | FNAME_ESCAPE_0X;
  const PrefixCase cases[] = {
      {"@3A", FNAME_ESCAPE_AT, 1},
      {"@3A", FNAME_ESCAPE_URL, 0},
      {"%25", FNAME_ESCAPE_URL, 1},
      {"%25", FNAME_ESCAPE_AT, 0},
      {"#x23", FNAME_ESCAPE_HASHX, 2},
      {"#X23", FNAME_ESCAPE_HASHX, 0},
      {"#x23", all & ~FNAME_ESCAPE_HASHX, 0},
      {"#", FNAME_ESCAPE_HASHX, 0},
      {"_0x20", FNAME_ESCAPE_0X, 3},
      {"_0X20", FNAME_ESCAPE_0X, 3},
      {"_0x20", all & ~FNAME_ESCAPE_0X, 0},
      {"_0", FNAME_ESCAPE_0X, 0},
      {"_", FNAME_ESCAPE_0X, 0},
      {"_1x20", FNAME_ESCAPE_0X, 0},
      {"", all, 0},
      {"A@4", all, 0},
      {"@", all, 1},
  };
  for (const PrefixCase &c : cases) {
    EXPECT_EQ(escape_prefix_length(c.s, c.modes), c.expected) << c.s << " modes " << c.modes;
  }
}

struct ReadCase {
  const char *name;
  int32_t modes;
  std::string title;  // the bytes up to the terminating NUL, embedded NULs kept
};

// A prefix without two hex digits is ordinary text. In "_0x2_0x41" the digits would be "2_", so
// '_' is copied and reading goes on at "0x2"; then "_0x41" gives 'A', for "_0x2A". In "@%41" the
// '@' is copied the same way and the valid "%41" after it is still decoded.
TEST(FnameToTitle, ReadingBackTable) {
  const int32_t at_url = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;
  const ReadCase cases[] = {
      {"Tom & Jerry@3a 100%25 #1", at_url, "Tom & Jerry: 100% #1"},
      {"Tom & Jerry@3a 100%25 #1", FNAME_ESCAPE_AT, "Tom & Jerry: 100%25 #1"},
      {"A@4", at_url, "A@4"},
      {"A@G1", at_url, "A@G1"},
      {"Tom_0x20_0X26", FNAME_ESCAPE_0X, "Tom &"},
      {"Tom#x3A#X3A", FNAME_ESCAPE_HASHX, "Tom:#X3A"},
      {"x@00y", at_url, std::string("x\0y", 3)},
      {"_0x2_0x41", FNAME_ESCAPE_0X, "_0x2A"},  // a broken escape yields its first character only
      {"@%41", at_url, "@A"},
      {"", at_url, ""},
  };
  for (const ReadCase &c : cases) {
    std::string got = unescape(c.name, c.modes);
    std::string want = c.title;
    // Padding to the 47 bytes of unescape's result also checks that nothing was written after the
    // title.
    want.resize(47, '\0');
    EXPECT_EQ(got, want) << c.name << " modes " << c.modes;
  }
}

// A full buffer gets no terminator, so a caller that wants a string must provide a zeroed byte
// after the len bytes.
TEST(FnameToTitle, StopsAfterLenBytesWithoutNul) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  op_params op = make_op(FNAME_ESCAPE_AT, FNAME_ESCAPE_AT | FNAME_ESCAPE_URL, 1);
  fname_to_title(dst, "ABCDEF", 3, &op);
  EXPECT_EQ(std::memcmp(dst, "ABC", 3), 0);
  EXPECT_EQ(dst[3], '#');
}

// Twelve input characters stand for four title bytes. Three are written, and the fourth escape
// must not reach dst[3].
TEST(FnameToTitle, LenCountsOutputBytesNotInputBytes) {
  char dst[4];
  std::memset(dst, '#', sizeof dst);
  op_params op = make_op(FNAME_ESCAPE_AT, FNAME_ESCAPE_AT, 1);
  fname_to_title(dst, "@41@42@43@44", 3, &op);
  EXPECT_EQ(std::memcmp(dst, "ABC#", 4), 0);
}

TEST(FnameToTitle, ZeroLenWritesNothing) {
  char dst[2] = {'#', '#'};
  op_params op = make_op(FNAME_ESCAPE_AT, FNAME_ESCAPE_AT, 1);
  fname_to_title(dst, "A", 0, &op);
  EXPECT_EQ(dst[0], '#');
}

// --- Round trips -----------------------------------------------------------------

struct RoundTripCase {
  int32_t write_mode;
  int32_t read_modes;
};

// Read sets that give every title back: the written style, plus "@" and "%"
// (escaped in every style), plus "#x" where # is escaped too, plus "_0x"
// only for names written in that style.
TEST(TitleRoundTrip, RandomTitlesComeBackExactly) {
  const int32_t at_url = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;
  const RoundTripCase cases[] = {
      {FNAME_ESCAPE_AT, FNAME_ESCAPE_AT},
      {FNAME_ESCAPE_AT, at_url},
      {FNAME_ESCAPE_URL, FNAME_ESCAPE_URL},
      {FNAME_ESCAPE_URL, at_url},
      {FNAME_ESCAPE_HASHX, FNAME_ESCAPE_HASHX},
      {FNAME_ESCAPE_HASHX, at_url | FNAME_ESCAPE_HASHX},
      {FNAME_ESCAPE_0X, FNAME_ESCAPE_0X},
      {FNAME_ESCAPE_0X, at_url | FNAME_ESCAPE_HASHX | FNAME_ESCAPE_0X},
  };
  // Bytes that make escapes or near-escapes appear are drawn more often, so
  // that prefix look-alikes actually occur in the titles.
  const char tricky[] = "@%#xX_0123456789aAfFgG";
  // With a fixed seed, and plain remainders in place of library distributions, the same titles
  // appear on every run and platform.
  std::mt19937 rng(20240601u);
  for (int32_t eight_bit = 0; eight_bit <= 1; eight_bit++) {
    for (const RoundTripCase &c : cases) {
      for (int iter = 0; iter < 500; iter++) {
        // Lengths run from 0 to 46, the most that fits a 47-byte title field with its NUL.
        size_t len = rng() % 47;
        std::string title;
        for (size_t i = 0; i < len; i++) {
          if (rng() % 2 == 0) {
            title.push_back(tricky[rng() % (sizeof tricky - 1)]);
          } else {
            // The values 1 to 255 leave out NUL, which would end the title early.
            title.push_back(static_cast<char>(1 + rng() % 255));
          }
        }
        op_params op = make_op(c.write_mode, c.read_modes, eight_bit);
        std::string name(5 * len + 1, '\0');
        title_to_fname(name.data(), title.c_str(), &op);
        // Outside its escapes a name holds only safe bytes.
        for (const char *p = name.c_str(); *p != '\0';) {
          // An escape is stepped over whole, its prefix and two digits. Any other byte must be one
          // that the writer may leave bare.
          int k = escape_prefix_length(p, c.write_mode);
          if (k > 0) {
            p += k + 2;
          } else {
            EXPECT_TRUE(is_safe_fname_char(static_cast<uint8_t>(*p), &op)) << static_cast<int>(*p);
            p++;
          }
        }
        // The cleared last byte ends a title of the full 46 characters, for which the reader
        // writes no NUL.
        char back[47] = {};
        fname_to_title(back, name.c_str(), 46, &op);
        EXPECT_EQ(std::string(back), title) << "write " << c.write_mode << " read " << c.read_modes
                                            << " eight_bit " << eight_bit << " name " << name;
        EXPECT_EQ(back[46], '\0');
      }
    }
  }
}

TEST(TitleRoundTrip, DefaultsReadBothAtAndUrlNames) {
  const char title[] = "Tom & Jerry: 100% #1";
  op_params op = make_op(FNAME_ESCAPE_AT, FNAME_ESCAPE_AT | FNAME_ESCAPE_URL, 1);
  EXPECT_EQ(unescape(escape(title, FNAME_ESCAPE_AT).c_str(), op.read_escape_modes).c_str(),
            std::string(title));
  EXPECT_EQ(unescape(escape(title, FNAME_ESCAPE_URL).c_str(), op.read_escape_modes).c_str(),
            std::string(title));
}

}  // namespace

// --- PNG pictures ------------------------------------------------------------

namespace {

std::vector<uint8_t> bytes_of(const char *text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

uint32_t be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The sums defined the slow way: one byte at a time, modulo at each step.
uint32_t plain_adler32(const std::vector<uint8_t> &v) {
  uint32_t a = 1, b = 0;
  for (uint8_t x : v) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

uint32_t plain_crc32(const std::vector<uint8_t> &v) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t x : v) {
    c ^= x;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

}  // namespace

TEST(Png, ChecksumsKnownValues) {
  std::vector<uint8_t> digits = bytes_of("123456789");
  EXPECT_EQ(crc32_update(0, digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
  std::vector<uint8_t> word = bytes_of("Wikipedia");
  EXPECT_EQ(adler32_update(1, word.data(), word.size()), 0x11E60398u);
  EXPECT_EQ(adler32_update(1, nullptr, 0), 1u);
}

// Long inputs of large bytes push the Adler sums past their modulo often;
// pieces fed one after another give the sum of the whole.
TEST(Png, ChecksumsOfLongInputsAndPieces) {
  std::mt19937 rng(7);
  for (size_t n : {5551u, 5552u, 5553u, 100000u}) {
    std::vector<uint8_t> v(n);
    for (auto &x : v) x = static_cast<uint8_t>(0xF0 | (rng() & 0x0F));
    EXPECT_EQ(adler32_update(1, v.data(), v.size()), plain_adler32(v)) << n;
    EXPECT_EQ(crc32_update(0, v.data(), v.size()), plain_crc32(v)) << n;
    size_t half = n / 3;
    EXPECT_EQ(adler32_update(adler32_update(1, v.data(), half), v.data() + half, n - half),
              plain_adler32(v));
    EXPECT_EQ(crc32_update(crc32_update(0, v.data(), half), v.data() + half, n - half),
              plain_crc32(v));
  }
}

// The zlib frame around the deflate data; what the deflate data holds is
// checked by independent decoders (tests/png).
TEST(Png, ZlibFrameAndBound) {
  std::mt19937 rng(3);
  for (size_t n : {0u, 1u, 2u, 3u, 1000u, 70000u}) {
    // Bytes from 144 up take nine bits each as literals: the worst case.
    std::vector<uint8_t> v(n);
    for (auto &x : v) x = static_cast<uint8_t>(144 + rng() % 112);
    std::vector<uint8_t> out(zlib_bound(n), 0xAA);
    size_t written = 0;
    ASSERT_EQ(zlib_compress(v.data(), static_cast<uint32_t>(n), out.data(), &written), 0);
    ASSERT_LE(written, out.size());
    ASSERT_GE(written, 6u);
    EXPECT_EQ(out[0], 0x78);
    EXPECT_EQ((out[0] * 256 + out[1]) % 31, 0);
    EXPECT_EQ(out[2] & 7, 3) << "one final block of fixed codes";
    EXPECT_EQ(be32(out.data() + written - 4), plain_adler32(v));
  }
}

TEST(Png, RepeatedBytesCompress) {
  std::vector<uint8_t> v(100000, 0);
  std::vector<uint8_t> out(zlib_bound(v.size()));
  size_t written = 0;
  ASSERT_EQ(zlib_compress(v.data(), static_cast<uint32_t>(v.size()), out.data(), &written), 0);
  // A match of 258 bytes costs 8 + 5 + 5 bits at distance 1.
  EXPECT_LT(written, 1200u);
}

TEST(Png, TextBytes) {
  for (int b = 0; b < 256; b++) {
    bool control = b < 0x20 || (b >= 0x7F && b <= 0x9F);
    EXPECT_EQ(png_text_byte(static_cast<uint8_t>(b)), control ? '?' : b) << b;
  }
}

// The chunks in their order, each with its length and CRC.
TEST(Png, ChunkLayout) {
  const uint8_t palette[6] = {1, 2, 3, 4, 5, 6};
  // Two rows of three pixels, each behind its spare byte.
  uint8_t rows[8] = {9, 0, 1, 0, 9, 0, 1, 0};
  png_picture picture = {.width = 3,
                         .height = 2,
                         .rows = rows,
                         .palette = palette,
                         .palette_size = 2,
                         .title = "A\x01\x85\xe9"};
  data_buf png = {nullptr, 0};
  ASSERT_EQ(png_encode(&picture, &png), 0);
  std::vector<uint8_t> file(png.ptr, png.ptr + png.len);
  free(png.ptr);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_EQ(std::memcmp(file.data(), signature, 8), 0);
  std::vector<std::string> types;
  size_t p = 8;
  while (p + 12 <= file.size()) {
    uint32_t length = be32(&file[p]);
    ASSERT_LE(p + 12 + length, file.size());
    std::vector<uint8_t> typed(file.begin() + static_cast<long>(p) + 4,
                               file.begin() + static_cast<long>(p + 8 + length));
    EXPECT_EQ(be32(&file[p + 8 + length]), plain_crc32(typed));
    std::string type(reinterpret_cast<const char *>(&file[p + 4]), 4);
    types.push_back(type);
    if (type == "IHDR") {
      EXPECT_EQ(length, 13u);
      EXPECT_EQ(be32(&file[p + 8]), 3u);
      EXPECT_EQ(be32(&file[p + 12]), 2u);
      EXPECT_EQ(file[p + 16], 8);  // bit depth
      EXPECT_EQ(file[p + 17], 3);  // palette
    }
    if (type == "PLTE") {
      EXPECT_EQ(std::memcmp(&file[p + 8], palette, 6), 0);
    }
    if (type == "tEXt") {
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[p + 8]), length),
                std::string("Title\0A??\xe9", 10));
    }
    p += 12 + length;
  }
  EXPECT_EQ(p, file.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IEND"}));
  // The second row equals the first: Up filtered to zeros.
  EXPECT_EQ(rows[4], 2);
  EXPECT_EQ(rows[5], 0);
  EXPECT_EQ(rows[6], 0);
  EXPECT_EQ(rows[7], 0);
}

TEST(Png, RgbHasNoPalette) {
  uint8_t rows[1 + 3] = {0, 10, 20, 30};
  png_picture picture = {
      .width = 1, .height = 1, .rows = rows, .palette = nullptr, .palette_size = 0, .title = ""};
  data_buf png = {nullptr, 0};
  ASSERT_EQ(png_encode(&picture, &png), 0);
  std::string file(reinterpret_cast<const char *>(png.ptr), png.len);
  free(png.ptr);
  EXPECT_EQ(static_cast<uint8_t>(file[8 + 8 + 9]), 2);  // colour type RGB
  EXPECT_EQ(file.find("PLTE"), std::string::npos);
  EXPECT_NE(file.find(std::string("tEXtTitle\0", 10)), std::string::npos);
}
