// The two message channels, the printf-like functions that write to them,
// and the building blocks of every report.
#include "ui/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/channels.h"

FILE *msg_stream = stdout;
FILE *err_stream = stderr;

void msg_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(msg_stream, format, args);
  va_end(args);
}

void err_printf(const char *format, ...) {
  fflush(msg_stream);
  va_list args;
  va_start(args, format);
  vfprintf(err_stream, format, args);
  va_end(args);
}

void print_write_error(FILE *stream, int errnum) {
  fflush(msg_stream);
  fprintf(stream, "** Write error (%s).\n", error_text(errnum));
}

// Room for 64 characters and the terminating NUL.
static char error_text_buf[65];

const char *const landscape_styles[4] = {"temperate", "sub-arctic", "sub-tropical", "toyland"};

// --- Channels ---------------------------------------------------------------

void init_channels() {
  // Errors must not wait behind messages flushed later: some runtimes
  // buffer standard error fully when it is not a console. A stream's
  // buffering may only be set before its first use, hence once.
  static bool stderr_unbuffered = false;
  if (!stderr_unbuffered) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    stderr_unbuffered = true;
  }
  msg_stream = stdout;
  err_stream = stderr;
}

void select_channels(msg_mode_code mode) {
  switch (mode) {
    case MSG_MODE_STDOUT:
      msg_stream = stdout;
      err_stream = stdout;
      break;
    case MSG_MODE_STDERR:
      msg_stream = stderr;
      err_stream = stderr;
      break;
    case MSG_MODE_STDMSG:
      msg_stream = stdout;
      err_stream = stderr;
      break;
  }
}

[[noreturn]] void ui_internal_check_failed(const char *check) {
  err_printf("Internal error: consistency check '%s' failed.\n", check);
  abort();
}

// --- Building blocks -------------------------------------------------------

int utf8_length(const unsigned char *p, size_t room) {
  unsigned char c = p[0];
  size_t more = c >= 0xC2 && c <= 0xDF   ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : 0;
  if (more == 0 || more >= room) return 0;
  // The second byte's range excludes overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  for (size_t i = 1; i <= more; i++) {
    if (p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) return 0;
  }
  return static_cast<int>(more + 1);
}

bool is_c1_control(const unsigned char *p, int length) {
  return length == 2 && p[0] == 0xC2 && p[1] <= 0x9F;
}

// The C0 controls, DEL and the C1 controls (the bytes 0x80..0x9F, and the
// same characters in UTF-8), which a terminal may take as commands: every
// byte that is not part of another well-formed UTF-8 character.
static bool is_control(unsigned char ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

// Calls `each(byte, control)` for the `length` bytes of `text`, in order.
template <typename Each>
static void scan_controls(const char *text, size_t length, Each each) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  for (size_t i = 0; i < length;) {
    int n = p[i] >= 0xC2 ? utf8_length(p + i, length - i) : 0;
    bool control = n == 0 ? is_control(p[i]) : is_c1_control(p + i, n);
    if (n == 0) n = 1;
    for (int k = 0; k < n; k++) each(p[i + static_cast<size_t>(k)], control);
    i += static_cast<size_t>(n);
  }
}

// The copy that shown() and shown_part() return, reused by the next call.
static char *shown_copy(const char *text, size_t length) {
  static char *copy = nullptr;
  char *grown = static_cast<char *>(realloc(copy, length + 1));
  if (grown == nullptr) return nullptr;
  copy = grown;
  size_t at = 0;
  scan_controls(text, length, [&at](unsigned char ch, bool control) {
    copy[at++] = control ? '?' : static_cast<char>(ch);
  });
  copy[length] = '\0';
  return copy;
}

const char *shown(const char *text) {
  size_t length = strlen(text);
  bool plain = true;
  scan_controls(text, length, [&plain](unsigned char, bool control) { plain = plain && !control; });
  if (plain) return text;
  const char *copy = shown_copy(text, length);
  // Without memory for the copy, nothing of the text may reach the terminal.
  return copy != nullptr ? copy : "?";
}

const char *shown_part(const char *text, size_t length) {
  const char *copy = shown_copy(text, length);
  return copy != nullptr ? copy : "?";
}

const char *variant_word(sv_version_code version) {
  switch (version) {
    case SV_VER_TTPD:
      return "ttpd";
    case SV_VER_TTO:
      return "tto";
    case SV_VER_TTD:
      return "ttd";
    case SV_VER_UNKNOWN:
      break;
  }
  return nullptr;
}

const char *clip_error_text(const char *text) {
  size_t n = 0;
  while (n < sizeof error_text_buf - 1 && text[n] != '\0' && text[n] != '\n') n++;
  memcpy(error_text_buf, text, n);
  error_text_buf[n] = '\0';
  return error_text_buf;
}

const char *error_text(int errnum) { return clip_error_text(strerror(errnum)); }

void progress_done() { msg_printf(" done.\n"); }

void progress_error() {
  msg_printf(" Error!\n");
  fflush(msg_stream);
}

void progress_break() {
  msg_printf("\n");
  fflush(msg_stream);
}

void error_prefix() { err_printf("Error: "); }

int proceed_if_forced(int32_t force) {
  if (force) {
    err_printf("  (-f option specified, proceeding)\n");
    return 1;
  }
  err_printf("\nAborting. Use -f to proceed anyway.\n");
  return 0;
}

void ui_close_failed(int errnum) {
  err_printf("** Failed to close the output file (%s)\n", error_text(errnum));
}

const char *tt_version_name(sv_version_code version) {
  switch (version) {
    case SV_VER_TTPD:
      return "Transport Tycoon Playable Demonstration";
    case SV_VER_TTO:
      return "Transport Tycoon";
    case SV_VER_TTD:
      return "Transport Tycoon Deluxe";
    case SV_VER_UNKNOWN:
      break;
  }
  ui_internal_check_failed("KnownVersion");
}
