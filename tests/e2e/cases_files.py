"""Loading the input file: progress lines and the failures of each step."""

import random

from casedef import case
from fixtures import compressed, data, deluxe, encoded, filler, handmade, wrong_file_checksum


CASES = [
    case("files.missing", ["missing.sv1"],
         combined=True),
    case("files.missing_stdout", ["-stdout", "missing.sv1"], combined=True),
    case("files.missing_stderr", ["-stderr", "missing.sv1"], combined=True),
    case("files.missing_in_directory", ["nodir/missing.sv1"]),
    case("files.unreadable", ["locked.sv1"], files={"locked.sv1": data(b"0123456789")},
         readonly=[("locked.sv1", 0o000)]),

    case("files.empty", ["small.sv1"], files={"small.sv1": b""}),
    case("files.seven_bytes", ["small.sv1"], files={"small.sv1": b"1234567"}, combined=True),
    case("files.seven_bytes_stdout", ["-stdout", "small.sv1"], files={"small.sv1": b"1234567"},
         combined=True),
    case("files.seven_bytes_stderr", ["-stderr", "small.sv1"], files={"small.sv1": b"1234567"}),
    # Eight bytes load; the analysis then finds nothing it knows.
    case("files.eight_bytes", ["small.sv1"], files={"small.sv1": b"12345678"}),
    case("files.eight_bytes_combined", ["small.big"], files={"small.big": b"12345678"},
         combined=True),
    case("files.large_unknown", ["odd.big"], files={"odd.big": filler(100000)}),
]


# --- Output failures, injected with a file-size limit -------------------------
#
# The limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes every write past it fail with
# EFBIG; it applies to the captured console streams as well, which stay far
# below it.

RAW = deluxe()
SAVEGAME = compressed(RAW, "ttd", b"Full disk")
WRONG_SUM = wrong_file_checksum(SAVEGAME)
# Sixteen runs of 129 bytes: 2064 bytes of output that stay in the stdio
# buffer until the close, which is where writing them fails.
RUNS = handmade(b"Runs", b"\x80A" * 16)
# Varied bytes, so that their encoding too stays between the limit and the
# size of the stdio buffer.
VARIED = data(random.Random(7).getrandbits(8 * 2000).to_bytes(2000, "little"))
VARIED_ENCODED = encoded(VARIED, "ttd", b"varied")


FAULTS = [
    case("files.decode_write_error", ["TRT00.SV1"], files={"TRT00.SV1": SAVEGAME}, fsize=10000,
         combined=True),
    case("files.encode_write_error", ["game.big", "out.sv1"], files={"game.big": RAW},
         fsize=10000),
    case("files.rewrite_write_error", ["-c", "TRT00.SV1", "copy.sv1"],
         files={"TRT00.SV1": SAVEGAME}, fsize=10000),

    # An existing output keeps its bytes when writing its replacement (forced
    # over other data) fails.
    case("files.decode_write_error_existing_target", ["-f", "TRT00.SV1"],
         files={"TRT00.SV1": SAVEGAME, "Full disk.big": data(b"an older copy\n")}, fsize=10000),

    # A failed close removes the new file: its data may not all be on disk.
    case("files.decode_close_error", ["runs.sv1"], files={"runs.sv1": RUNS}, fsize=1000),
    case("files.encode_close_error", ["-e", "-ttd", "varied.big", "out.sv1"],
         files={"varied.big": VARIED}, fsize=1000,
         refs={"encoded": VARIED_ENCODED},
         combined=True),

    # Updating in place: a correct file is not even opened; a read-only one
    # cannot be opened for update (skipped when the tests run as root).
    case("files.checksum_in_place_nothing_to_do", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": SAVEGAME}),
    case("files.checksum_in_place_read_only", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": WRONG_SUM}, readonly=["TRT00.SV1"]),
]

CASES += FAULTS
