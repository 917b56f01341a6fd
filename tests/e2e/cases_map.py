"""Map mode: --map draws a PNG picture of each file. The pictures are held
by their SHA-256 (the golden files) and read by the test's own PNG reader
against the game data (the check "map", maps.py); the options it refuses,
the files it cannot draw, where the pictures go."""

from casedef import DIR, case
from fixtures import (cut, data, deluxe, demo, encoded, mapped, repo_file, sample, truncated_rle,
                      tt, wrong_file_checksum)
from texts import (ABORT_F, CHECKSUM_INCORRECT, PROCEED_F, TRY, TYPE_UNKNOWN, loaded, opening,
                   saved)

SAMPLE = sample()
SAMPLE_TITLE = b"Gradlow Sample Game"

MAP_TTD = mapped(deluxe())
MAP_TTDP = mapped(deluxe(ext=1, mult=2), "ttd")  # a doubled vehicle array: the map lies further on
MAP_TTO = mapped(tt(), "tto")
SAVE_TTD = encoded(MAP_TTD, "ttd", b"Every tile")
# A title with control bytes, shown as '?' in the picture's text.
ODD_TITLE = b"Lake\x01\x1f and \x7f\x85\xe9"
SAVE_ODD = encoded(MAP_TTD, "ttd", ODD_TITLE)
SAVE_TTO = encoded(MAP_TTO, "tto", b"Every old tile")

NOT_WHOLE = "Cannot draw the map: the game data is not whole.\n"
DEMO_UNKNOWN = ("Cannot draw the map: where the map lies in Transport Tycoon Playable "
                "Demonstration data is not known.\n")


def map_check(path, game, variant, style, title, scale=2):
    return ("map", path, {"game": game, "variant": variant, "style": style, "scale": scale,
                          "title": title})


def golden(name):
    """A golden picture: tests/e2e/pictures/NAME.png, whose bytes the picture
    must have (re-made by the program after a deliberate change of it)."""
    return repo_file("tests/e2e/pictures/%s.png" % name)


def drawn(name, inputs, args, outputs, checks, files=None, stderr="", pictures=None):
    """A run that draws every input: each input's two load lines and its
    picture's saving line. `pictures`: output -> golden picture name."""
    out = "".join(loaded(i, "@{%s:size}" % i) + saved(o) for i, o in zip(inputs, outputs))
    after = {o: "?" for o in outputs}
    refs = {}
    for path, picture in (pictures or {}).items():
        refs[picture] = golden(picture)
        after[path] = picture
    return case(name, args, files=files, after=after, refs=refs, checks=checks, stdout=out,
                stderr=stderr)


def refused(name, args, message):
    return case(name, args, files={"TRT00.SV1": SAMPLE}, stderr="Error: " + message + TRY,
                status=1)


