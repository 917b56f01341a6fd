"""Names and texts that come from a savegame or from the command line, made
safe: titles that would name a Windows device, control characters of a title
on the console, a named output of the other form (a glob that names two
files), a checksum correction of data that is no whole game, an output named
TITLE.DAT, and an existing directory named without its separator.

All cases run under the Windows build as well (there the unescaped device
names would open the devices); the cases whose printed paths hold the
platform's separator come in twins, one for each system."""

from casedef import ANY, DIR, case, emulated_only, native_only
from fixtures import (TITLE_LENGTH, TTD_BIG_SIZE, TTO_BIG_SIZE, TTPD_BIG_SIZE, adjust_of,
                      compressed, data, deluxe, demo, encoded, handmade, truncated_rle, tt,
                      wrong_file_checksum)
from texts import (ABORT_F, PROCEED_F, checksum_line, file_type, loaded, players, saved,
                   searching, title_line)

RAW = deluxe()                      # one player, temperate, standard size
RAW_TT = tt()
RAW_DEMO = demo()

NATIVE = native_only("the names printed hold the POSIX separator")
WINDOWS = emulated_only("the names printed hold the Windows separator")


def show(text):
    return text.decode("latin-1") if isinstance(text, bytes) else text


def analysed(path, title, variant="ttd", forced=False, result=None):
    """The load and the analysis of the compressed set-up file `path`, its
    file checksum right unless `result` says otherwise."""
    return (loaded(path, "@{%s:size}" % path) + file_type(variant, False, forced)
            + title_line(title) + (result or checksum_line("@{%s:stored}" % path)))


def wrong_sum(path, variant="ttd"):
    return checksum_line("@{%s:cs%+d}" % (path, adjust_of(variant)), "@{%s:stored}" % path)


def decode(name, args, title, out, skip=None, files=None):
    """A savegame titled `title` decoded into `out`, which must hold the data."""
    all_files = {"TRT00.SV1": compressed(RAW, "ttd", title)}
    all_files.update(files or {})
    return case(name, args, files=all_files, refs={"raw": RAW},
                after={out.replace("\\", "/"): "raw"}, skip=skip,
                stdout=analysed("TRT00.SV1", show(title)) + saved(show(out)))


def encode(name, args, infile, out, title, raw=RAW, variant="ttd", title_dat=False, field=None,
           naming="", files=None, skip=None):
    """`infile` (holding `raw`) encoded into `out`, which must be the savegame
    of `field` (the title's bytes) with the checksum of a TITLE.DAT or not."""
    field = field if field is not None else title.encode("latin-1")
    all_files = {infile: raw}
    all_files.update(files or {})
    adjust = adjust_of(variant, title_dat)
    stdout = (loaded(infile, BIG_SIZE[variant]) + file_type(variant, True) + title_line(title)
              + naming + saved(out) + "Checksum: 0x@{out:%s:stored}\n" % out.replace("\\", "/"))
    disk = out.replace("\\", "/")
    return case(name, args, files=all_files,
                refs={"encoded": encoded(raw, variant, field, title_dat)},
                after={disk: "encoded"},
                checks=[("savegame", disk, {"title": field, "tlen": TITLE_LENGTH[variant],
                                             "adjust": adjust, "data": infile}),
                        ("tail_checksum", disk, adjust)],
                skip=skip, stdout=stdout)


BIG_SIZE = {"ttd": TTD_BIG_SIZE, "tto": TTO_BIG_SIZE, "ttpd": TTPD_BIG_SIZE}


# --- Titles that would name a Windows device ---------------------------------------------------

