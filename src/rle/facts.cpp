// What whole Deluxe and Transport Tycoon game data tells about the game: the
// date, the companies, the towns and other records in use, and the tiles
// that OpenTTD 13 cannot load. The data is hostile: every read is checked
// against its length, names end inside their slot.
#include <cstring>

#include "misc/le.h"
#include "rle/rle.h"

// Days from 1920-01-01, the game's first day, to 1970-01-01.
static constexpr int32_t DAYS_1920_TO_1970 = 18263;

// Where the fields of a company and a town record lie, the same in either
// variant but for the year founded.
static constexpr uint32_t COMPANY_PRESIDENT = 10;  // u16 string id
static constexpr uint32_t COMPANY_MONEY = 16;      // i32
static constexpr uint32_t COMPANY_LOAN = 20;       // i32
static constexpr uint32_t TOWN_NAME_ID = 4;        // u16

// How a variant differs inside its records.
struct variant_fields {
  uint32_t company_founded;  // u16, the full year
};

static constexpr variant_fields ttd_fields = {.company_founded = 694};
static constexpr variant_fields tto_fields = {.company_founded = 580};

// A checked view of the data: a read that does not fit gives 0.
struct data_view {
  const uint8_t *bytes;
  uint32_t length;
};

static bool fits(const data_view *view, uint32_t offset, uint32_t size) {
  return offset <= view->length && size <= view->length - offset;
}
static uint32_t u8_at(const data_view *view, uint32_t offset) {
  return fits(view, offset, 1) ? view->bytes[offset] : 0;
}
static uint32_t u16_at(const data_view *view, uint32_t offset) {
  return fits(view, offset, 2) ? get_le16(view->bytes + offset) : 0;
}
static int32_t i32_at(const data_view *view, uint32_t offset) {
  return fits(view, offset, 4) ? static_cast<int32_t>(get_le32(view->bytes + offset)) : 0;
}

// The start of record `i` of `array`.
static uint32_t record_at(const record_array *array, uint32_t i) {
  return array->offset + i * array->size;
}

// Counts the records of `array` whose first `width` bytes (1 or 2) are not 0.
static int32_t records_in_use(const data_view *view, const record_array *array, uint32_t width) {
  int32_t used = 0;
  for (uint32_t i = 0; i < array->count; i++) {
    uint32_t at = record_at(array, i);
    if ((width == 1 ? u8_at(view, at) : u16_at(view, at)) != 0) used++;
  }
  return used;
}

// Sets `*name` to the text of custom-name slot `slot`, which ends at its NUL
// or at the slot's end; a slot outside the array is unknown.
static void custom_name(const data_view *view, const bare_layout *layout, uint32_t slot,
                        game_name *name) {
  const record_array *names = &layout->custom_names;
  uint32_t at = record_at(names, slot);
  if (slot >= names->count || !fits(view, at, names->size)) {
    name->kind = NAME_UNKNOWN;
    return;
  }
  uint32_t room = names->size < CUSTOM_NAME_ROOM - 1 ? names->size : CUSTOM_NAME_ROOM - 1;
  uint32_t length = 0;
  while (length < room && view->bytes[at + length] != 0) length++;
  memcpy(name->text, view->bytes + at, length);
  name->text[length] = '\0';
  name->kind = NAME_CUSTOM;
}

// The kind of a name string id of either variant; `*slot` is the custom
// name's slot.
static name_kind ttd_name_kind(uint32_t id, uint32_t *slot) {
  if (id == 0x0006) return NAME_EMPTY;
  if (id == 0x7000) return NAME_UNNAMED;
  if (id >= 0x7800 && id <= 0x79FF) {
    *slot = id & 0x1FF;
    return NAME_CUSTOM;
  }
  // 0x70E4 and 0x70E9 name a company after its town; every other id is a
  // name the game makes as well.
  return NAME_AUTOMATIC;
}

static name_kind tto_company_name_kind(uint32_t id, uint32_t *slot) {
  if (id == 0x4C00) return NAME_UNNAMED;
  if ((id >> 8) == 0x52) {
    *slot = id & 0xFF;
    return NAME_CUSTOM;
  }
  return NAME_AUTOMATIC;
}

static name_kind tto_president_kind(uint32_t id, uint32_t *slot) {
  if (id == 0x4CDA) return NAME_AUTOMATIC;
  if (id == 0x0006) return NAME_EMPTY;
  *slot = id & 0xFF;
  return NAME_CUSTOM;
}

static name_kind tto_town_name_kind(uint32_t id, uint32_t *slot) {
  if (id == 0x10B6) return NAME_AUTOMATIC;
  *slot = id & 0xFF;
  return NAME_CUSTOM;
}

static name_kind ttd_town_name_kind(uint32_t id, uint32_t *slot) {
  if (id < 0x7800) return NAME_AUTOMATIC;
  // Ids past the custom range name slots past the array.
  *slot = id - 0x7800;
  return NAME_CUSTOM;
}

using name_kind_fn = name_kind (*)(uint32_t id, uint32_t *slot);

