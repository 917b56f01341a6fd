"""Input analysis: which side, which variant, the TTDPatch data, the title,
and the failures of each step, with and without -f."""

import os

from casedef import case
from fixtures import (TITLE_LENGTH, adjust_of, compressed, data, decoded, deluxe, demo, encoded,
                      filler, handmade, refixed_file_checksum, savegame_header, truncated_rle,
                      tt, wrong_file_checksum, wrong_title_checksum)

RAW_TTD = deluxe()
RAW_TT = tt()
RAW_DEMO = demo()


# --- The uncompressed side: encoding, here into out.sv1 unless named -------

def encode(name, infile, blob, args, title, variant="ttd", out="out.sv1", title_dat=False,
           field=None,
           combined=False):
    """A case whose analysis succeeds on uncompressed input and whose encoding
    writes `out`, which must equal the savegame computed here; `field` is
    the title field when it is not `title` itself."""
    path = os.fsdecode(infile)
    title_bytes = field if field is not None else title.encode("latin-1")
    check = ("savegame", out, {"title": title_bytes, "tlen": TITLE_LENGTH[variant],
                               "adjust": adjust_of(variant, title_dat), "data": path})
    expected = encoded(blob, variant, title_bytes, title_dat)
    return case(name, args, files={path: blob}, refs={"encoded": expected}, checks=[check],
                combined=combined)


def refused(name, infile, blob, args, combined=False, files=None):
    """A case whose run ends in the analysis, with status 1 and no output."""
    all_files = {infile: blob}
    all_files.update(files or {})
    return case(name, args, files=all_files, combined=combined)


# TTDPatch files.
OLD_ONE_CHUNK = deluxe(fmt="old", chunks=[(0x8001, b"0123456789")])     # 618889 bytes
OLD_ONE_BYTE_MORE = deluxe(fmt="old", trailing=b"\0")                   # 618874 bytes
OLD_EXT1 = deluxe(ext=1, fmt="old")                                     # multiplier 2
OLD_OVERRUN = deluxe(fmt="old", chunks=[(1, b"abc", 4)])
NEW_EXT3 = deluxe(ext=3, fmt="new", players=(0, 1), chunks=[(1, b"abc"), (2, b"defgh")])
NEW_EXT2_TRAILING = deluxe(ext=2, fmt="new", chunks=[(1, b"abc")], trailing=b"\0")
NEW_OVERRUN = deluxe(ext=2, fmt="new", chunks=[(1, b"abc", 4)])
NEW_LENGTH_FFFFFFFF = deluxe(fmt="new", chunks=[(1, b"abcdef", 0xFFFFFFFF)])
NEW_HEADER_CUT = deluxe(fmt="new", chunks=[(1, b"ab")], count=2, trailing=b"12345")
MARKER_STANDARD_SIZE = deluxe(fmt="new")                     # 618873 bytes: no detection
NEW_EXT1 = deluxe(ext=1, fmt="new")                                     # multiplier 2
EXT41 = deluxe(ext=41, mult=2, fmt="new")
EXT128 = deluxe(ext=0x80, mult=2, fmt="new")
STD_EXT2 = deluxe(ext=2)
STD_EXTFF = deluxe(ext=0xFF)
STD_EXT1 = deluxe(ext=1)

LONG_NAME = ("A very long name that is much longer than the title field allows, "
             "really")  # 72 characters, no full stop

