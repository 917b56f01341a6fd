"""What the loader takes as input: a directory is refused as input that
cannot be opened; a large savegame or bare data file (mapped rather than
read) is used exactly like a small one, and a run that writes into the
loaded bytes (the checksum correction) leaves the input file as it was.

Inputs that cannot seek, and inputs cut short while a run uses them, need a
second process beside the program; input_streams.py runs those."""

from casedef import DIR, case
from fixtures import compressed, deluxe, wrong_file_checksum
from texts import checksum_line, file_type, loaded, title_line

DIR_OUT = 'Opening "sub"... Error!\n'
DIR_ERR = "** Cannot open input file (Is a directory)\n"

# Large enough to be mapped: TTDPatch data with the largest vehicle array,
# and its savegame, with a wrong file checksum for the corrections.
LARGE_RAW = deluxe(ext=40, fmt="old", count=0)
LARGE_SV = compressed(LARGE_RAW, "ttd", b"Large game")
LARGE_WRONG = wrong_file_checksum(LARGE_SV)

LARGE_START = (loaded("big.sv1", "@{big.sv1:size}") + file_type("ttd", False)
               + title_line("Large game"))
WRONG_SUM = checksum_line("@{big.sv1:cs+201100}", "@{big.sv1:stored}")
FIXED = "File checksum fixed.\n"

CASES = [
    # A directory, whatever the operation: refused when opened.
    case("input.directory", ["sub"], files={"sub": DIR}, stdout=DIR_OUT, stderr=DIR_ERR,
         status=1, combined=DIR_OUT + DIR_ERR),
    case("input.directory_stderr", ["-stderr", "sub"], files={"sub": DIR},
         stderr=DIR_OUT + DIR_ERR, status=1),
    case("input.directory_encode", ["-e", "sub", "out.sv1"], files={"sub": DIR},
         stdout=DIR_OUT, stderr=DIR_ERR, status=1),
    case("input.directory_checksum", ["-c", "sub"], files={"sub": DIR}, stdout=DIR_OUT,
         stderr=DIR_ERR, status=1),

    # Large inputs.
    case("input.large_decode", ["big.sv1", "game.big"], files={"big.sv1": LARGE_SV},
         refs={"raw": LARGE_RAW}, after={"game.big": "raw"},
         stdout=LARGE_START + checksum_line("@{big.sv1:stored}")
         + 'Saving as "game.big"... done.\n'),
    # The corrected checksum goes into the copy only.
    case("input.large_checksum_copy", ["-c", "big.sv1", "copy.sv1"],
         files={"big.sv1": LARGE_WRONG}, refs={"fixed": LARGE_SV}, after={"copy.sv1": "fixed"},
         stdout=LARGE_START + WRONG_SUM + FIXED + 'Saving as "copy.sv1"... done.\n'),
    case("input.large_checksum_in_place", ["-c", "big.sv1"], files={"big.sv1": LARGE_WRONG},
         refs={"fixed": LARGE_SV}, after={"big.sv1": "fixed"},
         stdout=LARGE_START + WRONG_SUM + FIXED + 'Updating "big.sv1"... done.\n'),
]
