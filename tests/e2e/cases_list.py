"""List mode: -l and --list, the table for people and the JSON Lines of
--json, for every kind of file, and the options it refuses. Every case also
checks that the listed files are untouched."""

import json
import os
import re

from casedef import DIR, case, emulated
import struct

from facts import FACT_KEYS, LAYOUT, facts
from fixtures import (TITLE_LENGTH, cut, data, deluxe, demo, derived, encoded, filler, handmade,
                      rle_decode, rle_encode, savegame_header, tt, wrong_file_checksum,
                      wrong_title_checksum)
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

OLD_PATCH = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])
NEW_PATCH = deluxe(ext=3, fmt="new", players=(0, 1), chunks=[(1, b"abc"), (2, b"defgh")])
NEW_TRAILING = deluxe(ext=2, fmt="new", chunks=[(1, b"abc")], trailing=b"\0")
NEW_BROKEN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])
EXT_BYTE_2 = deluxe(ext=2)
SAVE_PATCH = encoded(NEW_PATCH, "ttd", b"Patch game")

# Half of the RLE data of a Deluxe game: a savegame whose data is cut.
CUT_STREAM = rle_encode(RAW_TTD.get(None))[:60000]
CUT_SAVE = handmade(b"Cut game", CUT_STREAM)
CUT_DATA_SIZE = len(rle_decode(CUT_STREAM)[0])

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

KEYS = ["file", "kind", "variant", "title_dat", "title", "size", "data_size", "title_checksum",
        "file_checksum", "complete", "players", "ttdpatch", "landscape", "decoded_name",
        "problems", "error"] + FACT_KEYS


# JSON's short escapes of control characters, which the listing writes as
# \u escapes like every other one (an escaped backslash stays).
SHORT_ESCAPE = re.compile(r"\\([\\btnfr])")
SHORT_ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r"}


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
        text = SHORT_ESCAPE.sub(lambda m: m.group(0) if m.group(1) == "\\"
                                else "\\u%04x" % ord(SHORT_ESCAPES[m.group(1)]), text)
        parts.append('"%s":%s' % (key, text.replace("\x7f", "\\u007f")))
    return ("{" + ",".join(parts) + "}\n").encode("utf-8").decode("latin-1")


def problem(code, text, **more):
    return dict(code=code, text=text, **more)


def repair(name, variant="ttd"):
    """The problem of a savegame whose title checksum is wrong."""
    return problem("title_checksum", 'the title checksum is wrong; repair the savegame with: '
                   'gradlow -c -%s "%s"' % (variant, name))


def decoded(blob, variant):
    """The game data of a savegame blob, decoded here."""
    raw = blob.get(None)
    return rle_decode(raw[TITLE_LENGTH[variant] + 2:-4])[0]


def with_facts(fields, raw, multiplier=1):
    """The facts keys of whole data of a known layout and the import check's
    problems after those given; the facts stay null otherwise."""
    fields["problems"] = list(fields["problems"])
    if not fields["complete"] or fields["variant"] not in ("ttd", "tto"):
        return fields
    found = facts(raw, fields["variant"], multiplier)
    fields.update({key: found[key] for key in FACT_KEYS})
    fields["problems"] += [problem(code, text, **more) for code, text, more in found["_problems"]]
    return fields


def savegame(name, blob, variant, title, data_size, players, landscape=None, title_dat=False,
             file_checksum="ok", decoded_name=None, problems=(), **more):
    fields = dict(file=name, kind="savegame", variant=variant, title_dat=title_dat,
                  title=title, size=size_of(blob), data_size=data_size, title_checksum="ok",
                  file_checksum=file_checksum, complete=True, players=players,
                  landscape=landscape, problems=problems,
                  decoded_name=decoded_name if decoded_name is not None else title + ".big")
    fields.update(more)
    multiplier = more["ttdpatch"]["multiplier"] if more.get("ttdpatch") else 1
    return json_line(**with_facts(fields, decoded(blob, variant), multiplier))


def bare(name, blob, title, players, landscape="temperate", variant="ttd", ttdpatch=None,
         problems=(), **more):
    size = size_of(blob)
    fields = dict(file=name, kind="bare", variant=variant, title_dat=False, title=title,
                  size=size, data_size=size, complete=True, players=players,
                  landscape=landscape, ttdpatch=ttdpatch, problems=problems)
    fields.update(more)
    multiplier = ttdpatch["multiplier"] if ttdpatch else 1
    return json_line(**with_facts(fields, blob.get(None), multiplier))


