// The map of a game: each tile's class from its type and detail bytes, its
// owner, and the three styles' pictures drawn from them.
#include <cstdlib>
#include <cstring>

#include "misc/le.h"
#include "rle/rle.h"

// Owner bytes that are no company.
static constexpr uint8_t OWNER_COMPANIES = 8;  // 0..7 are companies
static constexpr uint8_t OWNER_TOWN_BIT = 0x80;

// Clear land's sub-kinds, detail bits 2-4.
static const tile_class CLEAR_KINDS[8] = {TILE_GRASS, TILE_ROUGH,  TILE_ROCKS, TILE_FIELDS,
                                          TILE_SNOW,  TILE_DESERT, TILE_GRASS, TILE_GRASS};

static tile_class water_class(uint8_t detail) {
  // Only sea and coast (high nibble 0) tell the coast by bit 0; locks and
  // depots lie in water.
  return (detail >> 4) == 0 && (detail & 1) != 0 ? TILE_COAST : TILE_WATER;
}

tile_class map_tile_class(sv_version_code version, uint8_t type_height, uint8_t detail) {
  switch (type_height >> 4) {
    case TILE_TYPE_CLEAR:
      return CLEAR_KINDS[(detail >> 2) & 7];
    case TILE_TYPE_RAIL:
      return TILE_RAIL;
    case TILE_TYPE_ROAD:
      return TILE_ROAD;
    case TILE_TYPE_HOUSE:
      return TILE_HOUSE;
    case TILE_TYPE_TREES:
      return TILE_TREES;
    case TILE_TYPE_STATION:
      return TILE_STATION;
    case TILE_TYPE_WATER:
      return water_class(detail);
    case TILE_TYPE_BORDER:
      return TILE_BORDER;
    case TILE_TYPE_INDUSTRY:
      return TILE_INDUSTRY;
    case TILE_TYPE_TUNNEL_BRIDGE:
      return TILE_TUNNEL_BRIDGE;
    case TILE_TYPE_OBJECT:
      return TILE_OBJECT;
    case TILE_TYPE_MONORAIL:
      return version == SV_VER_TTO ? TILE_RAIL : TILE_GRASS;
    default:
      return TILE_GRASS;
  }
}

// Whether company `k` (0..7) is in use: its name string id is not 0.
static bool company_in_use(const uint8_t *data, const bare_layout *layout, uint32_t k) {
  const record_array &companies = layout->companies;
  return get_le16(data + companies.offset + k * companies.size) != 0;
}

// Whether the owner byte of a tile of `type` is judged: the types whose
// owner the game checks and converts.

owner_class map_owner_class(const uint8_t *data, const bare_layout *layout, uint32_t tile) {
  uint8_t type = data[layout->map_type_height + tile] >> 4;
  if (type == TILE_TYPE_WATER) return OWNER_CLASS_WATER;
  if (type == TILE_TYPE_BORDER) return OWNER_CLASS_BORDER;
  if (type == TILE_TYPE_HOUSE) return OWNER_CLASS_TOWN;
  if (type == TILE_TYPE_INDUSTRY) return OWNER_CLASS_INDUSTRY;
  if (!tile_owner_judged(layout->version, type)) return OWNER_CLASS_LAND;
  uint8_t owner = data[layout->map_owner + tile];
  if (owner < OWNER_COMPANIES) {
    if (!company_in_use(data, layout, owner)) return OWNER_CLASS_LAND;
    return static_cast<owner_class>(OWNER_CLASS_COMPANY + owner);
  }
  bool town_bit = (owner & OWNER_TOWN_BIT) != 0;
  if (layout->version == SV_VER_TTD && town_bit &&
      (type == TILE_TYPE_ROAD || type == TILE_TYPE_TUNNEL_BRIDGE))
    return OWNER_CLASS_TOWN;
  return OWNER_CLASS_LAND;
}

// --- Colours -----------------------------------------------------------------

namespace {
struct rgb {
  uint8_t r, g, b;
};
}  // namespace

