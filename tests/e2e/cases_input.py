"""What the loader takes as input: a directory is refused as input that
cannot be opened; a large savegame or bare data file (mapped rather than
read) is used exactly like a small one, and a run that writes into the
loaded bytes (the checksum correction) leaves the input file as it was.

Inputs that cannot seek, and inputs cut short while a run uses them, need a
second process beside the program; input_streams.py runs those."""

from casedef import DIR, case
from fixtures import compressed, deluxe, wrong_file_checksum


# Large enough to be mapped: TTDPatch data with the largest vehicle array,
# and its savegame, with a wrong file checksum for the corrections.
LARGE_RAW = deluxe(ext=40, fmt="old", count=0)
LARGE_SV = compressed(LARGE_RAW, "ttd", b"Large game")
LARGE_WRONG = wrong_file_checksum(LARGE_SV)


CASES = [
    # A directory, whatever the operation: refused when opened.
    case("input.directory", ["sub"], files={"sub": DIR}, combined=True),
    case("input.directory_stderr", ["-stderr", "sub"], files={"sub": DIR}),
    case("input.directory_encode", ["-e", "sub", "out.sv1"], files={"sub": DIR}),
    case("input.directory_checksum", ["-c", "sub"], files={"sub": DIR}),

    # Large inputs.
    case("input.large_decode", ["big.sv1", "game.big"], files={"big.sv1": LARGE_SV},
         refs={"raw": LARGE_RAW}),
    # The corrected checksum goes into the copy only.
    case("input.large_checksum_copy", ["-c", "big.sv1", "copy.sv1"],
         files={"big.sv1": LARGE_WRONG}, refs={"fixed": LARGE_SV}),
    case("input.large_checksum_in_place", ["-c", "big.sv1"], files={"big.sv1": LARGE_WRONG},
         refs={"fixed": LARGE_SV}),
]
