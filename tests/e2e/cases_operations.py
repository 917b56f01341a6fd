"""The three operations end to end: decoding, encoding and checksum
correction, with the output naming that each of them uses (escape styles,
slot search, game-style names, landscapes, players), the TTDPatch notes and
truncated RLE data."""

import os
import tempfile

from casedef import DIR, case, emulated
from fixtures import (TITLE_LENGTH, TTD_BIG_SIZE, TTO_BIG_SIZE, TTPD_BIG_SIZE, VEHICLE_ARRAY_SIZE,
                      adjust_of, compressed, data, decoded, deluxe, demo, encoded, filler,
                      handmade, truncated_rle, tt, wrong_file_checksum, wrong_title_checksum,
                      wrong_title_checksum_fixed)
from texts import (ABORT_F, NEEDS_TTDP2, PROCEED_F, RLE_TRUNCATED, SIZE_UNKNOWN, TREATED_TITLE_DAT,
                   TTDP_ERROR, TTDP_NEW, TTDP_OLD, checksum_line, file_type, loaded,
                   needs_morevehicles, players, saved, searching, title_line)

# --- Building blocks ------------------------------------------------------------

ASK_LANDSCAPE = "Aborting. Use -trt, -trc, -trh or -try to specify landscape style manually.\n"
ASK_PLAYERS = "Aborting. Use -sv0, -sv1 or -sv2 to specify number of players manually.\n"
NO_FREE_SLOT = ("** Error: Cannot create a new savegame (no available file names).\n"
                "   Overwrite an existing file or specify a different directory.")
NO_ACTION = "Both the title and the file checksums are correct. No action taken.\n"
FILE_FIXED = "File checksum fixed.\n"
TITLE_FIXED = "Title checksum fixed, recomputing file checksum... done.\n"


def landscape(style):
    return "Landscape style detected as '%s'.\n" % style


def landscape_undetectable(reason):
    return "Cannot detect landscape style!  (%s)\n" % reason + ASK_LANDSCAPE


def players_undetectable(reason):
    return "Cannot detect number of players!  (%s)\n" % reason + ASK_PLAYERS


def title_wrong(path, tlen):
    """The complaint about a wrong title checksum of the set-up file `path`."""
    return ("Title checksum is incorrect (computed: 0x@{%s:tcs%d}, in file: 0x@{%s:stcs%d}).\n"
            % (path, tlen, path, tlen))


def updated(name):
    return 'Updating "%s"... done.\n' % name


def computed(path, variant, title_dat=False):
    """The file checksum that the analysis computes over the set-up file."""
    return "@{%s:cs%+d}" % (path, adjust_of(variant, title_dat))


def stored(path):
    return "@{%s:stored}" % path


def show(path):
    return path.decode("latin-1") if isinstance(path, bytes) else path


def deluxe_size(ext=0, fmt=None, chunks=(), trailing=b""):
    """The length of deluxe(ext=..., fmt=..., chunks=..., trailing=...)."""
    mult = (ext + 1 if ext <= 1 else ext) if fmt else 1
    return (TTD_BIG_SIZE + (mult - 1) * VEHICLE_ARRAY_SIZE
            + sum(6 + len(c[1]) for c in chunks) + len(trailing))


# --- Fixtures -------------------------------------------------------------------

RAW = deluxe()                      # one player, temperate, standard size
RAW_TT = tt()
RAW_DEMO = demo()

SV = compressed(RAW, "ttd", b"Round trip")
SV_MAX = compressed(RAW, "ttd", b"Round trip", maximum=True)
SV_TT = compressed(RAW_TT, "tto", b"TT trip")
SV_DEMO = compressed(RAW_DEMO, "ttpd", b"Demo trip")

# Special and 8-bit characters: "/", ":", "%", "#", "_" and e-acute.
ODD_TITLE = b"A/B: 50% #1 _\xe9"
SV_ODD = compressed(RAW, "ttd", ODD_TITLE)

# Small savegames that only occupy or match slots.
def other(title, variant="ttd"):
    return handmade(title, b"\x00A\x00B\x00C", variant=variant)


# --- Encoding -------------------------------------------------------------------

def encode(name, args, infile, blob, size, title, out, files=None, variant="ttd", forced=False,
           before="", naming="", notes="", stderr="", errors_after=None, title_dat=False,
           maximum=False, field=None, after=None, refs=None, same=None):
    """A successful encoding of the set-up file `infile` into `out`, which must
    be the savegame computed here (and, with `same`, equal that ref too)."""
    stdout = (loaded(show(infile), size) + before + file_type(variant, True, forced)
              + title_line(title) + naming + saved(out)
              + "Checksum: 0x@{out:%s:stored}\n" % out + notes)
    field = field if field is not None else title.encode("latin-1")
    adjust = adjust_of(variant, title_dat)
    all_files = {infile: blob}
    all_files.update(files or {})
    all_refs = {"encoded": encoded(blob, variant, field, title_dat, maximum)}
    all_refs.update(refs or {})
    all_after = {out: "encoded"}
    all_after.update(after or {})
    checks = [("savegame", out, {"title": field, "tlen": TITLE_LENGTH[variant],
                                 "adjust": adjust, "data": os.fsdecode(infile)}),
              ("tail_checksum", out, adjust)]
    if same:
        checks.append(("same", out, same))
    combined = None
    if errors_after is not None:
        at = stdout.index(errors_after) + len(errors_after)
        combined = stdout[:at] + stderr + stdout[at:]
    return case(name, args, files=all_files, refs=all_refs, after=all_after, checks=checks,
                stdout=stdout, stderr=stderr, combined=combined)


