"""Loading the input file: progress lines and the failures of each step."""

import random

from casedef import case
from fixtures import compressed, cut, data, deluxe, encoded, filler, handmade, wrong_file_checksum
from texts import (ENOENT, NOT_A_SAVEGAME, SIZE_UNKNOWN, TYPE_UNKNOWN, checksum_line, file_type,
                   loaded)

MISSING_OUT = 'Opening "missing.sv1"... Error!\n'
MISSING_ERR = "** Cannot open input file (%s)\n" % ENOENT


def small(size):
    out = 'Opening "small.sv1"... done.\nSize: %d byte(s).\n' % size
    return out, "File is too small!\n"


CASES = [
    case("files.missing", ["missing.sv1"], stdout=MISSING_OUT, stderr=MISSING_ERR, status=1,
         combined=MISSING_OUT + MISSING_ERR),
    case("files.missing_stdout", ["-stdout", "missing.sv1"], stdout=MISSING_OUT + MISSING_ERR,
         status=1, combined=MISSING_OUT + MISSING_ERR),
    case("files.missing_stderr", ["-stderr", "missing.sv1"], stderr=MISSING_OUT + MISSING_ERR,
         status=1, combined=MISSING_OUT + MISSING_ERR),
    case("files.missing_in_directory", ["nodir/missing.sv1"],
         stdout='Opening "nodir/missing.sv1"... Error!\n', stderr=MISSING_ERR, status=1),
    case("files.unreadable", ["locked.sv1"], files={"locked.sv1": data(b"0123456789")},
         readonly=[("locked.sv1", 0o000)],
         stdout='Opening "locked.sv1"... Error!\n',
         stderr="** Cannot open input file (Permission denied)\n", status=1),

    case("files.empty", ["small.sv1"], files={"small.sv1": b""},
         stdout=small(0)[0], stderr=small(0)[1], status=1),
    case("files.seven_bytes", ["small.sv1"], files={"small.sv1": b"1234567"},
         stdout=small(7)[0], stderr=small(7)[1], status=1, combined="".join(small(7))),
    case("files.seven_bytes_stdout", ["-stdout", "small.sv1"], files={"small.sv1": b"1234567"},
         stdout="".join(small(7)), status=1, combined="".join(small(7))),
    case("files.seven_bytes_stderr", ["-stderr", "small.sv1"], files={"small.sv1": b"1234567"},
         stderr="".join(small(7)), status=1),
    # Eight bytes load; the analysis then finds nothing it knows.
    case("files.eight_bytes", ["small.sv1"], files={"small.sv1": b"12345678"},
         stdout=loaded("small.sv1", 8) + NOT_A_SAVEGAME + SIZE_UNKNOWN, stderr=TYPE_UNKNOWN,
         status=1),
    case("files.eight_bytes_combined", ["small.big"], files={"small.big": b"12345678"},
         stdout=loaded("small.big", 8) + SIZE_UNKNOWN, stderr=TYPE_UNKNOWN, status=1,
         combined=loaded("small.big", 8) + SIZE_UNKNOWN + TYPE_UNKNOWN),
    case("files.large_unknown", ["odd.big"], files={"odd.big": filler(100000)},
         stdout=loaded("odd.big", 100000) + SIZE_UNKNOWN, stderr=TYPE_UNKNOWN, status=1),
]


# --- Output failures, injected with a file-size limit -------------------------
#
# The limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes every write past it fail with
# EFBIG; it applies to the captured console streams as well, which stay far
# below it.

EFBIG = "File too large"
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


def write_failed(name, written=None):
    """The messages of a failed write to `name`; `written` is the file
    actually being written, a temporary one beside an existing target."""
    return ('Saving as "%s"... Error!\n' % name,
            "** Write error (%s).\n" % EFBIG + '   Deleting "%s"... done.\n' % (written or name))


def decoding_start(infile, title):
    return (loaded(infile, "@{%s:size}" % infile) + file_type("ttd", False)
            + "Game title: %s\n" % title)


