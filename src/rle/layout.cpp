// The layout of whole Deluxe and Transport Tycoon game data: offsets of the
// records and map arrays, those behind the vehicle array moved by TTDPatch's
// enlargement of it.
#include "rle/rle.h"

static constexpr bare_layout ttd_layout = {
    .version = SV_VER_TTD,
    .shift = 0,
    .towns = {.offset = 612, .count = 70, .size = 94},
    .stations = {.offset = 298170, .count = 250, .size = 142},
    .industries = {.offset = 333670, .count = 90, .size = 54},
    .companies = {.offset = 338530, .count = 8, .size = 946},
    .vehicles = {.offset = 346098, .count = 850, .size = 128},
    .custom_names = {.offset = 454898, .count = 500, .size = 32},
    .signs = {.offset = 479090, .count = 40, .size = 14},
    .map_owner = 19642,
    .map_index = 85178,
    .map_type_height = 487801,
    .map_detail = 553337,
    .player_slots = 487672,
    .town_name_style = 487693,
    .difficulty = 487694,
    .landscape = 487729,
    .end = TTD_BIG_SIZE,
};

static constexpr bare_layout tto_layout = {
    .version = SV_VER_TTO,
    .shift = 0,
    .towns = {.offset = 612, .count = 80, .size = 78},
    .stations = {.offset = 146342, .count = 200, .size = 126},
    .industries = {.offset = 171542, .count = 100, .size = 40},
    .companies = {.offset = 175542, .count = 8, .size = 818},
    .vehicles = {.offset = 182086, .count = 800, .size = 128},
    .custom_names = {.offset = 284486, .count = 200, .size = 24},
    .signs = {.offset = 297478, .count = 40, .size = 14},
    .map_owner = 15270,
    .map_index = 80806,
    .map_type_height = 300829,
    .map_detail = 366365,
    .player_slots = 300772,
    .town_name_style = 300793,
    .difficulty = 300794,
    .landscape = 0,
    .end = TTO_BIG_SIZE,
};

// Moves every field from the custom names on, which lie behind the vehicle
// array, by `shift`; the vehicle array itself grows by as much.
static bare_layout shifted_layout(bare_layout layout, uint32_t shift) {
  layout.shift = shift;
  layout.vehicles.count += shift / layout.vehicles.size;
  layout.custom_names.offset += shift;
  layout.signs.offset += shift;
  layout.map_type_height += shift;
  layout.map_detail += shift;
  layout.player_slots += shift;
  layout.town_name_style += shift;
  layout.difficulty += shift;
  layout.landscape += shift;
  layout.end += shift;
  return layout;
}

int32_t company_colour_of(sv_version_code version, uint32_t value) {
  // Transport Tycoon's colour k is Deluxe's tto_colours[k].
  static constexpr int8_t tto_colours[GAME_COLOURS] = {0, 14, 3, 4,  11, 7, 12, 1,
                                                       8, 6,  9, 13, 15, 5, 10, 2};
  static constexpr int32_t TTO_ABOVE = 14;  // grey
  if (version != SV_VER_TTO) return value < GAME_COLOURS ? static_cast<int32_t>(value) : -1;
  return value < GAME_COLOURS ? tto_colours[value] : TTO_ABOVE;
}

int bare_layout_of(sv_version_code version, int32_t ttdp, uint32_t length, bare_layout *layout) {
  bare_layout found;
  if (version == SV_VER_TTO) {
    found = tto_layout;
  } else if (version == SV_VER_TTD) {
    // No extension byte stands for a larger multiplier.
    if (ttdp < 1 || ttdp > TTDP_MAX_EXT_BYTE) return 2;
    found = shifted_layout(ttd_layout, vehicle_array_shift(ttdp));
  } else {
    return 1;
  }
  if (length < found.end) return 3;
  *layout = found;
  return 0;
}
