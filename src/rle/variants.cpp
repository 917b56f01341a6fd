// Per-variant constants and the recognition of a variant by title checksum or
// by uncompressed size.
#include "rle/rle.h"

#include "misc/le.h"

namespace {

struct variant_row {
  uint32_t title_length;
  int32_t checksum_adjust;
  uint32_t big_size;
};

}  // namespace

// Indexed by sv_version_code; row 0 stands for SV_VER_UNKNOWN and is never read.
static constexpr variant_row variant_rows[] = {
    {0, 0, 0},
    {39, 105116, TTPD_BIG_SIZE},
    {39, 105128, TTO_BIG_SIZE},
    {47, 201100, TTD_BIG_SIZE},
};

static const variant_row *known_variant(sv_version_code version) {
  internal_check(version != SV_VER_UNKNOWN, "TTTypeMustBeKnown");
  internal_check(version >= SV_VER_TTPD && version <= SV_VER_TTD, "TTTypeBad");
  return &variant_rows[version];
}

static bool title_field_matches(const uint8_t *bytes, uint32_t title_length) {
  return get_le16(bytes + title_length) == title_checksum(bytes, title_length);
}

sv_version_code sv_version_by_title(const uint8_t *bytes, uint32_t length) {
  // Room for the longest title field and its checksum.
  if (length < TTx_MAX_TITLE_LENGTH + 2) return SV_VER_UNKNOWN;
  // Deluxe first: a file that passes both tests is a Deluxe savegame.
  if (title_field_matches(bytes, variant_rows[SV_VER_TTD].title_length)) return SV_VER_TTD;
  if (title_field_matches(bytes, variant_rows[SV_VER_TTO].title_length)) return SV_VER_TTO;
  return SV_VER_UNKNOWN;
}

sv_version_code sv_version_by_size(uint32_t length) {
  for (int32_t v = SV_VER_TTPD; v <= SV_VER_TTD; ++v) {
    if (variant_rows[v].big_size == length) return static_cast<sv_version_code>(v);
  }
  return SV_VER_UNKNOWN;
}

uint32_t sv_title_length(sv_version_code version) { return known_variant(version)->title_length; }

int32_t sv_checksum_adjust(sv_version_code version) {
  return known_variant(version)->checksum_adjust;
}

// Whether bare data of `length` bytes can be of `version`: the sizes by
// which the analysis of bare data names each variant, and for Deluxe also
// anything longer, which TTDPatch's extended data may make it.
bool bare_length_fits(sv_version_code version, uint64_t length) {
  switch (version) {
    case SV_VER_TTPD:
      return length == TTPD_BIG_SIZE;
    case SV_VER_TTO:
      return length == TTO_BIG_SIZE;
    case SV_VER_TTD:
      return length >= TTD_BIG_SIZE && length <= UINT32_MAX;
    case SV_VER_UNKNOWN:
      break;
  }
  ui_internal_check_failed("TTTypeMustBeKnown");
}

bool bare_length_fits_any(uint64_t length) {
  for (int32_t v = SV_VER_TTPD; v <= SV_VER_TTD; ++v) {
    if (bare_length_fits(static_cast<sv_version_code>(v), length)) return true;
  }
  return false;
}