def encode_refused(name, args, infile, blob, size, after_load, stderr, files=None):
    """An encoding that the output naming stops: status 1, nothing written."""
    all_files = {infile: blob}
    all_files.update(files or {})
    stdout = loaded(infile, size) + after_load
    return case(name, args, files=all_files, stdout=stdout, stderr=stderr, status=1,
                combined=stdout + stderr)


ONE = players(1)
NEW = searching(False)
FOUND = searching(True)

# Titles that fill their whole field, with no NUL after them.
FULL_TITLE = "A title that fills all of its forty-seven bytes"
FULL_TITLE_TT = "A title filling its thirty-nine bytes!!"
SV_FULL = compressed(RAW, "ttd", FULL_TITLE.encode())
SV_FULL_TT = compressed(RAW_TT, "tto", FULL_TITLE_TT.encode())


def full_title_trip(name, variant, title, sv, raw, size):
    """Decoding names the data after the whole title; encoding it back finds
    the savegame by that title and writes the same bytes in its slot."""
    return [
        case(name + "_decode", ["TRT00.SV1"], files={"TRT00.SV1": sv}, refs={"raw": raw},
             after={title + ".big": "raw"},
             stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type(variant, False)
             + title_line(title) + checksum_line(stored("TRT00.SV1")) + saved(title + ".big")),
        encode(name + "_encode_into_its_slot", [title + ".big", "saves/"], title + ".big", raw,
               size, title, "saves/TRT01.SV1", variant=variant,
               files={"saves/TRT00.SV1": other(b"Another game", variant), "saves/TRT01.SV1": sv},
               naming=ONE + FOUND, refs={"sv": sv}, same="sv"),
    ]


ROUND_TRIPS = full_title_trip("ops.roundtrip_full_title", "ttd", FULL_TITLE, SV_FULL, RAW,
                              TTD_BIG_SIZE) + full_title_trip(
    "ops.roundtrip_full_title_tto", "tto", FULL_TITLE_TT, SV_FULL_TT, RAW_TT, TTO_BIG_SIZE) + [
    # Decoding gives back the data; encoding that data under the same title
    # and limits gives back the very savegame, byte for byte.
    case("ops.roundtrip_decode", ["TRT00.SV1"], files={"TRT00.SV1": SV}, refs={"raw": RAW},
         after={"Round trip.big": "raw"},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("ttd", False)
         + title_line("Round trip") + checksum_line(stored("TRT00.SV1"))
         + saved("Round trip.big")),
    encode("ops.roundtrip_encode", ["Round trip.big"], "Round trip.big", RAW, TTD_BIG_SIZE,
           "Round trip", "TRT00.SV1", naming=ONE + NEW, refs={"sv": SV}, same="sv"),
    case("ops.roundtrip_decode_max", ["-d", "TRT00.SV1", "out/"],
         files={"TRT00.SV1": SV_MAX, "out": DIR}, refs={"raw": RAW},
         after={"out/Round trip.big": "raw"},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("ttd", False)
         + title_line("Round trip") + checksum_line(stored("TRT00.SV1"))
         + saved("out/Round trip.big")),
    encode("ops.roundtrip_encode_max", ["-m", "Round trip.big"], "Round trip.big", RAW,
           TTD_BIG_SIZE, "Round trip", "TRT00.SV1", naming=ONE + NEW, maximum=True,
           refs={"sv": SV_MAX}, same="sv"),
    # The savegame that the data came from is found by its title and
    # replaced by the same bytes.
    encode("ops.roundtrip_encode_into_its_slot", ["Round trip.big", "saves/"], "Round trip.big",
           RAW, TTD_BIG_SIZE, "Round trip", "saves/TRT01.SV1",
           files={"saves/TRT00.SV1": other(b"Another game"), "saves/TRT01.SV1": SV},
           naming=ONE + FOUND, refs={"sv": SV}, same="sv"),
    encode("ops.roundtrip_encode_max_into_its_slot", ["-m", "Round trip.big", "saves/"],
           "Round trip.big", RAW, TTD_BIG_SIZE, "Round trip", "saves/TRT00.SV1",
           files={"saves/TRT00.SV1": SV_MAX}, naming=ONE + FOUND, maximum=True,
           refs={"sv": SV_MAX}, same="sv"),
    case("ops.roundtrip_decode_tto", ["TRT00.SV1"], files={"TRT00.SV1": SV_TT},
         refs={"raw": RAW_TT}, after={"TT trip.big": "raw"},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("tto", False)
         + title_line("TT trip") + checksum_line(stored("TRT00.SV1")) + saved("TT trip.big")),
    encode("ops.roundtrip_encode_tto", ["TT trip.big"], "TT trip.big", RAW_TT, TTO_BIG_SIZE,
           "TT trip", "TRT00.SV1", variant="tto", naming=ONE + NEW, refs={"sv": SV_TT},
           same="sv"),
    # The Playable Demonstration: no player count, SV1 and T; its slot is
    # matched as a Transport Tycoon header.
    encode("ops.roundtrip_encode_demo_into_its_slot", ["Demo trip.big", "saves/"],
           "Demo trip.big", RAW_DEMO, TTPD_BIG_SIZE, "Demo trip", "saves/TRT02.SV1",
           variant="ttpd",
           files={"saves/TRT00.SV1": other(b"Demo trip"), "saves/TRT01.SV1": other(b"Another"),
                  "saves/TRT02.SV1": SV_DEMO},
           naming=FOUND, refs={"sv": SV_DEMO}, same="sv"),
]


