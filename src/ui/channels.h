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

// Returns `text` as a message shows it: control characters (bytes 0x01 to
// 0x1F and 0x7F), which a terminal would take as commands, as '?'. The
// result is `text` itself when it has none, else valid until the next call.
const char *shown(const char *text);

// Returns the command that repairs the savegame `name` of `version` (known),
// `gradlow -c -ttd "NAME"`, with the name shown as messages show it and
// quoted for a POSIX shell. Valid until the next call; "?" when memory runs
// out.
const char *repair_command(sv_version_code version, const char *name);

// Returns the short name of a known variant, that of the option naming it
// ("ttd", "tto", "ttpd"), or null.
const char *variant_word(sv_version_code version);

#endif  // GRADLOW_UI_CHANNELS_H
