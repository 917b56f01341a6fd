// The codec and the savegame format knowledge: the title and file checksums,
// the run-length decoder and encoder, the per-variant constants and
// identification, the TTDPatch chunk walk and the probes into bare data.
// Nothing here prints; failures are results.
#ifndef GRADLOW_RLE_RLE_H
#define GRADLOW_RLE_RLE_H

#include <concepts>
#include <cstdint>

#include "records.h"
#include "ui/check.h"

// Receives `count` (at least 1) bytes that are valid only during the call.
// Returns 0 to go on, nonzero to stop the codec at once; it reports its own
// failure before returning nonzero.
using write_fn = int (*)(const uint8_t *bytes, uint32_t count);

// --- Checksums -------------------------------------------------------------

// Returns the 16-bit title checksum of `length` bytes (0 allowed).
uint16_t title_checksum(const uint8_t *bytes, uint32_t length);

// Folds one byte into the running 32-bit file checksum `*sum`: the byte is
// added to the low 8 bits without carry, then the sum rotates left by 3.
inline void file_checksum_step(uint8_t byte, uint32_t *sum) {
  uint32_t s = (*sum & 0xFFFFFF00u) | ((*sum + byte) & 0xFFu);
  *sum = (s << 3) | (s >> 29);
}

// Folds `length` bytes into `*sum`, the same as file_checksum_step on each,
// eight bytes at a step of the chain (inline, in rle_internal.h).
inline void file_checksum_bytes(const uint8_t *bytes, uint32_t length, uint32_t *sum);

// Returns the file checksum of `length` bytes plus `adjust`, modulo 2^32.
uint32_t file_checksum(const uint8_t *bytes, uint32_t length, int32_t adjust);

// --- Run-length codec ----------------------------------------------------
//
// The stream is a sequence of packets. A control byte c (signed) of 0..127
// is followed by c + 1 literal bytes; one of -128..-1 by one byte repeated
// 1 - c times.

// Expands `length` stream bytes through `write`: run bytes one call per byte,
// literals in one call straight from `data`. Returns 0 when the stream ended
// at a packet boundary, 1 when `write` returned nonzero (nothing more is
// read or written), -1 when the stream ends inside a packet (everything
// present has been written).
int rle_decode(const uint8_t *data, uint32_t length, write_fn write);

// Compresses `length` bytes through `write`, one call for each packet head
// and one for the rest of a literal, and folds every byte emitted into
// `*checksum` after its write succeeded. `min_code` and `max_literal` are
// -124 and 124 (default) or -128 and 128 (maximum compression). Returns 0
// when all input was encoded, 1 when `write` returned nonzero.
int rle_encode(const uint8_t *data, uint32_t length, write_fn write, uint32_t *checksum,
               int32_t min_code, int32_t max_literal);

// The same two codecs over any callable `int write(const uint8_t *, uint32_t)`,
// so that a caller's writer can be inlined; same calls, same results. Both
// are the packet cores rle_decode_packets and rle_encode_packets (in
// rle_codec.inl) with a sink that makes those calls; a caller with a sink of
// its own (below) takes whole runs and packets instead.
template <class Write>
int rle_decode_with(const uint8_t *data, uint32_t length, Write &&write);
template <class Write>
int rle_encode_with(const uint8_t *data, uint32_t length, Write &&write, uint32_t *checksum,
                    int32_t min_code, int32_t max_literal);

// --- Packet sinks -----------------------------------------------------------
//
// What the packet cores hand their packets to: a sink is a record of the
// caller's with these four functions over it, each returning 0 to go on or
// nonzero to stop the codec at once (after reporting). A run of `count`
// bytes `v`; `count` literal bytes; a literal packet as its head (control
// byte and first byte) and `count` more bytes at `rest`; a stretch of runs,
// `whole` with the head heads[0..1] and `last` (0 or 1) with heads[2..3].
// The encoder's functions fold the bytes they take into `*sum`, at once or
// when they pass them on. A sink without a way of its own for a stretch of
// runs gets one that hands over its packets one by one (rle_codec.inl).
template <class Sink>
concept rle_packet_sink = requires(Sink &sink, uint8_t v, const uint8_t *bytes, uint32_t count,
                                   uint32_t *sum) {
  { rle_sink_run(sink, v, count) } -> std::same_as<int>;
  { rle_sink_literal(sink, bytes, count) } -> std::same_as<int>;
  { rle_sink_packet(sink, bytes, bytes, count, sum) } -> std::same_as<int>;
};