// Close to the game's own look, by tile_class.
static const rgb TERRAIN_COLOURS[TILE_CLASSES] = {
    {48, 80, 176},    // water
    {176, 168, 104},  // coast
    {84, 140, 48},    // grass
    {112, 120, 64},   // rough land
    {132, 124, 116},  // rocks
    {176, 148, 72},   // fields
    {236, 240, 244},  // snow
    {224, 200, 128},  // desert
    {36, 96, 32},     // trees
    {112, 92, 76},    // rail
    {72, 72, 72},     // road
    {180, 96, 80},    // town buildings
    {168, 56, 168},   // industries
    {240, 208, 64},   // stations
    {150, 150, 164},  // tunnels and bridges
    {216, 216, 216},  // objects
    {0, 0, 0},        // the border
};

// Land is shaded by height: 70% of its colour at sea level, all of it at 15.
static bool shaded(tile_class c) { return c >= TILE_GRASS && c <= TILE_TREES; }

static rgb terrain_colour(tile_class c, uint32_t height) {
  rgb colour = TERRAIN_COLOURS[c];
  if (!shaded(c)) return colour;
  uint32_t factor = 176 + 5 * height;
  return rgb{static_cast<uint8_t>(colour.r * factor / 251),
             static_cast<uint8_t>(colour.g * factor / 251),
             static_cast<uint8_t>(colour.b * factor / 251)};
}

// Muted, so that the companies stand out; by owner_class.
static const rgb OWNER_CLASS_COLOURS[OWNER_CLASS_COMPANY] = {
    {72, 100, 150},   // water
    {0, 0, 0},        // the border
    {128, 140, 112},  // land
    {184, 168, 156},  // towns
    {148, 124, 156},  // industries
};

// The company colours by Deluxe's colour byte.
static const rgb COMPANY_COLOURS[16] = {
    {28, 52, 160},    // dark blue
    {112, 196, 112},  // pale green
    {232, 120, 176},  // pink
    {240, 208, 32},   // yellow
    {208, 32, 32},    // red
    {96, 176, 232},   // light blue
    {32, 168, 32},    // green
    {16, 100, 40},    // dark green
    {48, 96, 224},    // blue
    {236, 220, 164},  // cream
    {176, 112, 176},  // mauve
    {112, 40, 160},   // purple
    {240, 128, 16},   // orange
    {128, 72, 32},    // brown
    {152, 152, 152},  // grey
    {250, 250, 250},  // white
};
static constexpr int32_t COLOUR_GREY = 14;

// Company k's colour in the numbering of COMPANY_COLOURS; grey where the
// byte names none.
static int32_t company_colour(const uint8_t *data, const bare_layout *layout, uint32_t k) {
  const record_array &companies = layout->companies;
  int32_t colour = company_colour_of(
      layout->version, data[companies.offset + k * companies.size + COMPANY_COLOUR_OFFSET]);
  return colour >= 0 ? colour : COLOUR_GREY;
}

static void set_entry(map_picture *picture, uint32_t index, rgb colour) {
  picture->palette[3 * index] = colour.r;
  picture->palette[3 * index + 1] = colour.g;
  picture->palette[3 * index + 2] = colour.b;
}

// --- Drawing -----------------------------------------------------------------
//
// Every style fits a palette: 122 terrain colours, 13 of owners, at most 16
// greys.

// Draws every tile row, mirrored, each tile `scale` pixels wide of the
// palette index `tile_index(tile)`, and repeats each pixel row `scale`
// times.
template <class TileIndex>
static void draw_tiles(map_picture *picture, uint32_t scale, TileIndex &&tile_index) {
  size_t stride = static_cast<size_t>(picture->side) + 1;
  for (uint32_t y = 0; y < MAP_SIDE; y++) {
    uint8_t *row = picture->pixels + static_cast<size_t>(y) * scale * stride;
    row[0] = 0;
    for (uint32_t c = 0; c < MAP_SIDE; c++)
      memset(row + 1 + c * scale, tile_index(y * MAP_SIDE + MAP_SIDE - 1 - c), scale);
    for (uint32_t k = 1; k < scale; k++) memcpy(row + k * stride, row, stride);
  }
}