UNCOMPRESSED = [
    encode("analysis.ttd_big", "game.big", RAW_TTD, ["game.big", "out.sv1"], "game"),
    encode("analysis.ttd_big_upper_suffix", "GAME.BIG", RAW_TTD, ["GAME.BIG", "out.sv1"], "GAME"),
    encode("analysis.tto_big", "tt game.big", RAW_TT, ["tt game.big", "out.sv1"], "tt game",
           variant="tto"),
    encode("analysis.ttpd_big", "demo.big", RAW_DEMO, ["demo.big", "out.sv1"], "demo",
           variant="ttpd"),
    encode("analysis.encode_option_skips_title_test", "x.dat", RAW_TTD,
           ["-e", "x.dat", "out.sv1"], "x"),
    encode("analysis.not_a_savegame_then_size", "x.dat", RAW_TTD, ["x.dat", "out.sv1"], "x"),
    encode("analysis.forced_ttd_any_size", "x.dat", RAW_TT, ["-ttd", "x.dat", "out.sv1"], "x"),
    encode("analysis.forced_tto_on_deluxe_data", "game.big", RAW_TTD,
           ["-tto", "game.big", "out.sv1"], "game", variant="tto"),
    encode("analysis.forced_ttd_skips_ext_byte_check", "game.big", STD_EXT2,
           ["-ttd", "game.big", "out.sv1"], "game"),
    encode("analysis.title_dat_ttd", "game.big", RAW_TTD, ["-td", "game.big"], "game",
           out="TITLE.DAT", title_dat=True),
    encode("analysis.title_dat_tto", "tt.big", RAW_TT, ["-td", "tt.big", "tt.sv1"], "tt",
           variant="tto", out="tt.sv1", title_dat=True),
    encode("analysis.title_dat_ttpd", "demo.big", RAW_DEMO, ["-td", "demo.big", "demo.sv1"],
           "demo", variant="ttpd", out="demo.sv1", title_dat=True),

    # TTDPatch data.
    refused("analysis.ttdp_one_byte_more", "game.big", OLD_ONE_BYTE_MORE, ["game.big", "o.sv1"]),
    encode("analysis.ttdp_old_one_chunk", "game.big", OLD_ONE_CHUNK, ["game.big", "out.sv1"],
           "game"),
    encode("analysis.ttdp_old_ext1", "game.big", OLD_EXT1, ["game.big", "out.sv1"], "game"),
    refused("analysis.ttdp_one_byte_more_forced", "game.big", OLD_ONE_BYTE_MORE,
            ["-f", "game.big", "o.sv1"]),
    refused("analysis.ttdp_old_overrun", "game.big", OLD_OVERRUN, ["game.big", "o.sv1"]),
    encode("analysis.ttdp_new_ext3_named", "game.big", NEW_EXT3, ["game.big"], "game",
           out="TRP00.SV2"),
    encode("analysis.ttdp_marker_in_standard_size", "game.big", MARKER_STANDARD_SIZE,
           ["game.big", "out.sv1"], "game"),
    encode("analysis.ttdp_new_ext1_no_chunks", "game.big", NEW_EXT1, ["game.big", "out.sv1"],
           "game"),
    # Written whole, but the warning makes the status 2, with -f as well.
    encode("analysis.ttdp_new_trailing", "game.big", NEW_EXT2_TRAILING, ["game.big", "out.sv1"],
           "game", combined=True),
    encode("analysis.ttdp_new_trailing_forced", "game.big", NEW_EXT2_TRAILING,
           ["-f", "game.big", "out.sv1"], "game"),
    refused("analysis.ttdp_new_overrun", "game.big", NEW_OVERRUN, ["game.big", "o.sv1"],
            combined=True),
    encode("analysis.ttdp_new_overrun_forced", "game.big", NEW_OVERRUN,
           ["-f", "game.big", "out.sv1"], "game", combined=True),
    refused("analysis.ttdp_new_length_ffffffff", "game.big", NEW_LENGTH_FFFFFFFF,
            ["game.big", "o.sv1"]),
    refused("analysis.ttdp_new_header_cut", "game.big", NEW_HEADER_CUT, ["game.big", "o.sv1"]),
    refused("analysis.ttdp_ext_byte_41", "game.big", EXT41, ["game.big", "o.sv1"]),
    refused("analysis.ttdp_ext_byte_128", "game.big", EXT128, ["game.big", "o.sv1"]),
    refused("analysis.ext_byte_2", "game.big", STD_EXT2, ["game.big", "o.sv1"], combined=True),
    refused("analysis.ext_byte_ff", "game.big", STD_EXTFF, ["game.big", "o.sv1"]),
    refused("analysis.ext_byte_1", "game.big", STD_EXT1, ["game.big", "o.sv1"]),
    encode("analysis.ext_byte_2_forced", "game.big", STD_EXT2, ["-f", "game.big", "out.sv1"],
           "game", combined=True),

    # Titles from the option and from the file name.
    encode("analysis.title_option", "game.big", RAW_TTD,
           ["-title", "My Title", "game.big", "out.sv1"], "My Title"),
    encode("analysis.title_option_unescaped", "game.big", RAW_TTD,
           ["-title=x@41%42", "game.big", "out.sv1"], "xAB"),
    encode("analysis.name_option", "game.big", RAW_TTD, ["-name:Named", "game.big", "out.sv1"],
           "Named"),
    encode("analysis.title_empty", "game.big", RAW_TTD, ["-title=", "game.big", "out.sv1"], ""),
    encode("analysis.title_from_escaped_name", "Tom & Jerry@3A 100@25 #1.big", RAW_TTD,
           ["Tom & Jerry@3A 100@25 #1.big", "out.sv1"], "Tom & Jerry: 100% #1"),
    encode("analysis.title_from_url_name", "My%20Game.SV1.big", RAW_TTD,
           ["My%20Game.SV1.big", "out.sv1"], "My Game.SV1"),
    encode("analysis.title_cut_ttd", LONG_NAME + ".big", RAW_TTD,
           [LONG_NAME + ".big", "out.sv1"], LONG_NAME[:47]),
    encode("analysis.title_cut_tto", LONG_NAME + ".big", RAW_TT,
           [LONG_NAME + ".big", "out.sv1"], LONG_NAME[:39], variant="tto"),
    encode("analysis.title_read_style_hashx", "A#x41@42%43.big", RAW_TTD,
           ["-xch", "A#x41@42%43.big", "out.sv1"], "AA@42%43"),
    encode("analysis.title_bad_escapes", "A@4G%Z1@.big", RAW_TTD,
           ["A@4G%Z1@.big", "out.sv1"], "A@4G%Z1@"),
    encode("analysis.title_from_path", "sub/My@21game.big", RAW_TTD,
           ["sub/My@21game.big", "out.sv1"], "My!game"),
    encode("analysis.title_without_dot", "noext", RAW_TTD, ["-e", "noext", "out.sv1"], "noext"),
    encode("analysis.title_nul_escape", "x@00y.big", RAW_TTD, ["x@00y.big", "out.sv1"], "x",
           field=b"x\0y"),
    encode("analysis.title_8bit", b"Caf\xe9.big", RAW_TTD, [b"Caf\xe9.big", b"out.sv1"],
           "Caf\xe9"),
]