DEVICES = [
    # The first character becomes an escape of the style in use.
    decode("names.device_nul", ["TRT00.SV1"], b"NUL", "@4EUL.big"),
    decode("names.device_aux_url", ["-xcu", "TRT00.SV1"], b"aux", "%61ux.big"),
    decode("names.device_com1_hashx", ["-xch", "TRT00.SV1"], b"Com1", "#x43om1.big"),
    decode("names.device_con_0x", ["-xcp", "TRT00.SV1"], b"CON", "_0x43ON.big"),
    decode("names.device_lpt1_extension", ["TRT00.SV1"], b"lpt1.old", "@6Cpt1.old.big"),
    decode("names.device_trailing_spaces", ["TRT00.SV1"], b"NUL  ", "@4EUL  .big"),
    decode("names.device_prn_in_directory", ["TRT00.SV1", "out/"], b"prn", "out/@70rn.big",
           files={"out": DIR}),
    # The "_0x" style escapes the full stop, which leaves no device name.
    decode("names.device_0x_full_stop", ["-xcp", "TRT00.SV1"], b"nul.x", "nul_0x2Ex.big"),
    # Not devices: COM0, COM10 and a name that only begins like one.
    decode("names.not_device_com0", ["TRT00.SV1"], b"COM0", "COM0.big"),
    decode("names.not_device_com10", ["TRT00.SV1"], b"COM10", "COM10.big"),
    decode("names.not_device_console", ["TRT00.SV1"], b"CONSOLE", "CONSOLE.big"),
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
NASTY_NAME = b"@1B]0;owned@07@1B[2J@0D@0AX@7F\xe9.big"

CONTROLS = [
    case("names.title_control_characters_decode", ["TRT00.SV1"],
         files={"TRT00.SV1": compressed(RAW, "ttd", NASTY)}, refs={"raw": RAW},
         after={NASTY_NAME: "raw"},
         stdout=analysed("TRT00.SV1", "?]0;owned??[2J??X?\xe9") + saved(show(NASTY_NAME))),
    # From the input name: the title field gets the bytes themselves.
    encode("names.title_control_characters_encode", ["Bell@07 and@0Anewline.big", "out.sv1"],
           "Bell@07 and@0Anewline.big", "out.sv1", "Bell? and?newline",
           field=b"Bell\x07 and\nnewline"),
    # A title given with -title is shown the same way.
    encode("names.title_control_characters_option", ["-title=Tab@09x@1B", "game.big", "out.sv1"],
           "game.big", "out.sv1", "Tab?x?", field=b"Tab\tx\x1b"),
    case("names.title_control_characters_correction", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_file_checksum(compressed(RAW, "ttd", b"A\x1b[0mB"))},
         refs={"fixed": compressed(RAW, "ttd", b"A\x1b[0mB")}, after={"TRT00.SV1": "fixed"},
         stdout=analysed("TRT00.SV1", "A?[0mB", result=wrong_sum("TRT00.SV1"))
         + "File checksum fixed.\n" + 'Updating "TRT00.SV1"... done.\n'),
]


# --- A named output of the other form ------------------------------------------------------------

def is_savegame(name):
    return ('** Error: "%s" is a savegame, and decoding would overwrite it with bare game data.'
            % name)


def is_bare_data(name):
    return ('** Error: "%s" is bare game data, and encoding would overwrite it with a savegame.'
            % name)


SV = compressed(RAW, "ttd", b"Glob")
OTHER = handmade(b"Second", b"\x00A")
OLD_BIG = data(b"older bare data\n")
DECODED = analysed("TRT00.SV1", "Glob")


def guarded_decode(name, target, forced):
    """`gradlow TRT00.SV1 <target>` with an existing savegame `target`."""
    stderr = is_savegame(target) + (PROCEED_F if forced else ABORT_F)
    tail = saved(target) if forced else ""
    return case(name, (["-f"] if forced else []) + ["TRT00.SV1", target],
                files={"TRT00.SV1": SV, target: OTHER}, refs={"raw": RAW},
                after={target: "raw"} if forced else None,
                stdout=DECODED + tail, stderr=stderr, status=0 if forced else 1,
                combined=DECODED + stderr + tail)


GAME_START = loaded("a.big", TTD_BIG_SIZE) + file_type("ttd", True) + title_line("a")
FIX = compressed(RAW, "ttd", b"Fix me")
FIX_WRONG = wrong_file_checksum(FIX)
FIX_START = analysed("TRT00.SV1", "Fix me", result=wrong_sum("TRT00.SV1"))