def failed(name, error, size=None, kind="unknown"):
    return json_line(file=name, kind=kind, size=size, error=error)


HEAD = ["File", "Kind", "Variant", "Date", "Size", "Data", "Title-sum", "File-sum", "Whole",
        "TTDPatch", "Money", "Title"]
RIGHT = (4, 5, 10)  # the sizes and the money stand right-aligned


def shown(text):
    """A name or title as the table shows it: control characters as '?'."""
    return "".join("?" if ord(ch) < 0x20 or ord(ch) == 0x7F else ch for ch in text)


def width(cell):
    """The screen columns of a cell given as the text of its bytes: a
    character of UTF-8 takes one, as does each byte of anything else."""
    try:
        return len(cell.encode("latin-1").decode("utf-8"))
    except UnicodeDecodeError:
        return len(cell)


def pad(cell, columns, right=False):
    gap = " " * max(0, columns - width(cell))
    return gap + cell if right else cell + gap


class Row(list):
    """The cells of a file listed in full, and its problems' lines."""
    problems = ()


def table(rows, totals=True):
    """The table: the header, a row a file (twelve cells, or a name and the
    reason) with its problems on lines indented by four spaces, and for
    several files a totals line; columns two spaces apart, each as wide on
    the screen as its widest cell, the last cell of a row not padded unless
    right-aligned, empty cells at the end left out."""
    problems = [getattr(row, "problems", ()) for row in rows]
    rows = [[shown(cell) for cell in row] for row in rows]
    full = [row for row in rows if len(row) == len(HEAD)]
    lines = [HEAD] + rows
    if totals and len(rows) > 1:
        # The sums of the columns above, the files listed in full.
        size = sum(int(row[4]) for row in full)
        data_size = sum(int(row[5]) for row in full if row[5] != "-")
        lines.append(["%d files" % len(rows), "", "", "", str(size), str(data_size)])
    widths = [max(width(line[i]) for line in [HEAD] + full + [line for line in lines[len(rows) + 1:]]
                  if i < len(line)) for i in range(len(HEAD))]
    widths[0] = max(width(line[0]) for line in lines)
    out = []
    for n, line in enumerate(lines):
        cells = list(line)
        while len(cells) > 1 and cells[-1] == "":
            cells.pop()
        parts = []
        for i, cell in enumerate(cells):
            if len(line) == 2 and i == 1:
                parts.append(cell)  # a reason runs on
            elif i in RIGHT:
                parts.append(pad(cell, widths[i], True))
            elif i == len(cells) - 1:
                parts.append(cell)
            else:
                parts.append(pad(cell, widths[i]))
        out.append("  ".join(parts) + "\n")
        if 1 <= n <= len(rows):
            out += ["    %s\n" % text for text in problems[n - 1]]
    return "".join(out)


def row(name, blob, kind, variant, data_size, sums, ttdpatch, title, whole="yes", problems=(),
        multiplier=1):
    """A file listed in full; its date, money and import-check problems
    from its data, after the `problems` given."""
    date, money = "-", "-"
    texts = [p["text"] for p in problems]
    if whole == "yes" and variant in ("ttd", "tto"):
        found = facts(decoded(blob, variant) if kind == "savegame" else blob.get(None), variant,
                      multiplier)
        date, money = found["date"], found["_money"]
        texts += [text for _, text, _ in found["_problems"]]
    cells = Row([name, kind, variant, date, str(size_of(blob)), str(data_size), sums[0], sums[1],
                 whole, ttdpatch, money, title])
    cells.problems = texts
    return cells


def _line(label, value):
    return (label + ":").ljust(19) + shown(value if value is not None else "-") + "\n"


def _name_cell(kind, text):
    return text if kind == "custom" else "(%s)" % kind


def _companies(companies):
    """The companies' small table of the detailed form."""
    heads = ["Slot", "Name", "President", "Money", "Loan", "Colour", "Founded", "Player"]
    right = (0, 3, 4, 6)
    rows = [[str(c["slot"]), _name_cell(c["name_kind"], c["name"]),
             _name_cell(c["president_kind"], c["president"]), str(c["money"]), str(c["loan"]),
             c["colour"] or "-", str(c["founded"]), str(c["player"] or "-")]
            for c in companies]
    rows = [[shown(cell) for cell in r] for r in rows]
    widths = [max(width(r[i]) for r in [heads] + rows) for i in range(len(heads))]
    return "".join("  " + "  ".join(cell if i == len(r) - 1 else pad(cell, widths[i], i in right)
                                    for i, cell in enumerate(r)) + "\n"
                   for r in [heads] + rows)


