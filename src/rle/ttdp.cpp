// TTDPatch extended data: the multiplier of the vehicle array and the walk
// over the chunks that follow the standard data.
#include "rle/rle.h"

static uint32_t read_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t ttdp_from_ext_byte(int8_t e) {
  // Byte 1 stands for a doubled array, the same as byte 2.
  return e <= 1 ? e + 1 : e;
}

int32_t ttdp_walk_chunks(const data_buf *buf, int32_t ttdp, uint32_t count) {
  internal_check(ttdp > 0, "TTDPMultiplierMustBePositive");
  const uint32_t len = buf->len;
  uint32_t pos = TTD_BIG_SIZE + static_cast<uint32_t>(ttdp - 1) * VEHICLE_ARRAY_SIZE;
  if (pos > len) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    // The whole 6-byte header must lie inside the buffer before it is read.
    if (pos > UINT32_MAX - 6) return -1;
    pos += 6;
    if (pos > len) return -1;
    const uint32_t chunk_length = read_le32(buf->ptr + pos - 4);
    if (chunk_length > UINT32_MAX - pos) return -1;
    pos += chunk_length;
    if (pos > len) return -1;
  }
  return pos < len ? 1 : 0;
}
