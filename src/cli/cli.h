// The command-line parser: one pass over the arguments, options looked up in
// one table of plain rows, whose handlers write the parameter record.
#ifndef GRADLOW_CLI_CLI_H
#define GRADLOW_CLI_CLI_H

#include <cstddef>

#include "records.h"

// One matched option, as its handler sees it.
struct option_info {
  const char *s;    // the option name inside the argument, case as typed
  const char *arg;  // its argument, or null for an option that takes none
  size_t sl;        // length of the name
};

using option_handler = int (*)(program_params *ppar, const option_info *optinfop);

struct cl_switch {
  const char *name;        // lower case, without the "-"; null ends the table
  int takes_arg;           // flag
  option_handler handler;  // returns 0 to go on
};

// The options in lookup order, then a row with a null name.
extern const cl_switch switch_table[];

// Its companion: the options written as whole arguments ("--help",
// "--version", "--list", "--json"), names with their dashes, then a row with
// a null name. Their handlers cannot fail and take no argument.
extern const cl_switch long_switch_table[];

// Parses `args` (without the program name, ended by null) into `ppar`, which
// holds the defaults. Besides the table, the whole arguments of the long
// table are accepted: --help (as -h), --version (show_help =
// HELP_VERSION_ONLY), --list (as -l) and --json. Every bare name and -i name
// is added to ppar->files when it has room. Returns 0; 1 unrecognized
// option; 2 missing argument; 3 a handler failed; 4 a third bare name
// without -l anywhere (reported at the end, or in place of a later
// complaint). Prints its own error messages.
int parse_command_line(program_params *ppar, const char *const *args);

// Fetches the argument of the option whose name ends at `*cursor` inside the
// element `*position`: attached after '=' or ':' (result 0, the cursor moves
// to the element's end), or the next element (result 1), or none (-1).
int get_option_arg(const char **cursor, const char *const *position, const char **arg);

#endif  // GRADLOW_CLI_CLI_H
