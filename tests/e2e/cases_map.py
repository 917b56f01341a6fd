"""Map mode: --map draws a PNG picture of each file. The pictures' bytes are
golden like every output's; the test's own PNG reader holds each picture
against the game data (the check "map", maps.py). Also the options it
refuses, the files it cannot draw, where the pictures go."""

from casedef import DIR, case, native_only
from fixtures import (cut, data, deluxe, demo, encoded, mapped, sample, truncated_rle, tt,
                      wrong_file_checksum)

# A folder named without its separator gets the platform's; a file named
# like a device is the device on Windows.
POSIX_SEPARATOR = native_only("the name printed holds the POSIX separator")
DEVICE_FILE = native_only("a file named CON.SV1 is the console on Windows")

SAMPLE = sample()
SAMPLE_TITLE = b"Gradlow Sample Game"

MAP_TTD = mapped(deluxe())
MAP_TTDP = mapped(deluxe(ext=1, mult=2))  # a doubled vehicle array: the map lies further on
MAP_TTO = mapped(tt(), "tto")
SAVE_TTD = encoded(MAP_TTD, "ttd", b"Every tile")
# A title with control bytes, shown as '?' in the picture's text.
SAVE_ODD = encoded(MAP_TTD, "ttd", b"Lake\x01\x1f and \x7f\x85\xe9")
SAVE_TTO = encoded(MAP_TTO, "tto", b"Every old tile")


def map_check(path, game, variant, style, title, scale=2):
    return ("map", path, {"game": game, "variant": variant, "style": style, "scale": scale,
                          "title": title})


def drawn(name, args, game, blob, path, variant, style, title, scale=2):
    """A run that draws the one file `game`, its picture checked at `path`."""
    return case(name, args, files={game: blob},
                checks=[map_check(path, game, variant, style, title, scale)])


def refused(name, args):
    return case(name, args, files={"TRT00.SV1": SAMPLE})