// The sink of the program's own writer, which gathers the packets into large
// hand-overs to the output; defined by the file layer.
struct rle_gathering_sink;
int rle_sink_run(rle_gathering_sink &sink, uint8_t v, uint32_t count);
int rle_sink_literal(rle_gathering_sink &sink, const uint8_t *bytes, uint32_t count);
int rle_sink_packet(rle_gathering_sink &sink, const uint8_t *head, const uint8_t *rest,
                    uint32_t count, uint32_t *sum);
int rle_sink_runs(rle_gathering_sink &sink, const uint8_t *heads, uint32_t whole, uint32_t last,
                  uint32_t *sum);

// --- Variants ------------------------------------------------------------

constexpr uint32_t TTPD_BIG_SIZE = 430894;  // uncompressed Playable Demonstration
constexpr uint32_t TTO_BIG_SIZE = 431901;   // uncompressed Transport Tycoon
constexpr uint32_t TTD_BIG_SIZE = 618873;   // uncompressed Transport Tycoon Deluxe

// Returns SV_VER_TTD or SV_VER_TTO when the 47- or the 39-byte title field at
// `bytes` carries its title checksum (Deluxe tested first), else
// SV_VER_UNKNOWN; also SV_VER_UNKNOWN when `length` is below 49.
sv_version_code sv_version_by_title(const uint8_t *bytes, uint32_t length);

// Returns the variant whose uncompressed size is `length`, or SV_VER_UNKNOWN.
sv_version_code sv_version_by_size(uint32_t length);

// Whether bare data of `length` bytes can be of the known `version`: the
// sizes by which the analysis of bare data names each variant, and for
// Deluxe also anything longer, which TTDPatch's extended data may make it;
// and whether it can be of any variant.
bool bare_length_fits(sv_version_code version, uint64_t length);
bool bare_length_fits_any(uint64_t length);

// Return the title length (39, 39, 47) and the checksum addend (105116,
// 105128, 201100) of a known variant; stop the program for any other value.
uint32_t sv_title_length(sv_version_code version);
int32_t sv_checksum_adjust(sv_version_code version);

// --- TTDPatch extended data ----------------------------------------------

constexpr uint32_t VEHICLE_ARRAY_SIZE = 108800;     // bytes per step of the multiplier
constexpr uint32_t TTDP_EXT_BYTE_OFFSET = 150714;   // signed extension byte
constexpr uint32_t TTDP_OLD_COUNT_OFFSET = 150716;  // chunk count, old format
constexpr uint32_t TTDP_MAGIC_OFFSET = 281780;      // "TTDp" marks the new format
constexpr uint32_t TTDP_NEW_COUNT_OFFSET = 281784;  // chunk count, new format
constexpr int32_t TTDP_MAX_EXT_BYTE = 40;

// Returns how far the enlarged vehicle array of multiplier `ttdp` (> 0)
// moves everything behind it: (ttdp - 1) steps of VEHICLE_ARRAY_SIZE.
uint32_t vehicle_array_shift(int32_t ttdp);

// Returns the vehicle-array multiplier that extension byte `e` stands for:
// e + 1 for e of 1 or less, e otherwise.
int32_t ttdp_from_ext_byte(int8_t e);

// Walks `count` chunks (2-byte id, 4-byte length L, L bytes) from the end of
// the standard data of multiplier `ttdp` (> 0). Returns 1 when bytes remain
// after the last chunk, 0 when it ends exactly at the end of `buf`, -1 when
// the structure does not fit the buffer.
int32_t ttdp_walk_chunks(const data_buf *buf, int32_t ttdp, uint32_t count);

// --- Probes into uncompressed data ----------------------------------------

// Returns the landscape code (0..255) of Deluxe data of multiplier `ttdp`,
// -1 when `ttdp` is 0, -2 when the byte lies outside `buf`.
int32_t probe_landscape_code(const data_buf *buf, int32_t ttdp);