// Fills `*name` from string id `id` as `kind_of` reads it.
static void read_name(const data_view *view, const bare_layout *layout, uint32_t id,
                      name_kind_fn kind_of, game_name *name) {
  memset(name, 0, sizeof *name);
  uint32_t slot = 0;
  name->kind = kind_of(id, &slot);
  if (name->kind == NAME_CUSTOM) custom_name(view, layout, slot, name);
}

// Reads the companies in use, in slot order; a player slot byte above 7
// names none.
static void read_companies(const data_view *view, const bare_layout *layout,
                           const variant_fields *fields, game_facts *facts) {
  bool tto = layout->version == SV_VER_TTO;
  uint32_t player_1 = u8_at(view, layout->player_slots);
  uint32_t player_2 = u8_at(view, layout->player_slots + 1);
  const record_array *companies = &layout->companies;
  for (uint32_t i = 0; i < companies->count && i < GAME_MAX_COMPANIES; i++) {
    uint32_t at = record_at(companies, i);
    uint32_t name_id = u16_at(view, at);
    if (name_id == 0) continue;
    company_facts *company = &facts->companies[facts->company_count++];
    company->slot = static_cast<int32_t>(i);
    read_name(view, layout, name_id, tto ? tto_company_name_kind : ttd_name_kind, &company->name);
    read_name(view, layout, u16_at(view, at + COMPANY_PRESIDENT),
              tto ? tto_president_kind : ttd_name_kind, &company->president);
    company->money = i32_at(view, at + COMPANY_MONEY);
    company->loan = i32_at(view, at + COMPANY_LOAN);
    company->colour = company_colour_of(layout->version, u8_at(view, at + COMPANY_COLOUR_OFFSET));
    company->founded = static_cast<int32_t>(u16_at(view, at + fields->company_founded));
    company->player = player_1 == i ? 1 : player_2 == i ? 2 : 0;
  }
}

// Counts the towns in use and reads their names, in record order.
static void read_towns(const data_view *view, const bare_layout *layout, game_facts *facts) {
  name_kind_fn kind_of = layout->version == SV_VER_TTO ? tto_town_name_kind : ttd_town_name_kind;
  const record_array *towns = &layout->towns;
  for (uint32_t i = 0; i < towns->count && facts->towns < static_cast<int32_t>(GAME_MAX_TOWNS);
       i++) {
    uint32_t at = record_at(towns, i);
    if (u16_at(view, at) == 0) continue;
    read_name(view, layout, u16_at(view, at + TOWN_NAME_ID), kind_of,
              &facts->town_names[facts->towns++]);
  }
}

// The map check takes 16 tiles at a step, in the compiler's vectors of 16
// bytes (SIMD where the target has it), since a byte-by-byte walk over the
// three arrays costs as much as a quarter of a listing.
typedef uint8_t tile_bytes __attribute__((vector_size(16)));
typedef int8_t tile_mask __attribute__((vector_size(16)));  // -1 where a test holds
constexpr uint32_t TILE_STEP = sizeof(tile_bytes);
static_assert(MAP_TILES % TILE_STEP == 0, "the map is walked in whole steps");

static tile_bytes tiles_at(const uint8_t *bytes) {
  tile_bytes v;
  memcpy(&v, bytes, sizeof v);
  return v;
}

// The tile types that OpenTTD judges by their owner, and which owner bytes
// name a company not in use, as the shorter list to compare with: the
// companies in use (every other byte below 8 is one not in use) or those
// not in use. Never more than four.
struct owner_test {
  uint8_t judged[16];
  uint32_t judged_count;
  uint8_t companies[GAME_MAX_COMPANIES / 2];
  uint32_t count;
  bool in_use;  // the list holds the companies in use
};

static owner_test owner_test_of(sv_version_code version, const game_facts *facts) {
  owner_test test = {.judged = {},
                     .judged_count = 0,
                     .companies = {},
                     .count = 0,
                     .in_use = facts->company_count <= 4};
  for (uint32_t type = 0; type < 16; type++) {
    if (tile_owner_judged(version, type))
      test.judged[test.judged_count++] = static_cast<uint8_t>(type);
  }
  bool used[GAME_MAX_COMPANIES] = {};
  for (uint32_t i = 0; i < facts->company_count; i++) used[facts->companies[i].slot] = true;
  for (uint32_t c = 0; c < GAME_MAX_COMPANIES; c++) {
    if (used[c] == test.in_use) test.companies[test.count++] = static_cast<uint8_t>(c);
  }
  return test;
}

// The tests of one step: water tiles OpenTTD 13 stops at, and rail, road,
// station, tunnel and bridge tiles (TTO's monorail too) owned by a company
// not in use.
struct tile_tests {
  tile_mask bad_water;
  tile_mask unused_owner;
};

