// The encoder's scans: whole blocks of bytes at a time, in vectors where the
// machine has them, giving exactly what a byte-by-byte loop gives.
#include "rle/rle_internal.h"

// rle_count_equal_words, with the blocks of 32 bytes in vectors.
uint32_t rle_count_equal(const uint8_t *p, uint32_t n, uint8_t v) {
#if defined(__SSE2__)
  if (n >= 32) {
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(v));
    uint32_t i = 0;
    for (; n - i >= 32; i += 32) {
      const uint32_t differing = rle_differing_mask32(p + i, pattern);
      if (differing != 0) return i + static_cast<uint32_t>(std::countr_zero(differing));
    }
    if (i == n) return n;
    // A block without a differing byte counts up to its end.
    const uint64_t differing = rle_differing_mask32(p + n - 32, pattern) | (1ull << 32);
    return n - 32 + static_cast<uint32_t>(std::countr_zero(differing));
  }
#endif
  return rle_count_equal_words(p, n, v);
}

// rle_find_pair_words, 16 bytes at a time in vectors, the last block ending
// at `n` and overlapping bytes already searched.
uint32_t rle_find_pair(const uint8_t *p, uint32_t n) {
#if defined(__SSE2__)
  if (n >= 17) {
    uint32_t j = 1;
    for (; n - j >= 16; j += 16) {
      const uint32_t pairs = rle_pair_mask16(p + j);
      if (pairs != 0) return j + static_cast<uint32_t>(std::countr_zero(pairs));
    }
    if (j == n) return n;
    const uint32_t pairs = rle_pair_mask16(p + n - 16);
    return pairs != 0 ? n - 16 + static_cast<uint32_t>(std::countr_zero(pairs)) : n;
  }
#endif
  return rle_find_pair_words(p, n);
}
