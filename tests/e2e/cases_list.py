"""List mode: -l and --list, the table for people and the JSON Lines of
--json, for every kind of file, and the options it refuses. Every case also
checks that the listed files are untouched."""

import json
import os

from casedef import DIR, case, emulated
from fixtures import (cut, data, deluxe, demo, encoded, filler, handmade, rle_decode, rle_encode,
                      savegame_header, tt, wrong_file_checksum, wrong_title_checksum)
from texts import ENOENT, HELP_OUTPUT, TRY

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
# Runs of 129 bytes, two bytes each.
BOMB_RUNS = 512 * 1024
BOMB = handmade(b"Bomb", b"\x80\x00" * BOMB_RUNS)
UTF8_NAME = "\u00c0\u00c1.bin".encode()

OLD_PATCH = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])
NEW_PATCH = deluxe(ext=3, fmt="new", players=(0, 1), chunks=[(1, b"abc"), (2, b"defgh")])
NEW_TRAILING = deluxe(ext=2, fmt="new", chunks=[(1, b"abc")], trailing=b"\0")
NEW_BROKEN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])
EXT_BYTE_2 = deluxe(ext=2)

# Half of the RLE data of a Deluxe game: a savegame whose data is cut.
CUT_STREAM = rle_encode(RAW_TTD.get(None))[:60000]
CUT_SAVE = handmade(b"Cut game", CUT_STREAM)
CUT_DATA_SIZE = len(rle_decode(CUT_STREAM)[0])

JUNK = filler(5000)

KEYS = ["file", "kind", "variant", "title_dat", "title", "size", "data_size", "title_checksum",
        "file_checksum", "complete", "players", "ttdpatch", "landscape", "decoded_name",
        "problems", "error"]


def size_of(blob):
    return len(blob.get(None))


def latin1(raw):
    """Bytes as the characters of the same numbers."""
    return raw.decode("latin-1")


def json_line(**fields):
    """One JSON object as the listing prints it: the keys in their order,
    no spaces, UTF-8, control characters and DEL as \\u escapes; given as
    the text whose latin-1 bytes are the line."""
    values = dict.fromkeys(KEYS)
    values.update(fields)
    parts = []
    for key in KEYS:
        text = json.dumps(values[key], ensure_ascii=False, separators=(",", ":"))
        parts.append('"%s":%s' % (key, "".join("\\u%04x" % ord(ch) if 0x7F <= ord(ch) <= 0x9F
                                                else ch for ch in text)))
    return ("{" + ",".join(parts) + "}\n").encode("utf-8").decode("latin-1")


def savegame(name, blob, variant, title, data_size, players, landscape=None, title_dat=False,
             file_checksum="ok", decoded_name=None, **more):
    fields = dict(file=name, kind="savegame", variant=variant, title_dat=title_dat,
                  title=title, size=size_of(blob), data_size=data_size, title_checksum="ok",
                  file_checksum=file_checksum, complete=True, players=players,
                  landscape=landscape, problems=[],
                  decoded_name=decoded_name if decoded_name is not None else title + ".big")
    fields.update(more)
    return json_line(**fields)


def bare(name, title, size, players, landscape="temperate", variant="ttd", ttdpatch=None,
         problems=(), **more):
    fields = dict(file=name, kind="bare", variant=variant, title_dat=False, title=title,
                  size=size, data_size=size, complete=True, players=players,
                  landscape=landscape, ttdpatch=ttdpatch, problems=list(problems))
    fields.update(more)
    return json_line(**fields)


NOT_REGULAR = "Not a regular file (only - reads a stream)"


def failed(name, error, size=None, kind="unknown"):
    return json_line(file=name, kind=kind, size=size, error=error)


HEAD = ["File", "Kind", "Variant", "Size", "Data", "Title-sum", "File-sum", "Whole", "TTDPatch",
        "Title"]
RIGHT = (3, 4)  # the sizes stand right-aligned


def utf8_length(raw, at):
    """The length of the well-formed UTF-8 character of 2 to 4 bytes at
    raw[at], or 0."""
    for length in (2, 3, 4):
        try:
            if raw[at] >= 0xC2 and len(raw[at:at + length].decode("utf-8")) == 1:
                return length
        except UnicodeDecodeError:
            pass
    return 0


