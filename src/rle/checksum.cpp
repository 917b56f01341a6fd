// Title and file checksums of a compressed savegame.
#include "rle/rle.h"

uint16_t title_checksum(const uint8_t *bytes, uint32_t length) {
  uint16_t acc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    acc = static_cast<uint16_t>(acc + bytes[i]);
    acc = static_cast<uint16_t>((acc << 1) | (acc >> 15));
  }
  return static_cast<uint16_t>(acc ^ 0xAAAAu);
}

uint32_t file_checksum(const uint8_t *bytes, uint32_t length, int32_t adjust) {
  uint32_t sum = 0;
  file_checksum_bytes(bytes, length, &sum);
  // Two's complement addition: a negative addend subtracts modulo 2^32.
  return sum + static_cast<uint32_t>(adjust);
}