static tile_tests test_tiles(const uint8_t *type_height, const uint8_t *detail,
                             const uint8_t *owner, const owner_test *owners) {
  tile_bytes type = tiles_at(type_height) >> 4;
  tile_bytes kind = tiles_at(detail) >> 4;
  tile_bytes who = tiles_at(owner);
  // Sea and coast (kinds 0 and 1), locks and ship depots load.
  tile_mask water = (type == uint8_t{TILE_TYPE_WATER}) & ((kind & 14) != 0) & (kind != 8);
  tile_mask judged = {};
  for (uint32_t i = 0; i < owners->judged_count; i++) judged |= type == owners->judged[i];
  tile_mask listed = {};
  for (uint32_t i = 0; i < owners->count; i++) listed |= who == owners->companies[i];
  tile_mask gone = owners->in_use ? (who < GAME_MAX_COMPANIES) & ~listed : listed;
  return {.bad_water = water, .unused_owner = judged & gone};
}

// Adds up the lanes of `counts`.
static int32_t lanes_sum(tile_bytes counts) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < TILE_STEP; i++) sum += counts[i];
  return sum;
}

// Walks the map for the tiles OpenTTD 13 cannot take: water it stops at,
// and tiles it removes because their company is not in use. The first bad
// water tile is looked for only where there is one.
static void check_map(const data_view *view, const bare_layout *layout, game_facts *facts) {
  if (!fits(view, layout->map_type_height, MAP_TILES) ||
      !fits(view, layout->map_detail, MAP_TILES) || !fits(view, layout->map_owner, MAP_TILES))
    return;
  const owner_test owners = owner_test_of(layout->version, facts);
  const uint8_t *type_height = view->bytes + layout->map_type_height;
  const uint8_t *detail = view->bytes + layout->map_detail;
  const uint8_t *owner = view->bytes + layout->map_owner;
  // Byte counters, emptied before they can wrap.
  constexpr uint32_t STEPS_PER_FLUSH = 255;
  tile_bytes water_counts = {}, owner_counts = {};
  for (uint32_t t = 0, steps = 0; t < MAP_TILES; t += TILE_STEP) {
    tile_tests found = test_tiles(type_height + t, detail + t, owner + t, &owners);
    water_counts -= reinterpret_cast<tile_bytes>(found.bad_water);
    owner_counts -= reinterpret_cast<tile_bytes>(found.unused_owner);
    if (++steps == STEPS_PER_FLUSH || t + TILE_STEP == MAP_TILES) {
      facts->bad_water_tiles += lanes_sum(water_counts);
      facts->unused_owner_tiles += lanes_sum(owner_counts);
      water_counts = tile_bytes{};
      owner_counts = tile_bytes{};
      steps = 0;
    }
  }
  for (uint32_t t = 0; facts->bad_water_tiles > 0 && t < MAP_TILES; t += TILE_STEP) {
    tile_tests found = test_tiles(type_height + t, detail + t, owner + t, &owners);
    for (uint32_t i = 0; i < TILE_STEP; i++) {
      if (found.bad_water[i] == 0) continue;
      facts->bad_water_x = static_cast<int32_t>((t + i) % MAP_SIDE);
      facts->bad_water_y = static_cast<int32_t>((t + i) / MAP_SIDE);
      facts->bad_water_detail = detail[t + i];
      return;
    }
  }
}

// Turns days since 1920-01-01 into the proleptic Gregorian year, month and
// day (counted in eras of 400 years from 0000-03-01).
static void set_date(uint32_t days_since_1920, game_facts *facts) {
  int64_t z = static_cast<int64_t>(days_since_1920) - DAYS_1920_TO_1970 + 719468;
  int64_t era = z / 146097;
  int64_t day_of_era = z - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;
  int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  facts->year = static_cast<int32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  facts->month = static_cast<int32_t>(month);
  facts->day = static_cast<int32_t>(day);
}

// The date is the first field of either variant.
static constexpr uint32_t DATE_OFFSET = 0;
// Where the maximum loan lies among the difficulty settings.
static constexpr uint32_t MAX_LOAN_OFFSET = 8;

int read_game_facts(const data_buf *buf, sv_version_code version, int32_t ttdp, game_facts *facts) {
  memset(facts, 0, sizeof *facts);
  facts->town_name_style = -1;
  bare_layout layout;
  int failure = bare_layout_of(version, ttdp, buf->len, &layout);
  if (failure != 0) return failure;
  const data_view view = {.bytes = buf->ptr, .length = buf->len};
  const variant_fields *fields = version == SV_VER_TTO ? &tto_fields : &ttd_fields;
  set_date(u16_at(&view, DATE_OFFSET), facts);
  read_companies(&view, &layout, fields, facts);
  read_towns(&view, &layout, facts);
  facts->stations = records_in_use(&view, &layout.stations, 2);
  facts->industries = records_in_use(&view, &layout.industries, 2);
  facts->vehicle_records = records_in_use(&view, &layout.vehicles, 1);
  facts->signs = records_in_use(&view, &layout.signs, 2);
  uint32_t style = u8_at(&view, layout.town_name_style);
  facts->town_name_style = style < GAME_TOWN_NAME_STYLES ? static_cast<int32_t>(style) : -1;
  facts->max_loan = static_cast<int32_t>(u16_at(&view, layout.difficulty + MAX_LOAN_OFFSET));
  check_map(&view, &layout, facts);
  facts->known = 1;
  return 0;
}