// Returns the number of players (0, 1, 2) from the player slots; -1 for a
// variant without known slots, -2 for Deluxe with `ttdp` 0, -3 when the
// second slot lies outside `buf`.
int32_t probe_player_count(const data_buf *buf, sv_version_code version, int32_t ttdp);

// --- Layout of whole game data ---------------------------------------------
//
// Where the records and map arrays of Deluxe and Transport Tycoon data lie,
// so that the listing's facts and the map read them from one table. The
// Demonstration's layout is not known and has none.

constexpr uint32_t MAP_SIDE = 256;  // tiles along each edge
constexpr uint32_t MAP_TILES = MAP_SIDE * MAP_SIDE;

// One array of records: `count` records of `size` bytes from `offset`.
struct record_array {
  uint32_t offset;
  uint32_t count;
  uint32_t size;
};

struct bare_layout {
  sv_version_code version;    // SV_VER_TTD or SV_VER_TTO
  uint32_t shift;             // bytes the vehicle array moved the fields behind it
  record_array towns;         // a town is in use when its tile (+0, u16) is not 0
  record_array stations;      // in use when the tile (+0) is not 0
  record_array industries;    // in use when the tile (+0) is not 0
  record_array companies;     // in use when the name string id (+0) is not 0
  record_array vehicles;      // in use when the type (+0) is not 0
  record_array custom_names;  // NUL-terminated texts, 8-bit
  record_array signs;         // in use when the string id is not 0
  uint32_t map_owner;         // MAP_TILES bytes: owner of each tile
  uint32_t map_index;         // MAP_TILES bytes: town, industry or station number
  uint32_t map_type_height;   // MAP_TILES bytes: type (high nibble), height (low)
  uint32_t map_detail;        // MAP_TILES bytes: sub-kind of each tile
  uint32_t player_slots;      // two bytes: the companies of players 1 and 2 (> 7: none)
  uint32_t town_name_style;   // one byte
  uint32_t difficulty;        // 17 u16 settings; the maximum loan in thousands at +8
  uint32_t landscape;         // one byte (Deluxe); 0 for Transport Tycoon, which has none
  uint32_t end;               // where the standard data ends (TTDPatch chunks follow)
};

// Fills `*layout` for game data of `version` with the vehicle-array
// multiplier `ttdp` (1 for plain Deluxe data; ignored for Transport Tycoon)
// and returns 0 when `length` bytes hold the whole layout. Returns 1 for a
// variant without a known layout, 2 for a Deluxe multiplier below 1, 3 when
// `length` ends before the layout does; `*layout` is then untouched.
int bare_layout_of(sv_version_code version, int32_t ttdp, uint32_t length, bare_layout *layout);

// A company record's colour byte, in its variant's own numbering.
constexpr uint32_t COMPANY_COLOUR_OFFSET = 24;

// Returns the colour, in Deluxe's numbering (0..GAME_COLOURS - 1), that the
// colour byte `value` of a company of `version` stands for, as OpenTTD takes
// it: Transport Tycoon numbers its colours otherwise and takes any above
// them as grey. Returns -1 for a Deluxe byte above its colours.
int32_t company_colour_of(sv_version_code version, uint32_t value);

// Tile types, the high nibble of a tile's type/height byte.
enum tile_type : uint8_t {
  TILE_TYPE_CLEAR = 0,
  TILE_TYPE_RAIL = 1,
  TILE_TYPE_ROAD = 2,  // level crossings too
  TILE_TYPE_HOUSE = 3,
  TILE_TYPE_TREES = 4,
  TILE_TYPE_STATION = 5,
  TILE_TYPE_WATER = 6,
  TILE_TYPE_BORDER = 7,
  TILE_TYPE_INDUSTRY = 8,
  TILE_TYPE_TUNNEL_BRIDGE = 9,
  TILE_TYPE_OBJECT = 10,
  TILE_TYPE_MONORAIL = 11,  // Transport Tycoon only
};

