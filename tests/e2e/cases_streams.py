"""Standard input and output named "-", and a name of the file that
standard output is: the data alone on standard output, every message on
standard error, and the refusals of what cannot work. Runs that need data
on standard input, a terminal or closed descriptors are in std_streams.py."""

from casedef import DIR, case, native_only
from fixtures import data, handmade

# Decodes to "A" * 1000, text that a golden file holds as it is.
SMALL = handmade(b"Small", b"\x00A" * 1000)


def to_stdout(name, args):
    """Decoding to standard output: the data there, the messages on
    standard error, no file made."""
    return case(name, args, files={"TRT00.SV1": SMALL})


POSIX_NAMES = native_only("names of standard output are a POSIX system's")

CASES = [
    to_stdout("streams.decode_to_dash", ["TRT00.SV1", "-"]),
    to_stdout("streams.decode_to_dash_by_option", ["-o", "-", "-i", "TRT00.SV1"]),
    to_stdout("streams.decode_to_dash_stdmsg", ["-stdmsg", "TRT00.SV1", "-"]),
    dict(to_stdout("streams.decode_to_dev_stdout", ["TRT00.SV1", "/dev/stdout"]),
         skip=POSIX_NAMES),
    dict(to_stdout("streams.decode_to_proc_fd_1", ["TRT00.SV1", "/proc/self/fd/1"]),
         skip=POSIX_NAMES),

    # -stdout would put the messages into the data: refused before anything.
    case("streams.stdout_option_with_dash", ["-stdout", "TRT00.SV1", "-"],
         files={"TRT00.SV1": SMALL}),
    case("streams.stdout_option_with_dev_stdout", ["TRT00.SV1", "/dev/stdout", "-stdout"],
         files={"TRT00.SV1": SMALL},
         skip=POSIX_NAMES),

    # A corrected savegame from standard input has no name to take in a
    # folder; refused before standard input is read.
    case("streams.correct_stdin_into_folder", ["-c", "-", "out/"], files={"out": DIR}),

    # Standard input that holds nothing (here the null device).
    case("streams.empty_stdin", ["-"]),

    # A file called "-" is reached as "./-", both ways.
    case("streams.input_file_named_dash", ["./-", "out.big"], files={"-": SMALL},
         refs={"decoded": data(b"A" * 1000)}),
    case("streams.output_file_named_dash", ["TRT00.SV1", "./-"], files={"TRT00.SV1": SMALL},
         refs={"decoded": data(b"A" * 1000)}),
]
