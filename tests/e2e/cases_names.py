"""Names and texts that come from a savegame or from the command line, made
safe: titles that would name a Windows device, control characters of a title
on the console, a named output of the other form (a glob that names two
files), a checksum correction of data that is no whole game, an output named
TITLE.DAT, and an existing directory named without its separator.

All cases run under the Windows build as well (there the unescaped device
names would open the devices); the cases whose printed paths hold the
platform's separator come in twins, one for each system."""

from casedef import DIR, case, emulated_only, native_only
from fixtures import (TITLE_LENGTH, adjust_of, compressed, data, deluxe, demo, encoded, handmade,
                      truncated_rle, tt, wrong_file_checksum)

RAW = deluxe()                      # one player, temperate, standard size
RAW_TT = tt()
RAW_DEMO = demo()

NATIVE = native_only("the names printed hold the POSIX separator")
WINDOWS = emulated_only("the names printed hold the Windows separator")


def decode(name, args, title, skip=None, files=None):
    """A savegame titled `title` decoded; its output must hold the data."""
    all_files = {"TRT00.SV1": compressed(RAW, "ttd", title)}
    all_files.update(files or {})
    return case(name, args, files=all_files, refs={"raw": RAW}, skip=skip)


def encode(name, args, infile, out, title, raw=RAW, variant="ttd", title_dat=False, field=None,
           files=None, skip=None):
    """`infile` (holding `raw`) encoded into `out`, which must be the savegame
    of `field` (the title's bytes) with the checksum of a TITLE.DAT or not."""
    field = field if field is not None else title.encode("latin-1")
    all_files = {infile: raw}
    all_files.update(files or {})
    adjust = adjust_of(variant, title_dat)
    disk = out.replace("\\", "/")
    return case(name, args, files=all_files,
                refs={"encoded": encoded(raw, variant, field, title_dat)},
                checks=[("savegame", disk, {"title": field, "tlen": TITLE_LENGTH[variant],
                                             "adjust": adjust, "data": infile}),
                        ("tail_checksum", disk, adjust)],
                skip=skip)


# --- Titles that would name a Windows device ---------------------------------------------------

DEVICES = [
    # The first character becomes an escape of the style in use.
    decode("names.device_nul", ["TRT00.SV1"], b"NUL"),
    decode("names.device_aux_url", ["-xcu", "TRT00.SV1"], b"aux"),
    decode("names.device_com1_hashx", ["-xch", "TRT00.SV1"], b"Com1"),
    decode("names.device_con_0x", ["-xcp", "TRT00.SV1"], b"CON"),
    decode("names.device_lpt1_extension", ["TRT00.SV1"], b"lpt1.old"),
    decode("names.device_trailing_spaces", ["TRT00.SV1"], b"NUL  "),
    decode("names.device_prn_in_directory", ["TRT00.SV1", "out/"], b"prn",
           files={"out": DIR}),
    # The "_0x" style escapes the full stop, which leaves no device name.
    decode("names.device_0x_full_stop", ["-xcp", "TRT00.SV1"], b"nul.x"),
    # Not devices: COM0, COM10 and a name that only begins like one.
    decode("names.not_device_com0", ["TRT00.SV1"], b"COM0"),
    decode("names.not_device_com10", ["TRT00.SV1"], b"COM10"),
    decode("names.not_device_console", ["TRT00.SV1"], b"CONSOLE"),
    # The escape reads back as the same title.
    encode("names.device_name_reads_back", ["@4EUL.big", "out.sv1"], "@4EUL.big", "out.sv1",
           "NUL"),
    encode("names.device_name_reads_back_0x", ["-xcp", "_0x43ON.big", "out.sv1"], "_0x43ON.big",
           "out.sv1", "CON"),
]


# --- Control characters of a title on the console ------------------------------------------------

# An escape sequence that retitles the terminal, one that clears it, and a
# line break; the name keeps every byte escaped.
NASTY = b"\x1b]0;owned\x07\x1b[2J\r\nX\x7f\xe9"