# --- Decoding: escape styles of the output name ----------------------------------

def decode_odd(name, options, outname):
    stdout = (loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("ttd", False)
              + title_line(ODD_TITLE.decode("latin-1")) + checksum_line(stored("TRT00.SV1"))
              + saved(outname.decode("latin-1")))
    return case(name, options + ["TRT00.SV1"], files={"TRT00.SV1": SV_ODD}, refs={"raw": RAW},
                after={outname: "raw"}, stdout=stdout)


# The name escaped in each style, and with 7-bit names.
ODD_AT = b"A@2FB@3A 50@25 #1 _\xe9.big"
ODD_URL = b"A%2FB%3A 50%25 #1 _\xe9.big"
ODD_HASHX = b"A#x2FB#x3A 50#x25 #x231 _\xe9.big"
ODD_0X = b"A_0x2FB_0x3A_0x2050_0x25_0x20_0x231_0x20_0x5F\xe9.big"

ESCAPES = [
    decode_odd("ops.escape_default", [], ODD_AT),
    decode_odd("ops.escape_xca", ["-xca"], ODD_AT),
    decode_odd("ops.escape_xcu", ["-xcu"], ODD_URL),
    decode_odd("ops.escape_u", ["-u"], ODD_URL),
    decode_odd("ops.escape_xch", ["-xch"], ODD_HASHX),
    decode_odd("ops.escape_xcp", ["-xcp"], ODD_0X),
    decode_odd("ops.escape_last_style_wins", ["-xcp", "-xch", "-xca"], ODD_AT),
    decode_odd("ops.escape_7bit", ["-7"], b"A@2FB@3A 50@25 #1 _@E9.big"),
    decode_odd("ops.escape_7bit_xcu", ["-7", "-u"], b"A%2FB%3A 50%25 #1 _%E9.big"),
    decode_odd("ops.escape_7bit_xcp", ["-7", "-xcp"],
               b"A_0x2FB_0x3A_0x2050_0x25_0x20_0x231_0x20_0x5F_0xE9.big"),
    decode_odd("ops.escape_8bit_after_7bit", ["-7", "-8"], ODD_AT),
]

# Each escaped name reads back to the title, so encoding it gives back the
# savegame it was decoded from (with the read style that the name needs).
for style, options, fname in [("default", [], ODD_AT), ("url", [], ODD_URL),
                              ("hashx", ["-xch"], ODD_HASHX), ("0x", ["-xcp"], ODD_0X)]:
    ESCAPES.append(encode("ops.escape_back_" + style, options + [fname, b"out.sv1"], fname, RAW,
                          TTD_BIG_SIZE, ODD_TITLE.decode("latin-1"), "out.sv1",
                          refs={"sv": SV_ODD}, same="sv"))


# --- Encoding: the slot search ------------------------------------------------------

GAME = "game.big"


def slots(name, files, out, found, args=None):
    return encode(name, args or [GAME, "saves/"], GAME, RAW, TTD_BIG_SIZE, "game", out,
                  files=files, naming=ONE + searching(found))


ALL_SLOTS = {"saves/TRT%02d.SV1" % i: data(b"slot %02d\n" % i) for i in range(100)}

