"""The check ("map", path, {...}) of a picture that --map wrote: read by the
test's own PNG reader (tests/png/pngread.py, Python's zlib underneath) and
held against what the game data says of each tile, from the game-data
facts, not from gradlow's tables:

- height: every pixel is the grey 256 * h / (1 + highest h) of its tile;
- owners and terrain: every pixel has the colour of its tile's class (for
  shaded land, of its class and height); each class has one colour, and
  different classes have different colours (companies: different colour
  bytes, different colours); shaded land is lighter the higher it is.

Pixel column c of row y shows tile (255 - c // scale, y // scale).
"""

import os
import sys

from fixtures import TTD_BIG_SIZE, map_layout, rle_decode

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "png"))
import pngread  # noqa: E402

CLEAR_KINDS = ["grass", "rough", "rocks", "fields", "snow", "desert", "grass", "grass"]
TYPES = {1: "rail", 2: "road", 3: "house", 4: "trees", 5: "station", 7: "border",
         8: "industry", 9: "tunnel or bridge", 10: "object"}
SHADED = {"grass", "rough", "rocks", "fields", "snow", "desert", "trees"}
# Transport Tycoon's colour numbers in Deluxe's numbering.
TTO_COLOURS = [0, 14, 3, 4, 11, 7, 12, 1, 8, 6, 9, 13, 15, 5, 10, 2]


def tile_class(variant, type_height, detail):
    kind = type_height >> 4
    if kind == 0:
        return CLEAR_KINDS[(detail >> 2) & 7]
    if kind == 6:
        return "coast" if detail >> 4 == 0 and detail & 1 else "water"
    if kind == 11:
        return "rail" if variant == "tto" else "grass"
    return TYPES.get(kind, "grass")


def owner_class(variant, game, lay, t):
    kind = game[lay["type_height"] + t] >> 4
    simple = {6: "water", 7: "border", 3: "town", 8: "industry"}
    if kind in simple:
        return simple[kind]
    judged = kind in (1, 2, 5, 9) or (variant == "tto" and kind == 11)
    if not judged:
        return "land"
    owner = game[lay["owner"] + t]
    if owner < 8:
        rec = lay["companies"] + owner * lay["company_size"]
        in_use = game[rec] | game[rec + 1]
        return "company %d" % owner if in_use else "land"
    if variant == "ttd" and owner & 0x80 and kind in (2, 9):
        return "town"
    return "land"


def company_colour(variant, game, lay, k):
    colour = game[lay["companies"] + k * lay["company_size"] + 24]
    if colour > 15:
        return 14
    return TTO_COLOURS[colour] if variant == "tto" else colour


def game_data(content, variant):
    """Bare data as it is, or a savegame's decoded."""
    if len(content) in (TTD_BIG_SIZE, 431901) or len(content) > TTD_BIG_SIZE:
        return content
    tlen = 47 if variant == "ttd" else 39
    return rle_decode(content[tlen + 2:-4])[0]


def check_map(path, content, wanted, named, ctx):
    """Problems of the picture `content` against what is wanted: "game" (a blob name),
    "variant", "style", "scale", "title" (the bytes of the Title text)."""
    variant, style, scale = wanted["variant"], wanted["style"], wanted.get("scale", 2)
    try:
        pic = pngread.read(content)
    except Exception as e:  # a picture that cannot be read is the finding
        return ["map: %s cannot be read: %s" % (path, e)]
    problems = []
    side = 256 * scale
    if (pic["width"], pic["height"]) != (side, side):
        return ["map: %s is %dx%d, not %dx%d" % (path, pic["width"], pic["height"], side, side)]
    if pic["colour_type"] != 3:
        problems.append("map: %s is not a palette picture" % path)
    if pic["text"] != {"Title": wanted["title"]}:
        problems.append("map: %s has the texts %r" % (path, pic["text"]))
    game = game_data(named[wanted["game"]].get(ctx), variant)
    lay = map_layout(variant, len(game) if variant == "tto" else
                     TTD_BIG_SIZE + (len(game) - TTD_BIG_SIZE) // 108800 * 108800)
    heights = [game[lay["type_height"] + t] & 15 for t in range(65536)]
    highest = max(heights)

    def key_of(t):
        if style == "height":
            g = 256 * heights[t] // (1 + highest)
            return (g, g, g)
        if style == "owners":
            c = owner_class(variant, game, lay, t)
            if c.startswith("company"):
                return ("company colour", company_colour(variant, game, lay, int(c[-1])))
            return c
        c = tile_class(variant, game[lay["type_height"] + t], game[lay["detail"] + t])
        return (c, heights[t]) if c in SHADED else c

    colour_of = {}
    wrong = 0
    for y in range(side):
        row = pic["rgb"][y]
        for c in range(side):
            t = (y // scale) * 256 + 255 - c // scale
            key = key_of(t)
            if style == "height":
                if row[c] != key:
                    wrong += 1
                continue
            seen = colour_of.setdefault(key, row[c])
            if seen != row[c]:
                wrong += 1
    if wrong:
        problems.append("map: %s has %d pixels of another colour than their tile's" % (path, wrong))
    if style != "height":
        by_colour = {}
        for key, colour in colour_of.items():
            by_colour.setdefault(colour, []).append(key)
        shared = [keys for keys in by_colour.values() if len(keys) > 1]
        if shared:
            problems.append("map: %s gives one colour to %r" % (path, shared[0]))
        for c in SHADED:
            levels = [sum(colour_of[(c, h)]) for h in range(16) if (c, h) in colour_of]
            if levels != sorted(set(levels)):
                problems.append("map: %s shades %s not lighter with height" % (path, c))
    return problems
