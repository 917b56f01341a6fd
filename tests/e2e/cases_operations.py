"""The three operations end to end: decoding, encoding and checksum
correction, with the output naming that each of them uses (escape styles,
slot search, game-style names, landscapes, players), the TTDPatch notes and
truncated RLE data."""

import os
import tempfile

from casedef import DIR, case, emulated
from fixtures import (TITLE_LENGTH, adjust_of, compressed, data, decoded, deluxe, demo, encoded,
                      filler, handmade, truncated_rle, tt, wrong_file_checksum,
                      wrong_title_checksum, wrong_title_checksum_fixed)

# --- Building blocks ------------------------------------------------------------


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

def encode(name, args, infile, blob, title, out, files=None, variant="ttd", combined=False,
           title_dat=False, maximum=False, field=None, refs=None, same=None):
    """A successful encoding of the set-up file `infile` into `out`, which must
    be the savegame computed here (and, with `same`, equal that ref too)."""
    field = field if field is not None else title.encode("latin-1")
    adjust = adjust_of(variant, title_dat)
    all_files = {infile: blob}
    all_files.update(files or {})
    all_refs = {"encoded": encoded(blob, variant, field, title_dat, maximum)}
    all_refs.update(refs or {})
    checks = [("savegame", out, {"title": field, "tlen": TITLE_LENGTH[variant],
                                 "adjust": adjust, "data": os.fsdecode(infile)}),
              ("tail_checksum", out, adjust)]
    if same:
        checks.append(("same", out, same))
    return case(name, args, files=all_files, refs=all_refs, checks=checks,
                combined=combined)


def encode_refused(name, args, infile, blob, files=None):
    """An encoding that the output naming stops: status 1, nothing written."""
    all_files = {infile: blob}
    all_files.update(files or {})
    return case(name, args, files=all_files,
                combined=True)


# Titles that fill their whole field, with no NUL after them.
FULL_TITLE = "A title that fills all of its forty-seven bytes"
FULL_TITLE_TT = "A title filling its thirty-nine bytes!!"
SV_FULL = compressed(RAW, "ttd", FULL_TITLE.encode())
SV_FULL_TT = compressed(RAW_TT, "tto", FULL_TITLE_TT.encode())


def full_title_trip(name, variant, title, sv, raw):
    """Decoding names the data after the whole title; encoding it back finds
    the savegame by that title and writes the same bytes in its slot."""
    return [
        case(name + "_decode", ["TRT00.SV1"], files={"TRT00.SV1": sv}, refs={"raw": raw}),
        encode(name + "_encode_into_its_slot", [title + ".big", "saves/"], title + ".big", raw,
               title, "saves/TRT01.SV1", variant=variant,
               files={"saves/TRT00.SV1": other(b"Another game", variant), "saves/TRT01.SV1": sv},
               refs={"sv": sv}, same="sv"),
    ]