CASES = [
    # The sample in each style: its golden picture by SHA-256, its pixels by the reader.
    drawn("map.sample_terrain", ["TRT00.SV1"], ["--map", "TRT00.SV1"], ["TRT00.SV1.png"],
          [map_check("TRT00.SV1.png", "TRT00.SV1", "ttd", "terrain", SAMPLE_TITLE)],
          files={"TRT00.SV1": SAMPLE}, pictures={"TRT00.SV1.png": "sample_terrain"}),
    drawn("map.sample_owners", ["TRT00.SV1"], ["--map", "--map-style=owners", "TRT00.SV1"],
          ["TRT00.SV1.png"], [map_check("TRT00.SV1.png", "TRT00.SV1", "ttd", "owners", SAMPLE_TITLE)],
          files={"TRT00.SV1": SAMPLE}, pictures={"TRT00.SV1.png": "sample_owners"}),
    drawn("map.sample_height", ["TRT00.SV1"], ["--map-style=height", "TRT00.SV1", "--map"],
          ["TRT00.SV1.png"], [map_check("TRT00.SV1.png", "TRT00.SV1", "ttd", "height", SAMPLE_TITLE)],
          files={"TRT00.SV1": SAMPLE}, pictures={"TRT00.SV1.png": "sample_height"}),
    # Crafted data with every tile type, sub-kind, height and owner.
    drawn("map.every_tile_terrain", ["TRT01.SV1"], ["--map", "TRT01.SV1"], ["TRT01.SV1.png"],
          [map_check("TRT01.SV1.png", "TRT01.SV1", "ttd", "terrain", b"Every tile")],
          files={"TRT01.SV1": SAVE_TTD}, pictures={"TRT01.SV1.png": "every_tile_terrain"}),
    drawn("map.every_tile_owners", ["TRT01.SV1"], ["--map", "--map-style=owners", "TRT01.SV1"],
          ["TRT01.SV1.png"], [map_check("TRT01.SV1.png", "TRT01.SV1", "ttd", "owners", b"Every tile")],
          files={"TRT01.SV1": SAVE_TTD}, pictures={"TRT01.SV1.png": "every_tile_owners"}),
    drawn("map.every_tile_height", ["TRT01.SV1"],
          ["--map", "--map-style=height", "--map-scale=3", "TRT01.SV1"], ["TRT01.SV1.png"],
          [map_check("TRT01.SV1.png", "TRT01.SV1", "ttd", "height", b"Every tile", 3)],
          files={"TRT01.SV1": SAVE_TTD}, pictures={"TRT01.SV1.png": "every_tile_height_3"}),
    drawn("map.bare_ttdpatch_scale_1", ["Patch Game.big"],
          ["--map", "--map-scale=1", "--map-style=owners", "Patch Game.big"],
          ["Patch Game.big.png"],
          [map_check("Patch Game.big.png", "Patch Game.big", "ttd", "owners", b"Patch Game", 1)],
          files={"Patch Game.big": MAP_TTDP}),
    drawn("map.tto_terrain_scale_8", ["TRT02.SV1"], ["--map", "--map-scale=8", "TRT02.SV1"],
          ["TRT02.SV1.png"],
          [map_check("TRT02.SV1.png", "TRT02.SV1", "tto", "terrain", b"Every old tile", 8)],
          files={"TRT02.SV1": SAVE_TTO}),
    drawn("map.tto_bare_owners", ["Old@3A Game.big"],
          ["--map", "--map-style=owners", "Old@3A Game.big"], ["Old@3A Game.big.png"],
          [map_check("Old@3A Game.big.png", "Old@3A Game.big", "tto", "owners", b"Old: Game")],
          files={"Old@3A Game.big": MAP_TTO}),
    drawn("map.control_bytes_in_title", ["TRT03.SV1"], ["--map", "TRT03.SV1"], ["TRT03.SV1.png"],
          [map_check("TRT03.SV1.png", "TRT03.SV1", "ttd", "terrain", b"Lake?? and ??\xe9")],
          files={"TRT03.SV1": SAVE_ODD}),
    # Where the pictures go.
    drawn("map.several_into_folder", ["TRT00.SV1", "TRT01.SV1"],
          ["--map", "TRT00.SV1", "TRT01.SV1", "-o", "maps/"],
          ["maps/TRT00.SV1.png", "maps/TRT01.SV1.png"],
          [map_check("maps/TRT01.SV1.png", "TRT01.SV1", "ttd", "terrain", b"Every tile")],
          files={"TRT00.SV1": SAMPLE, "TRT01.SV1": SAVE_TTD, "maps": DIR}),
    drawn("map.folder_without_separator", ["saves/TRT00.SV1"],
          ["--map", "saves/TRT00.SV1", "-o", "maps"], ["maps/TRT00.SV1.png"], [],
          files={"saves/TRT00.SV1": SAMPLE, "maps": DIR}),
    drawn("map.named_output", ["TRT00.SV1"], ["--map", "-o", "lake.png", "TRT00.SV1"],
          ["lake.png"], [], files={"TRT00.SV1": SAMPLE}),
    drawn("map.picture_replaced", ["TRT00.SV1"], ["--map", "TRT00.SV1"], ["TRT00.SV1.png"],
          [map_check("TRT00.SV1.png", "TRT00.SV1", "ttd", "terrain", SAMPLE_TITLE)],
          files={"TRT00.SV1": SAMPLE, "TRT00.SV1.png": data(b"an old picture")}),
    drawn("map.device_name_escaped", ["CON.SV1"], ["--map", "CON.SV1"], ["@43ON.SV1.png"], [],
          files={"CON.SV1": SAMPLE}),
    case("map.standard_input", ["--map", "-", "-o", "in.png"], files={"TRT00.SV1": SAMPLE},
         stdin="TRT00.SV1", after={"in.png": "?"},
         checks=[map_check("in.png", "TRT00.SV1", "ttd", "terrain", SAMPLE_TITLE)],
         stdout="Opening standard input... done.\nSize: @{TRT00.SV1:size} byte(s).  Loading... done.\n"
                + saved("in.png")),
    # What cannot be drawn: the reason, no picture, the other files drawn.
    case("map.not_a_game_then_a_game", ["--map", "junk.bin", "TRT00.SV1"],
         files={"junk.bin": data(b"not a game"), "TRT00.SV1": SAMPLE},
         after={"TRT00.SV1.png": "?"},
         stdout=loaded("junk.bin", 10) + loaded("TRT00.SV1", "@{TRT00.SV1:size}")
         + saved("TRT00.SV1.png"),
         stderr=TYPE_UNKNOWN, status=1,
         combined=loaded("junk.bin", 10) + TYPE_UNKNOWN + loaded("TRT00.SV1", "@{TRT00.SV1:size}")
         + saved("TRT00.SV1.png")),
    case("map.missing_file", ["--map", "missing.sv1", "TRT00.SV1"], files={"TRT00.SV1": SAMPLE},
         after={"TRT00.SV1.png": "?"},
         stdout=opening("missing.sv1") + " Error!\n" + loaded("TRT00.SV1", "@{TRT00.SV1:size}")
         + saved("TRT00.SV1.png"),
         stderr="** Cannot open input file (No such file or directory)\n", status=1),
    case("map.wrong_file_checksum", ["--map", "TRT01.SV1"],
         files={"TRT01.SV1": wrong_file_checksum(SAVE_TTD)},
         stdout=loaded("TRT01.SV1", "@{TRT01.SV1:size}"),
         stderr=CHECKSUM_INCORRECT + ABORT_F, status=1),
    drawn("map.wrong_file_checksum_forced", ["TRT01.SV1"], ["--map", "-f", "TRT01.SV1"],
          ["TRT01.SV1.png"], [map_check("TRT01.SV1.png", "TRT01.SV1", "ttd", "terrain", b"Every tile")],
          files={"TRT01.SV1": wrong_file_checksum(SAVE_TTD)}, stderr=CHECKSUM_INCORRECT + PROCEED_F),
    case("map.cut_game_data", ["--map", "cut.sv1"], files={"cut.sv1": truncated_rle(SAVE_TTD)},
         stdout=loaded("cut.sv1", "@{cut.sv1:size}"), stderr=NOT_WHOLE, status=1),
    case("map.cut_file_forced", ["--map", "-f", "cut.sv1"], files={"cut.sv1": cut(SAVE_TTD, 5000)},
         stdout=loaded("cut.sv1", 5000), stderr=CHECKSUM_INCORRECT + PROCEED_F + NOT_WHOLE,
         status=1),
    case("map.bare_data_forced_to_another_length", ["--map", "-tto", "Deluxe.big"],
         files={"Deluxe.big": MAP_TTD}, stdout=loaded("Deluxe.big", 618873), stderr=NOT_WHOLE,
         status=1),
    case("map.demonstration", ["--map", "Demo.big"], files={"Demo.big": demo()},
         stdout=loaded("Demo.big", 430894), stderr=DEMO_UNKNOWN, status=1),
    case("map.named_like_a_savegame", ["--map", "TRT00.SV1", "-o", "TRT09.SV1"],
         files={"TRT00.SV1": SAMPLE, "TRT09.SV1": data(b"keep me")},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}"),
         stderr='** Error: "TRT09.SV1" is named like a savegame or bare game data, and the map '
                'would overwrite it with a picture.' + ABORT_F, status=1),
    case("map.named_like_bare_data_forced", ["--map", "-f", "TRT00.SV1", "-o", "x.BIG"],
         files={"TRT00.SV1": SAMPLE, "x.BIG": data(b"replace me")}, after={"x.BIG": "?"},
         stdout=loaded("TRT00.SV1", "@{TRT00.SV1:size}") + saved("x.BIG"),
         stderr='** Error: "x.BIG" is named like a savegame or bare game data, and the map '
                'would overwrite it with a picture.' + PROCEED_F),
    # The command line.
    refused("map.refuses_c", ["--map", "-c", "TRT00.SV1"], "Option -c cannot be used with --map\n"),
    refused("map.refuses_d", ["--map", "-d", "TRT00.SV1"], "Option -d cannot be used with --map\n"),
    refused("map.refuses_e", ["-E", "--map", "TRT00.SV1"], "Option -E cannot be used with --map\n"),
    refused("map.refuses_m", ["--map", "-fm", "TRT00.SV1"], "Option -m cannot be used with --map\n"),
    refused("map.refuses_title", ["--map", "-title=x", "TRT00.SV1"],
            "Option -title cannot be used with --map\n"),
    refused("map.refuses_name", ["--map", "-name", "x", "TRT00.SV1"],
            "Option -name cannot be used with --map\n"),
    refused("map.refuses_extension", ["--map", "-ss1", "TRT00.SV1"],
            "Option -ss1 cannot be used with --map\n"),
    refused("map.refuses_letter", ["--map", "-trh", "TRT00.SV1"],
            "Option -trh cannot be used with --map\n"),
    refused("map.refuses_list", ["-l", "--map", "TRT00.SV1"], "Option -l cannot be used with --map\n"),
    refused("map.refuses_json", ["--map", "--json", "TRT00.SV1"],
            "Option --json cannot be used with --map\n"),
    refused("map.style_without_map", ["--map-style=owners", "TRT00.SV1"],
            "Option --map-style needs --map\n"),
    refused("map.scale_without_map", ["--map-scale=1", "TRT00.SV1"],
            "Option --map-scale needs --map\n"),
    refused("map.style_unknown", ["--map", "--map-style=relief", "TRT00.SV1"],
            "Option --map-style takes terrain, owners or height, not \"relief\"\n"),
    refused("map.style_upper_case", ["--map", "--map-style=HEIGHT", "TRT00.SV1"],
            "Option --map-style takes terrain, owners or height, not \"HEIGHT\"\n"),
    refused("map.style_as_next_argument", ["--map", "--map-style", "owners", "TRT00.SV1"],
            "Option --map-style requires an argument\n"),
    refused("map.scale_too_large", ["--map", "--map-scale=9", "TRT00.SV1"],
            "Option --map-scale takes a whole number from 1 to 8, not \"9\"\n"),
    refused("map.one_output_for_two_files", ["--map", "TRT00.SV1", "TRT00.SV1", "-o", "x.png"],
            "Option -o names one file, but --map was given 2 files\n"),
    refused("map.standard_input_needs_output", ["--map", "-"],
            "The map of standard input (\"-\") needs -o\n"),
    refused("map.no_file", ["--map"], "No input file specified\n"),
]
