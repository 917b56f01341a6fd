// The two streams of the console, shared by the files of the ui module
// only: other modules print through the message functions of ui.h.
#ifndef GRADLOW_UI_CHANNELS_H
#define GRADLOW_UI_CHANNELS_H

#include <cstdio>

#include "records.h"

extern FILE *msg_stream;  // normal messages, progress lines, notes, help
extern FILE *err_stream;  // error reports, warnings, abort notices

// Prints on the message stream.
[[gnu::format(printf, 1, 2)]] void msg_printf(const char *format, ...);

// Prints on the error stream after flushing the message stream, so that the
// two interleave in the order printed when they share a console.
[[gnu::format(printf, 1, 2)]] void err_printf(const char *format, ...);

// Prints the report of a failed write with the text of `errnum` on `stream`:
// the error stream, or standard error where the message stream itself failed.
void print_write_error(FILE *stream, int errnum);

// The length (2 to 4) of the well-formed UTF-8 character of more than one
// byte at `p`, of which `room` bytes may be read, or 0.
int utf8_length(const unsigned char *p, size_t room);
// Whether that character of `length` bytes is a C1 control (U+0080..U+009F).
bool is_c1_control(const unsigned char *p, int length);

// Returns `text` as a message shows it: each byte of a control character,
// which a terminal would take as a command, as '?': the bytes 0x01 to 0x1F
// and 0x7F, the bytes 0x80 to 0x9F that are not part of a well-formed UTF-8
// character, and U+0080 to U+009F in UTF-8. The result is `text` itself
// when it has none, else valid until the next call.
const char *shown(const char *text);
// The same of the first `length` bytes of `text`, NUL-terminated.
const char *shown_part(const char *text, size_t length);

// The reason in a read error's parentheses when the file ended before the
// size that was found: it was cut meanwhile.
inline constexpr char CHANGED_SIZE_TEXT[] = "changed size while it was read";

// Returns the command that repairs the savegame `name` of `version` (known),
// `gradlow -c -ttd "NAME"`, with the name shown as messages show it and
// quoted for a POSIX shell. Valid until the next call; "?" when memory runs
// out.
const char *repair_command(sv_version_code version, const char *name);

// Returns the short name of a known variant, that of the option naming it
// ("ttd", "tto", "ttpd"), or null.
const char *variant_word(sv_version_code version);

#endif  // GRADLOW_UI_CHANNELS_H