SLOTS = [
    slots("ops.slot_empty_directory", {"saves": DIR}, "saves/TRT00.SV1", False),
    # Only names of the same third character and extension are candidates.
    slots("ops.slot_other_names_ignored",
          {"saves/TRP00.SV1": other(b"game"), "saves/TRT00.SV2": other(b"game"),
           "saves/TRT00.SS1": other(b"game"), "saves/TRT0.SV1": other(b"game")},
          "saves/TRT00.SV1", False),
    slots("ops.slot_same_title_reused",
          {"saves/TRT00.SV1": other(b"first"), "saves/TRT01.SV1": other(b"second"),
           "saves/TRT03.SV1": other(b"game")}, "saves/TRT03.SV1", True),
    slots("ops.slot_lowest_free",
          {"saves/TRT00.SV1": other(b"first"), "saves/TRT01.SV1": other(b"second"),
           "saves/TRT03.SV1": other(b"third")}, "saves/TRT02.SV1", False),
    # The title is compared over the whole field: a longer title is another.
    slots("ops.slot_longer_title_is_other",
          {"saves/TRT00.SV1": other(b"games"), "saves/TRT01.SV1": other(b"gam")},
          "saves/TRT02.SV1", False),
    # A Transport Tycoon savegame of the same title, a file too short for a
    # header and an empty file each only occupy their slot.
    slots("ops.slot_same_title_other_variant",
          {"saves/TRT00.SV1": other(b"game", "tto"), "saves/TRT01.SV1": data(b"game"),
           "saves/TRT02.SV1": data(b"")}, "saves/TRT03.SV1", False),
    slots("ops.slot_last_one_matches", dict(ALL_SLOTS, **{"saves/TRT99.SV1": other(b"game")}),
          "saves/TRT99.SV1", True),
    slots("ops.slot_current_directory", {"TRT00.SV1": other(b"x"), "TRT01.SV1": other(b"game")},
          "TRT01.SV1", True, args=[GAME]),
    encode_refused("ops.slot_all_taken", [GAME, "saves/"], GAME, RAW, TTD_BIG_SIZE,
                   file_type("ttd", True) + title_line("game") + ONE + NEW, NO_FREE_SLOT,
                   files=ALL_SLOTS),
    # -title decides which savegame is sought.
    encode("ops.slot_title_option", ["-title", "Renamed@21", GAME, "saves/"], GAME, RAW,
           TTD_BIG_SIZE, "Renamed!", "saves/TRT01.SV1",
           files={"saves/TRT00.SV1": other(b"game"), "saves/TRT01.SV1": other(b"Renamed!")},
           naming=ONE + FOUND),
    # Player counts 0 and 2, and an extension given, which is not probed.
    encode("ops.players_zero", [GAME], GAME, deluxe(players=(8, 0)), TTD_BIG_SIZE, "game",
           "TRT00.SV0", naming=players(0) + NEW),
    encode("ops.players_two", [GAME], GAME, deluxe(players=(3, 5)), TTD_BIG_SIZE, "game",
           "TRT00.SV2", naming=players(2) + NEW),
    encode("ops.players_given", ["-sv0", GAME], GAME, deluxe(players=(3, 5)), TTD_BIG_SIZE,
           "game", "TRT00.SV0", naming=NEW),
    encode("ops.players_tto", ["tt.big"], "tt.big", tt(players=(1, 2)), TTO_BIG_SIZE, "tt",
           "TRT00.SV2", variant="tto", naming=players(2) + NEW),
    encode_refused("ops.players_forced_ttd", ["-ttd", GAME], GAME, RAW, TTD_BIG_SIZE,
                   file_type("ttd", True, True) + title_line("game"),
                   players_undetectable("-ttd option used")),
    encode_refused("ops.players_bad_file", ["-e", "-tto", "small.dat"], "small.dat",
                   filler(1000), 1000, file_type("tto", True, True) + title_line("small"),
                   players_undetectable("bad file")),
    encode("ops.players_forced_ttd_given", ["-ttd", "-sv1", GAME], GAME, RAW, TTD_BIG_SIZE,
           "game", "TRT00.SV1", forced=True, naming=NEW),
]


# --- Encoding: landscapes -----------------------------------------------------------

STYLES = ["temperate", "sub-arctic", "sub-tropical", "toyland"]

LANDSCAPES = [
    encode("ops.landscape_%d" % code, ["-ss%d" % (code % 2), GAME], GAME,
           deluxe(landscape=code), TTD_BIG_SIZE, "game", "TR%s00.SS%d" % ("TCHY"[code], code % 2),
           naming=landscape(STYLES[code]) + NEW)
    for code in range(4)
] + [
    # With a doubled vehicle array the landscape code lies 108800 bytes
    # further on; the letter comes from the landscape, not from TTDPatch.
    encode("ops.landscape_ttdp2", ["-ss1", GAME, "saves/"], GAME,
           deluxe(landscape=3, ext=1, fmt="old"), deluxe_size(ext=1, fmt="old"), "game",
           "saves/TRY00.SS1", files={"saves": DIR}, before=SIZE_UNKNOWN + TTDP_OLD,
           naming=landscape("toyland") + NEW, notes=needs_morevehicles(2)),
    encode("ops.landscape_found", ["-ss0", GAME, "saves/"], GAME, deluxe(landscape=2),
           TTD_BIG_SIZE, "game", "saves/TRH01.SS0",
           files={"saves/TRH00.SS0": other(b"x"), "saves/TRH01.SS0": other(b"game"),
                  "saves/TRT00.SS0": other(b"game")},
           naming=landscape("sub-tropical") + FOUND),
    encode_refused("ops.landscape_unknown", ["-ss0", GAME], GAME, deluxe(landscape=7),
                   TTD_BIG_SIZE, file_type("ttd", True) + title_line("game"),
                   "Unknown landscape style!  (code 0x07).\n" + ASK_LANDSCAPE),
    encode_refused("ops.landscape_unknown_ff", ["-ss1", GAME], GAME, deluxe(landscape=0xFF),
                   TTD_BIG_SIZE, file_type("ttd", True) + title_line("game"),
                   "Unknown landscape style!  (code 0xFF).\n" + ASK_LANDSCAPE),
    # A letter given on the command line: no probe, whatever the code.
    encode("ops.landscape_given", ["-ss0", "-trc", GAME], GAME, deluxe(landscape=7),
           TTD_BIG_SIZE, "game", "TRC00.SS0", naming=NEW),
    encode_refused("ops.landscape_tto", ["-ss1", "tt.big"], "tt.big", RAW_TT, TTO_BIG_SIZE,
                   file_type("tto", True) + title_line("tt"),
                   landscape_undetectable("not a Transport Tycoon Deluxe file")),
    encode_refused("ops.landscape_demo", ["-ss0", "demo.big"], "demo.big", RAW_DEMO,
                   TTPD_BIG_SIZE, file_type("ttpd", True) + title_line("demo"),
                   landscape_undetectable("not a Transport Tycoon Deluxe file")),
    encode_refused("ops.landscape_forced_ttd", ["-ttd", "-ss0", GAME], GAME, RAW, TTD_BIG_SIZE,
                   file_type("ttd", True, True) + title_line("game"),
                   landscape_undetectable("-ttd option used")),
]