def checked(infile):
    return checksum_line("@{%s:stored}" % infile)


def close_failed(deleted=None):
    """The deferred close-failure report; a new file whose close failed may
    not be complete on disk, so it is removed: `deleted` names it."""
    text = "** Failed to close the output file (%s)\n" % EFBIG
    return text + ('   Deleting "%s"... done.\n' % deleted if deleted else "")


FAULTS = [
    case("files.decode_write_error", ["TRT00.SV1"], files={"TRT00.SV1": SAVEGAME}, fsize=10000,
         stdout=decoding_start("TRT00.SV1", "Full disk") + checked("TRT00.SV1")
         + write_failed("Full disk.big")[0],
         stderr=write_failed("Full disk.big")[1], status=1,
         combined=decoding_start("TRT00.SV1", "Full disk") + checked("TRT00.SV1")
         + "".join(write_failed("Full disk.big"))),
    case("files.encode_write_error", ["game.big", "out.sv1"], files={"game.big": RAW},
         fsize=10000,
         stdout=loaded("game.big", 618873) + file_type("ttd", True) + "Game title: game\n"
         + write_failed("out.sv1")[0],
         stderr=write_failed("out.sv1")[1], status=1),
    case("files.rewrite_write_error", ["-c", "TRT00.SV1", "copy.sv1"],
         files={"TRT00.SV1": SAVEGAME}, fsize=10000,
         stdout=decoding_start("TRT00.SV1", "Full disk") + checked("TRT00.SV1")
         + write_failed("copy.sv1")[0],
         stderr=write_failed("copy.sv1")[1], status=1),

    # An existing output keeps its bytes when writing its replacement fails.
    case("files.decode_write_error_existing_target", ["TRT00.SV1"],
         files={"TRT00.SV1": SAVEGAME, "Full disk.big": data(b"an older copy\n")}, fsize=10000,
         stdout=decoding_start("TRT00.SV1", "Full disk") + checked("TRT00.SV1")
         + write_failed("Full disk.big")[0],
         stderr=write_failed("Full disk.big", "Full disk.big.gradlow-tmp")[1], status=1),

    # A failed close removes the new file: its data may not all be on disk.
    case("files.decode_close_error", ["runs.sv1"], files={"runs.sv1": RUNS}, fsize=1000,
         stdout=loaded("runs.sv1", 85) + file_type("ttd", False) + "Game title: Runs\n"
         + checked("runs.sv1") + 'Saving as "Runs.big"... Error!\n',
         stderr=close_failed("Runs.big"), status=1),
    case("files.encode_close_error", ["-e", "-ttd", "varied.big", "out.sv1"],
         files={"varied.big": VARIED}, fsize=1000,
         refs={"encoded": VARIED_ENCODED},
         stdout=loaded("varied.big", 2000) + file_type("ttd", True, forced=True)
         + "Game title: varied\n" + 'Saving as "out.sv1"... Error!\n',
         stderr=close_failed("out.sv1"), status=1,
         combined=loaded("varied.big", 2000) + file_type("ttd", True, forced=True)
         + "Game title: varied\n" + 'Saving as "out.sv1"... Error!\n'
         + close_failed("out.sv1")),

    # Updating in place: a correct file is not even opened; a read-only one
    # cannot be opened for update (skipped when the tests run as root).
    case("files.checksum_in_place_nothing_to_do", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": SAVEGAME},
         stdout=decoding_start("TRT00.SV1", "Full disk") + checked("TRT00.SV1")
         + "Both the title and the file checksums are correct. No action taken.\n"),
    case("files.checksum_in_place_read_only", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": WRONG_SUM}, readonly=["TRT00.SV1"],
         stdout=decoding_start("TRT00.SV1", "Full disk")
         + checksum_line("@{TRT00.SV1:cs+201100}", "@{TRT00.SV1:stored}")
         + "File checksum fixed.\n" + 'Updating "TRT00.SV1"... Error!\n',
         stderr="** Cannot open output file (Permission denied)\n", status=1),
]

CASES += FAULTS