// Whether OpenTTD judges a tile of `type` in data of `version` by its owner:
// it removes rail, road, stations, tunnels and bridges (and Transport
// Tycoon's monorail) whose company is not in use.
inline bool tile_owner_judged(sv_version_code version, uint32_t type) {
  return type == TILE_TYPE_RAIL || type == TILE_TYPE_ROAD || type == TILE_TYPE_STATION ||
         type == TILE_TYPE_TUNNEL_BRIDGE || (version == SV_VER_TTO && type == TILE_TYPE_MONORAIL);
}

// --- What the game data holds ----------------------------------------------

// Reads the facts of game data `buf` of `version` and vehicle-array
// multiplier `ttdp` into `*facts`: the date, the companies in use, the
// counts of records in use, the town names, and the tiles OpenTTD 13 cannot
// take. Every read lies inside the layout, which is checked against the
// length first; names end at their NUL or their slot's end. Returns 0 with
// facts->known set, or bare_layout_of's code with `*facts` cleared.
int read_game_facts(const data_buf *buf, sv_version_code version, int32_t ttdp, game_facts *facts);
// --- The map ----------------------------------------------------------------
//
// A picture of the 256 x 256 tiles in the orientation of OpenTTD's own
// pictures of old games: pixel column c shows tile column 255 - c, rows
// top to bottom as y grows.

// What the terrain style tells apart on a tile.
enum tile_class : uint8_t {
  TILE_WATER = 0,  // sea, a lock, a ship depot
  TILE_COAST = 1,
  TILE_GRASS = 2,  // also clear land of a sub-kind not known
  TILE_ROUGH = 3,
  TILE_ROCKS = 4,
  TILE_FIELDS = 5,
  TILE_SNOW = 6,
  TILE_DESERT = 7,
  TILE_TREES = 8,
  TILE_RAIL = 9,  // also Transport Tycoon's monorail
  TILE_ROAD = 10,
  TILE_HOUSE = 11,  // a town building
  TILE_INDUSTRY = 12,
  TILE_STATION = 13,
  TILE_TUNNEL_BRIDGE = 14,
  TILE_OBJECT = 15,  // transmitter, lighthouse, headquarters, owned land, statue
  TILE_BORDER = 16,
  TILE_CLASSES = 17,
};

// The class of a tile from its type/height byte and its detail byte, in
// game data of `version` (SV_VER_TTD or SV_VER_TTO). A type no game uses
// counts as grass.
tile_class map_tile_class(sv_version_code version, uint8_t type_height, uint8_t detail);

// What the owners style tells apart: the first entries of its palette.
enum owner_class : uint8_t {
  OWNER_CLASS_WATER = 0,
  OWNER_CLASS_BORDER = 1,
  OWNER_CLASS_LAND = 2,  // nobody's, and what is not judged by its owner
  OWNER_CLASS_TOWN = 3,
  OWNER_CLASS_INDUSTRY = 4,
  OWNER_CLASS_COMPANY = 5,  // company k is OWNER_CLASS_COMPANY + k
};

// The owner class of tile `tile` of whole game `data`: water, the border,
// town buildings and industries by their type; rail, road, stations,
// tunnels and bridges (and monorail) by their owner byte, a company only
// while it is in use, a town by bit 7 on a Deluxe road or bridge; the rest
// is land.
owner_class map_owner_class(const uint8_t *data, const bare_layout *layout, uint32_t tile);

// A drawn map: MAP_SIDE * scale pixels a side, one palette index each.
// Each row begins with one spare byte (where a PNG writer puts the row's
// filter type).
struct map_picture {
  uint32_t side;             // pixels along each edge
  uint8_t *pixels;           // owned (free()): side rows of a spare byte and side indexes
  uint32_t palette_size;     // entries in palette
  uint8_t palette[3 * 256];  // red, green, blue
};

// Draws the map of whole game `data`, laid out as `layout`, in `style`
// with `scale` (1..MAP_SCALE_MAX) pixels a tile edge: terrain by tile
// class, land shaded by height; owners with each company's own colour;
// height as greys 256 * h / (1 + highest h), the index being h. Returns 0,
// or 1 out of memory (`picture->pixels` null).
int draw_map(const uint8_t *data, const bare_layout *layout, map_style_code style, int32_t scale,
             map_picture *picture);

#include "rle/rle_codec.inl"

#endif  // GRADLOW_RLE_RLE_H