ROUND_TRIPS = full_title_trip("ops.roundtrip_full_title", "ttd", FULL_TITLE, SV_FULL,
                              RAW) + full_title_trip(
    "ops.roundtrip_full_title_tto", "tto", FULL_TITLE_TT, SV_FULL_TT, RAW_TT) + [
    # Decoding gives back the data; encoding that data under the same title
    # and limits gives back the very savegame, byte for byte.
    case("ops.roundtrip_decode", ["TRT00.SV1"], files={"TRT00.SV1": SV}, refs={"raw": RAW}),
    encode("ops.roundtrip_encode", ["Round trip.big"], "Round trip.big", RAW,
           "Round trip", "TRT00.SV1", refs={"sv": SV}, same="sv"),
    case("ops.roundtrip_decode_max", ["-d", "TRT00.SV1", "out/"],
         files={"TRT00.SV1": SV_MAX, "out": DIR}, refs={"raw": RAW}),
    encode("ops.roundtrip_encode_max", ["-m", "Round trip.big"], "Round trip.big", RAW,
           "Round trip", "TRT00.SV1", maximum=True,
           refs={"sv": SV_MAX}, same="sv"),
    # The savegame that the data came from is found by its title and
    # replaced by the same bytes.
    encode("ops.roundtrip_encode_into_its_slot", ["Round trip.big", "saves/"], "Round trip.big",
           RAW, "Round trip", "saves/TRT01.SV1",
           files={"saves/TRT00.SV1": other(b"Another game"), "saves/TRT01.SV1": SV},
           refs={"sv": SV}, same="sv"),
    encode("ops.roundtrip_encode_max_into_its_slot", ["-m", "Round trip.big", "saves/"],
           "Round trip.big", RAW, "Round trip", "saves/TRT00.SV1",
           files={"saves/TRT00.SV1": SV_MAX}, maximum=True,
           refs={"sv": SV_MAX}, same="sv"),
    case("ops.roundtrip_decode_tto", ["TRT00.SV1"], files={"TRT00.SV1": SV_TT},
         refs={"raw": RAW_TT}),
    encode("ops.roundtrip_encode_tto", ["TT trip.big"], "TT trip.big", RAW_TT,
           "TT trip", "TRT00.SV1", variant="tto", refs={"sv": SV_TT},
           same="sv"),
    # The Playable Demonstration: no player count, SV1 and T; its slot is
    # matched as a Transport Tycoon header.
    encode("ops.roundtrip_encode_demo_into_its_slot", ["Demo trip.big", "saves/"],
           "Demo trip.big", RAW_DEMO, "Demo trip", "saves/TRT02.SV1",
           variant="ttpd",
           files={"saves/TRT00.SV1": other(b"Demo trip"), "saves/TRT01.SV1": other(b"Another"),
                  "saves/TRT02.SV1": SV_DEMO}, refs={"sv": SV_DEMO}, same="sv"),
]


# --- Decoding: escape styles of the output name ----------------------------------

def decode_odd(name, options):
    return case(name, options + ["TRT00.SV1"], files={"TRT00.SV1": SV_ODD}, refs={"raw": RAW})


# The name escaped in each style, and with 7-bit names.
ODD_AT = b"A@2FB@3A 50@25 #1 _\xe9.big"
ODD_URL = b"A%2FB%3A 50%25 #1 _\xe9.big"
ODD_HASHX = b"A#x2FB#x3A 50#x25 #x231 _\xe9.big"
ODD_0X = b"A_0x2FB_0x3A_0x2050_0x25_0x20_0x231_0x20_0x5F\xe9.big"

ESCAPES = [
    decode_odd("ops.escape_default", []),
    decode_odd("ops.escape_xca", ["-xca"]),
    decode_odd("ops.escape_xcu", ["-xcu"]),
    decode_odd("ops.escape_u", ["-u"]),
    decode_odd("ops.escape_xch", ["-xch"]),
    decode_odd("ops.escape_xcp", ["-xcp"]),
    decode_odd("ops.escape_last_style_wins", ["-xcp", "-xch", "-xca"]),
    decode_odd("ops.escape_7bit", ["-7"]),
    decode_odd("ops.escape_7bit_xcu", ["-7", "-u"]),
    decode_odd("ops.escape_7bit_xcp", ["-7", "-xcp"]),
    decode_odd("ops.escape_8bit_after_7bit", ["-7", "-8"]),
]

# Each escaped name reads back to the title, so encoding it gives back the
# savegame it was decoded from (with the read style that the name needs).
for style, options, fname in [("default", [], ODD_AT), ("url", [], ODD_URL),
                              ("hashx", ["-xch"], ODD_HASHX), ("0x", ["-xcp"], ODD_0X)]:
    ESCAPES.append(encode("ops.escape_back_" + style, options + [fname, b"out.sv1"], fname, RAW,
                          ODD_TITLE.decode("latin-1"), "out.sv1",
                          refs={"sv": SV_ODD}, same="sv"))


