"""Outputs that appear whole: names as long as a name may be, whose
temporary file must still fit beside them, and a slot that holds something
other than a file."""

from casedef import DIR, case, native_only
from fixtures import TTD_BIG_SIZE, compressed, data, deluxe, encoded
from texts import checksum_line, file_type, loaded, players, searching, title_line

RAW = deluxe()
SV = compressed(RAW, "ttd", b"Long")
OLD = data(b"the older output, which must stay as it is\n")
LONG = "n" * 251 + ".big"  # 255 bytes, the longest name a file may have here

DECODED = (loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("ttd", False)
           + title_line("Long") + checksum_line("@{TRT00.SV1:stored}"))
GAME = loaded("game.big", TTD_BIG_SIZE) + file_type("ttd", True) + title_line("game")
ENCODED = encoded(RAW, "ttd", b"game")
CHECKSUM = "Checksum: 0x@{encoded:stored}\n"

CASES = [
    case("safety.long_name_new_output", ["TRT00.SV1", LONG], files={"TRT00.SV1": SV},
         refs={"raw": RAW}, after={LONG: "raw"},
         stdout=DECODED + 'Saving as "%s"... done.\n' % LONG),
    case("safety.long_name_replaced", ["TRT00.SV1", LONG],
         files={"TRT00.SV1": SV, LONG: OLD}, refs={"raw": RAW}, after={LONG: "raw"},
         stdout=DECODED + 'Saving as "%s"... done.\n' % LONG),
    # The temporary file takes a short name; only it is removed.
    case("safety.long_name_write_error", ["TRT00.SV1", LONG],
         files={"TRT00.SV1": SV, LONG: OLD}, fsize=10000,
         stdout=DECODED + 'Saving as "%s"... Error!\n' % LONG,
         stderr='** Write error (File too large).\n   Deleting ".gradlow-tmp"... done.\n',
         status=1),
    # A directory in a slot takes the slot; it is never opened for writing.
    case("safety.slot_holds_a_directory", ["game.big", "out/"],
         files={"game.big": RAW, "out/TRT00.SV1": DIR}, refs={"encoded": ENCODED},
         skip=native_only("Windows opens no directory as a file, so the slot counts as free"),
         after={"out/TRT01.SV1": "encoded"},
         stdout=GAME + players(1) + searching(False) + 'Saving as "out/TRT01.SV1"... done.\n'
         + CHECKSUM),
]