def shown(text):
    """A name or title as the table shows it (`text` the latin-1 reading of
    its bytes): each byte of a control character as '?': C0, DEL, the bytes
    0x80 to 0x9F outside a well-formed UTF-8 character, and U+0080..U+009F
    in UTF-8."""
    raw, out, at = text.encode("latin-1"), bytearray(), 0
    while at < len(raw):
        length = utf8_length(raw, at)
        if length:
            c1 = length == 2 and raw[at] == 0xC2 and raw[at + 1] <= 0x9F
            out += b"?" * length if c1 else raw[at:at + length]
            at += length
            continue
        byte = raw[at]
        out += b"?" if byte < 0x20 or 0x7F <= byte <= 0x9F else bytes([byte])
        at += 1
    return out.decode("latin-1")


def table(rows, totals=True):
    """The table: the header, a row a file (ten cells, or a name and the
    reason), and for several files a totals line; columns two spaces
    apart, each as wide as its widest cell, the last cell of a row not
    padded unless right-aligned, empty cells at the end left out."""
    rows = [[shown(cell) for cell in row] for row in rows]
    full = [row for row in rows if len(row) == len(HEAD)]
    lines = [HEAD] + rows
    if totals and len(rows) > 1:
        # The sums of the columns above, the files listed in full.
        size = sum(int(row[3]) for row in full)
        data_size = sum(int(row[4]) for row in full if row[4] != "-")
        lines.append(["%d files" % len(rows), "", "", str(size), str(data_size)])
    widths = [max(len(line[i]) for line in [HEAD] + full + [line for line in lines[len(rows) + 1:]]
                  if i < len(line)) for i in range(len(HEAD))]
    widths[0] = max(len(line[0]) for line in lines)
    out = []
    for line in lines:
        cells = list(line)
        while len(cells) > 1 and cells[-1] == "":
            cells.pop()
        parts = []
        for i, cell in enumerate(cells):
            if len(line) == 2 and i == 1:
                parts.append(cell)  # a reason runs on
            elif i in RIGHT:
                parts.append(cell.rjust(widths[i]))
            elif i == len(cells) - 1:
                parts.append(cell)
            else:
                parts.append(cell.ljust(widths[i]))
        out.append("  ".join(parts) + "\n")
    return "".join(out)


def row(name, blob, kind, variant, data_size, sums, ttdpatch, title, whole="yes"):
    return [name, kind, variant, str(size_of(blob)), str(data_size), sums[0], sums[1], whole,
            ttdpatch, title]


def listing(name, args, files, stdout, status=0, **more):
    return case(name, args, files=files, stdout=stdout, status=status,
                checks=[("untouched",)], **more)


def refused(name, args, option):
    return case(name, args, files={"TRT00.SV1": SAVE_TTD}, status=1,
                stderr="Error: Option -%s cannot be used with -l\n" % option + TRY,
                checks=[("untouched",)])


TTD_SIZE = 618873
OK = ("ok", "ok")
NONE = ("-", "-")