# --- Encoding: the slot search ------------------------------------------------------

GAME = "game.big"


def slots(name, files, out, args=None):
    return encode(name, args or [GAME, "saves/"], GAME, RAW, "game", out,
                  files=files)


ALL_SLOTS = {"saves/TRT%02d.SV1" % i: data(b"slot %02d\n" % i) for i in range(100)}

SLOTS = [
    slots("ops.slot_empty_directory", {"saves": DIR}, "saves/TRT00.SV1"),
    # Only names of the same third character and extension are candidates.
    slots("ops.slot_other_names_ignored",
          {"saves/TRP00.SV1": other(b"game"), "saves/TRT00.SV2": other(b"game"),
           "saves/TRT00.SS1": other(b"game"), "saves/TRT0.SV1": other(b"game")},
          "saves/TRT00.SV1"),
    slots("ops.slot_same_title_reused",
          {"saves/TRT00.SV1": other(b"first"), "saves/TRT01.SV1": other(b"second"),
           "saves/TRT03.SV1": other(b"game")}, "saves/TRT03.SV1"),
    slots("ops.slot_lowest_free",
          {"saves/TRT00.SV1": other(b"first"), "saves/TRT01.SV1": other(b"second"),
           "saves/TRT03.SV1": other(b"third")}, "saves/TRT02.SV1"),
    # The title is compared over the whole field: a longer title is another.
    slots("ops.slot_longer_title_is_other",
          {"saves/TRT00.SV1": other(b"games"), "saves/TRT01.SV1": other(b"gam")},
          "saves/TRT02.SV1"),
    # A Transport Tycoon savegame of the same title, a file too short for a
    # header and an empty file each only occupy their slot.
    slots("ops.slot_same_title_other_variant",
          {"saves/TRT00.SV1": other(b"game", "tto"), "saves/TRT01.SV1": data(b"game"),
           "saves/TRT02.SV1": data(b"")}, "saves/TRT03.SV1"),
    slots("ops.slot_last_one_matches", dict(ALL_SLOTS, **{"saves/TRT99.SV1": other(b"game")}),
          "saves/TRT99.SV1"),
    slots("ops.slot_current_directory", {"TRT00.SV1": other(b"x"), "TRT01.SV1": other(b"game")},
          "TRT01.SV1", args=[GAME]),
    encode_refused("ops.slot_all_taken", [GAME, "saves/"], GAME, RAW,
                   files=ALL_SLOTS),
    # -title decides which savegame is sought.
    encode("ops.slot_title_option", ["-title", "Renamed@21", GAME, "saves/"], GAME, RAW,
           "Renamed!", "saves/TRT01.SV1",
           files={"saves/TRT00.SV1": other(b"game"), "saves/TRT01.SV1": other(b"Renamed!")}),
    # Player counts 0 and 2, and an extension given, which is not probed.
    encode("ops.players_zero", [GAME], GAME, deluxe(players=(8, 0)), "game",
           "TRT00.SV0"),
    encode("ops.players_two", [GAME], GAME, deluxe(players=(3, 5)), "game",
           "TRT00.SV2"),
    encode("ops.players_given", ["-sv0", GAME], GAME, deluxe(players=(3, 5)),
           "game", "TRT00.SV0"),
    encode("ops.players_tto", ["tt.big"], "tt.big", tt(players=(1, 2)), "tt",
           "TRT00.SV2", variant="tto"),
    encode_refused("ops.players_forced_ttd", ["-ttd", GAME], GAME, RAW),
    encode_refused("ops.players_bad_file", ["-e", "-tto", "small.dat"], "small.dat",
                   filler(1000)),
    encode("ops.players_forced_ttd_given", ["-ttd", "-sv1", GAME], GAME, RAW,
           "game", "TRT00.SV1"),
]


# --- Encoding: landscapes -----------------------------------------------------------