CONTROLS = [
    case("names.title_control_characters_decode", ["TRT00.SV1"],
         files={"TRT00.SV1": compressed(RAW, "ttd", NASTY)}, refs={"raw": RAW}),
    # From the input name: the title field gets the bytes themselves.
    encode("names.title_control_characters_encode", ["Bell@07 and@0Anewline.big", "out.sv1"],
           "Bell@07 and@0Anewline.big", "out.sv1", "Bell? and?newline",
           field=b"Bell\x07 and\nnewline"),
    # A title given with -title is shown the same way.
    encode("names.title_control_characters_option", ["-title=Tab@09x@1B", "game.big", "out.sv1"],
           "game.big", "out.sv1", "Tab?x?", field=b"Tab\tx\x1b"),
    case("names.title_control_characters_correction", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_file_checksum(compressed(RAW, "ttd", b"A\x1b[0mB"))},
         refs={"fixed": compressed(RAW, "ttd", b"A\x1b[0mB")}),
]


# --- A named output of the other form ------------------------------------------------------------


SV = compressed(RAW, "ttd", b"Glob")
OTHER = handmade(b"Second", b"\x00A")
OLD_BIG = deluxe(seed=5)               # other bare data of a size the analysis names


def guarded_decode(name, target, forced):
    """`gradlow TRT00.SV1 <target>` with an existing savegame `target`."""
    return case(name, (["-f"] if forced else []) + ["TRT00.SV1", target],
                files={"TRT00.SV1": SV, target: OTHER}, refs={"raw": RAW},
                combined=True)


FIX = compressed(RAW, "ttd", b"Fix me")
FIX_WRONG = wrong_file_checksum(FIX)

GUARDS = [
    # What `gradlow TRT0*.SV1` gives with two matches.
    guarded_decode("names.glob_decode_over_savegame", "TRT01.SV1", False),
    guarded_decode("names.glob_decode_over_savegame_forced", "TRT01.SV1", True),
    guarded_decode("names.decode_over_savegame_lower_case", "trc05.ss0", False),
    guarded_decode("names.decode_over_title_dat", "title.dat", False),
    guarded_decode("names.decode_over_title_dat_forced", "title.dat", True),
    # A savegame name that does not exist yet is no savegame.
    case("names.decode_into_new_savegame_name", ["TRT00.SV1", "TRT01.SV1"],
         files={"TRT00.SV1": SV}, refs={"raw": RAW}),
    # What `gradlow *.big` gives with two matches.
    case("names.glob_encode_over_bare_data", ["a.big", "b.big"],
         files={"a.big": RAW, "b.big": OLD_BIG},
         combined=True),
    case("names.glob_encode_over_bare_data_forced", ["-f", "a.big", "B.BIG"],
         files={"a.big": RAW, "B.BIG": OLD_BIG}, refs={"encoded": encoded(RAW, "ttd", b"a")},
         combined=True),
    # A checksum correction into a named output writes a savegame too.
    case("names.correction_over_bare_data", ["-c", "TRT00.SV1", "copy.big"],
         files={"TRT00.SV1": FIX_WRONG, "copy.big": OLD_BIG},
         combined=True),
    case("names.correction_over_bare_data_forced", ["-c", "-f", "TRT00.SV1", "copy.big"],
         files={"TRT00.SV1": FIX_WRONG, "copy.big": OLD_BIG}, refs={"fixed": FIX},
         combined=True),
]


# --- An existing output, judged by what it holds ------------------------------------------------

GAME = handmade(b"Other game", b"\x00A")     # a savegame of another game
EDITED = deluxe(seed=9)                       # bare data of the same size: an edited .big
OLDER = handmade(b"a", b"\x00A\x00B")         # an older savegame of the game "a"
NOTES = data(b"notes of the player\n")

