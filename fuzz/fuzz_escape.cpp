// Fuzz target: the escaping that carries a savegame title in a file name.
// Arbitrary names go through fname_to_title with every read set and length
// and are compared with a straightforward model of the unescaping; titles go
// through title_to_fname in every write style, must never give a Windows
// device name and must read back unchanged wherever the styles allow it. Any broken property stops
// with a trap.
//
// Input: byte 0 holds the read set (bits 0..3), byte 1 the output length of
// the unescaping, the rest is the name (up to its first NUL); its first 46
// bytes before a NUL are also the title.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "misc/misc.h"
#include "records.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// memcmp wants valid pointers even for no bytes; an empty vector has none.
bool same_bytes(const void *a, const void *b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

constexpr uint32_t MAX_TITLE = TTx_MAX_TITLE_LENGTH - 1;  // the field keeps its NUL
constexpr int32_t ALL_STYLES =
    FNAME_ESCAPE_AT | FNAME_ESCAPE_URL | FNAME_ESCAPE_HASHX | FNAME_ESCAPE_0X;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The unescaping as the manual describes it, written out plainly.
size_t model_fname_to_title(std::vector<uint8_t> *out, const char *src, uint32_t len,
                            int32_t modes) {
  size_t i = 0;
  const size_t n = std::strlen(src);
  while (len != 0) {
    len--;
    size_t k = 0;
    if ((modes & FNAME_ESCAPE_AT) && src[i] == '@')
      k = 1;
    else if ((modes & FNAME_ESCAPE_URL) && src[i] == '%')
      k = 1;
    else if ((modes & FNAME_ESCAPE_HASHX) && src[i] == '#' && i + 1 < n && src[i + 1] == 'x')
      k = 2;
    else if ((modes & FNAME_ESCAPE_0X) && src[i] == '_' && i + 2 < n && src[i + 1] == '0' &&
             (src[i + 2] == 'x' || src[i + 2] == 'X'))
      k = 3;
    if (k > 0 && i + k + 1 < n && hex_value(src[i + k]) >= 0 && hex_value(src[i + k + 1]) >= 0) {
      out->push_back(static_cast<uint8_t>(hex_value(src[i + k]) * 16 + hex_value(src[i + k + 1])));
      i += k + 2;
      continue;
    }
    out->push_back(static_cast<uint8_t>(src[i]));
    if (src[i] == '\0') break;
    i++;
  }
  return out->size();
}

void fuzz_unescape(const char *name, uint32_t len, int32_t modes) {
  op_params op = default_params.op;
  op.read_escape_modes = modes;

  // Every position of the name: a prefix length that matches the text, and
  // never a read past the NUL (the buffer ends right behind it).
  const size_t n = std::strlen(name);
  for (size_t i = 0; i <= n; i++) {
    int k = escape_prefix_length(name + i, modes);
    check(k == 0 || k == 1 || k == 2 || k == 3);
    check(i + static_cast<size_t>(k) <= n);
  }

  // The output buffer holds exactly `len` bytes; filled with a marker so
  // that unwritten bytes show.
  std::vector<uint8_t> got(len, 0xA5);
  fname_to_title(reinterpret_cast<char *>(got.data()), name, len, &op);
  std::vector<uint8_t> want;
  size_t written = model_fname_to_title(&want, name, len, modes);
  check(written <= len);
  check(same_bytes(got.data(), want.data(), written));
  for (size_t i = written; i < len; i++) check(got[i] == 0xA5);
}

// The read sets under which a name written in `style` must read back: the
// style itself, "@" and "%" always (their characters are escaped in every
// style), "#x" only after a style that escapes '#', "_0x" only after "_0x".
int32_t allowed_read_set(int32_t style) {
  int32_t allowed = FNAME_ESCAPE_AT | FNAME_ESCAPE_URL;
  if (style == FNAME_ESCAPE_HASHX || style == FNAME_ESCAPE_0X) allowed |= FNAME_ESCAPE_HASHX;
  if (style == FNAME_ESCAPE_0X) allowed |= FNAME_ESCAPE_0X;
  return allowed;
}

const char *style_prefix(int32_t style) {
  switch (style) {
    case FNAME_ESCAPE_AT:
      return "@";
    case FNAME_ESCAPE_URL:
      return "%";
    case FNAME_ESCAPE_HASHX:
      return "#x";
    default:
      return "_0x";
  }
}

// The device names of Windows, tested on the part before the first '.'
// without its trailing spaces, in any letter case.
bool model_is_device_name(const std::string &name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char &c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

void fuzz_round_trip(const char *title, int32_t style, int32_t eight_bit, int32_t read_bits) {
  op_params op = default_params.op;
  op.write_escape_mode = style;
  op.eight_bit_names = eight_bit;
  op.read_escape_modes = (read_bits & allowed_read_set(style)) | style;

  const size_t tl = std::strlen(title);
  std::vector<char> name(5 * tl + 1, '\x5A');
  title_to_fname(name.data(), title, &op);

  // Byte by byte: a safe byte stands as it is, any other as the style's
  // prefix and two upper-case hexadecimal digits.
  const char *prefix = style_prefix(style);
  static const char digits[] = "0123456789ABCDEF";
  std::string want;
  for (size_t i = 0; i < tl; i++) {
    const uint8_t ch = static_cast<uint8_t>(title[i]);
    const bool safe = is_safe_fname_char(ch, &op);
    // Bytes that can never stand in a name, and bytes that always can.
    if (ch < 0x20 || ch == '@' || ch == '%' || ch == '/' || ch == '\\' || ch == ':' || ch == 0x7F ||
        (ch >= 0x80 && ch < 0xA0) || (ch >= 0xA0 && !eight_bit) ||
        (ch == '#' && style == FNAME_ESCAPE_HASHX) ||
        (style == FNAME_ESCAPE_0X && (ch == '_' || ch == ' ')))
      check(!safe);
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
        ch == '-' || (ch >= 0xA0 && eight_bit))
      check(safe);
    if (safe) {
      want += static_cast<char>(ch);
    } else {
      want += prefix;
      want += digits[ch / 16];
      want += digits[ch % 16];
    }
  }
  // A Windows device name gets its first character escaped as well.
  if (model_is_device_name(want)) {
    const uint8_t first = static_cast<uint8_t>(want[0]);
    want = prefix + std::string{digits[first / 16], digits[first % 16]} + want.substr(1);
  }
  check(std::strlen(name.data()) == want.size() &&
        same_bytes(name.data(), want.data(), want.size()));
  check(!model_is_device_name(name.data()));

  // Back into a title field cleared to zero, as the analysis reads it.
  std::vector<char> back(MAX_TITLE + 1, '\0');
  fname_to_title(back.data(), name.data(), MAX_TITLE, &op);
  check(std::memcmp(back.data(), title, tl) == 0 && back[tl] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int32_t read_bits = data[0] & ALL_STYLES;
  const uint32_t len = data[1];

  // The name: the rest up to its first NUL, in a buffer that ends at its NUL.
  const uint8_t *text = data + 2;
  const size_t rest = size - 2;
  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(text, 0, rest));
  const size_t name_len = nul != nullptr ? static_cast<size_t>(nul - text) : rest;
  std::vector<char> name(text, text + name_len);
  name.push_back('\0');
  fuzz_unescape(name.data(), len, read_bits);

  const size_t tl = name_len < MAX_TITLE ? name_len : MAX_TITLE;
  std::vector<char> title(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(tl));
  title.push_back('\0');
  for (int32_t style : {FNAME_ESCAPE_AT, FNAME_ESCAPE_URL, FNAME_ESCAPE_HASHX, FNAME_ESCAPE_0X}) {
    for (int32_t eight_bit = 0; eight_bit <= 1; eight_bit++)
      fuzz_round_trip(title.data(), style, eight_bit, read_bits);
  }
  return 0;
}
