// The run-length codec over a plain function pointer; the bodies live in
// rle_codec.inl so that callers with their own writer get the same code.
#include "rle/rle.h"

int rle_decode(const uint8_t *data, uint32_t length, write_fn write) {
  return rle_decode_with(data, length, write);
}

int rle_encode(const uint8_t *data, uint32_t length, write_fn write, uint32_t *checksum,
               int32_t min_code, int32_t max_literal) {
  return rle_encode_with(data, length, write, checksum, min_code, max_literal);
}