# --- Encoding: TTDPatch notes ---------------------------------------------------------

TTDP_2 = deluxe(ext=1, fmt="old")
TTDP_NEW_CHUNK = deluxe(fmt="new", chunks=[(1, b"abc")])
TTDP_3_TWO_CHUNKS = deluxe(ext=3, fmt="new", chunks=[(1, b"abc"), (2, b"defgh")])
TTDP_OVERRUN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])

NOTES = [
    encode("ops.notes_morevehicles", [GAME, "saves/"], GAME, TTDP_2,
           deluxe_size(ext=1, fmt="old"), "game", "saves/TRP00.SV1", files={"saves": DIR},
           before=SIZE_UNKNOWN + TTDP_OLD, naming=ONE + NEW, notes=needs_morevehicles(2)),
    # TRT00.SV1 holds the same title but is not a candidate: the names begin
    # with TRP.
    encode("ops.notes_morevehicles_trp_slot", [GAME, "saves/"], GAME, TTDP_2,
           deluxe_size(ext=1, fmt="old"), "game", "saves/TRP01.SV1",
           files={"saves/TRT00.SV1": other(b"game"), "saves/TRP00.SV1": other(b"x"),
                  "saves/TRP01.SV1": other(b"game")},
           before=SIZE_UNKNOWN + TTDP_OLD, naming=ONE + FOUND, notes=needs_morevehicles(2)),
    encode("ops.notes_ttdpatch2", [GAME], GAME, TTDP_NEW_CHUNK,
           deluxe_size(fmt="new", chunks=[(1, b"abc")]), "game", "TRT00.SV1",
           before=SIZE_UNKNOWN + TTDP_NEW, naming=ONE + NEW, notes=NEEDS_TTDP2),
    encode("ops.notes_both", ["-m", GAME, "saves/"], GAME, TTDP_3_TWO_CHUNKS,
           deluxe_size(ext=3, fmt="new", chunks=[(1, b"abc"), (2, b"defgh")]), "game",
           "saves/TRP00.SV1", files={"saves": DIR}, before=SIZE_UNKNOWN + TTDP_NEW,
           naming=ONE + NEW, maximum=True, notes=needs_morevehicles(3) + NEEDS_TTDP2),
    encode("ops.notes_none_after_forced_error", ["-f", GAME, "saves/"], GAME, TTDP_OVERRUN,
           deluxe_size(ext=2, fmt="new", chunks=[(1, b"abc")]), "game", "saves/TRP00.SV1",
           files={"saves": DIR}, before=SIZE_UNKNOWN + TTDP_NEW, naming=ONE + NEW,
           stderr=TTDP_ERROR + PROCEED_F, errors_after=TTDP_NEW),
    # A standard Deluxe file: no note.
    encode("ops.notes_none_standard", [GAME, "out.sv1"], GAME, RAW, TTD_BIG_SIZE, "game",
           "out.sv1"),
]


# --- TITLE.DAT ------------------------------------------------------------------------

TD_TTD = compressed(RAW, "ttd", b"Main menu", title_dat=True)
TD_TT = compressed(RAW_TT, "tto", b"TT menu", title_dat=True)

TITLE_DATS = [
    # Into a directory: the name is TITLE.DAT, without players or search.
    encode("ops.title_dat_encode_into_directory", ["-td", GAME, "out/"], GAME, RAW,
           TTD_BIG_SIZE, "game", "out/TITLE.DAT", files={"out/TRT00.SV1": other(b"game")},
           title_dat=True),
    encode("ops.title_dat_encode_replaces", ["-td", "-title", "Main menu", GAME], GAME, RAW,
           TTD_BIG_SIZE, "Main menu", "TITLE.DAT", files={"TITLE.DAT": other(b"Old menu")},
           title_dat=True, refs={"td": TD_TTD}, same="td"),
    encode("ops.title_dat_encode_tto", ["-td", "tt.big"], "tt.big", RAW_TT, TTO_BIG_SIZE, "tt",
           "TITLE.DAT", variant="tto", title_dat=True),
    encode("ops.title_dat_encode_demo", ["-td", "demo.big", "menu/"], "demo.big", RAW_DEMO,
           TTPD_BIG_SIZE, "demo", "menu/TITLE.DAT", variant="ttpd", files={"menu": DIR},
           title_dat=True),
    # -td after an extension option wins, before it loses.
    encode("ops.title_dat_after_extension", ["-sv2", "-td", GAME], GAME, RAW, TTD_BIG_SIZE,
           "game", "TITLE.DAT", title_dat=True),
    encode("ops.title_dat_before_extension", ["-td", "-sv2", GAME], GAME, RAW, TTD_BIG_SIZE,
           "game", "TRT00.SV2", naming=NEW),
    case("ops.title_dat_decode_tto", ["TITLE.DAT"], files={"TITLE.DAT": TD_TT},
         refs={"raw": RAW_TT}, after={"TT menu.big": "raw"},
         stdout=loaded("TITLE.DAT", "@{TITLE.DAT:size}") + file_type("tto", False)
         + TREATED_TITLE_DAT + title_line("TT menu") + checksum_line(stored("TITLE.DAT"))
         + saved("TT menu.big")),
    case("ops.title_dat_decode_forced", ["-td", "menu.sv1", "menu.big"],
         files={"menu.sv1": TD_TTD}, refs={"raw": RAW}, after={"menu.big": "raw"},
         stdout=loaded("menu.sv1", "@{menu.sv1:size}") + file_type("ttd", False)
         + TREATED_TITLE_DAT + title_line("Main menu") + checksum_line(stored("menu.sv1"))
         + saved("menu.big")),
]


