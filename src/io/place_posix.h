// What the POSIX platform part's files share among themselves; nothing
// outside them includes it. The web page shares only the descriptor calls.
#ifndef GRADLOW_IO_PLACE_POSIX_H
#define GRADLOW_IO_PLACE_POSIX_H
#ifndef _WIN32
#include <fcntl.h>

#include <csignal>

#include "io/io.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

#ifndef __EMSCRIPTEN__
// The name of the target within its directory.
const char *base_of(const char *name);

// Holds the deadly signals back while a name changes hands, and lets them
// through again.
void hold_signals(sigset_t *old);
void release_signals(const sigset_t *old);

// Names this run's temporary file to the handler of the deadly signals.
void place_arm(const output_stream *s);
#endif  // !__EMSCRIPTEN__

#endif  // !_WIN32
#endif  // GRADLOW_IO_PLACE_POSIX_H