LANDSCAPES = [
    encode("ops.landscape_%d" % code, ["-ss%d" % (code % 2), GAME], GAME,
           deluxe(landscape=code), "game", "TR%s00.SS%d" % ("TCHY"[code], code % 2))
    for code in range(4)
] + [
    # With a doubled vehicle array the landscape code lies 108800 bytes
    # further on; the letter comes from the landscape, not from TTDPatch.
    encode("ops.landscape_ttdp2", ["-ss1", GAME, "saves/"], GAME,
           deluxe(landscape=3, ext=1, fmt="old"), "game",
           "saves/TRY00.SS1", files={"saves": DIR}),
    encode("ops.landscape_found", ["-ss0", GAME, "saves/"], GAME, deluxe(landscape=2), "game",
           "saves/TRH01.SS0",
           files={"saves/TRH00.SS0": other(b"x"), "saves/TRH01.SS0": other(b"game"),
                  "saves/TRT00.SS0": other(b"game")}),
    encode_refused("ops.landscape_unknown", ["-ss0", GAME], GAME, deluxe(landscape=7)),
    encode_refused("ops.landscape_unknown_ff", ["-ss1", GAME], GAME, deluxe(landscape=0xFF)),
    # A letter given on the command line: no probe, whatever the code.
    encode("ops.landscape_given", ["-ss0", "-trc", GAME], GAME, deluxe(landscape=7), "game",
           "TRC00.SS0"),
    encode_refused("ops.landscape_tto", ["-ss1", "tt.big"], "tt.big", RAW_TT),
    encode_refused("ops.landscape_demo", ["-ss0", "demo.big"], "demo.big", RAW_DEMO),
    encode_refused("ops.landscape_forced_ttd", ["-ttd", "-ss0", GAME], GAME, RAW),
]


# --- Encoding: TTDPatch notes ---------------------------------------------------------

TTDP_2 = deluxe(ext=1, fmt="old")
TTDP_NEW_CHUNK = deluxe(fmt="new", chunks=[(1, b"abc")])
TTDP_3_TWO_CHUNKS = deluxe(ext=3, fmt="new", chunks=[(1, b"abc"), (2, b"defgh")])
TTDP_OVERRUN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])

NOTES = [
    encode("ops.notes_morevehicles", [GAME, "saves/"], GAME, TTDP_2, "game", "saves/TRP00.SV1",
           files={"saves": DIR}),
    # TRT00.SV1 holds the same title but is not a candidate: the names begin
    # with TRP.
    encode("ops.notes_morevehicles_trp_slot", [GAME, "saves/"], GAME, TTDP_2, "game",
           "saves/TRP01.SV1",
           files={"saves/TRT00.SV1": other(b"game"), "saves/TRP00.SV1": other(b"x"),
                  "saves/TRP01.SV1": other(b"game")}),
    encode("ops.notes_ttdpatch2", [GAME], GAME, TTDP_NEW_CHUNK, "game", "TRT00.SV1"),
    encode("ops.notes_both", ["-m", GAME, "saves/"], GAME, TTDP_3_TWO_CHUNKS, "game",
           "saves/TRP00.SV1", files={"saves": DIR}, maximum=True),
    encode("ops.notes_none_after_forced_error", ["-f", GAME, "saves/"], GAME, TTDP_OVERRUN, "game",
           "saves/TRP00.SV1",
           files={"saves": DIR}, combined=True),
    # A standard Deluxe file: no note.
    encode("ops.notes_none_standard", [GAME, "out.sv1"], GAME, RAW, "game",
           "out.sv1"),
]


# --- TITLE.DAT ------------------------------------------------------------------------

TD_TTD = compressed(RAW, "ttd", b"Main menu", title_dat=True)
TD_TT = compressed(RAW_TT, "tto", b"TT menu", title_dat=True)