# --- Checksum correction in place ---------------------------------------------------------

FIX = compressed(RAW, "ttd", b"Fix me")
FIX_TT = compressed(RAW_TT, "tto", b"Fix me too")


def correction(name, args, path, blob, variant, title, result, fixes, tail, files=None,
               after=None, refs=None, forced=False, middle="", stderr="", status=0):
    """A checksum correction of the set-up file `path`: the analysis, then
    `result` (the rest of its checksum line's text, from checksum_line),
    the output naming's lines and the correction's lines `fixes`, then
    `tail`, the writer's line."""
    stdout = (loaded(show(path), "@{%s:size}" % path) + file_type(variant, False, forced)
              + middle + title_line(title) + result + fixes + tail)
    all_files = {path: blob}
    all_files.update(files or {})
    # Every savegame written must end in the file checksum of the rest.
    adjust = adjust_of(variant, middle == TREATED_TITLE_DAT)
    checks = [("tail_checksum", out, adjust) for out in (after or {})]
    return case(name, args, files=all_files, refs=refs, after=after, checks=checks,
                stdout=stdout, stderr=stderr, status=status,
                combined=stdout + stderr if stderr else None)


def in_place(name, blob, args, sum_ok, title_fixed, file_fixed, forced, variant="ttd", sv=FIX,
             title="Fix me", path="TRT00.SV1", title_dat=False, middle=""):
    """In place: whatever was wrong, the file ends as the savegame `sv`.
    `sum_ok`: the stored file checksum matches the file as it is, so the
    analysis says OK."""
    result = checksum_line(stored(path)) if sum_ok else \
        checksum_line(computed(path, variant, title_dat), stored(path))
    fixes = (title_wrong(path, TITLE_LENGTH[variant]) + TITLE_FIXED if title_fixed else "") + \
        (FILE_FIXED if file_fixed else "")
    return correction(name, args, path, blob, variant, title, result, fixes, updated(path),
                      refs={"fixed": sv}, after={path: "fixed"}, forced=forced, middle=middle)


TD_WRONG = wrong_file_checksum(TD_TTD, 0x100)

IN_PLACE = [
    # Only the title checksum wrong (the file checksum is right for the bytes
    # as they are): both are rewritten, and the file checksum changes.
    in_place("ops.fix_in_place_title_only", wrong_title_checksum_fixed(FIX),
             ["-c", "-ttd", "TRT00.SV1"], True, True, True, True),
    in_place("ops.fix_in_place_title_only_tto", wrong_title_checksum_fixed(FIX_TT, "tto", 5),
             ["-c", "-tto", "TRT00.SV1"], True, True, True, True, variant="tto", sv=FIX_TT,
             title="Fix me too"),
    # Only the title checksum field wrong: the stored file checksum is the
    # one of the corrected file, so only the title checksum changes, though
    # both fields are written.
    in_place("ops.fix_in_place_title_field_only", wrong_title_checksum(FIX),
             ["-c", "-ttd", "TRT00.SV1"], False, True, False, True),
    in_place("ops.fix_in_place_file_only", wrong_file_checksum(FIX, 0x12345),
             ["-c", "TRT00.SV1"], False, False, True, False),
    in_place("ops.fix_in_place_both", wrong_file_checksum(wrong_title_checksum(FIX, delta=7)),
             ["-c", "-ttd", "TRT00.SV1"], False, True, True, True),
    # TITLE.DAT: the file checksum carries the negated adjustment.
    in_place("ops.fix_in_place_title_dat", TD_WRONG, ["-c", "TITLE.DAT"], False, False, True,
             False, sv=TD_TTD, title="Main menu", path="TITLE.DAT", title_dat=True,
             middle=TREATED_TITLE_DAT),
    correction("ops.fix_in_place_neither", ["-c", "TRT00.SV1"], "TRT00.SV1", FIX, "ttd",
               "Fix me", checksum_line(stored("TRT00.SV1")), NO_ACTION, ""),
    correction("ops.fix_in_place_neither_tto", ["-c", "game.sv0"], "game.sv0", FIX_TT, "tto",
               "Fix me too", checksum_line(stored("game.sv0")), NO_ACTION, ""),
    # Without the variant given, a wrong title checksum hides the savegame.
    case("ops.fix_in_place_title_unrecognized", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_title_checksum(FIX)},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}"),
         stderr="Savegame type not recognized!\n"
         "Aborting. Use -ttpd, -tto or -ttd to specify game version.\n", status=1),
]


# --- Checksum correction into a file or a directory ------------------------------------------

WRONG = wrong_file_checksum(FIX, 3)

OTHER_SAVEGAME = '** Error: "%s" is another savegame, and the corrected copy would overwrite it.'


