// TTDPatch extended data: the multiplier of the vehicle array and the walk
// over the chunks that follow the standard data.
#include "rle/rle.h"

#include "misc/le.h"

uint32_t vehicle_array_shift(int32_t ttdp) {
  internal_check(ttdp > 0, "TTDPMultiplierMustBePositive");
  return static_cast<uint32_t>(ttdp - 1) * VEHICLE_ARRAY_SIZE;
}

int32_t ttdp_from_ext_byte(int8_t e) {
  // Byte 1 stands for a doubled array, the same as byte 2.
  return e <= 1 ? e + 1 : e;
}

int32_t ttdp_walk_chunks(const data_buf *buf, int32_t ttdp, uint32_t count) {
  const uint32_t len = buf->len;
  uint32_t pos = TTD_BIG_SIZE + vehicle_array_shift(ttdp);
  if (pos > len) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    // The whole 6-byte header must lie inside the buffer before it is read.
    if (pos > UINT32_MAX - 6) return -1;
    pos += 6;
    if (pos > len) return -1;
    const uint32_t chunk_length = get_le32(buf->ptr + pos - 4);
    if (chunk_length > UINT32_MAX - pos) return -1;
    pos += chunk_length;
    if (pos > len) return -1;
  }
  return pos < len ? 1 : 0;
}
