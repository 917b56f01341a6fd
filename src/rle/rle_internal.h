// The insides of the codec and the file checksum: the word steps of
// file_checksum_bytes and the word and vector scans of the encoder, all
// inline, as they run once per packet. Included at the end of rle.h, after
// what they use, through the template bodies; nothing else includes it but
// the codec's tests, and callers use only what rle.h declares.
#ifndef GRADLOW_RLE_RLE_INTERNAL_H
#define GRADLOW_RLE_RLE_INTERNAL_H

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// --- Words, and the steps of the file checksum ------------------------------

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

// The byte part of each step of file_checksum_bytes: out[j] = b_j + 8 b_(j-1)
// + 64 b_(j-2) modulo 256, for `count` bytes at `p` whose two before are at
// p[-1] and p[-2]. A plain byte loop, which the compilers vectorize.
inline void file_checksum_byte_terms(const uint8_t *p, uint32_t count, uint8_t *out) {
  const uint8_t *p1 = p - 1;
  const uint8_t *p2 = p - 2;
  for (uint32_t j = 0; j < count; ++j) {
    out[j] = static_cast<uint8_t>(p[j] + (p1[j] << 3) + (p2[j] << 6));
  }
}

// One step of file_checksum_bytes over eight bytes: the next x from the two
// before and the byte terms `t`. g_(j-9), 8 g_(j-10) and 64 g_(j-11), the g
// being the top three bits of each x, are put in bits 0..2, 3..5 and 6..7,
// bit 7 apart from the others, so that the bytes add without carries between
// them. The terms from x_before are ready a step earlier than those from x.
inline void file_checksum_word_step(uint64_t *x, uint64_t *x_before, uint64_t t) {
  constexpr uint64_t high = 0x8080808080808080ull;
  const uint64_t b = *x_before;
  const uint64_t low_before =
      (b >> 61) | ((b >> 50) & 0x3838383838383838ull) | ((b >> 39) & 0x4040404040404040ull);
  const uint64_t top_before = ((b >> 39) & high) ^ (t & high);
  const uint64_t g = *x & 0xE0E0E0E0E0E0E0E0ull;
  const uint64_t low = ((g << 3) | (g << 14)) | (((*x & 0x2020202020202020ull) << 25) | low_before);
  const uint64_t top = ((*x & 0x4040404040404040ull) << 25) ^ top_before;
  *x_before = *x;
  *x = (low + (t & ~high)) ^ top;
}

// Folds `length` bytes into `*sum`, the same as file_checksum_step on each.
// The step is a serial add and rotate, but most of it is linear modulo 256:
// with x_j the low byte after byte j is added and g_j = x_j >> 5 the three
// bits that the rotation then moves out (they come back eight steps later),
//   x_j = b_j + 8 b_(j-1) + 64 b_(j-2) + g_(j-9) + 8 g_(j-10) + 64 g_(j-11),
// all modulo 256, because the low byte gains three more bits of each earlier
// byte per step and 8^3 = 0 modulo 256. The byte terms need no chain at all;
// each g waits only for those of nine or more bytes before, so eight are
// found at once, one per byte of a 64-bit word.
inline void file_checksum_bytes(const uint8_t *bytes, uint32_t length, uint32_t *sum) {
  uint32_t s = *sum;
  uint32_t i = 0;
  if (length >= 32) {
    constexpr uint32_t chunk = 256;
    // x holds x_j of the last eight bytes, one per byte, x_before those of
    // the eight before. Start as if eight steps had just been folded: the
    // groups on their way round are g_(-8)..g_(-1) (the one at bits 29..31
    // comes back first), and the low byte is 8 b_(-1) + g_(-9), with
    // b_(-2) = g_(-10) = g_(-11) = 0.
    uint64_t x = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      x |= static_cast<uint64_t>((s >> (29 - 3 * k)) & 7u) << (8 * k + 5);
    }
    uint64_t x_before = static_cast<uint64_t>(s & 7u) << 61;
    const uint32_t b_first = (s & 0xFFu) >> 3;
    uint8_t terms[chunk];
    const uint32_t whole = length & ~7u;
    while (i < whole) {
      const uint32_t n = whole - i < chunk ? whole - i : chunk;
      if (i == 0) {
        terms[0] = static_cast<uint8_t>(bytes[0] + (b_first << 3));
        terms[1] = static_cast<uint8_t>(bytes[1] + (uint32_t{bytes[0]} << 3) + (b_first << 6));
        file_checksum_byte_terms(bytes + 2, n - 2, terms + 2);
      } else {
        file_checksum_byte_terms(bytes + i, n, terms);
      }
      for (uint32_t j = 0; j < n; j += 8)
        file_checksum_word_step(&x, &x_before, rle_load8(terms + j));
      i += n;
    }
    s = static_cast<uint32_t>(((x >> 56) << 3) + (x_before >> 61)) & 0xFFu;
    for (uint32_t k = 0; k < 8; ++k) {
      s |= static_cast<uint32_t>((x >> (8 * k + 5)) & 7u) << (29 - 3 * k);
    }
  }
  for (; i < length; ++i) file_checksum_step(bytes[i], &s);
  *sum = s;
}

