// The codec and the savegame format knowledge: the title and file checksums,
// the run-length decoder and encoder, the per-variant constants and
// identification, the TTDPatch chunk walk and the probes into bare data.
// Nothing here prints; failures are results.
#ifndef GRADLOW_RLE_RLE_H
#define GRADLOW_RLE_RLE_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "driver/params.h"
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
// its own takes whole runs and packets instead.
template <class Write>
int rle_decode_with(const uint8_t *data, uint32_t length, Write &&write);
template <class Write>
int rle_encode_with(const uint8_t *data, uint32_t length, Write &&write, uint32_t *checksum,
                    int32_t min_code, int32_t max_literal);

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

#include "rle/rle_codec.inl"

#endif  // GRADLOW_RLE_RLE_H
