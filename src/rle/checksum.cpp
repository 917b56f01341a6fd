// Title and file checksums of a compressed savegame.
#include "rle/rle.h"
#include "rle/rle_internal.h"

uint16_t title_checksum(const uint8_t *bytes, uint32_t length) {
  uint16_t acc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    acc = static_cast<uint16_t>(acc + bytes[i]);
    acc = static_cast<uint16_t>((acc << 1) | (acc >> 15));
  }
  return static_cast<uint16_t>(acc ^ 0xAAAAu);
}

// The same as file_checksum_step on each byte, for any length; the chain of
// words pays from 32 bytes on. The step is a serial add and rotate, but most of it is linear modulo
// 256: with x_j the low byte after byte j is added and g_j = x_j >> 5 the three bits that the
// rotation then moves out (they come back eight steps later),
//   x_j = b_j + 8 b_(j-1) + 64 b_(j-2) + g_(j-9) + 8 g_(j-10) + 64 g_(j-11),
// all modulo 256, because the low byte gains three more bits of each earlier
// byte per step and 8^3 = 0 modulo 256. The byte terms need no chain at all;
// each g waits only for those of nine or more bytes before, so eight are
// found at once, one per byte of a 64-bit word.
void file_checksum_long(const uint8_t *bytes, uint32_t length, uint32_t *sum) {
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

uint32_t file_checksum(const uint8_t *bytes, uint32_t length, int32_t adjust) {
  uint32_t sum = 0;
  file_checksum_bytes(bytes, length, &sum);
  // Two's complement addition: a negative addend subtracts modulo 2^32.
  return sum + static_cast<uint32_t>(adjust);
}
