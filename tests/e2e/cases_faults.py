"""Faults while writing the output: a write failure at each of the writes of
each operation, injected with a file-size limit, with and without an
existing target (which must keep its bytes, with no temporary file left
behind), and outputs that cannot be created. An existing target is one the
run may replace: an older savegame of the same game under an encode, any
file under -f.

The file-size limit binds root as well, so the limit cases do not depend on
who runs them; the permission cases do, and say so.

How a limit shows: the output stream has a buffer of 64 KiB, and the codecs'
small writes are gathered into hand-overs of 128 KiB, so bytes reach the file
only when the stream's buffer overflows (at each multiple of 64 KiB of the
file) and at the close. A limit below the last such multiple fails at a
hand-over: "** Write error (File too large)."; a limit among the bytes that
the close writes makes the close fail. The console is captured through
pipes, which the limit does not bind."""

from casedef import DIR, case
from fixtures import (Blob, compressed, data, deluxe, encoded, handmade, wrong_file_checksum,
                      wrong_title_checksum)


OLD = data(b"the older output, which must stay as it is\n")


def forced_if(existing, args):
    """A decode over an existing file of other data replaces it only with -f."""
    return ["-f"] + args if existing else args


def fault(name, args, files, fsize, refs=None, readonly=(),
          skip=None):
    return case(name, args, files=files, fsize=fsize, refs=refs,
                readonly=readonly, skip=skip,
                combined=True)


# --- Decoding ---------------------------------------------------------------------------------

RAW = deluxe()
SV = compressed(RAW, "ttd", b"Full disk")            # decodes to 618873 bytes
RUNS = handmade(b"Runs", b"\x80A" * 16)              # decodes to 2064 bytes
RUNS_CUT = handmade(b"Runs", b"\x80A" * 16 + b"\x05AB")  # 2066 bytes, then the stream ends


DECODING = []
for existing in (False, True):
    suffix = "_existing_target" if existing else ""
    extra = {"game.big": OLD} if existing else {}
    DECODING += [
        fault("faults.decode_write_error" + suffix, forced_if(existing, ["TRT00.SV1", "game.big"]),
              dict({"TRT00.SV1": SV}, **extra), 10000),
        # The first 64 KiB blocks are written; a later one fails.
        fault("faults.decode_write_error_later_block" + suffix,
              forced_if(existing, ["TRT00.SV1", "game.big"]),
              dict({"TRT00.SV1": SV}, **extra), 300000),
        # 589824 bytes (nine blocks) go out while decoding; the close writes
        # the rest and fails.
        fault("faults.decode_close_error_last_bytes" + suffix,
              forced_if(existing, ["TRT00.SV1", "game.big"]),
              dict({"TRT00.SV1": SV}, **extra), 600000),
        # Everything stays in the buffer until the close.
        fault("faults.decode_close_error" + suffix, forced_if(existing, ["runs.sv1"]),
              dict({"runs.sv1": RUNS}, **({"Runs.big": OLD} if existing else {})), 1000),
        # The warning about the truncated data comes before the deferred
        # close-failure report.
        fault("faults.decode_truncated_close_error" + suffix, forced_if(existing, ["runs.sv1"]),
              dict({"runs.sv1": RUNS_CUT}, **({"Runs.big": OLD} if existing else {})), 1000),
    ]
DECODING += [
    fault("faults.decode_write_error_into_directory_existing_target",
          ["-f", "TRT00.SV1", "out/"],
          {"TRT00.SV1": SV, "out/Full disk.big": OLD}, 10000),
]


# --- Encoding ---------------------------------------------------------------------------------
#
# Data without two equal neighbours encodes as literals of 125 bytes in
# packets of 126: 250000 bytes give 252000 bytes of RLE data, so the savegame
# has 47 + 2 + 252000 + 4 = 252053 bytes, of which the first 196608 (three
# blocks) are written while encoding and the rest at the close.

PATTERN_SIZE = 250000
PATTERN = Blob(("ops-pattern", PATTERN_SIZE),
               lambda ctx: bytes((i * 7) & 0xFF for i in range(PATTERN_SIZE)))
PATTERN_OUT = 49 + PATTERN_SIZE // 125 * 126 + 4
PATTERN_ENCODED = encoded(PATTERN, "ttd", b"pattern")
# An older savegame of the same game, which an encode replaces.
OLDER_PATTERN = handmade(b"pattern", b"\x00A")

# (case, limit): the first two fail in a write, the others at the close. A
# limit inside the title would not fail there: the title is only buffered,
# so it fails at the same first hand-over as the smallest limit here.
ENCODE_LIMITS = [
    ("faults.encode_limit_first_block", 1000),
    ("faults.encode_limit_in_rle_data", 100000),
    ("faults.encode_limit_at_file_checksum", PATTERN_OUT - 4),
    ("faults.encode_limit_in_file_checksum", PATTERN_OUT - 1),
]

ENCODING = []
for name, limit in ENCODE_LIMITS:
    for existing in (False, True):
        files = {"pattern.big": PATTERN}
        if existing:
            files["out.sv1"] = OLDER_PATTERN
        ENCODING.append(fault(name + ("_existing_target" if existing else ""),
                              ["-ttd", "pattern.big", "out.sv1"], files, limit,
                              refs={"encoded": PATTERN_ENCODED}))