CASES = [
    # --- For scripts: one JSON object a file, in the order given -----------
    listing("list.json_variants",
            ["-l", "--json", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "TITLE.DAT",
             "My%20Game.big"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "TRT02.SV1": SAVE_DEMO,
             "TITLE.DAT": SAVE_TITLE, "My%20Game.big": RAW_TTD},
            savegame("TRT00.SV1", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2, "sub-tropical")
            + savegame("TRT01.SV1", SAVE_TT, "tto", "Original game", 431901, 1)
            + savegame("TRT02.SV1", SAVE_DEMO, "ttpd", "Demo game", 430894, 1)
            + savegame("TITLE.DAT", SAVE_TITLE, "ttd", "Title screen", TTD_SIZE, 2,
                       "sub-tropical", title_dat=True)
            + bare("My%20Game.big", "My Game", TTD_SIZE, 2, "sub-tropical")),
    listing("list.json_ttdpatch",
            ["--list", "--json", "old.big", "new.big", "trailing.big", "broken.big",
             "byte.big"],
            {"old.big": OLD_PATCH, "new.big": NEW_PATCH, "trailing.big": NEW_TRAILING,
             "broken.big": NEW_BROKEN, "byte.big": EXT_BYTE_2},
            bare("old.big", "old", size_of(OLD_PATCH), 1,
                 ttdpatch={"format": "old", "chunks": 1, "multiplier": 1, "layout": "exact"})
            + bare("new.big", "new", size_of(NEW_PATCH), 2,
                   ttdpatch={"format": "new", "chunks": 2, "multiplier": 3, "layout": "exact"})
            + bare("trailing.big", "trailing", size_of(NEW_TRAILING), 1,
                   ttdpatch={"format": "new", "chunks": 1, "multiplier": 2,
                             "layout": "trailing"},
                   problems=["unknown data at the end of the game data"])
            + bare("broken.big", "broken", size_of(NEW_BROKEN), 1,
                   ttdpatch={"format": "new", "chunks": 1, "multiplier": 2, "layout": "broken"},
                   problems=["TTDPatch extended data structures do not fit the data"])
            + bare("byte.big", "byte", TTD_SIZE, 1, problems=[
                "TTDPatch vehicle array extension byte is 2, the size indicates 1"])),
    # Damage shows in the fields (status 0); what cannot be read or
    # recognised has an error (status 1), and the rest is still listed.
    listing("list.json_damage",
            ["-l", "--json", "BADSUM.SV1", "CUT.SV1", "TITLESUM.SV1", "junk.bin", "cut.big",
             "missing.sv1", "small.sv1", "folder", "short.sv1", "TRT00.SV1"],
            {"BADSUM.SV1": wrong_file_checksum(SAVE_TTD), "CUT.SV1": CUT_SAVE,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "junk.bin": JUNK,
             "cut.big": cut(RAW_TTD, 500000), "small.sv1": data(b"1234567"), "folder": DIR,
             "short.sv1": savegame_header(b"Short", tail=b"12345"), "TRT00.SV1": SAVE_TTD},
            savegame("BADSUM.SV1", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2, "sub-tropical",
                     file_checksum="bad")
            + savegame("CUT.SV1", CUT_SAVE, "ttd", "Cut game", CUT_DATA_SIZE, None,
                       complete=False)
            + failed("TITLESUM.SV1", "File type not recognized", size_of(SAVE_TTD))
            + failed("junk.bin", "File type not recognized", 5000)
            + failed("cut.big", "File type not recognized", 500000)
            + failed("missing.sv1", "Cannot open input file (%s)" % ENOENT, kind=None)
            + failed("small.sv1", "File is too small", 7, kind=None)
            + failed("folder", "Cannot open input file (Is a directory)", kind=None)
            + failed("short.sv1", "File is too short for a Transport Tycoon Deluxe savegame",
                     54)
            + savegame("TRT00.SV1", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2, "sub-tropical"),
            status=1),
    # A variant option applies to every file, as it does to a conversion's
    # analysis: with -ttd, a file whose title checksum fits no variant is
    # bare data; with -tto, the players are counted where Transport Tycoon
    # keeps them.
    listing("list.json_variant_forced_ttd", ["-l", "--json", "-ttd", "TITLESUM.SV1"],
            {"TITLESUM.SV1": wrong_title_checksum(SAVE_TTD)},
            bare("TITLESUM.SV1", "TITLESUM", size_of(SAVE_TTD), None, landscape=None,
                 complete=False)),
    listing("list.json_variant_forced_tto", ["-l", "--json", "-tto", "big.big"],
            {"big.big": RAW_TTD},
            bare("big.big", "big", TTD_SIZE, 0, variant="tto", landscape=None, complete=False)),
    # -td makes bare data a title-screen game.
    listing("list.json_title_dat_option", ["-l", "--json", "-td", "game.big"],
            {"game.big": RAW_TTD},
            bare("game.big", "game", TTD_SIZE, 2, "sub-tropical", title_dat=True)),
    # Titles and names: each byte from 0x80 up as the character of the same
    # number; a name is UTF-8 where it is valid UTF-8.
    listing("list.json_titles_and_names",
            ["-l", "--json", b"odd\xe9.sv1", "gr\u00fcn.sv1", b"T@E9@22.big"],
            {b"odd\xe9.sv1": SAVE_ODD, "gr\u00fcn.sv1": SAVE_TTD, b"T@E9@22.big": RAW_TTD},
            savegame("odd\u00e9.sv1", SAVE_ODD, "ttd", latin1(ODD_TITLE), TTD_SIZE, 2,
                     "sub-tropical", decoded_name="Caf\u00e9 @22@01@22 \u00ff.big")
            + savegame("gr\u00fcn.sv1", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2,
                       "sub-tropical")
            + bare("T@E9@22.big", 'T\u00e9"', TTD_SIZE, 2, "sub-tropical")),
    # C1 controls in names and titles, as bytes or in UTF-8, are escaped as
    # the other controls are: '?' in the table, \u escapes in JSON; a
    # well-formed UTF-8 character keeps its bytes, 0x80..0x9F among them.
    listing("list.json_c1_controls",
            ["-l", "--json", b"A\x9b2J.SV1", b"B\xc2\x9b2J.big", UTF8_NAME],
            {b"A\x9b2J.SV1": SAVE_C1, b"B\xc2\x9b2J.big": JUNK, UTF8_NAME: JUNK},
            savegame("A\u009b2J.SV1", SAVE_C1, "ttd", latin1(C1_TITLE), TTD_SIZE, 2,
                     "sub-tropical", decoded_name="C1 @9B2J \u00c2@9B \u00e2@82\u00ac.big")
            + failed("B\u009b2J.big", "File type not recognized", 5000)
            + failed("\u00c0\u00c1.bin", "File type not recognized", 5000), status=1),
    listing("list.table_c1_controls",
            ["-l", b"A\x9b2J.SV1", b"B\xc2\x9b2J.big", UTF8_NAME],
            {b"A\x9b2J.SV1": SAVE_C1, b"B\xc2\x9b2J.big": JUNK, UTF8_NAME: JUNK},
            table([row(latin1(b"A\x9b2J.SV1"), SAVE_C1, "savegame", "ttd", TTD_SIZE, OK, "-",
                       latin1(C1_TITLE)),
                   [latin1(b"B\xc2\x9b2J.big"), "File type not recognized"],
                   [latin1(UTF8_NAME), "File type not recognized"]]), status=1),
    # A savegame that decodes to far more than any game (129 MiB from 1 MiB
    # of runs): its data size is counted, not kept, and nothing is read
    # from data that no game has.
    listing("list.json_data_beyond_any_game", ["-l", "--json", "BOMB.SV1"], {"BOMB.SV1": BOMB},
            json_line(file="BOMB.SV1", kind="savegame", variant="ttd", title_dat=False,
                      title="Bomb", size=size_of(BOMB), data_size=BOMB_RUNS * 129,
                      title_checksum="ok", file_checksum="ok", complete=True,
                      decoded_name="Bomb.big")),
    # "-" is standard input, read like any file.
    listing("list.json_standard_input", ["-l", "--json", "-", "TRT01.SV1"],
            {"TRT01.SV1": SAVE_TT},
            savegame("-", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2, "sub-tropical")
            + savegame("TRT01.SV1", SAVE_TT, "tto", "Original game", 431901, 1),
            refs={"stdin.sv1": SAVE_TTD}, stdin="stdin.sv1"),
    # Bare data from standard input has no name to take a title from.
    listing("list.json_standard_input_bare", ["-l", "--json", "-"], {},
            bare("-", "", TTD_SIZE, 2, "sub-tropical"),
            refs={"stdin.big": RAW_TTD}, stdin="stdin.big"),

    # A device (one without an end here) is not read at all: only "-" reads
    # a stream.
    case("list.json_endless_device", ["-l", "--json", "/dev/zero"],
         skip=lambda: "needs /dev/zero" if emulated() or not os.path.exists("/dev/zero")
         else None,
         stdout=failed("/dev/zero", NOT_REGULAR, kind=None), status=1),

    # --- For people: a table under a header, a totals line for several ------
    listing("list.table",
            ["-l", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "BADSUM.SV1", "new.big", "old.big",
             "missing.sv1", "junk.bin", "odd.sv1", "CUT.SV1"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "TRT02.SV1": SAVE_DEMO,
             "BADSUM.SV1": wrong_file_checksum(SAVE_TTD), "new.big": NEW_PATCH,
             "old.big": OLD_PATCH, "junk.bin": JUNK, "odd.sv1": SAVE_ODD, "CUT.SV1": CUT_SAVE},
            table([row("TRT00.SV1", SAVE_TTD, "savegame", "ttd", TTD_SIZE, OK, "-",
                       "Deluxe game"),
                   row("TRT01.SV1", SAVE_TT, "savegame", "tto", 431901, OK, "-", "Original game"),
                   row("TRT02.SV1", SAVE_DEMO, "savegame", "ttpd", 430894, OK, "-", "Demo game"),
                   row("BADSUM.SV1", SAVE_TTD, "savegame", "ttd", TTD_SIZE, ("ok", "bad"), "-",
                       "Deluxe game"),
                   row("new.big", NEW_PATCH, "bare", "ttd", size_of(NEW_PATCH), NONE, "new",
                       "new"),
                   row("old.big", OLD_PATCH, "bare", "ttd", size_of(OLD_PATCH), NONE, "old",
                       "old"),
                   ["missing.sv1", "Cannot open input file (%s)" % ENOENT],
                   ["junk.bin", "File type not recognized"],
                   row("odd.sv1", SAVE_ODD, "savegame", "ttd", TTD_SIZE, OK, "-",
                       latin1(ODD_TITLE)),
                   row("CUT.SV1", CUT_SAVE, "savegame", "ttd", CUT_DATA_SIZE, OK, "-",
                       "Cut game", whole="no")]),
            status=1),
    listing("list.table_one", ["-l", "TRT00.SV1"], {"TRT00.SV1": SAVE_TTD},
            table([row("TRT00.SV1", SAVE_TTD, "savegame", "ttd", TTD_SIZE, OK, "-",
                       "Deluxe game")])),
    # The names may come before -l, and a listing goes to standard output
    # whatever -stdout or -stderr say.
    listing("list.table_names_first_stderr",
            ["TRT00.SV1", "TRT01.SV1", "game.big", "-stderr", "-l"],
            {"TRT00.SV1": SAVE_TTD, "TRT01.SV1": SAVE_TT, "game.big": RAW_TTD},
            table([row("TRT00.SV1", SAVE_TTD, "savegame", "ttd", TTD_SIZE, OK, "-",
                       "Deluxe game"),
                   row("TRT01.SV1", SAVE_TT, "savegame", "tto", 431901, OK, "-", "Original game"),
                   row("game.big", RAW_TTD, "bare", "ttd", TTD_SIZE, NONE, "-", "game")])),

    # --- Options a listing refuses, and the usual complaint without files ---
    refused("list.refuses_force", ["-l", "-f", "TRT00.SV1"], "f"),
    refused("list.refuses_output", ["-lo", "out.big", "TRT00.SV1"], "o"),
    refused("list.refuses_decode", ["TRT00.SV1", "-dl"], "d"),
    refused("list.refuses_encode", ["-l", "-E", "TRT00.SV1"], "E"),
    refused("list.refuses_correct", ["-c", "-l", "TRT00.SV1"], "c"),
    refused("list.refuses_maximum", ["-l", "-m", "TRT00.SV1"], "m"),
    refused("list.refuses_title", ["-l", "-title=x", "TRT00.SV1"], "title"),
    refused("list.refuses_name", ["-l", "-name", "x", "TRT00.SV1"], "name"),
    refused("list.refuses_extension", ["-l", "-sv1", "TRT00.SV1"], "sv1"),
    refused("list.refuses_name_letter", ["-l", "-trp", "TRT00.SV1"], "trp"),
    case("list.json_needs_list", ["--json", "TRT00.SV1"], files={"TRT00.SV1": SAVE_TTD},
         status=1, stderr="Error: Option --json needs -l\n" + TRY),
    case("list.no_file", ["-l", "--json", "-stdout"], status=1,
         stdout="Error: No input file specified\n" + TRY),
    case("list.help_wins", ["-l", "-f", "-h"], stdout=HELP_OUTPUT),
]
