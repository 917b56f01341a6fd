// The codec's writer: rle_decode and rle_encode bound to the current output.
#include <cstring>

#include "io/io.h"
#include "rle/rle.h"
#include "ui/ui.h"

output_stream *current_write_stream_ptr = nullptr;

int current_stream_write(const uint8_t *bytes, uint32_t count) {
  internal_check(current_write_stream_ptr != nullptr, "CurrentWriteStreamSet");
  return write_output(bytes, count, current_write_stream_ptr);
}

// Runs `codec` with a writer that gathers the codec's many small writes, most
// of them single run bytes, in a local buffer, so that one write_output
// covers thousands of them. The bytes reach the file in the same order; a
// failure shows at the next hand-over, as it would from the stream's own
// buffer. The fill position is a local whose address never escapes, so that
// it stays in a register.
template <class Codec>
static int with_gathered_writes(output_stream *stream, Codec &&codec) {
  uint8_t buffer[16 * 1024];
  uint8_t *pos = buffer;
  int result = codec([&](const uint8_t *bytes, uint32_t count) -> int {
    if (count <= static_cast<size_t>(buffer + sizeof buffer - pos)) {
      memcpy(pos, bytes, count);
      pos += count;
      return 0;
    }
    if (write_output(buffer, static_cast<uint32_t>(pos - buffer), stream) != 0) return 1;
    pos = buffer;
    if (count >= sizeof buffer) return write_output(bytes, count, stream) != 0;
    memcpy(pos, bytes, count);
    pos += count;
    return 0;
  });
  if (result == 1) return 1;
  if (pos != buffer && write_output(buffer, static_cast<uint32_t>(pos - buffer), stream) != 0) {
    return 1;
  }
  return result;
}

int decode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream) {
  current_write_stream_ptr = stream;
  return with_gathered_writes(stream,
                              [&](auto &&write) { return rle_decode_with(bytes, count, write); });
}

int encode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream,
                     uint32_t *checksum, int32_t min_code, int32_t max_literal) {
  current_write_stream_ptr = stream;
  // The checksum already holds the bytes still gathered when the last
  // hand-over fails; the encoding then fails and its output is removed.
  return with_gathered_writes(stream, [&](auto &&write) {
    return rle_encode_with(bytes, count, write, checksum, min_code, max_literal);
  });
}