# --- The compressed side: decoding into <title>.big --------------------------

SV_TTD = compressed(RAW_TTD, "ttd", b"Test game")
SV_TT = compressed(RAW_TT, "tto", b"TT game")
SV_DEMO = compressed(RAW_DEMO, "ttpd", b"Demo game")
SV_TITLE_DAT = compressed(RAW_TTD, "ttd", b"Main menu", title_dat=True)
SV_DEMO_TITLE_DAT = compressed(RAW_DEMO, "ttpd", b"Demo menu", title_dat=True)
SV_ESCAPED = compressed(RAW_TTD, "ttd", b"Tom & Jerry: 100% #1")
SV_WRONG_SUM = wrong_file_checksum(SV_TTD)
SV_WRONG_TITLE_SUM = wrong_title_checksum(SV_TTD)
SV_TRUNCATED = truncated_rle(SV_TTD)

# Made here, independent of the program's encoder: the shortest savegame
# (two bytes of RLE data) and one whose data decodes to "Hello, world".
TINY = handmade(b"Tiny", b"\x00\x41")
HELLO = handmade(b"Hello", b"\x01He\xffl\x07o, world")


def decode(name, infile, blob, args, raw=RAW_TTD,
           combined=False):
    """A case that decodes `infile`, whose data is `raw`."""
    return case(name, args, files={infile: blob}, refs={"raw": raw}, combined=combined)


def decode_refused(name, infile, blob, args, combined=False):
    return case(name, args, files={infile: blob}, combined=combined)