GUARDS = [
    # What `gradlow TRT0*.SV1` gives with two matches.
    guarded_decode("names.glob_decode_over_savegame", "TRT01.SV1", False),
    guarded_decode("names.glob_decode_over_savegame_forced", "TRT01.SV1", True),
    guarded_decode("names.decode_over_savegame_lower_case", "trc05.ss0", False),
    guarded_decode("names.decode_over_title_dat", "title.dat", False),
    guarded_decode("names.decode_over_title_dat_forced", "title.dat", True),
    # A savegame name that does not exist yet is no savegame.
    case("names.decode_into_new_savegame_name", ["TRT00.SV1", "TRT01.SV1"],
         files={"TRT00.SV1": SV}, refs={"raw": RAW}, after={"TRT01.SV1": "raw"},
         stdout=DECODED + saved("TRT01.SV1")),
    # What `gradlow *.big` gives with two matches.
    case("names.glob_encode_over_bare_data", ["a.big", "b.big"],
         files={"a.big": RAW, "b.big": OLD_BIG}, stdout=GAME_START,
         stderr=is_bare_data("b.big") + ABORT_F, status=1,
         combined=GAME_START + is_bare_data("b.big") + ABORT_F),
    case("names.glob_encode_over_bare_data_forced", ["-f", "a.big", "B.BIG"],
         files={"a.big": RAW, "B.BIG": OLD_BIG}, refs={"encoded": encoded(RAW, "ttd", b"a")},
         after={"B.BIG": "encoded"},
         stdout=GAME_START + saved("B.BIG") + "Checksum: 0x@{encoded:stored}\n",
         stderr=is_bare_data("B.BIG") + PROCEED_F,
         combined=GAME_START + is_bare_data("B.BIG") + PROCEED_F + saved("B.BIG")
         + "Checksum: 0x@{encoded:stored}\n"),
    # A checksum correction into a named output writes a savegame too.
    case("names.correction_over_bare_data", ["-c", "TRT00.SV1", "copy.big"],
         files={"TRT00.SV1": FIX_WRONG, "copy.big": OLD_BIG}, stdout=FIX_START,
         stderr=is_bare_data("copy.big") + ABORT_F, status=1,
         combined=FIX_START + is_bare_data("copy.big") + ABORT_F),
    case("names.correction_over_bare_data_forced", ["-c", "-f", "TRT00.SV1", "copy.big"],
         files={"TRT00.SV1": FIX_WRONG, "copy.big": OLD_BIG}, refs={"fixed": FIX},
         after={"copy.big": "fixed"},
         stdout=FIX_START + "File checksum fixed.\n" + saved("copy.big"),
         stderr=is_bare_data("copy.big") + PROCEED_F,
         combined=FIX_START + is_bare_data("copy.big") + PROCEED_F + "File checksum fixed.\n"
         + saved("copy.big")),
]


# --- Checksum correction of data that is no whole game -------------------------------------------

INCOMPLETE = "** Error: The game data does not decode to a complete savegame."
FIXED = "File checksum fixed.\n"
TITLE_FIXED = "Title checksum fixed, recomputing file checksum... done.\n"


def updated(name):
    return 'Updating "%s"... done.\n' % name


def refused_fix(name, args, path, blob, start, forced_tail=None, refs=None, after=None):
    """-c on `path` whose data is no whole game: refused, or with -f (when
    `forced_tail` is given) corrected as before."""
    forced = forced_tail is not None
    stderr = INCOMPLETE + (PROCEED_F if forced else ABORT_F)
    tail = forced_tail or ""
    return case(name, args, files={path: blob}, refs=refs, after=after if forced else None,
                stdout=start + tail, stderr=stderr, status=0 if forced else 1,
                combined=start + stderr + tail)


CUT = truncated_rle(FIX)
CUT_WRONG = wrong_file_checksum(CUT)
# A title field and its right checksum, then two packets: 65 bytes of data.
SHORT = handmade(b"Short", b"\x00A\xc1B")
# Bytes that only claim to be a savegame: the title, then anything.
NOT_A_GAME = data(b"Not a game".ljust(47, b"\0") + bytes((i * 37 + 11) & 0xFF for i in range(60)))
NOT_A_GAME_START = (loaded("x.sv1", "@{x.sv1:size}") + file_type("ttd", False, True) + title_line("Not a game")
                    + checksum_line("@{x.sv1:cs+201100}", "@{x.sv1:stored}"))
TITLE_WRONG = ("Title checksum is incorrect (computed: 0x@{x.sv1:tcs47}, "
               "in file: 0x@{x.sv1:stcs47}).\n")
DEMO_WRONG = wrong_file_checksum(compressed(RAW_DEMO, "ttpd", b"Demo"))
PATCHED = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])   # 618889 bytes
PATCHED_SV = compressed(PATCHED, "ttd", b"Patched")

