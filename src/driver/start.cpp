// The program's start: in a console window of its own (Explorer's, for a
// double-click or files dropped on gradlow.exe) a double-click tells what
// gradlow does, every dropped name is an input of its own run, and the
// window waits for Enter before it closes; anywhere else the one run of the
// command line.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "io/io.h"
#include "misc/misc.h"
#include "ui/ui.h"

// Runs `name` alone, with its own folder as the output directory, so that
// the output lands next to the input and no name is taken for an output.
static int run_dropped(char *program, char *name) {
  size_t folder_length = static_cast<size_t>(base_name(name) - name);
  char *folder = static_cast<char *>(malloc(folder_length + 1));
  if (folder == nullptr) {
    ui_out_of_memory();
    return 1;
  }
  memcpy(folder, name, folder_length);
  folder[folder_length] = '\0';
  // "--": a name is never an option.
  char dashes[] = "--";
  char *args[] = {program, dashes, name, folder, nullptr};
  int status = run_gradlow(folder_length != 0 ? 4 : 3, args);
  free(folder);
  return status;
}

// The status of several runs: a failure above all, then a warning about
// the data.
static int worse_status(int a, int b) { return a == 1 || b == 1 ? 1 : a > b ? a : b; }

// Several dropped files: each report headed by the file's number and name,
// then one line that counts them and names those that failed.
static int run_all_dropped(char *program, int count, char **names) {
  if (count == 1) return run_dropped(program, names[0]);
  bool *failed = static_cast<bool *>(calloc(static_cast<size_t>(count), sizeof *failed));
  if (failed == nullptr) {
    ui_out_of_memory();
    return 1;
  }
  int status = 0;
  int converted = 0;
  for (int i = 0; i < count; i++) {
    ui_dropped_file(i + 1, count, names[i]);
    int one = run_dropped(program, names[i]);
    failed[i] = one == 1;
    converted += !failed[i];
    status = worse_status(status, one);
  }
  ui_dropped_summary(count, converted, names, failed);
  free(failed);
  return status;
}

int run_started(int argc, char **argv) {
  if (!started_in_own_console_window()) return run_gradlow(argc, argv);
  int status = 0;
  // Explorer passes only names; options come from a console, or from a
  // shortcut that names them first.
  if (argc == 1) {
    print_explorer_help();
  } else if (argv[1][0] != '-') {
    status = run_all_dropped(argv[0], argc - 1, argv + 1);
  } else {
    status = run_gradlow(argc, argv);
  }
  ui_press_enter();
  wait_for_enter();
  return status;
}
