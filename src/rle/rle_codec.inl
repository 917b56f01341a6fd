// Template bodies of rle_decode_with and rle_encode_with; included at the end
// of rle.h only.
#ifndef GRADLOW_RLE_RLE_CODEC_INL
#define GRADLOW_RLE_RLE_CODEC_INL

#include <bit>
#include <cstring>

// The scans of the encoder look at eight bytes at a time; both give exactly
// what a byte-by-byte loop gives.

// Eight bytes as a number whose least significant byte is p[0].
inline uint64_t rle_load8(const uint8_t *p) {
  uint64_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, sizeof w);
  } else {
    w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  }
  return w;
}

// Index of the lowest byte of `mask` that has a bit set.
inline uint32_t rle_first_flagged(uint64_t mask) {
  return static_cast<uint32_t>(std::countr_zero(mask)) >> 3;
}

// Returns how many of the first `n` bytes at `p` equal `v` before the first
// that differs.
inline uint32_t rle_count_equal(const uint8_t *p, uint32_t n, uint8_t v) {
  const uint64_t pattern = 0x0101010101010101ull * v;
  uint32_t i = 0;
  for (; n - i >= 8; i += 8) {
    const uint64_t diff = rle_load8(p + i) ^ pattern;
    if (diff != 0) return i + rle_first_flagged(diff);
  }
  while (i < n && p[i] == v) ++i;
  return i;
}

// Returns the first index j in 1..n-1 with p[j] == p[j - 1], or n when
// there is none.
inline uint32_t rle_find_pair(const uint8_t *p, uint32_t n) {
  uint32_t j = 1;
  for (; n >= 8 && j <= n - 8; j += 8) {
    const uint64_t diff = rle_load8(p + j) ^ rle_load8(p + j - 1);
    // The lowest flagged byte is exact: a false flag only follows a true zero.
    const uint64_t zero = (diff - 0x0101010101010101ull) & ~diff & 0x8080808080808080ull;
    if (zero != 0) return j + rle_first_flagged(zero);
  }
  for (; j < n; ++j) {
    if (p[j] == p[j - 1]) return j;
  }
  return n;
}

template <class Write>
int rle_decode_with(const uint8_t *data, uint32_t length, Write &&write) {
  const uint8_t *p = data;
  const uint8_t *const end = data + length;
  while (p < end) {
    const int32_t c = static_cast<int8_t>(*p++);
    if (p == end) return -1;  // a control byte without its operand
    if (c < 0) {
      // The run byte is handed over from a local, one call per byte.
      const uint8_t v = *p++;
      for (int32_t i = 1 - c; i > 0; --i) {
        if (write(&v, 1u) != 0) return 1;
      }
    } else {
      const uint32_t n = static_cast<uint32_t>(c) + 1u;
      const uint32_t avail = static_cast<uint32_t>(end - p);
      if (n > avail) {
        // A cut-short literal: hand over what is there, then report the cut.
        return write(p, avail) != 0 ? 1 : -1;
      }
      if (write(p, n) != 0) return 1;
      p += n;
    }
  }
  return 0;
}

template <class Write>
int rle_encode_with(const uint8_t *data, uint32_t length, Write &&write, uint32_t *checksum,
                    int32_t min_code, int32_t max_literal) {
  const uint8_t *p = data;
  const uint8_t *const end = data + length;
  // A local copy keeps the running sum in a register; it is stored back on
  // every return, so the caller sees every packet that was written.
  uint32_t sum = *checksum;
  while (p < end) {
    const uint8_t b0 = *p++;
    if (p < end && *p == b0) {
      ++p;
      // The pair gives code -1; each further equal byte lowers it by one
      // while it stays above min_code.
      const int64_t room = -1 - static_cast<int64_t>(min_code);
      const uint32_t avail = static_cast<uint32_t>(end - p);
      const uint32_t limit = room <= 0 ? 0 : room < avail ? static_cast<uint32_t>(room) : avail;
      const uint32_t more = rle_count_equal(p, limit, b0);
      const int32_t code = -1 - static_cast<int32_t>(more);
      p += more;
      internal_check(code >= -128 && code <= -1, "RLERunCodeBad");
      const uint8_t head[2] = {static_cast<uint8_t>(code), b0};
      if (write(static_cast<const uint8_t *>(head), 2u) != 0) {
        *checksum = sum;
        return 1;
      }
      file_checksum_step(head[0], &sum);
      file_checksum_step(b0, &sum);
    } else {
      // The limit is tested before each comparison, so with the larger limit
      // the scan may look at one byte more than a literal can hold.
      const uint32_t avail = static_cast<uint32_t>(end - p);
      const uint32_t limit = max_literal <= 0 ? 0
                             : static_cast<uint32_t>(max_literal) < avail
                                 ? static_cast<uint32_t>(max_literal)
                                 : avail;
      // The scan ends before the first equal adjacent pair. Its first
      // comparison, of p[0] with b0, cannot match: a literal starts only
      // where the next byte differs.
      const uint32_t pair = rle_find_pair(p, limit);
      int32_t code = pair < limit ? static_cast<int32_t>(pair) - 1 : static_cast<int32_t>(limit);
      internal_check(code >= 0 && code <= 128, "RLELiteralCodeBad");
      if (code >= 128) code = 127;
      const uint32_t rest = static_cast<uint32_t>(code);
      const uint8_t head[2] = {static_cast<uint8_t>(code), b0};
      if (write(static_cast<const uint8_t *>(head), 2u) != 0) {
        *checksum = sum;
        return 1;
      }
      if (rest > 0 && write(p, rest) != 0) {
        *checksum = sum;
        return 1;
      }
      file_checksum_step(head[0], &sum);
      file_checksum_step(b0, &sum);
      for (uint32_t i = 0; i < rest; ++i) file_checksum_step(p[i], &sum);
      p += rest;
    }
  }
  *checksum = sum;
  return 0;
}

#endif  // GRADLOW_RLE_RLE_CODEC_INL