def into_other_savegame(name, args, path, out, forced=False, blob=None):
    """`path` (file checksum wrong) corrected into an existing file `out`
    that is named like a savegame: without -f nothing is written; with -f
    the copy replaces it. The complaint comes before the correction's own
    lines."""
    blob = blob or WRONG
    start = (loaded(path, "@{%s:size}" % path) + file_type("ttd", False) + title_line("Fix me")
             + checksum_line(computed(path, "ttd"), stored(path)))
    err = OTHER_SAVEGAME % out + (PROCEED_F if forced else ABORT_F)
    rest = FILE_FIXED + saved(out) if forced else ""
    return case(name, args, files={path: blob, out: other(b"Other Game")}, refs={"fixed": FIX},
                after={out: "fixed"} if forced else None,
                checks=[("tail_checksum", out, 201100)] if forced else (),
                stdout=start + rest, stderr=err, status=0 if forced else 1,
                combined=start + err + rest)


def into_itself(name, args, path, naming="", fixed=True, size="@{%s:size}"):
    """`path` corrected through an output that leads to the input itself:
    updated in place, as without an output: only its checksum bytes change,
    and a sound file is not touched."""
    blob = WRONG if fixed else FIX
    result = checksum_line(computed(path, "ttd"), stored(path)) if fixed else \
        checksum_line(stored(path))
    target = args[-1] if not args[-1].endswith("/") else args[-1] + path
    tail = FILE_FIXED + updated(target) if fixed else NO_ACTION
    return case(name, args, files={path: blob}, refs={"fixed": FIX},
                after={path: "fixed"} if fixed else None,
                stdout=loaded(path, size % path) + file_type("ttd", False) + title_line("Fix me")
                + result + naming + tail)


ITSELF = [
    # The input named as its own output, directly or through "./".
    into_itself("ops.fix_into_itself", ["-c", "TRT00.SV1", "TRT00.SV1"], "TRT00.SV1"),
    into_itself("ops.fix_into_itself_nothing_wrong", ["-c", "TRT00.SV1", "TRT00.SV1"],
                "TRT00.SV1", fixed=False),
    into_itself("ops.fix_into_itself_current_directory", ["-c", "TRT00.SV1", "./"],
                "TRT00.SV1", naming=FOUND),
    into_itself("ops.fix_into_itself_current_directory_plain_name", ["-c", "game.sv1", "./"],
                "game.sv1"),
    into_itself("ops.fix_into_itself_nothing_wrong_current_directory", ["-c", "TRT00.SV1", "./"],
                "TRT00.SV1", naming=FOUND, fixed=False),
]

OTHER_SAVEGAMES = [
    # A shell pattern over two savegames (gradlow -c TRT0*.SV1) makes the
    # second the output: it is another savegame, kept without -f.
    into_other_savegame("ops.fix_into_other_savegame", ["-c", "TRT00.SV1", "TRT01.SV1"],
                        "TRT00.SV1", "TRT01.SV1"),
    into_other_savegame("ops.fix_into_other_savegame_forced", ["-c", "-f", "TRT00.SV1",
                        "TRT01.SV1"], "TRT00.SV1", "TRT01.SV1", forced=True),
    # Every savegame ending, in any letter case, whatever the file holds.
    into_other_savegame("ops.fix_into_existing_file", ["-c", "TRT00.SV1", "fixed.sv1"],
                        "TRT00.SV1", "fixed.sv1"),
    into_other_savegame("ops.fix_into_other_savegame_sv0", ["-c", "TRT00.SV1", "a.Sv0"],
                        "TRT00.SV1", "a.Sv0"),
    into_other_savegame("ops.fix_into_other_savegame_sv2", ["-c", "TRT00.SV1", "a.SV2"],
                        "TRT00.SV1", "a.SV2"),
    into_other_savegame("ops.fix_into_other_savegame_ss0", ["-c", "TRT00.SV1", "a.ss0"],
                        "TRT00.SV1", "a.ss0"),
    into_other_savegame("ops.fix_into_other_savegame_ss1", ["-c", "TRT00.SV1", "a.sS1"],
                        "TRT00.SV1", "a.sS1"),
    into_other_savegame("ops.fix_into_other_title_dat", ["-c", "TRT00.SV1", "old-title.dat"],
                        "TRT00.SV1", "old-title.dat"),
]


def into(name, args, path, out, naming="", files=None, fixed=True, blob=WRONG):
    """`path` (file checksum wrong) corrected into `out`: the input stays."""
    result = checksum_line(computed(path, "ttd"), stored(path)) if fixed else \
        checksum_line(stored(path))
    return correction(name, args, path, blob, "ttd", "Fix me", result,
                      naming + (FILE_FIXED if fixed else ""), saved(out), files=files,
                      refs={"fixed": FIX}, after={out: "fixed"})


def question_mark_names():
    if emulated():
        return "Windows does not allow '?' in file names"
    probe = tempfile.mkdtemp(prefix="gradlow-e2e-probe-")
    try:
        open(os.path.join(probe, "TR?01.SV1"), "wb").close()
    except OSError:
        return "this file system does not allow '?' in file names"
    finally:
        for entry in os.listdir(probe):
            os.remove(os.path.join(probe, entry))
        os.rmdir(probe)
    return None


OUT = {"out": DIR}