// --- Scans of the encoder ---------------------------------------------------

// The scans of the encoder look at many bytes at a time and give exactly
// what a byte-by-byte loop gives: in words of eight bytes on any machine
// (the _words forms), and where the machine has 16-byte vectors (SSE2, which
// every x86-64 processor has) in vectors, which test a block in fewer steps
// and find its first flagged byte without a branch on which word holds it.

// Index of the lowest byte of `mask` that has a bit set.
inline uint32_t rle_first_flagged(uint64_t mask) {
  return static_cast<uint32_t>(std::countr_zero(mask)) >> 3;
}

// Returns the index (0..32) of the first of the 32 bytes at `p` that differs
// from `pattern` (eight copies of one byte), 32 when none does.
inline uint32_t rle_first_differing32(const uint8_t *p, uint64_t pattern) {
  const uint64_t d0 = rle_load8(p) ^ pattern;
  const uint64_t d1 = rle_load8(p + 8) ^ pattern;
  const uint64_t d2 = rle_load8(p + 16) ^ pattern;
  const uint64_t d3 = rle_load8(p + 24) ^ pattern;
  if (d0 != 0) return rle_first_flagged(d0);
  if (d1 != 0) return 8 + rle_first_flagged(d1);
  if (d2 != 0) return 16 + rle_first_flagged(d2);
  if (d3 != 0) return 24 + rle_first_flagged(d3);
  return 32;
}

// Returns how many of the first `n` bytes at `p` equal `v` before the first
// that differs. Runs are long in game data, so 32 bytes are tested at once,
// the last of them in a block that ends at `n` and overlaps bytes already
// found equal; only a limit below 32 is scanned in smaller steps.
inline uint32_t rle_count_equal_words(const uint8_t *p, uint32_t n, uint8_t v) {
  const uint64_t pattern = 0x0101010101010101ull * v;
  uint32_t i = 0;
  for (; n - i >= 32; i += 32) {
    const uint64_t d0 = rle_load8(p + i) ^ pattern;
    const uint64_t d1 = rle_load8(p + i + 8) ^ pattern;
    const uint64_t d2 = rle_load8(p + i + 16) ^ pattern;
    const uint64_t d3 = rle_load8(p + i + 24) ^ pattern;
    if ((d0 | d1 | d2 | d3) != 0) return i + rle_first_differing32(p + i, pattern);
  }
  if (i == n) return n;
  if (n >= 32) return n - 32 + rle_first_differing32(p + n - 32, pattern);
  for (; n - i >= 8; i += 8) {
    const uint64_t diff = rle_load8(p + i) ^ pattern;
    if (diff != 0) return i + rle_first_flagged(diff);
  }
  while (i < n && p[i] == v) ++i;
  return i;
}

// Returns the first index j in 1..n-1 with p[j] == p[j - 1], or n when
// there is none.
inline uint32_t rle_find_pair_words(const uint8_t *p, uint32_t n) {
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

#if defined(__SSE2__)
// Bit i set where p[i] equals byte i of `other`, for 16 bytes.
inline uint32_t rle_equal_mask16(const uint8_t *p, __m128i other) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, other)));
}

// Bit i set where p[i] differs from the byte of `pattern`, for 32 bytes.
inline uint32_t rle_differing_mask32(const uint8_t *p, __m128i pattern) {
  return ~(rle_equal_mask16(p, pattern) | (rle_equal_mask16(p + 16, pattern) << 16));
}

// Bit i set where p[i] equals p[i - 1], for 16 bytes.
inline uint32_t rle_pair_mask16(const uint8_t *p) {
  return rle_equal_mask16(p, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1)));
}
#endif

// rle_count_equal_words, with the blocks of 32 bytes in vectors.
inline uint32_t rle_count_equal(const uint8_t *p, uint32_t n, uint8_t v) {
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
inline uint32_t rle_find_pair(const uint8_t *p, uint32_t n) {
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

#endif  // GRADLOW_RLE_RLE_INTERNAL_H