// The terrain palette: each shaded class at every height (16 entries from
// its first), then each flat class once. 7 * 16 + 10 entries.
static constexpr uint32_t TERRAIN_SHADED = TILE_TREES - TILE_GRASS + 1;
static constexpr uint32_t TERRAIN_PALETTE_SIZE =
    TERRAIN_SHADED * 16 + TILE_CLASSES - TERRAIN_SHADED;
static_assert(TERRAIN_PALETTE_SIZE <= 256, "the terrain's colours fit a palette");

static uint8_t terrain_index(tile_class c, uint32_t height) {
  if (shaded(c)) return static_cast<uint8_t>((c - TILE_GRASS) * 16 + height);
  uint32_t flat = c < TILE_GRASS ? static_cast<uint32_t>(c) : c - TERRAIN_SHADED;
  return static_cast<uint8_t>(TERRAIN_SHADED * 16 + flat);
}

static void draw_terrain(const uint8_t *data, const bare_layout *layout, map_picture *picture,
                         uint32_t scale) {
  for (uint32_t c = 0; c < TILE_CLASSES; c++) {
    tile_class kind = static_cast<tile_class>(c);
    for (uint32_t h = 0; h < (shaded(kind) ? 16u : 1u); h++)
      set_entry(picture, terrain_index(kind, h), terrain_colour(kind, h));
  }
  picture->palette_size = TERRAIN_PALETTE_SIZE;
  const uint8_t *type_height = data + layout->map_type_height;
  const uint8_t *detail = data + layout->map_detail;
  draw_tiles(picture, scale, [&](uint32_t tile) {
    tile_class c = map_tile_class(layout->version, type_height[tile], detail[tile]);
    return terrain_index(c, type_height[tile] & 15u);
  });
}

static void draw_owners(const uint8_t *data, const bare_layout *layout, map_picture *picture,
                        uint32_t scale) {
  for (uint32_t i = 0; i < OWNER_CLASS_COMPANY; i++) set_entry(picture, i, OWNER_CLASS_COLOURS[i]);
  for (uint32_t k = 0; k < OWNER_COMPANIES; k++)
    set_entry(picture, OWNER_CLASS_COMPANY + k, COMPANY_COLOURS[company_colour(data, layout, k)]);
  picture->palette_size = OWNER_CLASS_COMPANY + OWNER_COMPANIES;
  draw_tiles(picture, scale, [&](uint32_t tile) { return map_owner_class(data, layout, tile); });
}

// grey = 256 * h / (1 + highest h), the palette index being h.
static void draw_height(const uint8_t *data, const bare_layout *layout, map_picture *picture,
                        uint32_t scale) {
  const uint8_t *type_height = data + layout->map_type_height;
  uint32_t highest = 0;
  for (uint32_t t = 0; t < MAP_TILES; t++) {
    uint32_t h = type_height[t] & 15u;
    if (h > highest) highest = h;
  }
  for (uint32_t h = 0; h <= highest; h++) {
    uint8_t grey = static_cast<uint8_t>(256 * h / (1 + highest));
    set_entry(picture, h, rgb{grey, grey, grey});
  }
  picture->palette_size = highest + 1;
  draw_tiles(picture, scale,
             [&](uint32_t tile) { return static_cast<uint8_t>(type_height[tile] & 15); });
}

int draw_map(const uint8_t *data, const bare_layout *layout, map_style_code style, int32_t scale,
             map_picture *picture) {
  internal_check(scale >= 1 && scale <= MAP_SCALE_MAX, "MapScaleRange");
  uint32_t s = static_cast<uint32_t>(scale);
  picture->side = MAP_SIDE * s;
  picture->palette_size = 0;
  picture->pixels =
      static_cast<uint8_t *>(malloc(static_cast<size_t>(picture->side) * (picture->side + 1)));
  if (picture->pixels == nullptr) return 1;
  switch (style) {
    case MAP_STYLE_TERRAIN:
      draw_terrain(data, layout, picture, s);
      return 0;
    case MAP_STYLE_OWNERS:
      draw_owners(data, layout, picture, s);
      return 0;
    case MAP_STYLE_HEIGHT:
      draw_height(data, layout, picture, s);
      return 0;
  }
  ui_internal_check_failed("MapStyle");
}
