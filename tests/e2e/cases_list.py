"""List mode: -l and --list, the table for people and the JSON Lines of
--json, for every kind of file, and the options it refuses. Every case also
checks that the listed files are untouched."""

import os
import struct

from casedef import DIR, case, emulated, native_only
from facts import LAYOUT
from fixtures import (cut, data, deluxe, demo, derived, encoded, filler, handmade, rle_encode,
                      savegame_header, tt, wrong_file_checksum, wrong_title_checksum)

RAW_TTD = deluxe(players=(0, 1), landscape=2)
RAW_TT = tt()
RAW_DEMO = demo()

# Savegames made here, so that their sizes are known to the expectations.
SAVE_TTD = encoded(RAW_TTD, "ttd", b"Deluxe game")
SAVE_TT = encoded(RAW_TT, "tto", b"Original game")
SAVE_DEMO = encoded(RAW_DEMO, "ttpd", b"Demo game")
SAVE_TITLE = encoded(RAW_TTD, "ttd", b"Title screen", title_dat=True)
# A title with a control character, a quote and bytes from 0x80 up.
ODD_TITLE = b'Caf\xe9 "\x01" \xff'
SAVE_ODD = encoded(RAW_TTD, "ttd", ODD_TITLE)
# C1 controls: a lone CSI byte, CSI in UTF-8, and a UTF-8 character whose
# bytes include 0x82.
C1_TITLE = b"C1 \x9b2J \xc2\x9b \xe2\x82\xac"
SAVE_C1 = encoded(RAW_TTD, "ttd", C1_TITLE)
# Names of these bytes reach a Windows program through its code page, not
# as they are.
C1_NAMES = native_only("names of any bytes are a POSIX system's")
# A UTF-8 name whose characters hold the bytes 0x80 and 0x81.
UTF8_NAME = "\u00c0\u00c1.bin".encode()
# A savegame that decodes to far more than any game: 129 MiB from 1 MiB of
# runs of 129 bytes.
BOMB = handmade(b"Bomb", b"\x80\x00" * (512 * 1024))

OLD_PATCH = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])
NEW_PATCH = deluxe(ext=3, fmt="new", players=(0, 1), chunks=[(1, b"abc"), (2, b"defgh")])
NEW_TRAILING = deluxe(ext=2, fmt="new", chunks=[(1, b"abc")], trailing=b"\0")
NEW_BROKEN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])
EXT_BYTE_2 = deluxe(ext=2)
SAVE_PATCH = encoded(NEW_PATCH, "ttd", b"Patch game")

# Half of the RLE data of a Deluxe game: a savegame whose data is cut.
CUT_STREAM = rle_encode(RAW_TTD.get(None))[:60000]
CUT_SAVE = handmade(b"Cut game", CUT_STREAM)

JUNK = filler(5000)


def _craft(raw, variant, water):
    """Game data with readable facts: the records of the filler cleared, two
    companies with names of every kind (a custom one with a control
    character, a quote and a byte from 0x80 up), two towns, a few records in
    use, and, where `water`, one water tile that OpenTTD 13 cannot load."""
    buf = bytearray(raw)
    lay = LAYOUT[variant]
    for key in ("towns", "stations", "industries", "companies", "vehicles", "signs", "names"):
        offset, count, size = lay[key]
        buf[offset:offset + count * size] = bytes(count * size)
    buf[lay["type_height"]:lay["type_height"] + 65536] = bytes(65536)
    buf[lay["detail"]:lay["detail"] + 65536] = bytes(65536)
    names, name_size = lay["names"][0], lay["names"][2]
    for slot, text in ((5, b'Rail & "Co"\x01 \xe9'), (6, b"Jo Bloggs"), (7, b"Newtown")):
        buf[names + slot * name_size:names + slot * name_size + len(text)] = text
    tto = variant == "tto"
    companies, company_size = lay["companies"][0], lay["companies"][2]
    for slot, name, president, money, colour in (
            (0, 0x5205 if tto else 0x7805, 0x4CDA if tto else 0x7000, -5000, 12),
            (3, 0x4C00 if tto else 0x70E4, 0x0006 if tto else 0x7806, 123456, 3)):
        at = companies + slot * company_size
        struct.pack_into("<H", buf, at, name)
        struct.pack_into("<H", buf, at + 10, president)
        struct.pack_into("<iiB", buf, at + 16, money, 100000, colour)
        struct.pack_into("<H", buf, at + lay["founded"], 1950 + slot)
    buf[lay["slots"]], buf[lay["slots"] + 1] = 3, 0xFF
    towns, town_size = lay["towns"][0], lay["towns"][2]
    for i, name in ((0, 0x0007 if tto else 0x7807), (2, 0x10B6 if tto else 0x20C1)):
        struct.pack_into("<HHH", buf, towns + i * town_size, 0x4040 + i, 0, name)
    for key, used in (("stations", 2), ("vehicles", 3), ("signs", 1)):
        offset, _, size = lay[key]
        for i in range(used):
            buf[offset + i * size] = 1
    buf[lay["style"]] = 2
    if water:
        buf[lay["type_height"] + 9 * 256 + 7] = 0x60
        buf[lay["detail"] + 9 * 256 + 7] = 0x50
    return bytes(buf)


