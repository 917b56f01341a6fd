// Small shared helpers: case-blind comparison, base names, little-endian
// access, the escaping that carries a savegame title in a file name, and
// the PNG writer (png.cpp).
#ifndef GRADLOW_MISC_MISC_H
#define GRADLOW_MISC_MISC_H

#include <cstddef>
#include <cstdint>

#include "misc/le.h"
#include "records.h"

// A to Z and a to z turned into each other; no other byte changes, whatever
// the locale.
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares at most `n` characters of `a` and `b` with A..Z folded to a..z
// (no other byte changes). Returns 1 when a NUL of `a` compared equal or `n`
// characters compared equal, 0 at the first difference. Pass SIZE_MAX for no
// limit.
int StrnEQ(const char *a, const char *b, size_t n);

// A copy of `text` in a new buffer, released with free(), or null when
// memory runs out.
char *copy_text(const char *text);

// Returns whether `name` ends in `suffix`, letter case aside.
bool has_suffix_nocase(const char *name, const char *suffix);

// Returns the part of `path` after its last ':', '/' or '\\' (a pointer into
// `path`, nothing copied), or `path` itself when it has none.
const char *base_name(const char *path);

// Returns whether `path` is non-empty and ends in ':', '/' or '\\', the way a
// directory is named on the command line.
bool names_directory(const char *path);

// The name that stands for the standard stream: standard input as the
// input, standard output as the output. A file of that name is "./-".
inline constexpr char STANDARD_STREAM_NAME[] = "-";

// Returns whether `name` is STANDARD_STREAM_NAME.
bool names_standard_stream(const char *name);

// The separator put behind a directory that the command line named without
// one.
#ifdef _WIN32
constexpr char PLATFORM_SEPARATOR = '\\';
#else
constexpr char PLATFORM_SEPARATOR = '/';
#endif

// --- Title and file-name escaping ------------------------------------------

// Returns whether byte `ch` (1..255) may stand unescaped in a written name,
// by `op->eight_bit_names` and `op->write_escape_mode`.
bool is_safe_fname_char(uint8_t ch, const op_params *op);

// Returns whether `name`, before its first '.' and without the spaces that
// end that part, is a device name of Windows (CON, PRN, AUX, NUL, COM1..COM9,
// LPT1..LPT9) in any letter case.
bool is_reserved_device_name(const char *name);

// Writes the escaped form of NUL-terminated `title` into `dst`, NUL-terminated,
// in the style `op->write_escape_mode`; when the result would be a device
// name, its first character is escaped too. `dst` must hold
// 5 * strlen(title) + 1 bytes.
void title_to_fname(char *dst, const char *title, const op_params *op);

// Escapes the first character of NUL-terminated `name` in the style
// `op->write_escape_mode` when `name` is a device name of Windows
// (is_reserved_device_name); `name` must have room for 4 more bytes.
void escape_device_name(char *name, const op_params *op);

// Returns the length (1, 2 or 3) of an escape prefix of a style in `modes`
// that begins at `s`, or 0. Never reads past the NUL of `s`.
int escape_prefix_length(const char *s, int32_t modes);

// Writes the unescaped form of NUL-terminated `src` into `dst`, at most `len`
// bytes, recognising the styles of `op->read_escape_modes`. Writes no NUL
// when `len` runs out first.
void fname_to_title(char *dst, const char *src, uint32_t len, const op_params *op);

// --- PNG pictures (png.cpp) ------------------------------------------------

// Return the CRC-32 (ISO-HDLC, as PNG and zip use it) and the Adler-32 of
// `length` more bytes, continuing `crc` (0 to start) or `adler` (1 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t *bytes, size_t length);
uint32_t adler32_update(uint32_t adler, const uint8_t *bytes, size_t length);

// The most bytes that zlib_compress writes for `length` bytes.
size_t zlib_bound(size_t length);

// Compresses `length` bytes into one zlib stream (deflate, LZ77 matches in
// fixed Huffman codes) at `out`, which holds zlib_bound(length) bytes, and
// sets *written. Returns 0, or 1 out of memory (nothing written).
int zlib_compress(const uint8_t *data, uint32_t length, uint8_t *out, size_t *written);

// A picture of 8-bit samples: palette indexes, or red, green and blue.
// Each row begins with one spare byte, where the row's filter type goes:
// the rows are filtered where they lie.
struct png_picture {
  uint32_t width;          // pixels, at least 1
  uint32_t height;         // rows, at least 1
  uint8_t *rows;           // height rows of 1 + width (palette) or 1 + 3 * width (RGB) bytes
  const uint8_t *palette;  // red, green, blue of each index; null for an RGB picture
  uint32_t palette_size;   // entries at palette, 1..256
  const char *title;       // NUL-terminated, for the tEXt chunk "Title"
};

// The byte that stands for title byte `byte` in a PNG text: '?' for the
// control characters of Latin-1 (below 0x20 and 0x7F..0x9F), else itself.
uint8_t png_text_byte(uint8_t byte);

// Encodes `picture` as a PNG file into a new buffer, `*png` (released with
// free()): IHDR, PLTE for a palette, tEXt "Title" (each byte through
// png_text_byte), one IDAT with each row's filter chosen by the least sum
// of its filtered bytes taken as signed, IEND. The rows are filtered in
// place: their pixels are gone afterwards. Returns 0, or 1 out of memory
// (`*png` untouched).
int png_encode(png_picture *picture, data_buf *png);

#endif  // GRADLOW_MISC_MISC_H
