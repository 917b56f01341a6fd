// The codec's writer: the packet sink that the program's own codec runs
// write through, bound to one output stream for the length of a run.
#include <cstring>

#include "io/io.h"
#include "io/place.h"
#include "rle/rle.h"

// The codec's packets are gathered here and handed to the output in full
// buffers of this size: large enough that the system calls and the copy
// behind each are few (a quarter of it costs a large decoding a sixteenth
// more time), small enough to stay in the cache and to cost a run that
// writes little, an encoding, few first touches of its pages. One codec
// run writes at a time.
static constexpr uint32_t HAND_OVER_SIZE = 128 * 1024;
static uint8_t hand_over_buffer[HAND_OVER_SIZE];

// The codec's sink (rle.h): where the packets are gathered.
struct rle_gathering_sink {
  output_stream *stream;
  uint8_t *pos;              // the next free byte of hand_over_buffer
  const uint8_t *input_end;  // the end of the codec's input, as far as a copy may read
};

// Hands the gathered bytes to the output, first folding them into `*sum`
// when the codec keeps a checksum of what it writes (the encoder): one pass
// over a whole buffer is cheaper than a fold per packet. Returns 0, or 1
// after the output layer reported the failure.
static int hand_over(rle_gathering_sink &out, uint32_t *sum) {
  const uint32_t count = static_cast<uint32_t>(out.pos - hand_over_buffer);
  out.pos = hand_over_buffer;
  if (sum != nullptr) file_checksum_bytes(hand_over_buffer, count, sum);
  return write_output(hand_over_buffer, count, out.stream) != 0;
}

static uint32_t room_left(const rle_gathering_sink &out) {
  return static_cast<uint32_t>(hand_over_buffer + HAND_OVER_SIZE - out.pos);
}

// The common case of each packet is that it fits with room to spare; the
// split across a hand-over is kept out of its way.

// Fills `count` bytes with `v`, handing over each buffer as it fills, so
// that every hand-over but the last is exactly HAND_OVER_SIZE bytes.
[[gnu::noinline]] static int fill_across(rle_gathering_sink &out, uint8_t v, uint32_t count) {
  uint32_t room = room_left(out);
  while (count >= room) {
    memset(out.pos, v, room);
    out.pos += room;
    count -= room;
    if (hand_over(out, nullptr) != 0) return 1;
    room = HAND_OVER_SIZE;
  }
  memset(out.pos, v, count);
  out.pos += count;
  return 0;
}

// Copies `count` bytes the same way; `sum` as for hand_over.
[[gnu::noinline]] static int copy_across(rle_gathering_sink &out, const uint8_t *bytes,
                                         uint32_t count, uint32_t *sum) {
  uint32_t room = room_left(out);
  while (count >= room) {
    memcpy(out.pos, bytes, room);
    out.pos += room;
    bytes += room;
    count -= room;
    if (hand_over(out, sum) != 0) return 1;
    room = HAND_OVER_SIZE;
  }
  memcpy(out.pos, bytes, count);
  out.pos += count;
  return 0;
}

// Sixteen bytes of `pattern`, an 8-byte word repeated, at `at`.
static void store_pattern16(uint8_t *at, uint64_t pattern) {
  memcpy(at, &pattern, 8);
  memcpy(at + 8, &pattern, 8);
}

// Runs are at most 129 bytes: 16-byte stores, the last one reaching past
// the run into room that the next packet overwrites.
int rle_sink_run(rle_gathering_sink &out, uint8_t v, uint32_t count) {
  if (count + 16 > room_left(out)) return fill_across(out, v, count);
  const uint64_t pattern = 0x0101010101010101ull * v;
  for (uint32_t i = 0; i < count; i += 16) store_pattern16(out.pos + i, pattern);
  out.pos += count;
  return 0;
}

// Literals are at most 128 bytes: copied in 16-byte pieces, the last one
// reaching past the literal on both sides where the input and the buffer
// have the bytes; a library call per packet costs more than the copy.
static void copy_short(rle_gathering_sink &out, const uint8_t *bytes, uint32_t count) {
  if (static_cast<size_t>(out.input_end - bytes) >= count + 16 && count + 16 <= room_left(out)) {
    for (uint32_t i = 0; i < count; i += 16) memcpy(out.pos + i, bytes + i, 16);
  } else {
    memcpy(out.pos, bytes, count);
  }
  out.pos += count;
}