COMPRESSED = [
    decode("analysis.decode_ttd", "TRT00.SV1", SV_TTD, ["TRT00.SV1"]),
    decode("analysis.decode_tto", "TRT00.SV1", SV_TT, ["TRT00.SV1"],
           raw=RAW_TT),
    decode("analysis.decode_demo", "TRT00.SV1", SV_DEMO, ["TRT00.SV1"], raw=RAW_DEMO),
    decode("analysis.decode_demo_forced_ttpd", "TRT00.SV1", SV_DEMO, ["-ttpd", "TRT00.SV1"],
           raw=RAW_DEMO),
    decode_refused("analysis.decode_demo_forced_tto", "TRT00.SV1", SV_DEMO, ["-tto", "TRT00.SV1"],
                   combined=True),
    decode_refused("analysis.decode_deluxe_forced_tto", "TRT00.SV1", SV_TTD,
                   ["-tto", "TRT00.SV1"]),
    decode("analysis.decode_title_option_ignored", "TRT00.SV1", SV_TTD,
           ["-title", "Other", "TRT00.SV1"]),
    decode("analysis.decode_escaped_name", "TRT00.SV1", SV_ESCAPED, ["TRT00.SV1"]),
    decode("analysis.decode_tiny", "tiny.sv1", TINY, ["tiny.sv1"],
           raw=data(b"A")),
    decode("analysis.decode_hello", "hello.sv1", HELLO, ["hello.sv1"],
           raw=data(b"Hello, world")),

    # The file checksum.
    decode_refused("analysis.wrong_file_checksum", "TRT00.SV1", SV_WRONG_SUM, ["TRT00.SV1"],
                   combined=True),
    decode("analysis.wrong_file_checksum_forced", "TRT00.SV1", SV_WRONG_SUM,
           ["-f", "TRT00.SV1"], combined=True),

    # The title checksum.
    decode_refused("analysis.wrong_title_checksum_decode", "TRT00.SV1", SV_WRONG_TITLE_SUM,
                   ["-d", "TRT00.SV1"], combined=True),
    decode_refused("analysis.wrong_title_checksum_decode_forced", "TRT00.SV1",
                   SV_WRONG_TITLE_SUM, ["-d", "-f", "TRT00.SV1"]),
    # Taken for bare data, the file is still recognised as a savegame whose
    # title checksum is wrong, and the repair is named, the name quoted for
    # a shell.
    decode_refused("analysis.wrong_title_checksum_default", "TRT00.SV1", SV_WRONG_TITLE_SUM,
                   ["TRT00.SV1"]),
    decode_refused("analysis.wrong_title_checksum_tto", "saves/a$`b.sv1",
                   wrong_title_checksum(SV_TT, "tto"), ["saves/a$`b.sv1"]),
    decode_refused("analysis.wrong_title_checksum_demo", "TRT00.SV1",
                   wrong_title_checksum(SV_DEMO, "ttpd"), ["TRT00.SV1"]),
    decode_refused("analysis.savegame_named_big", "game.BIG", SV_TTD, ["game.BIG"]),

    # TITLE.DAT.
    decode("analysis.title_dat_by_name", "TITLE.DAT", SV_TITLE_DAT, ["TITLE.DAT"]),
    decode("analysis.title_dat_by_name_lower_in_dir", "sub/title.dat", SV_TITLE_DAT,
           ["sub/title.dat"]),
    decode("analysis.title_dat_forced", "game.sv1", SV_TITLE_DAT, ["-td", "game.sv1"]),
    decode("analysis.title_dat_renamed", "TRT00.SV1", SV_TITLE_DAT, ["TRT00.SV1"]),
    decode_refused("analysis.title_dat_renamed_extension_given", "TRT00.SV1", SV_TITLE_DAT,
                   ["-sv1", "TRT00.SV1"]),
    case("analysis.title_dat_renamed_checksum_correction", ["-c", "TRT00.SV1"],
         files={"TRT00.SV1": SV_TITLE_DAT},
         refs={"fixed": refixed_file_checksum(SV_TITLE_DAT, "ttd")}),
    decode("analysis.demo_title_dat", "TITLE.DAT", SV_DEMO_TITLE_DAT, ["TITLE.DAT"], raw=RAW_DEMO),

    # Too short for the variant decided.
    decode_refused("analysis.too_short_forced_ttd", "short.sv1", filler(20),
                   ["-d", "-ttd", "short.sv1"],
                   combined=True),
    decode_refused("analysis.too_short_forced_tto", "short.sv1", filler(46),
                   ["-c", "-tto", "short.sv1"]),
    decode_refused("analysis.too_short_by_title", "short.sv1", savegame_header(b"Short",
                                                                               tail=b"\1"),
                   ["short.sv1"]),
    decode_refused("analysis.too_short_by_title_54", "short.sv1",
                   savegame_header(b"Short", tail=b"12345"), ["short.sv1"]),

    # RLE data that ends inside a packet: decoded as far as it goes, then a
    # warning; the output stays, and the status 2 tells a script.
    case("analysis.decode_truncated_rle", ["TRT00.SV1"], files={"TRT00.SV1": SV_TRUNCATED},
         refs={"part": decoded(SV_TRUNCATED)},
         combined=True),
]

CASES = UNCOMPRESSED + COMPRESSED
