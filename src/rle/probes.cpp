// Probes into uncompressed data: the landscape code and the player slots,
// whose offsets move with the TTDPatch vehicle array in Deluxe data.
#include "rle/rle.h"

static constexpr uint32_t TTD_LANDSCAPE_OFFSET = 487729;
static constexpr uint32_t TTD_PLAYER_SLOTS_OFFSET = 487672;
static constexpr uint32_t TTO_PLAYER_SLOTS_OFFSET = 300772;
static constexpr uint8_t MAX_OCCUPIED_SLOT = 7;  // larger values mark an empty slot

int32_t probe_landscape_code(const data_buf *buf, int32_t ttdp) {
  if (ttdp == 0) return -1;
  const uint32_t offset = TTD_LANDSCAPE_OFFSET + vehicle_array_shift(ttdp);
  if (offset >= buf->len) return -2;
  return buf->ptr[offset];
}

int32_t probe_player_count(const data_buf *buf, sv_version_code version, int32_t ttdp) {
  uint32_t offset;
  if (version == SV_VER_TTO) {
    offset = TTO_PLAYER_SLOTS_OFFSET;
  } else if (version == SV_VER_TTD) {
    if (ttdp == 0) return -2;
    offset = TTD_PLAYER_SLOTS_OFFSET + vehicle_array_shift(ttdp);
  } else {
    return -1;
  }
  if (offset + 1 >= buf->len) return -3;
  // Players count from the first slot up to the first empty one.
  if (buf->ptr[offset] > MAX_OCCUPIED_SLOT) return 0;
  if (buf->ptr[offset + 1] > MAX_OCCUPIED_SLOT) return 1;
  return 2;
}