def detailed(name, blob, kind, variant, title, data_size, players, landscape=None,
             sums=("ok", "ok"), title_dat=False, whole="yes", ttdpatch=None, problems=(),
             multiplier=1, decoded_name=None):
    """The block of -l -v for a file listed in full; its facts and import
    check from its data, after the `problems` given."""
    if kind == "savegame" and decoded_name is None:
        decoded_name = title + ".big"
    out = [_line("File", name), _line("Kind", kind), _line("Variant", variant),
           _line("Title", title), _line("Main-menu game", "yes" if title_dat else "no"),
           _line("Size", str(size_of(blob))), _line("Data size", str(data_size)),
           _line("Title checksum", sums[0]), _line("File checksum", sums[1]),
           _line("Whole", whole), _line("Players", None if players is None else str(players)),
           _line("TTDPatch", ttdpatch), _line("Landscape", landscape),
           _line("Decoded name", decoded_name)]
    texts = [p["text"] for p in problems]
    if whole == "yes" and variant in ("ttd", "tto"):
        found = facts(decoded(blob, variant) if kind == "savegame" else blob.get(None), variant,
                      multiplier)
        out.append(_line("Date", found["date"]))
        for label, key in (("Towns", "towns"), ("Stations", "stations"),
                           ("Industries", "industries"), ("Vehicle records", "vehicle_records"),
                           ("Signs", "signs")):
            out.append(_line(label, str(found[key])))
        out.append(_line("Town name style", found["town_name_style"]))
        custom = [shown(t) for t in found["town_names"] if t is not None]
        others = len(found["town_names"]) - len(custom)
        names = custom + (["%d not custom" % others] if others else [])
        out.append(("Town names:".ljust(19) + (", ".join(names) if names else "-")) + "\n")
        out.append(_line("Companies", str(len(found["companies"]))))
        if found["companies"]:
            out.append(_companies(found["companies"]))
        texts += [text for _, text, _ in found["_problems"]]
    else:
        out.append(_line("Date", None))
    if texts:
        out.append("Problems:\n" + "".join("  %s\n" % t for t in texts))
    return "".join(out)