WHOLE = [
    # RLE data cut inside a packet, its checksum then put wrong.
    refused_fix("names.fix_cut_rle", ["-c", "TRT00.SV1"], "TRT00.SV1", CUT_WRONG,
                analysed("TRT00.SV1", "Fix me", result=wrong_sum("TRT00.SV1"))),
    refused_fix("names.fix_cut_rle_forced", ["-c", "-f", "TRT00.SV1"], "TRT00.SV1", CUT_WRONG,
                analysed("TRT00.SV1", "Fix me", result=wrong_sum("TRT00.SV1")),
                FIXED + updated("TRT00.SV1"), refs={"cut": CUT}, after={"TRT00.SV1": "cut"}),
    # Even with both checksums right nothing is done to a cut game.
    refused_fix("names.fix_cut_rle_checksums_right", ["-c", "TRT00.SV1"], "TRT00.SV1", CUT,
                analysed("TRT00.SV1", "Fix me")),
    # Whole packets, but far too few bytes for any game.
    refused_fix("names.fix_too_short_data", ["-c", "short.sv1", "copy.sv1"], "short.sv1", SHORT,
                analysed("short.sv1", "Short")),
    # A forced variant makes a savegame of any bytes behind a title.
    refused_fix("names.fix_forced_variant_not_a_game", ["-c", "-ttd", "x.sv1"], "x.sv1",
                NOT_A_GAME, NOT_A_GAME_START),
    refused_fix("names.fix_forced_variant_not_a_game_forced", ["-c", "-ttd", "-f", "x.sv1"],
                "x.sv1", NOT_A_GAME, NOT_A_GAME_START,
                TITLE_WRONG + TITLE_FIXED + FIXED + updated("x.sv1"), after={"x.sv1": ANY}),
    # A Demonstration savegame with a wrong checksum passes for Transport
    # Tycoon, whose data is longer: the correction would give it the wrong
    # variant's checksum. Named with -ttpd it is corrected.
    refused_fix("names.fix_demo_taken_for_tt", ["-c", "demo.sv1"], "demo.sv1", DEMO_WRONG,
                analysed("demo.sv1", "Demo", "tto", result=wrong_sum("demo.sv1", "tto"))),
    case("names.fix_demo_named", ["-c", "-ttpd", "demo.sv1"], files={"demo.sv1": DEMO_WRONG},
         refs={"fixed": compressed(RAW_DEMO, "ttpd", b"Demo")}, after={"demo.sv1": "fixed"},
         stdout=analysed("demo.sv1", "Demo", "ttpd", True, wrong_sum("demo.sv1", "ttpd"))
         + FIXED + updated("demo.sv1")),
    # Whole games of each length the bare data of the variant has.
    case("names.fix_whole_tt", ["-c", "TRT00.SV0"],
         files={"TRT00.SV0": wrong_file_checksum(compressed(RAW_TT, "tto", b"Old"))},
         refs={"fixed": compressed(RAW_TT, "tto", b"Old")}, after={"TRT00.SV0": "fixed"},
         stdout=analysed("TRT00.SV0", "Old", "tto", result=wrong_sum("TRT00.SV0", "tto"))
         + FIXED + updated("TRT00.SV0")),
    case("names.fix_whole_ttdpatch_longer", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": wrong_file_checksum(PATCHED_SV)}, refs={"fixed": PATCHED_SV},
         after={"TRT00.SV1": "fixed"},
         stdout=analysed("TRT00.SV1", "Patched", result=wrong_sum("TRT00.SV1"))
         + FIXED + updated("TRT00.SV1")),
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
           "TITLE.DAT/TRT00.SV1", "game", naming=players(1) + searching(False),
           files={"TITLE.DAT": DIR}, skip=NATIVE),
    encode("names.encode_into_directory_called_title_dat_windows", ["game.big", "TITLE.DAT"],
           "game.big", "TITLE.DAT\\TRT00.SV1", "game", naming=players(1) + searching(False),
           files={"TITLE.DAT": DIR}, skip=WINDOWS),
]


# --- An existing directory named without its separator -------------------------------------------

def in_directory(sep):
    skip = NATIVE if sep == "/" else WINDOWS
    suffix = "" if sep == "/" else "_windows"
    fix_start = analysed("in/game.sv1", "Fix me", result=wrong_sum("in/game.sv1"))
    return [
        decode("names.decode_into_existing_directory" + suffix, ["TRT00.SV1", "saves"],
               b"Into a folder", "saves%sInto a folder.big" % sep, skip=skip,
               files={"saves": DIR}),
        encode("names.encode_into_existing_directory" + suffix, ["game.big", "saves"], "game.big",
               "saves%sTRT01.SV1" % sep, "game", naming=players(1) + searching(False),
               files={"saves/TRT00.SV1": OTHER}, skip=skip),
        case("names.fix_into_existing_directory" + suffix, ["-c", "in/game.sv1", "out"],
             files={"in/game.sv1": FIX_WRONG, "out": DIR}, refs={"fixed": FIX},
             after={"out/game.sv1": "fixed"}, skip=skip,
             stdout=fix_start + FIXED + saved("out%sgame.sv1" % sep)),
        # A directory named like a savegame is a directory all the same.
        encode("names.encode_into_directory_named_like_savegame" + suffix, ["game.big", "out.sv1"],
               "game.big", "out.sv1%sTRT00.SV1" % sep, "game",
               naming=players(1) + searching(False), files={"out.sv1": DIR}, skip=skip),
    ]


DIRECTORIES = in_directory("/") + in_directory("\\") + [
    # A name that is no directory stays the output file.
    decode("names.decode_into_missing_directory_name", ["TRT00.SV1", "saves"], b"Plain",
           "saves"),
]

CASES = DEVICES + CONTROLS + GUARDS + WHOLE + TITLE_DAT + DIRECTORIES