ENCODING += [
    # A limit of exactly the savegame's size is no fault.
    case("faults.encode_limit_exact_size", ["-ttd", "pattern.big", "out.sv1"],
         files={"pattern.big": PATTERN, "out.sv1": OLDER_PATTERN}, fsize=PATTERN_OUT,
         refs={"encoded": PATTERN_ENCODED},
         checks=[("tail_checksum", "out.sv1", 201100)]),
    # Reusing the slot of the savegame with the same title: the old savegame
    # stays as it was.
    fault("faults.encode_slot_reuse_write_error", ["game.big", "saves/"],
          {"game.big": RAW, "saves/TRT00.SV1": handmade(b"game", b"\x00A")}, 10000),
    fault("faults.encode_slot_reuse_close_error", ["-ttd", "-sv1", "pattern.big", "saves/"],
          {"pattern.big": PATTERN, "saves/TRT00.SV1": handmade(b"other", b"\x00A"),
           "saves/TRT01.SV1": handmade(b"pattern", b"\x00A")}, PATTERN_OUT - 4,
          refs={"encoded": PATTERN_ENCODED}),
]


# --- Checksum correction ------------------------------------------------------------------------

FIX = compressed(RAW, "ttd", b"Fix me")
FIX_WRONG_SUM = wrong_file_checksum(FIX)
FIX_BOTH_WRONG = wrong_file_checksum(wrong_title_checksum(FIX, delta=7))
# Only small enough to stay in the buffer until the close, yet a whole game
# (618873 zeros in runs, as the correction requires); its stored file
# checksum lacks the adjustment.
SMALL = handmade(b"Small", b"\x80\x00" * 4797 + b"\xC5\x00", adjust=0)


# An existing copy.sv1 of other data: only -f replaces it, and the complaint
# comes before the correction's lines.


def rewrite_fault(name, args, files, fsize, existing):
    if not existing:
        return fault(name, args, files, fsize)
    return case(name, args[:1] + ["-f"] + args[1:], files=files, fsize=fsize,
                combined=True)


CORRECTION = []
for existing in (False, True):
    suffix = "_existing_target" if existing else ""
    extra = {"copy.sv1": OLD} if existing else {}
    CORRECTION += [
        # The whole savegame in one write, larger than the buffer.
        rewrite_fault("faults.rewrite_write_error" + suffix, ["-c", "TRT00.SV1", "copy.sv1"],
                      dict({"TRT00.SV1": FIX_WRONG_SUM}, **extra), 10000, existing),
        # A copy that stays in the buffer: the close fails, reported at once.
        rewrite_fault("faults.rewrite_close_error" + suffix, ["-c", "small.sv1", "copy.sv1"],
                      dict({"small.sv1": SMALL}, **extra), 1000, existing),
    ]
CORRECTION += [
    # Into the slot of the savegame with the same title in a directory.
    fault("faults.rewrite_slot_reuse_write_error", ["-c", "in/trc05.ss0", "out/"],
          {"in/trc05.ss0": FIX_WRONG_SUM, "out/TRC00.SS0": handmade(b"Fix me", b"\x00A")},
          10000),
    # In place the file checksum at the end of the file is written at the
    # close, which fails; a file updated in place is never removed.
    fault("faults.patch_close_error", ["-c", "TRT00.SV1"], {"TRT00.SV1": FIX_WRONG_SUM}, 10000),
    # The corrected title checksum went out with the seek to the file
    # checksum, which then fails at the close: the file keeps the new title
    # checksum beside the old file checksum.
    fault("faults.patch_close_error_after_title", ["-c", "-ttd", "TRT00.SV1"],
          {"TRT00.SV1": FIX_BOTH_WRONG}, 10000,
          refs={"half": wrong_file_checksum(FIX)}),
]


# --- Outputs that cannot be created ---------------------------------


UNUSABLE = [
    fault("faults.encode_output_directory_missing", ["game.big", "nodir/"], {"game.big": RAW},
          None),
    fault("faults.decode_output_directory_missing", ["TRT00.SV1", "nodir/"], {"TRT00.SV1": SV},
          None),
    fault("faults.rewrite_output_directory_missing", ["-c", "game.sv1", "nodir/"],
          {"game.sv1": FIX_WRONG_SUM}, None),
    # Permissions: the runner skips these as root. Their outcome differs
    # there: root writes into ro/ regardless of its mode, replaces a target
    # of mode 0444, and opens a read-only input for update.
    # As root: ro/Full disk.big written, status 0.
    fault("faults.decode_output_directory_read_only", ["TRT00.SV1", "ro/"],
          {"TRT00.SV1": SV, "ro": DIR}, None, readonly=["ro"]),
    # The target itself may be written, only no replacement can be made
    # beside it: it is overwritten in place, as a plain create would.
    case("faults.encode_read_only_directory_existing_target", ["game.big", "ro/out.sv1"],
         files={"game.big": RAW, "ro/out.sv1": handmade(b"game", b"\x00A")}, readonly=["ro"],
         refs={"encoded": encoded(RAW, "ttd", b"game")},
         combined=True),
    # As root: out.sv1 replaced, status 0.
    fault("faults.encode_read_only_target", ["game.big", "out.sv1"],
          {"game.big": RAW, "out.sv1": OLD}, None, readonly=["out.sv1"]),
    # A read-only input cannot be corrected in place. As root: corrected,
    # status 0.
    fault("faults.patch_read_only_input", ["-c", "-ttd", "TRT00.SV1"],
          {"TRT00.SV1": FIX_BOTH_WRONG}, None,
          readonly=["TRT00.SV1"]),
]

CASES = DECODING + ENCODING + CORRECTION + UNUSABLE
