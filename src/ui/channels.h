// The two streams of the console, shared by the files of the ui module
// only: other modules print through the message functions of ui.h.
#ifndef GRADLOW_UI_CHANNELS_H
#define GRADLOW_UI_CHANNELS_H

#include <cstdio>

extern FILE *msg_stream;  // normal messages, progress lines, notes, help
extern FILE *err_stream;  // error reports, warnings, abort notices

#endif  // GRADLOW_UI_CHANNELS_H
