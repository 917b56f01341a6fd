// Whether the program has a console window of its own, as Explorer gives a
// program it starts, and the wait for Enter before such a window closes.
#include <cstdio>

#include "io/io.h"
#include "io/place.h"

#ifdef _WIN32
#include <windows.h>
#endif

int is_own_console_window(unsigned long attached_processes, int input_is_console,
                          int output_is_console) {
  return attached_processes == 1 && input_is_console && output_is_console;
}

#ifdef _WIN32
int started_in_own_console_window() {
  DWORD processes[2];
  DWORD attached = GetConsoleProcessList(processes, 2);
  return is_own_console_window(attached, place_is_terminal(0), place_is_terminal(1));
}
#else
// A terminal stays open after the program: nothing waits.
int started_in_own_console_window() { return 0; }
#endif

void wait_for_enter() {
  int c;
  do c = std::getchar();
  while (c != '\n' && c != EOF);
}
