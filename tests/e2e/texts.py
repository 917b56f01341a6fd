"""Texts the program prints, as building blocks for the expectations of the
end-to-end cases. Written from the program's documented behaviour, not taken
from its output, so that the cases check it independently."""

# @{version} is the token of the build's version, which the runner puts in
# (the version is project()'s in CMakeLists.txt and nowhere else).
BANNER = ("\nGradlow - Transport Tycoon [Deluxe] SV1 Format Encoder/Decoder\n"
          "Version @{version}\n\n")

VERSION_OUTPUT = ("gradlow @{version}\n"
                  "MIT licence: see LICENSE.txt beside gradlow.exe, or /usr/share/doc/gradlow/copyright.\n")

USAGE = ("Usage: gradlow [options] [-i] <input-file> [[-o] <output>]\n\n"
         "<output> may be either <output-file> or <output-directory\\>\n\n")

SHORT_HELP = (
    "Most useful options:\n"
    "  -c          Correct the checksums of a savegame\n"
    "  -f          Force processing even if the input file is bad\n"
    "  -sv{0,1,2}  Specify savegame extension (default=autodetect)\n"
    "  -ss{0,1}    Use .SS0 or .SS1 extension (predefined scenario/game)\n"
    "  -td         Encode or decode the TITLE.DAT file\n"
    "  -7          Restrict file names to a subset of US-ASCII\n"
    "  -h          More help\n"
    "\n")

FULL_HELP = (
    # operation mode
    "List of all options\n"
    "====================\n"
    "Operation mode:\n"
    "  -c        Correct the title and file checksum of a savegame if necessary,\n"
    "            write back to the same file unless <output> is specified\n"
    "  -d        Assume that <input-file> is a regular savegame, decode (decompress)\n"
    "  -e        Assume that <input-file> is an uncompressed savegame, encode\n"
    "  -l, --list, --json\n"
    "            List what the named files are (any number, \"-\" for standard\n"
    "            input), changing nothing; --json: one JSON object a line\n"
    "  -v        With -l: everything known of each file, a block of lines each\n"
    "The default is to decode if <input-file> is recognized as a savegame,\n"
    "and to encode otherwise.\n"
    "\n"
    # savegame naming
    "Savegame naming options:\n"
    "  -trt, -trc, -trh, -try, -trp\n"
    "            Override the third character of the savegame file name.\n"
    "            Read the documentation for details.\n"
    "  -sv0, -sv1, -sv2, -ss0, -ss1\n"
    "            Specify the file extension (default is -sv0, -sv1 or -sv2,\n"
    "            depending on the number of players in the game)\n"
    "\n"
    # uncompressed naming, 8-bit names being the default
    "Uncompressed savegame naming options:\n"
    "  -7        Use 7-bit characters (a subset of US-ASCII)\n"
    "  -8        Use 8-bit characters (a subset of Latin-1) (default)\n"
    "  -xca      Escape unsafe characters using the \"@\" prefix (default)\n"
    "  -xcu, -u  Escape unsafe characters using the \"%\" prefix (URL-style)\n"
    "  -xch      Escape unsafe characters using the \"#x\" prefix\n"
    "  -xcp      Escape unsafe characters using the \"_0x\" prefix\n"
    "If none of the -xc{a,u,h,p} options is specified, Gradlow defaults to -u -xca.\n"
    "Read the documentation for more information.\n"
    "\n"
    # savegame format
    "Savegame format options:\n"
    "  -ttd      Assume a Transport Tycoon Deluxe file\n"
    "  -tto      Assume a Transport Tycoon ('Original') file\n"
    "  -ttpd     Assume a Transport Tycoon Playable Demo file\n"
    "Note: The default is to detect the file type automatically.\n"
    "  -td       For encoding: encode as the appropriate TITLE.DAT file\n"
    "            For decoding or checksum correction: assume that <input-file>\n"
    "            is the TITLE.DAT file, even if its name is different\n"
    "  -title <title>, -name <title>\n"
    "            Use <title> as the savegame title\n"
    "  -m        Use maximum compression when encoding\n"
    "\n"
    # output control and the rest
    "Ouptut control:\n"
    "  -stdmsg   Send normal messages to stdout, error messages to stderr\n"
    "  -stdout   Send all messages to stdout\n"
    "  -stderr   Send all messages to stderr\n"
    "\n"
    "Miscellaneous:\n"
    "  -f        Ignore non-fatal errors (force processing)\n"
    "  -h        This help message\n"
    "\n")

SEE_MANUAL = "See man gradlow, or gradlow.md in /usr/share/doc/gradlow or beside gradlow.exe.\n"