TITLE_DATS = [
    # Into a directory: the name is TITLE.DAT, without players or search.
    encode("ops.title_dat_encode_into_directory", ["-td", GAME, "out/"], GAME, RAW, "game",
           "out/TITLE.DAT", files={"out/TRT00.SV1": other(b"game")},
           title_dat=True),
    encode("ops.title_dat_encode_replaces", ["-td", "-title", "Main menu", GAME], GAME, RAW,
           "Main menu", "TITLE.DAT", files={"TITLE.DAT": other(b"Main menu")},
           title_dat=True, refs={"td": TD_TTD}, same="td"),
    encode("ops.title_dat_encode_tto", ["-td", "tt.big"], "tt.big", RAW_TT, "tt",
           "TITLE.DAT", variant="tto", title_dat=True),
    encode("ops.title_dat_encode_demo", ["-td", "demo.big", "menu/"], "demo.big", RAW_DEMO, "demo",
           "menu/TITLE.DAT", variant="ttpd", files={"menu": DIR},
           title_dat=True),
    # -td after an extension option wins, before it loses.
    encode("ops.title_dat_after_extension", ["-sv2", "-td", GAME], GAME, RAW,
           "game", "TITLE.DAT", title_dat=True),
    encode("ops.title_dat_before_extension", ["-td", "-sv2", GAME], GAME, RAW,
           "game", "TRT00.SV2"),
    case("ops.title_dat_decode_tto", ["TITLE.DAT"], files={"TITLE.DAT": TD_TT},
         refs={"raw": RAW_TT}),
    case("ops.title_dat_decode_forced", ["-td", "menu.sv1", "menu.big"],
         files={"menu.sv1": TD_TTD}, refs={"raw": RAW}),
]


# --- Checksum correction in place ---------------------------------------------------------

FIX = compressed(RAW, "ttd", b"Fix me")
FIX_TT = compressed(RAW_TT, "tto", b"Fix me too")


def correction(name, args, path, blob, variant, files=None,
               outputs=None, refs=None, title_dat=False, combined=False):
    """A checksum correction of the set-up file `path`; every one of
    `outputs` must end in the right file checksum."""
    all_files = {path: blob}
    all_files.update(files or {})
    # Every savegame written must end in the file checksum of the rest.
    adjust = adjust_of(variant, title_dat)
    checks = [("tail_checksum", out, adjust) for out in (outputs or {})]
    return case(name, args, files=all_files, refs=refs, checks=checks,
                combined=combined)


def in_place(name, blob, args, variant="ttd", sv=FIX, path="TRT00.SV1", title_dat=False):
    """In place: whatever was wrong, the file ends as the savegame `sv`."""
    return correction(name, args, path, blob, variant,
                      refs={"fixed": sv}, outputs={path: "fixed"}, title_dat=title_dat)


TD_WRONG = wrong_file_checksum(TD_TTD, 0x100)

IN_PLACE = [
    # Only the title checksum wrong (the file checksum is right for the bytes
    # as they are): both are rewritten, and the file checksum changes.
    in_place("ops.fix_in_place_title_only", wrong_title_checksum_fixed(FIX),
             ["-c", "-ttd", "TRT00.SV1"]),
    in_place("ops.fix_in_place_title_only_tto", wrong_title_checksum_fixed(FIX_TT, "tto", 5),
             ["-c", "-tto", "TRT00.SV1"], variant="tto", sv=FIX_TT),
    # Only the title checksum field wrong: the stored file checksum is the
    # one of the corrected file, so only the title checksum changes, though
    # both fields are written.
    in_place("ops.fix_in_place_title_field_only", wrong_title_checksum(FIX),
             ["-c", "-ttd", "TRT00.SV1"]),
    in_place("ops.fix_in_place_file_only", wrong_file_checksum(FIX, 0x12345),
             ["-c", "TRT00.SV1"]),
    in_place("ops.fix_in_place_both", wrong_file_checksum(wrong_title_checksum(FIX, delta=7)),
             ["-c", "-ttd", "TRT00.SV1"]),
    # TITLE.DAT: the file checksum carries the negated adjustment.
    in_place("ops.fix_in_place_title_dat", TD_WRONG, ["-c", "TITLE.DAT"], sv=TD_TTD,
             path="TITLE.DAT",
             title_dat=True),
    correction("ops.fix_in_place_neither", ["-c", "TRT00.SV1"], "TRT00.SV1", FIX, "ttd"),
    correction("ops.fix_in_place_neither_tto", ["-c", "game.sv0"], "game.sv0", FIX_TT, "tto"),
    # Without the variant given, a wrong title checksum hides the savegame.
    case("ops.fix_in_place_title_unrecognized", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_title_checksum(FIX)}),
]