CASES = [
    # The sample in each style: its golden picture, its pixels by the reader.
    drawn("map.sample_terrain", ["--map", "TRT00.SV1"], "TRT00.SV1", SAMPLE, "TRT00.SV1.png",
          "ttd", "terrain", SAMPLE_TITLE),
    drawn("map.sample_owners", ["--map", "--map-style=owners", "TRT00.SV1"], "TRT00.SV1", SAMPLE,
          "TRT00.SV1.png", "ttd", "owners", SAMPLE_TITLE),
    drawn("map.sample_height", ["--map-style=height", "TRT00.SV1", "--map"], "TRT00.SV1", SAMPLE,
          "TRT00.SV1.png", "ttd", "height", SAMPLE_TITLE),
    # Crafted data with every tile type, sub-kind, height and owner.
    drawn("map.every_tile_terrain", ["--map", "TRT01.SV1"], "TRT01.SV1", SAVE_TTD,
          "TRT01.SV1.png", "ttd", "terrain", b"Every tile"),
    drawn("map.every_tile_owners", ["--map", "--map-style=owners", "TRT01.SV1"], "TRT01.SV1",
          SAVE_TTD, "TRT01.SV1.png", "ttd", "owners", b"Every tile"),
    drawn("map.every_tile_height", ["--map", "--map-style=height", "--map-scale=3", "TRT01.SV1"],
          "TRT01.SV1", SAVE_TTD, "TRT01.SV1.png", "ttd", "height", b"Every tile", 3),
    drawn("map.bare_ttdpatch_scale_1",
          ["--map", "--map-scale=1", "--map-style=owners", "Patch Game.big"], "Patch Game.big",
          MAP_TTDP, "Patch Game.big.png", "ttd", "owners", b"Patch Game", 1),
    drawn("map.tto_terrain_scale_8", ["--map", "--map-scale=8", "TRT02.SV1"], "TRT02.SV1",
          SAVE_TTO, "TRT02.SV1.png", "tto", "terrain", b"Every old tile", 8),
    drawn("map.tto_bare_owners", ["--map", "--map-style=owners", "Old@3A Game.big"],
          "Old@3A Game.big", MAP_TTO, "Old@3A Game.big.png", "tto", "owners", b"Old: Game"),
    drawn("map.control_bytes_in_title", ["--map", "TRT03.SV1"], "TRT03.SV1", SAVE_ODD,
          "TRT03.SV1.png", "ttd", "terrain", b"Lake?? and ??\xe9"),
    # Where the pictures go.
    case("map.several_into_folder", ["--map", "TRT00.SV1", "TRT01.SV1", "-o", "maps/"],
         files={"TRT00.SV1": SAMPLE, "TRT01.SV1": SAVE_TTD, "maps": DIR},
         checks=[map_check("maps/TRT01.SV1.png", "TRT01.SV1", "ttd", "terrain", b"Every tile")]),
    case("map.folder_without_separator", ["--map", "saves/TRT00.SV1", "-o", "maps"],
         files={"saves/TRT00.SV1": SAMPLE, "maps": DIR}, skip=POSIX_SEPARATOR),
    case("map.named_output", ["--map", "-o", "lake.png", "TRT00.SV1"], files={"TRT00.SV1": SAMPLE}),
    # An existing file is judged by what it holds, as every output's is.
    case("map.over_old_picture", ["--map", "TRT00.SV1"],
         files={"TRT00.SV1": SAMPLE, "TRT00.SV1.png": data(b"an old picture")}),
    case("map.over_old_picture_forced", ["--map", "-f", "TRT00.SV1"],
         files={"TRT00.SV1": SAMPLE, "TRT00.SV1.png": data(b"an old picture")}),
    case("map.over_empty_file", ["--map", "TRT00.SV1", "-o", "lake.png"],
         files={"TRT00.SV1": SAMPLE, "lake.png": data(b"")}),
    case("map.device_name_escaped", ["--map", "CON.SV1"], files={"CON.SV1": SAMPLE},
         skip=DEVICE_FILE),
    case("map.standard_input", ["--map", "-", "-o", "in.png"], files={"TRT00.SV1": SAMPLE},
         stdin="TRT00.SV1",
         checks=[map_check("in.png", "TRT00.SV1", "ttd", "terrain", SAMPLE_TITLE)]),
    # What cannot be drawn: the reason, no picture, the other files drawn.
    case("map.not_a_game_then_a_game", ["--map", "junk.bin", "TRT00.SV1"],
         files={"junk.bin": data(b"not a game"), "TRT00.SV1": SAMPLE}, combined=True),
    case("map.missing_file", ["--map", "missing.sv1", "TRT00.SV1"], files={"TRT00.SV1": SAMPLE}),
    case("map.wrong_file_checksum", ["--map", "TRT01.SV1"],
         files={"TRT01.SV1": wrong_file_checksum(SAVE_TTD)}),
    case("map.wrong_file_checksum_forced", ["--map", "-f", "TRT01.SV1"],
         files={"TRT01.SV1": wrong_file_checksum(SAVE_TTD)},
         checks=[map_check("TRT01.SV1.png", "TRT01.SV1", "ttd", "terrain", b"Every tile")]),
    case("map.cut_game_data", ["--map", "cut.sv1"], files={"cut.sv1": truncated_rle(SAVE_TTD)}),
    case("map.cut_file_forced", ["--map", "-f", "cut.sv1"], files={"cut.sv1": cut(SAVE_TTD, 5000)}),
    case("map.bare_data_forced_to_another_length", ["--map", "-tto", "Deluxe.big"],
         files={"Deluxe.big": MAP_TTD}),
    case("map.demonstration", ["--map", "Demo.big"], files={"Demo.big": demo()}),
    case("map.over_a_savegame", ["--map", "TRT00.SV1", "-o", "notes"],
         files={"TRT00.SV1": SAMPLE, "notes": SAVE_TTO}),
    case("map.over_bare_data_forced", ["--map", "-f", "TRT00.SV1", "-o", "x.png"],
         files={"TRT00.SV1": SAMPLE, "x.png": MAP_TTD}),
    case("map.over_notes_named_like_a_savegame", ["--map", "TRT00.SV1", "-o", "TRT09.SV1"],
         files={"TRT00.SV1": SAMPLE, "TRT09.SV1": data(b"keep me")}),
    # The command line.
    refused("map.refuses_c", ["--map", "-c", "TRT00.SV1"]),
    refused("map.refuses_d", ["--map", "-d", "TRT00.SV1"]),
    refused("map.refuses_e", ["-E", "--map", "TRT00.SV1"]),
    refused("map.refuses_m", ["--map", "-fm", "TRT00.SV1"]),
    refused("map.refuses_title", ["--map", "-title=x", "TRT00.SV1"]),
    refused("map.refuses_name", ["--map", "-name", "x", "TRT00.SV1"]),
    refused("map.refuses_extension", ["--map", "-ss1", "TRT00.SV1"]),
    refused("map.refuses_letter", ["--map", "-trh", "TRT00.SV1"]),
    refused("map.refuses_list", ["-l", "--map", "TRT00.SV1"]),
    refused("map.refuses_json", ["--map", "--json", "TRT00.SV1"]),
    refused("map.style_without_map", ["--map-style=owners", "TRT00.SV1"]),
    refused("map.scale_without_map", ["--map-scale=1", "TRT00.SV1"]),
    refused("map.style_unknown", ["--map", "--map-style=relief", "TRT00.SV1"]),
    refused("map.style_upper_case", ["--map", "--map-style=HEIGHT", "TRT00.SV1"]),
    refused("map.style_as_next_argument", ["--map", "--map-style", "owners", "TRT00.SV1"]),
    refused("map.scale_too_large", ["--map", "--map-scale=9", "TRT00.SV1"]),
    refused("map.one_output_for_two_files", ["--map", "TRT00.SV1", "TRT00.SV1", "-o", "x.png"]),
    refused("map.standard_input_needs_output", ["--map", "-"]),
    refused("map.standard_input_into_folder", ["--map", "-", "-o", "maps/"]),
    refused("map.no_file", ["--map"]),
]
