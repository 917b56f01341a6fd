"""Outputs that appear whole: names as long as a name may be, whose
temporary file must still fit beside them, and a slot that holds something
other than a file, or a file this user may not read. Names that hold
control characters, shown with '?' in their place."""

import os

from casedef import DIR, case, emulated, native_only
from fixtures import compressed, data, deluxe, encoded

RAW = deluxe()
SV = compressed(RAW, "ttd", b"Long")
OLD = data(b"the older output, which must stay as it is\n")
LONG = "n" * 251 + ".big"  # 255 bytes, the longest name a file may have here

ENCODED = encoded(RAW, "ttd", b"game")
OTHER = compressed(RAW, "ttd", b"Other Game")

# A name that would retitle the terminal window and clear the screen.
ESCAPES = b"X\x1b]0;PWNED\x07\x1b[2J"


def slot_taken_by(mode):
    """A file in slot 00 that this user may not read (mode 000), or may only
    write (222): it exists, so it takes its slot."""
    return case("safety.slot_holds_file_of_mode_%03o" % mode, ["game.big", "out/"],
                files={"game.big": RAW, "out/TRT00.SV1": OTHER}, refs={"encoded": ENCODED},
                readonly=[("out/TRT00.SV1", mode)],
                skip=native_only("file modes do not keep a Windows program from reading"))

CASES = [
    case("safety.long_name_new_output", ["TRT00.SV1", LONG], files={"TRT00.SV1": SV},
         refs={"raw": RAW}),
    # Forced over other data: a temporary file replaces it.
    case("safety.long_name_replaced", ["-f", "TRT00.SV1", LONG],
         files={"TRT00.SV1": SV, LONG: OLD}, refs={"raw": RAW}),
    # The temporary file takes a short name; only it is removed.
    case("safety.long_name_write_error", ["-f", "TRT00.SV1", LONG],
         files={"TRT00.SV1": SV, LONG: OLD}, fsize=10000),
    # A directory in a slot takes the slot; it is never opened for writing.
    case("safety.slot_holds_a_directory", ["game.big", "out/"],
         files={"game.big": RAW, "out/TRT00.SV1": DIR}, refs={"encoded": ENCODED}),
    slot_taken_by(0o000),
    slot_taken_by(0o222),
    # Every message that quotes a name shows its control characters as '?'.
    case("safety.name_with_escapes_decoded", [ESCAPES + b".SV1", ESCAPES + b".big"],
         files={ESCAPES + b".SV1": SV}, refs={"raw": RAW, "sv": SV},
         skip=native_only("Windows allows no control characters in file names")),
    case("safety.name_with_escapes_write_error", ["TRT00.SV1", ESCAPES + b".big"],
         files={"TRT00.SV1": SV}, fsize=10000,
         skip=native_only("Windows allows no control characters in file names")),
    case("safety.name_with_escapes_guarded", ["TRT00.SV1", ESCAPES + b".sv1"],
         files={"TRT00.SV1": SV, ESCAPES + b".sv1": OLD},
         skip=native_only("Windows allows no control characters in file names")),
    # A file of the system's own reports no size but has content: it is read
    # to its end (the program's name and a newline, 8 bytes).
    case("safety.size_unknown_to_the_system", ["/proc/self/comm"],
         skip=lambda: "needs Linux's /proc" if emulated() or not os.path.exists(
             "/proc/self/comm") else None),
    # A device without an end keeps the size it reports.
    case("safety.size_of_endless_device", ["/dev/zero"],
         skip=lambda: "needs /dev/zero" if emulated() or not os.path.exists("/dev/zero")
         else None),
]