# --- Checksum correction into a file or a directory ------------------------------------------

WRONG = wrong_file_checksum(FIX, 3)


def into_other_savegame(name, args, path, out, forced=False, blob=None):
    """`path` (file checksum wrong) corrected into an existing file `out`
    that holds another savegame: without -f nothing is written; with -f
    the copy replaces it. The complaint comes when the copy is to be
    written, after the correction's own lines."""
    blob = blob or WRONG
    return case(name, args, files={path: blob, out: other(b"Other Game")}, refs={"fixed": FIX},
                checks=[("tail_checksum", out, 201100)] if forced else (),
                combined=True)


def into_itself(name, args, path, fixed=True):
    """`path` corrected through an output that leads to the input itself:
    updated in place, as without an output: only its checksum bytes change,
    and a sound file is not touched."""
    blob = WRONG if fixed else FIX
    return case(name, args, files={path: blob}, refs={"fixed": FIX})


ITSELF = [
    # The input named as its own output, directly or through "./".
    into_itself("ops.fix_into_itself", ["-c", "TRT00.SV1", "TRT00.SV1"], "TRT00.SV1"),
    into_itself("ops.fix_into_itself_nothing_wrong", ["-c", "TRT00.SV1", "TRT00.SV1"],
                "TRT00.SV1", fixed=False),
    into_itself("ops.fix_into_itself_current_directory", ["-c", "TRT00.SV1", "./"],
                "TRT00.SV1"),
    into_itself("ops.fix_into_itself_current_directory_plain_name", ["-c", "game.sv1", "./"],
                "game.sv1"),
    into_itself("ops.fix_into_itself_nothing_wrong_current_directory", ["-c", "TRT00.SV1", "./"],
                "TRT00.SV1", fixed=False),
]