EXISTING = [
    # The player decodes again after editing the .big for an hour.
    case("names.decode_again_over_edited_data", ["TRT00.SV1"],
         files={"TRT00.SV1": SV, "Glob.big": EDITED}, checks=[("untouched",)], combined=True),
    case("names.decode_again_over_edited_data_forced", ["-f", "TRT00.SV1"],
         files={"TRT00.SV1": SV, "Glob.big": EDITED}, refs={"raw": RAW},
         checks=[("same", "Glob.big", "raw")], combined=True),
    # The same bytes once more: the file is left as it is, not even touched.
    case("names.decode_again_over_the_same_data", ["TRT00.SV1"],
         files={"TRT00.SV1": SV, "Glob.big": RAW}, checks=[("untouched",)]),
    case("names.encode_again_over_the_same_savegame", ["a.big", "out.sv1"],
         files={"a.big": RAW, "out.sv1": encoded(RAW, "ttd", b"a")}, checks=[("untouched",)]),
    # An empty file is replaced without a word.
    case("names.decode_over_empty_file", ["TRT00.SV1", "out.big"],
         files={"TRT00.SV1": SV, "out.big": b""}, refs={"raw": RAW},
         checks=[("same", "out.big", "raw")]),
    # `gradlow -e game.big notes.txt`
    case("names.encode_over_notes", ["-e", "a.big", "notes.txt"],
         files={"a.big": RAW, "notes.txt": NOTES}, checks=[("untouched",)], combined=True),
    case("names.encode_named_over_other_savegame", ["a.big", "out.sv1"],
         files={"a.big": RAW, "out.sv1": GAME}, checks=[("untouched",)], combined=True),
    # A savegame of the same game, as the slot search would choose it.
    case("names.encode_named_over_same_game", ["a.big", "out.sv1"],
         files={"a.big": RAW, "out.sv1": OLDER}, refs={"encoded": encoded(RAW, "ttd", b"a")},
         checks=[("same", "out.sv1", "encoded")]),
    # `gradlow -c in/game.sv1 out/` with another game of that name in out/.
    case("names.correction_into_folder_over_other_game", ["-c", "in/game.sv1", "out/"],
         files={"in/game.sv1": SV, "out/game.sv1": GAME}, checks=[("untouched",)],
         combined=True),
    # A file this user may write but not read holds what cannot be compared.
    case("names.decode_over_unreadable_file", ["TRT00.SV1", "out.big"],
         files={"TRT00.SV1": SV, "out.big": NOTES}, readonly=[("out.big", 0o200)],
         combined=True, skip=native_only("Windows has no file that may be written but not read")),
    # Windows drops the dots and spaces at a name's end: the file the name
    # leads to is judged, not its spelling.
    case("names.decode_over_savegame_name_with_a_dot", ["TRT00.SV1", "TRT01.SV1."],
         files={"TRT00.SV1": SV, "TRT01.SV1": GAME}, checks=[("untouched",)], combined=True,
         skip=emulated_only("only Windows drops a name's trailing dots")),
    case("names.correction_over_savegame_name_with_a_space", ["-c", "a.SV1", "trt03.sv1 "],
         files={"a.SV1": SV, "trt03.sv1": GAME}, checks=[("untouched",)], combined=True,
         skip=emulated_only("only Windows drops a name's trailing spaces")),
]


# --- Checksum correction of data that is no whole game -------------------------------------------


def refused_fix(name, args, path, blob, refs=None):
    """-c on `path` whose data is no whole game: refused, or with -f
    corrected as before."""
    return case(name, args, files={path: blob}, refs=refs,
                combined=True)


CUT = truncated_rle(FIX)
CUT_WRONG = wrong_file_checksum(CUT)
# A title field and its right checksum, then two packets: 65 bytes of data.
SHORT = handmade(b"Short", b"\x00A\xc1B")
# Bytes that only claim to be a savegame: the title, then anything.
NOT_A_GAME = data(b"Not a game".ljust(47, b"\0") + bytes((i * 37 + 11) & 0xFF for i in range(60)))
DEMO_WRONG = wrong_file_checksum(compressed(RAW_DEMO, "ttpd", b"Demo"))
PATCHED = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])   # 618889 bytes
PATCHED_SV = compressed(PATCHED, "ttd", b"Patched")

