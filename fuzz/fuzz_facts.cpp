// Fuzz target: the facts a listing reads from whole game data, on hostile
// data. The input's pattern is repeated over a buffer of exactly the
// variant's size (cut short or made longer as the input says), so that
// every record, name and map array holds fuzzed bytes; the address
// sanitizer catches any read outside it. The facts must hold their
// invariants: names ended inside their slot, counts within their arrays,
// values within their ranges. Any broken property stops with a trap.
//
// Input layout:
//   byte 0: bits 0-1 variant (Deluxe, Transport Tycoon, the Demonstration,
//           none), bits 2-7 the TTDPatch multiplier (0 to 63; 0 and above 40
//           are refused)
//   byte 1: signed, the length's change from the variant's size, in steps
//           of 4096 bytes (0: the size itself)
//   rest:   the pattern (no pattern: all zero)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rle/rle.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A name holds a text only when custom, ended within the variant's slot.
void check_name(const game_name &name, uint32_t slot_size) {
  check(name.kind >= NAME_UNKNOWN && name.kind <= NAME_EMPTY);
  size_t length = strnlen(name.text, sizeof name.text);
  check(length < sizeof name.text && length <= slot_size);
  if (name.kind != NAME_CUSTOM) check(length == 0);
}

void check_facts(const game_facts &f, const bare_layout &l) {
  check(f.known == 1);
  check(f.year >= 1920 && f.year <= 2099 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
        f.day <= 31);
  check(f.company_count <= GAME_MAX_COMPANIES);
  for (uint32_t i = 0; i < f.company_count; i++) {
    const company_facts &c = f.companies[i];
    check(c.slot >= 0 && c.slot < static_cast<int32_t>(GAME_MAX_COMPANIES));
    if (i > 0) check(c.slot > f.companies[i - 1].slot);
    check_name(c.name, l.custom_names.size);
    check_name(c.president, l.custom_names.size);
    check(c.colour >= -1 && c.colour < static_cast<int32_t>(GAME_COLOURS));
    check(c.founded >= 0 && c.founded <= 0xFFFF && c.player >= 0 && c.player <= 2);
  }
  check(f.towns >= 0 && f.towns <= static_cast<int32_t>(l.towns.count));
  for (int32_t i = 0; i < f.towns; i++) check_name(f.town_names[i], l.custom_names.size);
  check(f.stations >= 0 && f.stations <= static_cast<int32_t>(l.stations.count));
  check(f.industries >= 0 && f.industries <= static_cast<int32_t>(l.industries.count));
  check(f.vehicle_records >= 0 && f.vehicle_records <= static_cast<int32_t>(l.vehicles.count));
  check(f.signs >= 0 && f.signs <= static_cast<int32_t>(l.signs.count));
  check(f.town_name_style >= -1 && f.town_name_style < static_cast<int32_t>(GAME_TOWN_NAME_STYLES));
  check(f.max_loan >= 0 && f.max_loan <= 0xFFFF);
  check(f.bad_water_tiles >= 0 && f.unused_owner_tiles >= 0 &&
        f.bad_water_tiles + f.unused_owner_tiles <= static_cast<int32_t>(MAP_TILES));
  if (f.bad_water_tiles > 0) {
    check(f.bad_water_x >= 0 && f.bad_water_x < static_cast<int32_t>(MAP_SIDE));
    check(f.bad_water_y >= 0 && f.bad_water_y < static_cast<int32_t>(MAP_SIDE));
    check((f.bad_water_detail >> 4) != 0 && (f.bad_water_detail >> 4) != 1 &&
          (f.bad_water_detail >> 4) != 8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const sv_version_code versions[4] = {SV_VER_TTD, SV_VER_TTO, SV_VER_TTPD, SV_VER_UNKNOWN};
  const sv_version_code version = versions[data[0] & 3];
  const int32_t ttdp = data[0] >> 2;
  const int64_t base =
      version == SV_VER_TTO ? TTO_BIG_SIZE
      : version == SV_VER_TTPD
          ? TTPD_BIG_SIZE
          : TTD_BIG_SIZE + (ttdp > 1 && ttdp <= 40 ? ttdp - 1 : 0) * int64_t{VEHICLE_ARRAY_SIZE};
  const int64_t length = base + static_cast<int8_t>(data[1]) * int64_t{4096};
  if (length < 0) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>(length));
  const uint8_t *pattern = data + 2;
  const size_t pattern_size = size - 2;
  for (size_t i = 0; pattern_size > 0 && i < buf.size(); i++) buf[i] = pattern[i % pattern_size];
  data_buf view = {.ptr = buf.data(), .len = static_cast<uint32_t>(buf.size())};

  game_facts facts;
  std::memset(&facts, 0xA5, sizeof facts);
  bare_layout layout;
  int expected = bare_layout_of(version, ttdp, view.len, &layout);
  int result = read_game_facts(&view, version, ttdp, &facts);
  check(result == expected);
  if (result != 0) {
    check(facts.known == 0 && facts.company_count == 0);
    return 0;
  }
  check_facts(facts, layout);
  return 0;
}
