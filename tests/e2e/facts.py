"""What the listing tells of the game inside whole Deluxe and Transport
Tycoon data, worked out here from the format notes, apart from the
program's reader: the expectations of the listing's facts keys, its Date
and Money columns and its import-check problems."""

import datetime
import struct

# Offsets (TTD with its TTDPatch shift behind the vehicle array, TTO).
LAYOUT = {
    "ttd": dict(towns=(612, 70, 94), stations=(298170, 250, 142),
                industries=(333670, 90, 54), companies=(338530, 8, 946),
                vehicles=(346098, 850, 128), names=(454898, 500, 32),
                signs=(479090, 40, 14), owner=19642, slots=487672, style=487693,
                loan=487702, type_height=487801, detail=553337, founded=694,
                end=618873),
    "tto": dict(towns=(612, 80, 78), stations=(146342, 200, 126),
                industries=(171542, 100, 40), companies=(175542, 8, 818),
                vehicles=(182086, 800, 128), names=(284486, 200, 24),
                signs=(297478, 40, 14), owner=15270, slots=300772, style=300793,
                loan=300802, type_height=300829, detail=366365, founded=580,
                end=431901),
}
MOVED = ("names", "signs", "slots", "style", "loan", "type_height", "detail", "end")
VEHICLE_STEP = 108800

COLOURS = ["dark blue", "pale green", "pink", "yellow", "red", "light blue", "green",
           "dark green", "blue", "cream", "mauve", "purple", "orange", "brown", "grey",
           "white"]
TTO_COLOURS = [0, 14, 3, 4, 11, 7, 12, 1, 8, 6, 9, 13, 15, 5, 10, 2]
STYLES = ["english", "french", "german", "american", "latin-american", "silly"]

# The problems of the import check, those read from the game data.
IMPORT_CHECK_CODES = {"openttd_water_tile", "no_town", "no_loan", "unused_owner"}

FACT_KEYS = ["date", "companies", "towns", "stations", "industries", "vehicle_records",
             "signs", "town_names", "town_name_style"]


def _u16(raw, at):
    return struct.unpack_from("<H", raw, at)[0]