def detailed_failed(name, error):
    return _line("File", name) + _line("Error", error)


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
            + bare("My%20Game.big", RAW_TTD, "My Game", 2, "sub-tropical")),
    listing("list.json_ttdpatch",
            ["--list", "--json", "old.big", "new.big", "trailing.big", "broken.big",
             "byte.big"],
            {"old.big": OLD_PATCH, "new.big": NEW_PATCH, "trailing.big": NEW_TRAILING,
             "broken.big": NEW_BROKEN, "byte.big": EXT_BYTE_2},
            bare("old.big", OLD_PATCH, "old", 1,
                 ttdpatch={"format": "old", "chunks": 1, "multiplier": 1, "layout": "exact"})
            + bare("new.big", NEW_PATCH, "new", 2,
                   ttdpatch={"format": "new", "chunks": 2, "multiplier": 3, "layout": "exact"})
            + bare("trailing.big", NEW_TRAILING, "trailing", 1,
                   ttdpatch={"format": "new", "chunks": 1, "multiplier": 2,
                             "layout": "trailing"},
                   problems=[problem("trailing_data", "unknown data at the end of the game data")])
            + bare("broken.big", NEW_BROKEN, "broken", 1,
                   ttdpatch={"format": "new", "chunks": 1, "multiplier": 2, "layout": "broken"},
                   problems=[problem("ttdpatch_chunks",
                                     "TTDPatch extended data structures do not fit the data")])
            + bare("byte.big", EXT_BYTE_2, "byte", 1, problems=[problem(
                "extension_byte",
                "TTDPatch vehicle array extension byte is 2, the size indicates 1")])),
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
            + savegame("TITLESUM.SV1", wrong_title_checksum(SAVE_TTD), "ttd", "Deluxe game",
                       TTD_SIZE, 2, "sub-tropical", title_checksum="bad", file_checksum="bad",
                       problems=[repair("TITLESUM.SV1")])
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
            bare("TITLESUM.SV1", wrong_title_checksum(SAVE_TTD), "TITLESUM", None, landscape=None,
                 complete=False)),
    listing("list.json_variant_forced_tto", ["-l", "--json", "-tto", "big.big"],
            {"big.big": RAW_TTD},
            bare("big.big", RAW_TTD, "big", 0, variant="tto", landscape=None, complete=False)),
    # -td makes bare data a title-screen game.
    listing("list.json_title_dat_option", ["-l", "--json", "-td", "game.big"],
            {"game.big": RAW_TTD},
            bare("game.big", RAW_TTD, "game", 2, "sub-tropical", title_dat=True)),
    # Titles and names: each byte from 0x80 up as the character of the same
    # number; a name is UTF-8 where it is valid UTF-8.
    listing("list.json_titles_and_names",
            ["-l", "--json", b"odd\xe9.sv1", "gr\u00fcn.sv1", b"T@E9@22.big"],
            {b"odd\xe9.sv1": SAVE_ODD, "gr\u00fcn.sv1": SAVE_TTD, b"T@E9@22.big": RAW_TTD},
            savegame("odd\u00e9.sv1", SAVE_ODD, "ttd", latin1(ODD_TITLE), TTD_SIZE, 2,
                     "sub-tropical", decoded_name="Caf\u00e9 @22@01@22 \u00ff.big")
            + savegame("gr\u00fcn.sv1", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2,
                       "sub-tropical")
            + bare("T@E9@22.big", RAW_TTD, 'T\u00e9"', 2, "sub-tropical")),
    # "-" is standard input, read like any file.
    listing("list.json_standard_input", ["-l", "--json", "-", "TRT01.SV1"],
            {"TRT01.SV1": SAVE_TT},
            savegame("-", SAVE_TTD, "ttd", "Deluxe game", TTD_SIZE, 2, "sub-tropical")
            + savegame("TRT01.SV1", SAVE_TT, "tto", "Original game", 431901, 1),
            refs={"stdin.sv1": SAVE_TTD}, stdin="stdin.sv1"),
    # Bare data from standard input has no name to take a title from.
    listing("list.json_standard_input_bare", ["-l", "--json", "-"], {},
            bare("-", RAW_TTD, "", 2, "sub-tropical"),
            refs={"stdin.big": RAW_TTD}, stdin="stdin.big"),

    # A device without an end is empty, as for a conversion: it is never read
    # into memory to its end.
    case("list.json_endless_device", ["-l", "--json", "/dev/zero"],
         skip=lambda: "needs /dev/zero" if emulated() or not os.path.exists("/dev/zero")
         else None,
         stdout=failed("/dev/zero", "File is too small", 0, kind=None), status=1),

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
                       "new", multiplier=3),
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

    # --- What the game holds, and what OpenTTD 13 cannot take ---------------
    listing("list.json_facts",
            ["-l", "--json", "TRT00.SV1", "tt.big", "water.big", "patch.big"],
            {"TRT00.SV1": SAVE_CRAFTED, "tt.big": CRAFTED_TT, "water.big": CRAFTED_WATER,
             "patch.big": NEW_PATCH},
            savegame("TRT00.SV1", SAVE_CRAFTED, "ttd", "Crafted game", TTD_SIZE, 1, "sub-tropical")
            + bare("tt.big", CRAFTED_TT, "tt", 1, variant="tto", landscape=None)
            + bare("water.big", CRAFTED_WATER, "water", 1, "sub-tropical")
            + bare("patch.big", NEW_PATCH, "patch", 2,
                   ttdpatch={"format": "new", "chunks": 2, "multiplier": 3, "layout": "exact"})),
    # A savegame whose title checksum alone is wrong (a title edited by hand)
    # is still a savegame of its variant, with the repair as its problem;
    # junk of the same sizes stays unknown.
    listing("list.json_damaged_titles",
            ["-l", "--json", "TRT00.SV1", "TRT01.SV1", "TRT02.SV1", "TRP03.SV1"],
            {"TRT00.SV1": wrong_title_checksum(SAVE_TTD),
             "TRT01.SV1": wrong_title_checksum(SAVE_TT, "tto"),
             "TRT02.SV1": wrong_title_checksum(SAVE_DEMO, "ttpd"),
             "TRP03.SV1": wrong_title_checksum(SAVE_PATCH)},
            savegame("TRT00.SV1", wrong_title_checksum(SAVE_TTD), "ttd", "Deluxe game", TTD_SIZE,
                     2, "sub-tropical", title_checksum="bad", file_checksum="bad",
                     problems=[repair("TRT00.SV1")])
            + savegame("TRT01.SV1", wrong_title_checksum(SAVE_TT, "tto"), "tto", "Original game",
                       431901, 1, title_checksum="bad", file_checksum="bad",
                       problems=[repair("TRT01.SV1", "tto")])
            + savegame("TRT02.SV1", wrong_title_checksum(SAVE_DEMO, "ttpd"), "ttpd", "Demo game",
                       430894, 1, title_checksum="bad", file_checksum="bad",
                       problems=[repair("TRT02.SV1", "ttpd")])
            + savegame("TRP03.SV1", wrong_title_checksum(SAVE_PATCH), "ttd", "Patch game",
                       size_of(NEW_PATCH), 2, "temperate", title_checksum="bad",
                       file_checksum="bad", problems=[repair("TRP03.SV1")],
                       ttdpatch={"format": "new", "chunks": 2, "multiplier": 3,
                                 "layout": "exact"})),
    listing("list.json_junk_of_savegame_sizes",
            ["-l", "--json", "a.sv1", "b.sv1", "c.sv1"],
            {"a.sv1": filler(size_of(SAVE_TTD), 5), "b.sv1": filler(size_of(SAVE_TT), 6),
             "c.sv1": filler(size_of(SAVE_DEMO), 7)},
            failed("a.sv1", "File type not recognized", size_of(SAVE_TTD))
            + failed("b.sv1", "File type not recognized", size_of(SAVE_TT))
            + failed("c.sv1", "File type not recognized", size_of(SAVE_DEMO)),
            status=1),
    # The columns line up on the screen: a name in UTF-8 takes a column a
    # character. Problems stand on indented lines under their file's row.
    listing("list.table_screen_columns_and_problems",
            ["-l", "\u00e9.sv1", "TRT00.SV1", "TITLESUM.SV1", "water.big"],
            {"\u00e9.sv1": SAVE_CRAFTED, "TRT00.SV1": SAVE_TTD,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "water.big": CRAFTED_WATER},
            table([row(latin1("\u00e9.sv1".encode()), SAVE_CRAFTED, "savegame", "ttd", TTD_SIZE,
                       OK, "-", "Crafted game"),
                   row("TRT00.SV1", SAVE_TTD, "savegame", "ttd", TTD_SIZE, OK, "-",
                       "Deluxe game"),
                   row("TITLESUM.SV1", wrong_title_checksum(SAVE_TTD), "savegame", "ttd",
                       TTD_SIZE, ("bad", "bad"), "-", "Deluxe game",
                       problems=[repair("TITLESUM.SV1")]),
                   row("water.big", CRAFTED_WATER, "bare", "ttd", TTD_SIZE, NONE, "-",
                       "water")])),
    # -v, joined as -lv: a block a file, a blank line between them.
    listing("list.detailed",
            ["-lv", "TRT00.SV1", "tt.big", "missing.sv1", "TITLESUM.SV1", "TRT02.SV1",
             "junk.bin"],
            {"TRT00.SV1": SAVE_CRAFTED, "tt.big": CRAFTED_TT,
             "TITLESUM.SV1": wrong_title_checksum(SAVE_TTD), "TRT02.SV1": SAVE_DEMO,
             "junk.bin": JUNK},
            "\n".join([
                detailed("TRT00.SV1", SAVE_CRAFTED, "savegame", "ttd", "Crafted game", TTD_SIZE,
                         1, "sub-tropical"),
                detailed("tt.big", CRAFTED_TT, "bare", "tto", "tt", 431901, 1,
                         sums=("-", "-")),
                detailed_failed("missing.sv1", "Cannot open input file (%s)" % ENOENT),
                detailed("TITLESUM.SV1", wrong_title_checksum(SAVE_TTD), "savegame", "ttd",
                         "Deluxe game", TTD_SIZE, 2, "sub-tropical", sums=("bad", "bad"),
                         problems=[repair("TITLESUM.SV1")]),
                detailed("TRT02.SV1", SAVE_DEMO, "savegame", "ttpd", "Demo game", 430894, 1),
                detailed_failed("junk.bin", "File type not recognized")]),
            status=1),
    listing("list.detailed_ttdpatch", ["--list", "-v", "new.big"], {"new.big": NEW_PATCH},
            detailed("new.big", NEW_PATCH, "bare", "ttd", "new", size_of(NEW_PATCH), 2,
                     "temperate", sums=("-", "-"), multiplier=3,
                     ttdpatch="new format, 2 chunks, vehicle multiplier 3, exact")),
    case("list.detailed_needs_list", ["-v", "TRT00.SV1"], files={"TRT00.SV1": SAVE_TTD},
         status=1, stderr="Error: Option -v needs -l\n" + TRY),
    case("list.detailed_not_with_json", ["-lv", "--json", "TRT00.SV1"],
         files={"TRT00.SV1": SAVE_TTD}, status=1,
         stderr="Error: Option -v cannot be used with --json\n" + TRY),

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
