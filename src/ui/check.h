// The stop of a failed internal consistency check. A leaf header: every
// module may raise the stop, since ordinary input never reaches such a check,
// and the console, the only module that prints, defines it.
#ifndef GRADLOW_UI_CHECK_H
#define GRADLOW_UI_CHECK_H

// Stops the program with a message naming the consistency check that failed.
[[noreturn]] void ui_internal_check_failed(const char *check);

// Stops the program unless `ok`; `check` names the check in the message.
inline void internal_check(bool ok, const char *check) {
  if (!ok) ui_internal_check_failed(check);
}

#endif  // GRADLOW_UI_CHECK_H