def _layout(variant, multiplier):
    lay = dict(LAYOUT[variant])
    shift = (multiplier - 1) * VEHICLE_STEP if variant == "ttd" else 0
    for key in MOVED:
        if isinstance(lay[key], tuple):
            lay[key] = (lay[key][0] + shift,) + lay[key][1:]
        else:
            lay[key] += shift
    offset, count, size = lay["vehicles"]
    lay["vehicles"] = (offset, count + shift // size, size)
    return lay


def _custom(raw, lay, slot):
    """(kind, text): the text of a custom-name slot, up to its NUL or its
    end, as the characters of the same numbers."""
    offset, count, size = lay["names"]
    if slot >= count:
        return "unknown", None
    text = raw[offset + slot * size:offset + (slot + 1) * size].split(b"\0")[0]
    return "custom", text.decode("latin-1")


def _ttd_name(raw, lay, ident):
    if ident == 0x0006:
        return "empty", None
    if ident == 0x7000:
        return "unnamed", None
    if 0x7800 <= ident <= 0x79FF:
        return _custom(raw, lay, ident & 0x1FF)
    return "automatic", None


def _tto_company_name(raw, lay, ident):
    if ident == 0x4C00:
        return "unnamed", None
    if ident >> 8 == 0x52:
        return _custom(raw, lay, ident & 0xFF)
    return "automatic", None


def _tto_president(raw, lay, ident):
    if ident == 0x4CDA:
        return "automatic", None
    if ident == 0x0006:
        return "empty", None
    return _custom(raw, lay, ident & 0xFF)


def _town_name(raw, lay, variant, ident):
    if variant == "tto":
        return None if ident == 0x10B6 else _custom(raw, lay, ident & 0xFF)[1]
    return _custom(raw, lay, ident - 0x7800)[1] if ident >= 0x7800 else None


def _in_use(raw, array, width=2):
    offset, count, size = array
    return sum(1 for i in range(count)
               if (raw[offset + i * size] if width == 1 else _u16(raw, offset + i * size)))


def facts(raw, variant, multiplier=1):
    """The facts keys of the listing for whole data of `variant` ("ttd",
    "tto") with the TTDPatch vehicle multiplier; plus, under "_problems",
    the import check's (code, text, extra keys) and under "_money" player
    1's money."""
    lay = _layout(variant, multiplier)
    days = _u16(raw, 0)
    date = (datetime.date(1920, 1, 1) + datetime.timedelta(days=days)).isoformat()
    slots = raw[lay["slots"]], raw[lay["slots"] + 1]
    companies = []
    offset, count, size = lay["companies"]
    for i in range(count):
        at = offset + i * size
        ident = _u16(raw, at)
        if ident == 0:
            continue
        president = _u16(raw, at + 10)
        if variant == "tto":
            kind, name = _tto_company_name(raw, lay, ident)
            pkind, pname = _tto_president(raw, lay, president)
            colour = raw[at + 24]
            colour = COLOURS[TTO_COLOURS[colour]] if colour < 16 else "grey"
        else:
            kind, name = _ttd_name(raw, lay, ident)
            pkind, pname = _ttd_name(raw, lay, president)
            colour = COLOURS[raw[at + 24]] if raw[at + 24] < 16 else None
        money, loan = struct.unpack_from("<ii", raw, at + 16)
        companies.append(dict(slot=i, name=name, name_kind=kind, president=pname,
                              president_kind=pkind, money=money, loan=loan, colour=colour,
                              founded=_u16(raw, at + lay["founded"]),
                              player=1 if slots[0] == i else 2 if slots[1] == i else None))
    offset, count, size = lay["towns"]
    town_names = [_town_name(raw, lay, variant, _u16(raw, offset + i * size + 4))
                  for i in range(count) if _u16(raw, offset + i * size)]
    style = raw[lay["style"]]
    out = dict(date=date, companies=companies, towns=len(town_names),
               stations=_in_use(raw, lay["stations"]),
               industries=_in_use(raw, lay["industries"]),
               vehicle_records=_in_use(raw, lay["vehicles"], 1),
               signs=_in_use(raw, lay["signs"]), town_names=town_names,
               town_name_style=STYLES[style] if style < len(STYLES) else None)
    out["_problems"] = _problems(raw, lay, variant, companies, len(town_names))
    player_1 = [c for c in companies if c["player"] == 1]
    out["_money"] = str(player_1[0]["money"]) if player_1 else "-"
    return out


def _problems(raw, lay, variant, companies, towns):
    used = {c["slot"] for c in companies}
    judged = {1, 2, 5, 9} | ({11} if variant == "tto" else set())
    water, unused = [], 0
    for t in range(65536):
        kind = raw[lay["type_height"] + t] >> 4
        detail = raw[lay["detail"] + t]
        if kind == 6 and detail >> 4 not in (0, 1, 8):
            water.append((t % 256, t // 256, detail))
        elif kind in judged and raw[lay["owner"] + t] < 8 and raw[lay["owner"] + t] not in used:
            unused += 1
    out = []
    if water:
        x, y, detail = water[0]
        out.append(("openttd_water_tile",
                    "OpenTTD 13 stops loading at the water tile x %d, y %d (detail value "
                    "0x%02X)%s" % (x, y, detail, ", and at more such tiles" if len(water) > 1
                                   else ""), dict(x=x, y=y)))
    if towns == 0:
        out.append(("no_town", "no town: OpenTTD cannot start the game", {}))
    if _u16(raw, lay["loan"]) == 0:
        out.append(("no_loan", "the maximum loan is 0: OpenTTD 13 stops loading", {}))
    if unused:
        out.append(("unused_owner",
                    "%d rail, road, station, tunnel or bridge tiles belong to companies not in "
                    "use: OpenTTD removes them" % unused, dict(tiles=unused)))
    return out