WHOLE = [
    # RLE data cut inside a packet, its checksum then put wrong.
    refused_fix("names.fix_cut_rle", ["-c", "TRT00.SV1"], "TRT00.SV1", CUT_WRONG),
    refused_fix("names.fix_cut_rle_forced", ["-c", "-f", "TRT00.SV1"], "TRT00.SV1", CUT_WRONG,
                refs={"cut": CUT}),
    # Even with both checksums right nothing is done to a cut game.
    refused_fix("names.fix_cut_rle_checksums_right", ["-c", "TRT00.SV1"], "TRT00.SV1", CUT),
    # Whole packets, but far too few bytes for any game.
    refused_fix("names.fix_too_short_data", ["-c", "short.sv1", "copy.sv1"], "short.sv1", SHORT),
    # A forced variant makes a savegame of any bytes behind a title.
    refused_fix("names.fix_forced_variant_not_a_game", ["-c", "-ttd", "x.sv1"], "x.sv1",
                NOT_A_GAME),
    refused_fix("names.fix_forced_variant_not_a_game_forced", ["-c", "-ttd", "-f", "x.sv1"],
                "x.sv1", NOT_A_GAME),
    # A Demonstration savegame with a wrong checksum passes for Transport
    # Tycoon, whose data is longer: the correction would give it the wrong
    # variant's checksum. Named with -ttpd it is corrected.
    refused_fix("names.fix_demo_taken_for_tt", ["-c", "demo.sv1"], "demo.sv1", DEMO_WRONG),
    case("names.fix_demo_named", ["-c", "-ttpd", "demo.sv1"], files={"demo.sv1": DEMO_WRONG},
         refs={"fixed": compressed(RAW_DEMO, "ttpd", b"Demo")}),
    # Whole games of each length the bare data of the variant has.
    case("names.fix_whole_tt", ["-c", "TRT00.SV0"],
         files={"TRT00.SV0": wrong_file_checksum(compressed(RAW_TT, "tto", b"Old"))},
         refs={"fixed": compressed(RAW_TT, "tto", b"Old")}),
    case("names.fix_whole_ttdpatch_longer", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_file_checksum(PATCHED_SV)}, refs={"fixed": PATCHED_SV}),
]


# --- An output named TITLE.DAT ------------------------------------------------------------------

TITLE_DAT = [
    encode("names.encode_into_title_dat", ["game.big", "TITLE.DAT"], "game.big", "TITLE.DAT",
           "game", title_dat=True),
    encode("names.encode_into_title_dat_lower_case", ["game.big", "out/title.dat"], "game.big",
           "out/title.dat", "game", title_dat=True, files={"out": DIR}),
    # The Demonstration's main-menu savegame keeps the ordinary addend.
    encode("names.encode_into_title_dat_demo", ["demo.big", "TITLE.DAT"], "demo.big",
           "TITLE.DAT", "demo", raw=RAW_DEMO, variant="ttpd", title_dat=True),
    encode("names.encode_into_title_dat_tt", ["old.big", "TITLE.DAT"], "old.big", "TITLE.DAT",
           "old", raw=RAW_TT, variant="tto", title_dat=True),
    # An option that chose the kind of savegame wins over the name.
    encode("names.encode_into_title_dat_sv1_given", ["-sv1", "game.big", "TITLE.DAT"],
           "game.big", "TITLE.DAT", "game"),
    # A directory called TITLE.DAT is a directory.
    encode("names.encode_into_directory_called_title_dat", ["game.big", "TITLE.DAT"], "game.big",
           "TITLE.DAT/TRT00.SV1", "game",
           files={"TITLE.DAT": DIR}, skip=NATIVE),
    encode("names.encode_into_directory_called_title_dat_windows", ["game.big", "TITLE.DAT"],
           "game.big", "TITLE.DAT\\TRT00.SV1", "game",
           files={"TITLE.DAT": DIR}, skip=WINDOWS),
]


# --- An existing directory named without its separator -------------------------------------------

def in_directory(sep):
    skip = NATIVE if sep == "/" else WINDOWS
    suffix = "" if sep == "/" else "_windows"
    return [
        decode("names.decode_into_existing_directory" + suffix, ["TRT00.SV1", "saves"],
               b"Into a folder", skip=skip,
               files={"saves": DIR}),
        encode("names.encode_into_existing_directory" + suffix, ["game.big", "saves"], "game.big",
               "saves%sTRT01.SV1" % sep, "game",
               files={"saves/TRT00.SV1": OTHER}, skip=skip),
        case("names.fix_into_existing_directory" + suffix, ["-c", "in/game.sv1", "out"],
             files={"in/game.sv1": FIX_WRONG, "out": DIR}, refs={"fixed": FIX}, skip=skip),
        # A directory named like a savegame is a directory all the same.
        encode("names.encode_into_directory_named_like_savegame" + suffix, ["game.big", "out.sv1"],
               "game.big", "out.sv1%sTRT00.SV1" % sep, "game", files={"out.sv1": DIR}, skip=skip),
    ]


DIRECTORIES = in_directory("/") + in_directory("\\") + [
    # A name that is no directory stays the output file.
    decode("names.decode_into_missing_directory_name", ["TRT00.SV1", "saves"], b"Plain"),
]

CASES = DEVICES + CONTROLS + GUARDS + EXISTING + WHOLE + TITLE_DAT + DIRECTORIES