NOARGS_OUTPUT = BANNER + USAGE + SHORT_HELP + SEE_MANUAL
HELP_OUTPUT = BANNER + USAGE + FULL_HELP + SEE_MANUAL

TRY = "Try \"gradlow\" (no arguments) for help.\n"

ENOENT = "No such file or directory"

ASK_VERSION = "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n"
ABORT_F = "\nAborting. Use -f to proceed anyway.\n"
PROCEED_F = "  (-f option specified, proceeding)\n"
FORCED = "  (file type forced on the command line)\n"

NAME = {
    "ttpd": "Transport Tycoon Playable Demonstration",
    "tto": "Transport Tycoon",
    "ttd": "Transport Tycoon Deluxe",
}


def opening(name):
    return 'Opening "%s"...' % name


def loaded(name, size):
    """The two progress lines of a successful load; `size` may be a token."""
    return 'Opening "%s"... done.\nSize: %s byte(s).  Loading... done.\n' % (name, size)


def title_line(title):
    return "Game title: %s\n" % title


def file_type(variant, uncompressed, forced=False):
    kind = "uncompressed savegame" if uncompressed else "savegame"
    return "File type: %s %s\n" % (NAME[variant], kind) + (FORCED if forced else "")


def checksum_line(computed, stored=None, adjusted=False):
    """The result of "Computing file checksum...", from the opening of that line."""
    if stored is not None:
        tail = "In file: 0x%s" % stored
    else:
        tail = "adjusted" if adjusted else "OK"
    return "Computing file checksum... done.  Checksum: 0x%s (%s)\n" % (computed, tail)


def saved(name):
    return 'Saving as "%s"... done.\n' % name


# Standard input and output as the data's ends.
OPENING_STDIN = "Opening standard input..."
SAVED_STDOUT = "Saving to standard output... done.\n"
STDOUT_OPTION_WITH_DATA = "Error: -stdout cannot be used when the data goes to standard output.\n"
DATA_TO_TERMINAL = ("Error: The data would go to a terminal. Redirect standard output to a file "
                    "or a pipe.\n")
STDIN_CLOSED = "Error: Standard input is closed: there is no input to read.\n"
STDOUT_CLOSED = "Error: Standard output is closed: there is nowhere to write the data.\n"
CORRECTION_NEEDS_NAME = ("Error: Standard input has no file name to use in an output folder; "
                         "name the output file, or use \"-\" for standard output.\n")
NO_TITLE_FOR_STDIN = ("Error: Standard input has no file name to take the title from; use -title "
                      "to give one.\n")


NOT_A_SAVEGAME = "File is not a Transport Tycoon or Transport Tycoon Deluxe savegame.\n"
SIZE_UNKNOWN = "File size does not match any of the known uncompressed savegame sizes.\n"
TYPE_UNKNOWN = "File type not recognized.\n" + ASK_VERSION
SAVEGAME_UNKNOWN = "Savegame type not recognized!\n" + ASK_VERSION


def damaged_title(variant, flag, name):
    """The line before TYPE_UNKNOWN for a savegame whose title checksum
    alone is wrong."""
    return ('This is a %s savegame whose title checksum is wrong; repair it with: '
            'gradlow -c -%s "%s"\n' % (variant, flag, name))
CHECKSUM_INCORRECT = "File checksum is incorrect!"
TTDP_OLD = "File appears to use old TTDPatch special data format.\n"
TTDP_NEW = "File appears to use new TTDPatch special data format.\n"
TTDP_ERROR = "Error in TTDPatch extended data structures!"
TRAILING = "Warning: Unknown data at the end of file!\n"
TREATED_TITLE_DAT = "File will be treated as the main menu background savegame (TITLE.DAT).\n"
RENAMED_TITLE_DAT = "This appears to be a renamed main menu background savegame (TITLE.DAT).\n"
DEMO = "This is a Transport Tycoon Playable Demonstration savegame.\n"
NEEDS_TTDP2 = "Note: Game may require TTDPatch 2.0 or later for correct functioning.\n"
RLE_TRUNCATED = "Warning: Unexpected end of RLE data. Input file is corrupted!\n"


def needs_morevehicles(n):
    return "Note: Game requires TTDPatch with 'morevehicles' option set to %d or more.\n" % n


def bad_ext_byte(value, expected):
    return ("Incorrect TTDPatch vehicle array extension byte!\n"
            "  (is %d, file size indicates %d)." % (value, expected))


def too_short(variant):
    return "File is too short for a %s savegame!\n" % NAME[variant]


def searching(found):
    return "Searching for the savegame file... " + ("Found\n" if found else "Not found\n")


def players(n):
    return "Number of players: %d\n" % n