OTHER_SAVEGAMES = [
    # A shell pattern over two savegames (gradlow -c TRT0*.SV1) makes the
    # second the output: it is another savegame, kept without -f.
    into_other_savegame("ops.fix_into_other_savegame", ["-c", "TRT00.SV1", "TRT01.SV1"],
                        "TRT00.SV1", "TRT01.SV1"),
    into_other_savegame("ops.fix_into_other_savegame_forced", ["-c", "-f", "TRT00.SV1",
                        "TRT01.SV1"], "TRT00.SV1", "TRT01.SV1", forced=True),
    # Judged by what the file holds, whatever its name says.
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


def into(name, args, path, out, files=None, blob=WRONG):
    """`path` (file checksum wrong) corrected into `out`: the input stays."""
    return correction(name, args, path, blob, "ttd", files=files,
                      refs={"fixed": FIX}, outputs={out: "fixed"})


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
         "copy.sv1", blob=FIX),
    into("ops.fix_into_directory_plain_name", ["-c", "in/game.sv1", "out/"], "in/game.sv1",
         "out/game.sv1", files=OUT),
    into("ops.fix_into_directory_plain_name_sv2", ["-c", "-sv2", "in/game.sv1", "out/"],
         "in/game.sv1", "out/game.sv1", files=OUT),
    into("ops.fix_into_directory_both_given", ["-c", "-sv1", "-trt", "in/game.sv1", "out/"],
         "in/game.sv1", "out/TRT01.SV1",
         files={"out/TRT00.SV1": other(b"Other"), "out/TRT01.SV1": other(b"Fix me")}),
    into("ops.fix_into_directory_game_style", ["-c", "in/trc05.ss0", "out/"], "in/trc05.ss0",
         "out/TRC00.SS0", files=OUT),
    into("ops.fix_into_directory_game_style_found", ["-c", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRC02.SS0",
         files={"out/TRC00.SS0": other(b"Other"), "out/TRC01.SS0": data(b"short"),
                "out/TRC02.SS0": other(b"Fix me"), "out/TRC05.SS0": other(b"Fix me")}),
    into("ops.fix_into_directory_any_digits", ["-c", "in/TRX7Q.SV2", "out/"], "in/TRX7Q.SV2",
         "out/TRX01.SV2", files={"out/TRX00.SV2": other(b"Other")}),
    # An extension from the option: the letter is kept only when the second
    # letters of the two extensions agree.
    into("ops.fix_into_directory_ss1_keeps_letter", ["-c", "-ss1", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRC00.SS1", files=OUT),
    into("ops.fix_into_directory_sv1_drops_letter", ["-c", "-sv1", "in/trc05.ss0", "out/"],
         "in/trc05.ss0", "out/TRT00.SV1", files=OUT),
    correction("ops.fix_into_directory_landscape_undetectable",
               ["-c", "-ss0", "in/TRT05.SV1", "out/"], "in/TRT05.SV1", WRONG, "ttd",
               files=OUT, combined=True),
    case("ops.fix_into_directory_question_mark", ["-c", "in/TR?01.SV1", "out/"],
         files={"in/TR?01.SV1": WRONG, "out": DIR}, refs={"fixed": FIX}, skip=question_mark_names),
]


# --- Decoding truncated RLE data ------------------------------------------------------------

CUT_MAX = truncated_rle(SV_MAX, keep=5)
CUT_RUN = handmade(b"Cut", b"\x01AB\xfe")      # a run's control byte as the last byte
CUT_CONTROL = handmade(b"Cut", b"\x00A\x05")   # a literal's control byte as the last byte


def truncated(name, args, path, blob, part, extra_files=None):
    files = {path: blob}
    files.update(extra_files or {})
    return case(name, args, files=files, refs={"part": part}, combined=True)


TRUNCATED = [
    truncated("ops.decode_truncated_max", ["TRT00.SV1", "out/"], "TRT00.SV1", CUT_MAX,
              decoded(CUT_MAX), extra_files=OUT),
    truncated("ops.decode_truncated_run_control", ["cut.sv1"], "cut.sv1", CUT_RUN, data(b"AB")),
    truncated("ops.decode_truncated_literal_control", ["cut.sv1", "cut.big"], "cut.sv1",
              CUT_CONTROL, data(b"A")),
    # An existing output, forced over, is replaced by what could be decoded.
    truncated("ops.decode_truncated_replaces", ["-f", "cut.sv1"], "cut.sv1", CUT_RUN, data(b"AB"),
              extra_files={"Cut.big": data(b"older and longer\n")}),
]


# --- Decoding over an existing output ---------------------------------------------------------

REPLACING = [
    # Other data is replaced only with -f; an older savegame of the same
    # game, by an encode.
    case("ops.decode_replaces_existing", ["-f", "TRT00.SV1"],
         files={"TRT00.SV1": SV, "Round trip.big": data(b"an older copy\n")}, refs={"raw": RAW}),
    encode("ops.encode_replaces_existing", [GAME, "out.sv1"], GAME, RAW, "game",
           "out.sv1", files={"out.sv1": other(b"game")}),
]

CASES = (ROUND_TRIPS + ESCAPES + SLOTS + LANDSCAPES + NOTES + TITLE_DATS + IN_PLACE + ITSELF
         + OTHER_SAVEGAMES + INTO + TRUNCATED + REPLACING)