INTO = [
    into("ops.fix_into_file", ["-c", "TRT00.SV1", "fixed.sv1"], "TRT00.SV1", "fixed.sv1"),
    # The copy is written even when nothing needs fixing.
    into("ops.fix_into_file_nothing_wrong", ["-c", "TRT00.SV1", "copy.sv1"], "TRT00.SV1",
         "copy.sv1", fixed=False, blob=FIX),
    into("ops.fix_into_directory_plain_name", ["-c", "in/game.sv1", "out/"], "in/game.sv1",
         "out/game.sv1", files=OUT),
    into("ops.fix_into_directory_plain_name_sv2", ["-c", "-sv2", "in/game.sv1", "out/"],
         "in/game.sv1", "out/game.sv1", files=OUT),
    into("ops.fix_into_directory_both_given", ["-c", "-sv1", "-trt", "in/game.sv1", "out/"],
         "in/game.sv1", "out/TRT01.SV1", naming=FOUND,
         files={"out/TRT00.SV1": other(b"Other"), "out/TRT01.SV1": other(b"Fix me")}),
    into("ops.fix_into_directory_game_style", ["-c", "in/trc05.ss0", "out/"], "in/trc05.ss0",
         "out/TRC00.SS0", naming=NEW, files=OUT),
    into("ops.fix_into_directory_game_style_found", ["-c", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRC02.SS0", naming=FOUND,
         files={"out/TRC00.SS0": other(b"Other"), "out/TRC01.SS0": data(b"short"),
                "out/TRC02.SS0": other(b"Fix me"), "out/TRC05.SS0": other(b"Fix me")}),
    into("ops.fix_into_directory_any_digits", ["-c", "in/TRX7Q.SV2", "out/"], "in/TRX7Q.SV2",
         "out/TRX01.SV2", naming=NEW, files={"out/TRX00.SV2": other(b"Other")}),
    # An extension from the option: the letter is kept only when the second
    # letters of the two extensions agree.
    into("ops.fix_into_directory_ss1_keeps_letter", ["-c", "-ss1", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRC00.SS1", naming=NEW, files=OUT),
    into("ops.fix_into_directory_sv1_drops_letter", ["-c", "-sv1", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRT00.SV1", naming=NEW, files=OUT),
    correction("ops.fix_into_directory_landscape_undetectable",
               ["-c", "-ss0", "in/TRT05.SV1", "out/"], "in/TRT05.SV1", WRONG, "ttd", "Fix me",
               checksum_line(computed("in/TRT05.SV1", "ttd"), stored("in/TRT05.SV1")), "", "",
               files=OUT, stderr=landscape_undetectable("file not uncompressed"), status=1),
    case("ops.fix_into_directory_question_mark", ["-c", "in/TR?01.SV1", "out/"],
         files={"in/TR?01.SV1": WRONG, "out": DIR}, refs={"fixed": FIX},
         after={"out/TR?01.SV1": "fixed"}, skip=question_mark_names,
         stdout=loaded("in/TR?01.SV1", "@{in/TR?01.SV1:size}") + file_type("ttd", False)
         + title_line("Fix me")
         + checksum_line(computed("in/TR?01.SV1", "ttd"), stored("in/TR?01.SV1"))
         + FILE_FIXED + saved("out/TR?01.SV1")),
]


# --- Decoding truncated RLE data ------------------------------------------------------------

CUT_MAX = truncated_rle(SV_MAX, keep=5)
CUT_RUN = handmade(b"Cut", b"\x01AB\xfe")      # a run's control byte as the last byte
CUT_CONTROL = handmade(b"Cut", b"\x00A\x05")   # a literal's control byte as the last byte


def truncated(name, args, path, blob, title, out, part, extra_files=None):
    stdout = (loaded(path, "@{%s:size}" % path) + file_type("ttd", False) + title_line(title)
              + checksum_line(stored(path)) + saved(out))
    files = {path: blob}
    files.update(extra_files or {})
    return case(name, args, files=files, refs={"part": part}, after={out: "part"},
                stdout=stdout, stderr=RLE_TRUNCATED, combined=stdout + RLE_TRUNCATED, status=2)


TRUNCATED = [
    truncated("ops.decode_truncated_max", ["TRT00.SV1", "out/"], "TRT00.SV1", CUT_MAX,
              "Round trip", "out/Round trip.big", decoded(CUT_MAX), extra_files=OUT),
    truncated("ops.decode_truncated_run_control", ["cut.sv1"], "cut.sv1", CUT_RUN, "Cut",
              "Cut.big", data(b"AB")),
    truncated("ops.decode_truncated_literal_control", ["cut.sv1", "cut.big"], "cut.sv1",
              CUT_CONTROL, "Cut", "cut.big", data(b"A")),
    # An existing output is replaced by what could be decoded.
    truncated("ops.decode_truncated_replaces", ["cut.sv1"], "cut.sv1", CUT_RUN, "Cut",
              "Cut.big", data(b"AB"), extra_files={"Cut.big": data(b"older and longer\n")}),
]


# --- Decoding over an existing output ---------------------------------------------------------

REPLACING = [
    case("ops.decode_replaces_existing", ["TRT00.SV1"],
         files={"TRT00.SV1": SV, "Round trip.big": data(b"an older copy\n")}, refs={"raw": RAW},
         after={"Round trip.big": "raw"},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + file_type("ttd", False)
         + title_line("Round trip") + checksum_line(stored("TRT00.SV1"))
         + saved("Round trip.big")),
    encode("ops.encode_replaces_existing", [GAME, "out.sv1"], GAME, RAW, TTD_BIG_SIZE, "game",
           "out.sv1", files={"out.sv1": FIX}),
]

CASES = (ROUND_TRIPS + ESCAPES + SLOTS + LANDSCAPES + NOTES + TITLE_DATS + IN_PLACE + ITSELF
         + OTHER_SAVEGAMES + INTO + TRUNCATED + REPLACING)