int rle_sink_literal(rle_gathering_sink &out, const uint8_t *bytes, uint32_t count) {
  if (count >= room_left(out)) return copy_across(out, bytes, count, nullptr);
  copy_short(out, bytes, count);
  return 0;
}

// The packet's bytes are folded into `*sum` when they are handed over.
int rle_sink_packet(rle_gathering_sink &out, const uint8_t *head, const uint8_t *rest,
                    uint32_t count, uint32_t *sum) {
  if (count + 2 >= room_left(out)) {
    if (copy_across(out, head, 2u, sum) != 0) return 1;
    return copy_across(out, rest, count, sum);
  }
  out.pos[0] = head[0];
  out.pos[1] = head[1];
  out.pos += 2;
  if (count > 0) copy_short(out, rest, count);
  return 0;
}

// The heads of a stretch of runs: those of the whole runs are all the same
// two bytes, so eight go in each 16-byte store of `pattern`, and the last
// head after them overwrites what a store wrote past them.

// Where the stretch is long or the buffer nearly full: eight whole heads a
// store while a store has room, else one packet at a time.
[[gnu::noinline]] static int runs_across(rle_gathering_sink &out, const uint8_t *heads,
                                         uint64_t pattern, uint32_t whole, uint32_t last,
                                         uint32_t *sum) {
  while (whole > 0) {
    if (room_left(out) > 16u) {
      const uint32_t n = whole < 8u ? whole : 8u;
      store_pattern16(out.pos, pattern);
      out.pos += 2u * n;
      whole -= n;
    } else {
      if (rle_sink_packet(out, heads, heads, 0u, sum) != 0) return 1;
      --whole;
    }
  }
  return last != 0 ? rle_sink_packet(out, heads + 2, heads + 2, 0u, sum) : 0;
}

int rle_sink_runs(rle_gathering_sink &out, const uint8_t *heads, uint32_t whole, uint32_t last,
                  uint32_t *sum) {
  uint16_t pair;
  memcpy(&pair, heads, 2);
  const uint64_t pattern = 0x0001000100010001ull * pair;
  const uint32_t size = 2u * (whole + last);
  if (whole > 8u || size + 16u > room_left(out))
    return runs_across(out, heads, pattern, whole, last, sum);
  store_pattern16(out.pos, pattern);
  memcpy(out.pos + 2u * whole, heads + 2, 2);
  out.pos += size;
  return 0;
}

// Runs `codec` on a sink over `stream` and hands over what is left, folded
// into `*sum` first when there is a checksum. The bytes reach the file in the
// codec's order; a failure shows at the next hand-over, as it would from the
// stream's own buffer. While the codec reads its input, `stream` is the
// output that an input lost meanwhile removes.
template <class Codec>
static int with_gathered_output(output_stream *stream, const uint8_t *input_end, uint32_t *sum,
                                Codec &&codec) {
  rle_gathering_sink out = {stream, hand_over_buffer, input_end};
  // It names the stream only while this run writes it: the caller's record
  // ends when the operation returns.
  io_signals.codec_output = stream;
  int result = codec(out);
  io_signals.codec_output = nullptr;
  if (result != 1 && out.pos != hand_over_buffer && hand_over(out, sum) != 0) result = 1;
  return result;
}

int decode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream) {
  return with_gathered_output(stream, bytes + count, nullptr, [&](rle_gathering_sink &out) {
    return rle_decode_packets(bytes, count, out);
  });
}

int encode_to_stream(const uint8_t *bytes, uint32_t count, output_stream *stream,
                     uint32_t *checksum, int32_t min_code, int32_t max_literal) {
  // The checksum already holds the bytes of a hand-over that fails; the
  // encoding then fails and its output is removed.
  return with_gathered_output(stream, bytes + count, checksum, [&](rle_gathering_sink &out) {
    return rle_encode_packets(bytes, count, out, checksum, min_code, max_literal);
  });
}
