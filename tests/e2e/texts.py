"""Texts the program prints, as building blocks for the expectations of the
end-to-end cases. Written from the program's documented behaviour, not taken
from its output, so that the cases check it independently."""

import json

# @{version} is the token of the build's version, which the runner puts in
# (the version is project()'s in CMakeLists.txt and nowhere else).
BANNER = ("\nGradlow - Transport Tycoon [Deluxe] SV1 Format Encoder/Decoder\n"
          "Version @{version}\n\n")


# Where the documents and the licence are: each build names its own
# download's places. Golden files hold the tokens @{docs} and @{licence},
# which the runner expands for the build under test.
PLATFORM_LINES = {
    "docs": {"linux": "See man gradlow, or gradlow.md in /usr/share/doc/gradlow.",
             "windows": "See gradlow-manual.html beside gradlow.exe."},
    "licence": {"linux": "MIT licence: see /usr/share/doc/gradlow/copyright.",
                "windows": "MIT licence: see LICENSE.txt beside gradlow.exe."},
}

# gradlow.exe started from Explorer with no file (a double-click), after the
# banner; the window then asks for Enter.
EXPLORER_HELP = (
    "gradlow converts savegames of Transport Tycoon and Transport Tycoon Deluxe\n"
    "into their bare game data (a .big file, for other tools to show and change),\n"
    "turns such a file back into a savegame, and repairs savegame checksums.\n"
    "\n"
    "To convert savegames, drop them on gradlow.exe (or on a shortcut to it) in\n"
    "Explorer: each savegame becomes a .big file next to it, and each .big file\n"
    "a savegame again. For the options, run gradlow in a command prompt.\n"
    "\n"
    "The manual is gradlow-manual.html, beside gradlow.exe.\n")

FORCED = "  (file type forced on the command line)\n"

NAME = {
    "ttpd": "Transport Tycoon Playable Demonstration",
    "tto": "Transport Tycoon",
    "ttd": "Transport Tycoon Deluxe",
}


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


def data_to_terminal(where="standard output"):
    return "Error: The data would go to a terminal (%s).\n" % where


def data_to_messages(where="standard output"):
    return "Error: The data would go where gradlow's messages go (%s).\n" % where


STDIN_CLOSED = "Error: Standard input is closed: there is no input to read.\n"
STDOUT_CLOSED = "Error: Standard output is closed: there is nowhere to write the data.\n"
STDIN_DIRECTORY = "Error: Standard input is a directory: there is no input to read.\n"
STDIN_TERMINAL = ("Error: Standard input is a terminal; gradlow reads savegame data from a file or "
                  "a pipe.\n")
STREAM_IN_PLACE = "Error: Cannot correct a stream in place; name an output.\n"
STDERR_CLOSED = "Error: Standard error is closed: there is nowhere to write the data.\n"
CORRECTION_NEEDS_NAME = ("Error: Standard input has no file name to use in an output folder; "
                         "name the output file, or use \"-\" for standard output.\n")
NO_TITLE_FOR_STDIN = ("Error: Standard input has no file name to take the title from; use -title "
                      "to give one.\n")


# A listing's JSON line of a file it could not read or recognise: every key
# in its order, null but the name, the size where known and the reason.
LIST_KEYS = ("file", "kind", "variant", "title_dat", "title", "size", "data_size", "title_checksum",
             "file_checksum", "complete", "players", "ttdpatch", "landscape", "decoded_name",
             "problems", "error", "date", "companies", "towns", "stations", "industries",
             "vehicle_records", "signs", "town_names", "town_name_style")


def list_failure(name, error, size=None, kind=None):
    values = dict.fromkeys(LIST_KEYS)
    values.update(file=name, kind=kind, size=size, error=error)
    return "{%s}\n" % ",".join('"%s":%s' % (key, json.dumps(values[key], separators=(",", ":")))
                                for key in LIST_KEYS)


NOT_A_SAVEGAME = "File is not a Transport Tycoon or Transport Tycoon Deluxe savegame.\n"
SIZE_UNKNOWN = "File size does not match any of the known uncompressed savegame sizes.\n"
TTDP_OLD = "File appears to use old TTDPatch special data format.\n"
RLE_TRUNCATED = "Warning: Unexpected end of RLE data. Input file is corrupted!\n"
TRAILING = "Warning: Unknown data at the end of file!\n"


def searching(found):
    return "Searching for the savegame file... " + ("Found\n" if found else "Not found\n")


def players(n):
    return "Number of players: %d\n" % n
