"""Command line, help and the choice of the message channels."""

from casedef import case
from fixtures import data
from texts import ENOENT, HELP_OUTPUT, NOARGS_OUTPUT, TRY, VERSION_OUTPUT

SOME_FILE = data(b"not a savegame, but it must stay as it is\n")


def unrecognized(text):
    return "Error: Unrecognized option: -%s\n" % text + TRY


def needs_arg(text):
    return "Error: Option -%s requires an argument\n" % text + TRY


TOO_MANY = "Error: Too many file names specified on the command line\n" + TRY
NO_INPUT = "Error: No input file specified\n" + TRY


def missing(name):
    """The two halves of the report on an input file that does not exist."""
    return 'Opening "%s"... Error!\n' % name, "** Cannot open input file (%s)\n" % ENOENT


CASES = [
    # Help.
    case("cli.noargs", [], stdout=NOARGS_OUTPUT),
    case("cli.help_with_files", ["-h", "game.sv1", "out.big"], files={"game.sv1": SOME_FILE},
         stdout=HELP_OUTPUT),
    case("cli.question_mark_with_file", ["game.sv1", "-?"], files={"game.sv1": SOME_FILE},
         stdout=HELP_OUTPUT),
    case("cli.help_stderr", ["-h", "-stderr"], stderr=HELP_OUTPUT, combined=HELP_OUTPUT),
    case("cli.help_stdout", ["-stdout", "-h"], stdout=HELP_OUTPUT),
    case("cli.help_in_group", ["-fh"], stdout=HELP_OUTPUT),
    # The long spellings: whole arguments only; --version prints the name, the
    # version and the licence, and nothing else.
    case("cli.long_help_with_file", ["--help", "game.sv1"], files={"game.sv1": SOME_FILE},
         stdout=HELP_OUTPUT),
    case("cli.version", ["--version"], stdout=VERSION_OUTPUT),
    case("cli.version_with_file", ["game.sv1", "--version"], files={"game.sv1": SOME_FILE},
         stdout=VERSION_OUTPUT),
    case("cli.version_stderr", ["--version", "-stderr"], stderr=VERSION_OUTPUT),
    case("cli.long_help_upper_case", ["--HELP"], stderr=unrecognized("-HELP"), status=1),
    case("cli.version_after_double_dash", ["--", "--version"],
         stdout=missing("--version")[0], stderr=missing("--version")[1], status=1),
    case("cli.help_unrecognized", ["-h", "-zz", "game.sv1"], files={"game.sv1": SOME_FILE},
         stderr=unrecognized("zz"), status=1),

    # Parser errors: always on standard error, whatever the channel options say.
    case("cli.unrecognized", ["-zz"], stderr=unrecognized("zz"), status=1),
    case("cli.unrecognized_stdout", ["-stdout", "-zz"], stderr=unrecognized("zz"), status=1,
         combined=unrecognized("zz")),
    case("cli.unrecognized_stderr", ["-stderr", "-x"], stderr=unrecognized("x"), status=1),
    # -h, -e and -l, then a "p" that is no option.
    case("cli.help_word", ["-help"], stderr=unrecognized("p"), status=1),
    case("cli.unrecognized_rest_of_group", ["-dzq"], stderr=unrecognized("zq"), status=1),
    case("cli.unrecognized_case_kept", ["-dZq"], stderr=unrecognized("Zq"), status=1),
    case("cli.no_argument_taken", ["-f=1"], stderr=unrecognized("=1"), status=1),
    # An option as typed is shown as titles and names are: a glob that meets
    # a file named like an option must not drive the terminal.
    case("cli.unrecognized_control_characters", [b"-x\x1b]0;PWNED\x07\x1b[2J\x9b2J.SV1"],
         stderr=unrecognized("x?]0;PWNED??[2J?2J.SV1"), status=1),
    case("cli.unrecognized_control_characters_after_option", [b"-title\x1b[2J\x9bJ", "x"],
         stderr=unrecognized("?[2J?J"), status=1),
    case("cli.double_dash_group", ["--x"], stderr=unrecognized("-x"), status=1),
    case("cli.abbreviation_refused", ["-tit", "x"], stderr=unrecognized("tit"), status=1),
    case("cli.title_at_end", ["game.big", "-title"], stderr=needs_arg("title"), status=1),
    case("cli.title_at_end_stdout", ["-stdout", "game.big", "-TITLE"],
         stderr=needs_arg("TITLE"), status=1),
    case("cli.output_at_end", ["-stdout", "-o"], stderr=needs_arg("o"), status=1),
    case("cli.name_in_group_at_end", ["-fname"], stderr=needs_arg("name"), status=1),
    case("cli.too_many", ["one", "two", "three"], stderr=TOO_MANY, status=1),
    case("cli.too_many_stdout", ["-stdout", "one", "two", "three"], stderr=TOO_MANY, status=1,
         combined=TOO_MANY),
    case("cli.too_many_after_double_dash", ["--", "a", "b", "-c"], stderr=TOO_MANY, status=1),

    # No input file: reported on the chosen error stream.
    case("cli.no_input", ["-o", "out.big"], stderr=NO_INPUT, status=1),
    case("cli.no_input_stdout", ["-stdout", "-o", "out.big"], stdout=NO_INPUT, status=1,
         combined=NO_INPUT),
    case("cli.no_input_stderr", ["-stderr", "-o=out.big"], stderr=NO_INPUT, status=1),
    # A lone "-" is standard input (here the null device), not nothing.
    case("cli.lone_dash_is_standard_input", ["-", "-stdout"],
         stdout="Opening standard input... done.\nSize: 0 byte(s).\nFile is too small!\n",
         status=1),
    case("cli.no_input_channels_last_wins", ["-stdout", "-stdmsg", "-o:x"], stderr=NO_INPUT,
         status=1),
    case("cli.no_input_output_takes_option", ["-o", "-stdout"], stderr=NO_INPUT, status=1),

    # Where the input name comes from: the parser's choices show in the
    # name that the loader reports.
    case("cli.input_after_double_dash", ["--", "-x"],
         stdout=missing("-x")[0], stderr=missing("-x")[1], status=1),
    case("cli.input_empty_attached", ["-i="],
         stdout=missing("")[0], stderr=missing("")[1], status=1),
    case("cli.input_empty_argument", [""],
         stdout=missing("")[0], stderr=missing("")[1], status=1),
    case("cli.input_colon_attached", ["-i:missing.sv1"],
         stdout=missing("missing.sv1")[0], stderr=missing("missing.sv1")[1], status=1),
    case("cli.input_option_overrides", ["first", "-i", "second"],
         stdout=missing("second")[0], stderr=missing("second")[1], status=1),
    case("cli.output_option_then_bare", ["one", "two", "-o", "three"],
         stdout=missing("one")[0], stderr=missing("one")[1], status=1),
    case("cli.input_option_in_group", ["-fi", "missing.sv1"],
         stdout=missing("missing.sv1")[0], stderr=missing("missing.sv1")[1], status=1),
    case("cli.options_upper_case", ["-STDOUT", "-TTPD", "-Sv1", "missing.sv1"],
         stdout="".join(missing("missing.sv1")), status=1),
]
