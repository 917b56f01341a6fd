"""Command line, help and the choice of the message channels."""

from casedef import case
from fixtures import data

SOME_FILE = data(b"not a savegame, but it must stay as it is\n")


CASES = [
    # Help.
    case("cli.noargs", []),
    case("cli.help_with_files", ["-h", "game.sv1", "out.big"], files={"game.sv1": SOME_FILE}),
    case("cli.question_mark_with_file", ["game.sv1", "-?"], files={"game.sv1": SOME_FILE}),
    case("cli.help_stderr", ["-h", "-stderr"], combined=True),
    case("cli.help_stdout", ["-stdout", "-h"]),
    case("cli.help_in_group", ["-fh"]),
    # The long spellings: whole arguments only; --version prints the name, the
    # version and the licence, and nothing else.
    case("cli.long_help_with_file", ["--help", "game.sv1"], files={"game.sv1": SOME_FILE}),
    case("cli.version", ["--version"]),
    case("cli.version_with_file", ["game.sv1", "--version"], files={"game.sv1": SOME_FILE}),
    case("cli.version_stderr", ["--version", "-stderr"]),
    case("cli.long_help_upper_case", ["--HELP"]),
    case("cli.version_after_double_dash", ["--", "--version"]),
    case("cli.help_unrecognized", ["-h", "-zz", "game.sv1"], files={"game.sv1": SOME_FILE}),

    # Parser errors: always on standard error, whatever the channel options say.
    case("cli.unrecognized", ["-zz"]),
    case("cli.unrecognized_stdout", ["-stdout", "-zz"],
         combined=True),
    case("cli.unrecognized_stderr", ["-stderr", "-x"]),
    # -h, -e and -l, then a "p" that is no option.
    case("cli.help_word", ["-help"]),
    case("cli.unrecognized_rest_of_group", ["-dzq"]),
    case("cli.unrecognized_case_kept", ["-dZq"]),
    case("cli.no_argument_taken", ["-f=1"]),
    case("cli.double_dash_group", ["--x"]),
    case("cli.abbreviation_refused", ["-tit", "x"]),
    case("cli.title_at_end", ["game.big", "-title"]),
    case("cli.title_at_end_stdout", ["-stdout", "game.big", "-TITLE"]),
    case("cli.output_at_end", ["-stdout", "-o"]),
    case("cli.name_in_group_at_end", ["-fname"]),
    case("cli.too_many", ["one", "two", "three"]),
    case("cli.too_many_stdout", ["-stdout", "one", "two", "three"],
         combined=True),
    case("cli.too_many_after_double_dash", ["--", "a", "b", "-c"]),

    # No input file: reported on the chosen error stream.
    case("cli.no_input", ["-o", "out.big"]),
    case("cli.no_input_stdout", ["-stdout", "-o", "out.big"],
         combined=True),
    case("cli.no_input_stderr", ["-stderr", "-o=out.big"]),
    # A lone "-" is standard input (here the null device), not nothing.
    case("cli.lone_dash_is_standard_input", ["-", "-stdout"]),
    case("cli.no_input_channels_last_wins", ["-stdout", "-stdmsg", "-o:x"]),
    case("cli.no_input_output_takes_option", ["-o", "-stdout"]),

    # Where the input name comes from: the parser's choices show in the
    # name that the loader reports.
    case("cli.input_after_double_dash", ["--", "-x"]),
    case("cli.input_empty_attached", ["-i="]),
    case("cli.input_empty_argument", [""]),
    case("cli.input_colon_attached", ["-i:missing.sv1"]),
    case("cli.input_option_overrides", ["first", "-i", "second"]),
    case("cli.output_option_then_bare", ["one", "two", "-o", "three"]),
    case("cli.input_option_in_group", ["-fi", "missing.sv1"]),
    case("cli.options_upper_case", ["-STDOUT", "-TTPD", "-Sv1", "missing.sv1"]),
]
