#include "misc/misc.h"

#include <cstdlib>
#include <cstring>

#include "ui/check.h"

static const char hex_digits[] = "0123456789ABCDEF";

// The 21 punctuation characters that most file systems accept, then the
// strict set; the "_0x" style uses only the strict tail.
static const char FNAME_SAFE_CHARS[] =
    " !#$&'()+,.;=[]^_`{}~"
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static const char *const FNAME_SAFE_CHARS_STRICT = FNAME_SAFE_CHARS + 21;

static_assert(sizeof(FNAME_SAFE_CHARS) - 1 == 84);
static_assert(sizeof(FNAME_SAFE_CHARS) - 1 - 21 == 63);

// Plain ASCII folding: bytes from 128 up must stay as they are.
int StrnEQ(const char *a, const char *b, size_t n) {
  for (; n != 0; n--, a++, b++) {
    if (ascii_lower(*a) != ascii_lower(*b)) return 0;
    if (*a == '\0') return 1;
  }
  return 1;
}

char *copy_text(const char *text) {
  size_t size = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(size));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

bool has_suffix_nocase(const char *name, const char *suffix) {
  size_t len = std::strlen(name);
  size_t suffix_len = std::strlen(suffix);
  return len >= suffix_len && StrnEQ(suffix, name + len - suffix_len, suffix_len);
}

static bool is_path_separator(char c) { return c == ':' || c == '/' || c == '\\'; }

const char *base_name(const char *path) {
  const char *base = path;
  for (const char *p = path; *p != '\0'; p++) {
    if (is_path_separator(*p)) base = p + 1;
  }
  return base;
}

bool names_standard_stream(const char *name) {
  return name != nullptr && std::strcmp(name, STANDARD_STREAM_NAME) == 0;
}

bool names_directory(const char *path) {
  size_t len = std::strlen(path);
  return len != 0 && is_path_separator(path[len - 1]);
}

// A NUL is never safe: it would end the name.
static bool in_set(uint8_t ch, const char *set) {
  if (ch == 0) return false;
  for (; *set != '\0'; set++) {
    if (static_cast<uint8_t>(*set) == ch) return true;
  }
  return false;
}

bool is_safe_fname_char(uint8_t ch, const op_params *op) {
  if (op->eight_bit_names != 0 && ch >= 160) return true;
  if ((op->write_escape_mode & FNAME_ESCAPE_HASHX) != 0 && ch == '#') return false;
  return in_set(ch, (op->write_escape_mode & FNAME_ESCAPE_0X) != 0 ? FNAME_SAFE_CHARS_STRICT
                                                                   : FNAME_SAFE_CHARS);
}

// The prefix of the style in `mode`, its bits tested in the order 8, 2, 4, 1.
static const char *escape_prefix(int32_t mode) {
  if ((mode & FNAME_ESCAPE_0X) != 0) return "_0x";
  if ((mode & FNAME_ESCAPE_URL) != 0) return "%";
  if ((mode & FNAME_ESCAPE_HASHX) != 0) return "#x";
  internal_check((mode & FNAME_ESCAPE_AT) != 0, "WriteEscapeModeSet");
  return "@";
}

// Writes `ch` as the prefix and two digits; returns the end.
static char *write_escape(char *dst, uint8_t ch, const char *prefix) {
  while (*prefix != '\0') *dst++ = *prefix++;
  *dst++ = hex_digits[ch / 16];
  *dst++ = hex_digits[ch % 16];
  return dst;
}

bool is_reserved_device_name(const char *name) {
  size_t stem = std::strcspn(name, ".");
  while (stem != 0 && name[stem - 1] == ' ') stem--;
  if (stem < 3 || stem > 4) return false;
  char upper[5];
  for (size_t i = 0; i < stem; i++) upper[i] = ascii_upper(name[i]);
  upper[stem] = '\0';
  if (stem == 3) {
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *device : devices) {
      if (std::strcmp(upper, device) == 0) return true;
    }
    return false;
  }
  return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

void title_to_fname(char *dst, const char *title, const op_params *op) {
  char *const start = dst;
  for (; *title != '\0'; title++) {
    uint8_t ch = static_cast<uint8_t>(*title);
    if (is_safe_fname_char(ch, op)) {
      *dst++ = static_cast<char>(ch);
    } else {
      dst = write_escape(dst, ch, escape_prefix(op->write_escape_mode));
    }
  }
  *dst = '\0';
  // The first character of a device name is a letter, always written as
  // itself, so escaping it takes no more room than the worst case already
  // allows.
  escape_device_name(start, op);
}

void escape_device_name(char *name, const op_params *op) {
  // A device name would open the device on Windows, wherever the file is
  // written.
  if (!is_reserved_device_name(name)) return;
  const char *prefix = escape_prefix(op->write_escape_mode);
  size_t grow = std::strlen(prefix) + 2 - 1;
  std::memmove(name + 1 + grow, name + 1, std::strlen(name));
  write_escape(name, static_cast<uint8_t>(name[0]), prefix);
}

int escape_prefix_length(const char *s, int32_t modes) {
  if ((modes & FNAME_ESCAPE_AT) != 0 && s[0] == '@') return 1;
  if ((modes & FNAME_ESCAPE_URL) != 0 && s[0] == '%') return 1;
  if ((modes & FNAME_ESCAPE_HASHX) != 0 && s[0] == '#' && s[1] == 'x') return 2;
  if ((modes & FNAME_ESCAPE_0X) != 0 && s[0] == '_' && s[1] == '0' && (s[2] == 'x' || s[2] == 'X'))
    return 3;
  return 0;
}

// Returns the value of a hexadecimal digit of either case, or -1 (also for
// the NUL, so a digit test never runs past the end of the text).
static int hex_value(char c) {
  if (c == '\0') return -1;
  const char *p = std::strchr(hex_digits, ascii_upper(c));
  return p != nullptr ? static_cast<int>(p - hex_digits) : -1;
}

void fname_to_title(char *dst, const char *src, uint32_t len, const op_params *op) {
  while (len != 0) {
    len--;
    int k = escape_prefix_length(src, op->read_escape_modes);
    if (k > 0) {
      int hi = hex_value(src[k]);
      int lo = hi >= 0 ? hex_value(src[k + 1]) : -1;
      if (lo >= 0) {
        *dst++ = static_cast<char>(hi * 16 + lo);
        src += k + 2;
        continue;
      }
    }
    char c = *src++;
    *dst++ = c;
    if (c == '\0') return;
  }
}