CRAFTED_TTD = derived("crafted", RAW_TTD, _craft, "ttd", False)
CRAFTED_TT = derived("crafted", RAW_TT, _craft, "tto", False)
CRAFTED_WATER = derived("crafted", RAW_TTD, _craft, "ttd", True)
SAVE_CRAFTED = encoded(CRAFTED_TTD, "ttd", b"Crafted game")


def facts_of(**files):
    """The check that the JSON facts and import-check problems of each named
    file are those the format notes give for its game data (tests/e2e/
    facts.py): name -> (blob, variant, kind, vehicle multiplier)."""
    return ("listing_facts", files)


def size_of(blob):
    return len(blob.get(None))


def listing(name, args, files, facts=None, **more):
    return case(name, args, files=files,
                checks=[("untouched",)] + ([facts] if facts else []), **more)


def refused(name, args):
    return case(name, args, files={"TRT00.SV1": SAVE_TTD},
                checks=[("untouched",)])


CASES = [
    # --- For scripts: one JSON object a file, in the order given -----------
    listing("list.json_variants",
            ["-l", "--json", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "TITLE.DAT",
             "My%20Game.big"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "TRT02.SV1": SAVE_DEMO,
             "TITLE.DAT": SAVE_TITLE, "My%20Game.big": RAW_TTD},
            facts=facts_of(**{"TRT00.SV1": (SAVE_TTD, "ttd", "savegame", 1),
                              "TRT01.SV1": (SAVE_TT, "tto", "savegame", 1),
                              "My%20Game.big": (RAW_TTD, "ttd", "bare", 1)})),
    listing("list.json_ttdpatch",
            ["--list", "--json", "old.big", "new.big", "trailing.big", "broken.big",
             "byte.big"],
            {"old.big": OLD_PATCH, "new.big": NEW_PATCH, "trailing.big": NEW_TRAILING,
             "broken.big": NEW_BROKEN, "byte.big": EXT_BYTE_2},
            facts=facts_of(**{"old.big": (OLD_PATCH, "ttd", "bare", 1),
                              "new.big": (NEW_PATCH, "ttd", "bare", 3),
                              "trailing.big": (NEW_TRAILING, "ttd", "bare", 2),
                              "byte.big": (EXT_BYTE_2, "ttd", "bare", 1)})),
    # Damage shows in the fields (status 0); what cannot be read or
    # recognised has an error (status 1), and the rest is still listed.
    listing("list.json_damage",
            ["-l", "--json", "BADSUM.SV1", "CUT.SV1", "TITLESUM.SV1", "junk.bin", "cut.big",
             "missing.sv1", "small.sv1", "folder", "short.sv1", "TRT00.SV1"],
            {"BADSUM.SV1": wrong_file_checksum(SAVE_TTD), "CUT.SV1": CUT_SAVE,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "junk.bin": JUNK,
             "cut.big": cut(RAW_TTD, 500000), "small.sv1": data(b"1234567"), "folder": DIR,
             "short.sv1": savegame_header(b"Short", tail=b"12345"), "TRT00.SV1": SAVE_TTD}),
    # A variant option applies to every file, as it does to a conversion's
    # analysis: with -ttd, a file whose title checksum fits no variant is
    # bare data; with -tto, the players are counted where Transport Tycoon
    # keeps them.
    listing("list.json_variant_forced_ttd", ["-l", "--json", "-ttd", "TITLESUM.SV1"],
            {"TITLESUM.SV1": wrong_title_checksum(SAVE_TTD)}),
    listing("list.json_variant_forced_tto", ["-l", "--json", "-tto", "big.big"],
            {"big.big": RAW_TTD}),
    # -td makes bare data a title-screen game.
    listing("list.json_title_dat_option", ["-l", "--json", "-td", "game.big"],
            {"game.big": RAW_TTD}),
    # Titles and names: each byte from 0x80 up as the character of the same
    # number; a name is UTF-8 where it is valid UTF-8.
    listing("list.json_titles_and_names",
            ["-l", "--json", b"odd\xe9.sv1", "gr\u00fcn.sv1", b"T@E9@22.big"],
            {b"odd\xe9.sv1": SAVE_ODD, "gr\u00fcn.sv1": SAVE_TTD, b"T@E9@22.big": RAW_TTD}),
    # C1 controls in names and titles, as bytes or in UTF-8, are escaped as
    # the other controls are: '?' in the table, \u escapes in JSON; a
    # well-formed UTF-8 character keeps its bytes, 0x80..0x9F among them.
    listing("list.json_c1_controls",
            ["-l", "--json", b"A\x9b2J.SV1", b"B\xc2\x9b2J.big", UTF8_NAME],
            {b"A\x9b2J.SV1": SAVE_C1, b"B\xc2\x9b2J.big": JUNK, UTF8_NAME: JUNK},
            skip=C1_NAMES),
    listing("list.table_c1_controls",
            ["-l", b"A\x9b2J.SV1", b"B\xc2\x9b2J.big", UTF8_NAME],
            {b"A\x9b2J.SV1": SAVE_C1, b"B\xc2\x9b2J.big": JUNK, UTF8_NAME: JUNK},
            skip=C1_NAMES),
    # Data that decodes to more than any game holds: its size is counted,
    # not kept, and nothing is read from it.
    listing("list.json_data_beyond_any_game", ["-l", "--json", "BOMB.SV1"], {"BOMB.SV1": BOMB}),
    # "-" is standard input, read like any file.
    listing("list.json_standard_input", ["-l", "--json", "-", "TRT01.SV1"],
            {"TRT01.SV1": SAVE_TT},
            refs={"stdin.sv1": SAVE_TTD}, stdin="stdin.sv1"),
    # Bare data from standard input has no name to take a title from.
    listing("list.json_standard_input_bare", ["-l", "--json", "-"], {},
            refs={"stdin.big": RAW_TTD}, stdin="stdin.big"),

    # A device (here one without an end) is not read at all: only "-" reads
    # a stream.
    case("list.json_endless_device", ["-l", "--json", "/dev/zero"],
         skip=lambda: "needs /dev/zero" if emulated() or not os.path.exists("/dev/zero")
         else None),

    # --- For people: a table under a header, a totals line for several ------
    listing("list.table",
            ["-l", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "BADSUM.SV1", "new.big", "old.big",
             "missing.sv1", "junk.bin", "odd.sv1", "CUT.SV1"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "TRT02.SV1": SAVE_DEMO,
             "BADSUM.SV1": wrong_file_checksum(SAVE_TTD), "new.big": NEW_PATCH,
             "old.big": OLD_PATCH, "junk.bin": JUNK, "odd.sv1": SAVE_ODD, "CUT.SV1": CUT_SAVE}),
    listing("list.table_one", ["-l", "TRT00.SV1"], {"TRT00.SV1": SAVE_TTD}),
    # The names may come before -l, and a listing goes to standard output
    # whatever -stdout or -stderr say.
    listing("list.table_names_first_stderr",
            ["TRT00.SV1", "TRT01.SV1", "game.big", "-stderr", "-l"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "game.big": RAW_TTD}),

    # --- What the game holds, and what OpenTTD 13 cannot take ---------------
    listing("list.json_facts",
            ["-l", "--json", "TRT00.SV1", "tt.big", "water.big", "patch.big"],
            {"TRT00.SV1": SAVE_CRAFTED, "tt.big": CRAFTED_TT, "water.big": CRAFTED_WATER,
             "patch.big": NEW_PATCH},
            facts=facts_of(**{"TRT00.SV1": (SAVE_CRAFTED, "ttd", "savegame", 1),
                              "tt.big": (CRAFTED_TT, "tto", "bare", 1),
                              "water.big": (CRAFTED_WATER, "ttd", "bare", 1),
                              "patch.big": (NEW_PATCH, "ttd", "bare", 3)})),
    # A savegame whose title checksum alone is wrong (a title edited by hand)
    # is still a savegame of its variant, with the repair as its problem;
    # junk of the same sizes stays unknown.
    listing("list.json_damaged_titles",
            ["-l", "--json", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "TRP03.SV1"],
            {"TRT00.SV1": wrong_title_checksum(SAVE_TTD),
             "TRT01.SV1": wrong_title_checksum(SAVE_TT, "tto"),
             "TRT02.SV1": wrong_title_checksum(SAVE_DEMO, "ttpd"),
             "TRP03.SV1": wrong_title_checksum(SAVE_PATCH)},
            facts=facts_of(**{"TRT00.SV1": (SAVE_TTD, "ttd", "savegame", 1),
                              "TRT01.SV1": (SAVE_TT, "tto", "savegame", 1),
                              "TRP03.SV1": (SAVE_PATCH, "ttd", "savegame", 3)})),
    listing("list.json_junk_of_savegame_sizes",
            ["-l", "--json", "a.sv1", "b.sv1", "c.sv1"],
            {"a.sv1": filler(size_of(SAVE_TTD), 5), "b.sv1": filler(size_of(SAVE_TT), 6),
             "c.sv1": filler(size_of(SAVE_DEMO), 7)}),
    # The columns line up on the screen: a name in UTF-8 takes a column a
    # character. Problems stand on indented lines under their file's row.
    listing("list.table_screen_columns_and_problems",
            ["-l", "\u00e9.sv1", "TRT00.SV1", "TITLESUM.SV1", "water.big"],
            {"\u00e9.sv1": SAVE_CRAFTED, "TRT00.SV1": SAVE_TTD,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "water.big": CRAFTED_WATER}),
    # -v, joined as -lv: a block a file, a blank line between them.
    listing("list.detailed",
            ["-lv", "TRT00.SV1", "tt.big", "missing.sv1", "TITLESUM.SV1", "TRT02.SV1",
             "junk.bin"],
            {"TRT00.SV1": SAVE_CRAFTED, "tt.big": CRAFTED_TT,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "TRT02.SV1": SAVE_DEMO,
             "junk.bin": JUNK}),
    listing("list.detailed_ttdpatch", ["--list", "-v", "new.big"], {"new.big": NEW_PATCH}),
    case("list.detailed_needs_list", ["-v", "TRT00.SV1"], files={"TRT00.SV1": SAVE_TTD}),
    case("list.detailed_not_with_json", ["-lv", "--json", "TRT00.SV1"],
         files={"TRT00.SV1": SAVE_TTD}),

    # --- Options a listing refuses, and the usual complaint without files ---
    refused("list.refuses_force", ["-l", "-f", "TRT00.SV1"]),
    refused("list.refuses_output", ["-lo", "out.big", "TRT00.SV1"]),
    refused("list.refuses_decode", ["TRT00.SV1", "-dl"]),
    refused("list.refuses_encode", ["-l", "-E", "TRT00.SV1"]),
    refused("list.refuses_correct", ["-c", "-l", "TRT00.SV1"]),
    refused("list.refuses_maximum", ["-l", "-m", "TRT00.SV1"]),
    refused("list.refuses_title", ["-l", "-title=x", "TRT00.SV1"]),
    refused("list.refuses_name", ["-l", "-name", "x", "TRT00.SV1"]),
    refused("list.refuses_extension", ["-l", "-sv1", "TRT00.SV1"]),
    refused("list.refuses_name_letter", ["-l", "-trp", "TRT00.SV1"]),
    case("list.json_needs_list", ["--json", "TRT00.SV1"], files={"TRT00.SV1": SAVE_TTD}),
    case("list.no_file", ["-l", "--json", "-stdout"]),
    case("list.help_wins", ["-l", "-f", "-h"]),
]
