// Template bodies of rle_decode_with and rle_encode_with; included at the end
// of rle.h only.
#ifndef GRADLOW_RLE_RLE_CODEC_INL
#define GRADLOW_RLE_RLE_CODEC_INL

// The word steps and scans that these bodies and file_checksum_bytes inline.
#include "rle/rle_internal.h"

// The decoder core: hands each packet of the stream to `sink` whole, as
// rle_sink_run(sink, byte, count) or rle_sink_literal(sink, bytes, count).
// Results as rle_decode; a cut-short literal is handed over as far as it
// goes.
template <rle_packet_sink Sink>
int rle_decode_packets(const uint8_t *data, uint32_t length, Sink &sink) {
  const uint8_t *p = data;
  const uint8_t *const end = data + length;
  while (p < end) {
    const int32_t c = static_cast<int8_t>(*p++);
    if (p == end) return -1;  // a control byte without its operand
    if (c < 0) {
      if (rle_sink_run(sink, *p++, static_cast<uint32_t>(1 - c)) != 0) return 1;
    } else {
      const uint32_t n = static_cast<uint32_t>(c) + 1u;
      const uint32_t avail = static_cast<uint32_t>(end - p);
      if (n > avail) return rle_sink_literal(sink, p, avail) != 0 ? 1 : -1;
      if (rle_sink_literal(sink, p, n) != 0) return 1;
      p += n;
    }
  }
  return 0;
}

// A stretch of runs as its packets, each through rle_sink_packet, for a sink
// that has no faster way of its own (the program's writer has one).
template <rle_packet_sink Sink>
int rle_sink_runs(Sink &sink, const uint8_t *heads, uint32_t whole, uint32_t last, uint32_t *sum) {
  for (uint32_t i = 0; i < whole + last; ++i) {
    const uint8_t *head = i < whole ? heads : heads + 2;
    if (rle_sink_packet(sink, head, head, 0u, sum) != 0) return 1;
  }
  return 0;
}

// The longest run of a packet: a pair gives code -1, and each further equal
// byte lowers it by one while it stays above `min_code`.
inline uint32_t rle_longest_run(int32_t min_code) {
  const int64_t room = -1 - static_cast<int64_t>(min_code);
  return room <= 0 ? 2u : room < 0x7FFFFFFF ? static_cast<uint32_t>(room) + 2u : 0x7FFFFFFFu;
}

// The encoder core: hands each literal packet to `sink` as
// rle_sink_packet(sink, head, rest, count, sum): the control byte and first
// byte in `head`, then `count` (maybe 0) more literal bytes at `rest`,
// straight from the input; and each stretch of equal bytes as
// rle_sink_runs(sink, heads, whole, last, sum): `whole` runs with the head
// heads[0..1], then `last` (0 or 1) shorter run with the head heads[2..3]. The sink folds the bytes
// it took into the running `*sum`: at once, or, gathering them, when it passes them on; the
// caller's `*checksum` holds the running sum when the core returns, with
// what a gathering sink still holds left to it. Results as rle_encode.
template <rle_packet_sink Sink>
int rle_encode_packets(const uint8_t *data, uint32_t length, Sink &sink, uint32_t *checksum,
                       int32_t min_code, int32_t max_literal) {
  const uint8_t *p = data;
  const uint8_t *const end = data + length;
  // A local copy keeps the running sum in a register; it is stored back on
  // every return, so the caller sees every packet that was taken.
  uint32_t sum = *checksum;
  const uint32_t longest = rle_longest_run(min_code);
  while (p < end) {
    const uint8_t b0 = *p++;
    if (p < end && *p == b0) {
      // The whole stretch of equal bytes is counted at once and cut into
      // runs of the longest length and a last shorter one, as a scan per
      // packet would cut it; a last single byte starts the next packet.
      const uint32_t stretch = 2u + rle_count_equal(p + 1, static_cast<uint32_t>(end - p - 1), b0);
      const uint32_t whole = stretch / longest;
      const uint32_t rest = stretch % longest;
      const uint32_t last = rest >= 2u ? 1u : 0u;
      const int64_t whole_code = 1 - static_cast<int64_t>(longest);
      const int64_t last_code = 1 - static_cast<int64_t>(rest);
      internal_check(whole == 0 || (whole_code >= -128 && whole_code <= -1), "RLERunCodeBad");
      internal_check(last == 0 || (last_code >= -128 && last_code <= -1), "RLERunCodeBad");
      const uint8_t heads[4] = {static_cast<uint8_t>(whole_code), b0,
                                static_cast<uint8_t>(last_code), b0};
      p += stretch - 1u - (rest == 1u ? 1u : 0u);
      if (rle_sink_runs(sink, static_cast<const uint8_t *>(heads), whole, last, &sum) != 0) {
        *checksum = sum;
        return 1;
      }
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
      if (rle_sink_packet(sink, static_cast<const uint8_t *>(head), p, rest, &sum) != 0) {
        *checksum = sum;
        return 1;
      }
      p += rest;
    }
  }
  *checksum = sum;
  return 0;
}

// A sink over a writer `int write(const uint8_t *, uint32_t)`, in the calls
// that rle_decode and rle_encode promise: a run as one call per byte from a
// local, a literal in one call from the input, a packet head in one call,
// and a packet's bytes folded into the sum only after its calls succeeded.
template <class Write>
struct rle_write_sink {
  Write &write;
};

template <class Write>
int rle_sink_run(rle_write_sink<Write> &sink, uint8_t v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (sink.write(&v, 1u) != 0) return 1;
  }
  return 0;
}

template <class Write>
int rle_sink_literal(rle_write_sink<Write> &sink, const uint8_t *bytes, uint32_t count) {
  return sink.write(bytes, count);
}

template <class Write>
int rle_sink_packet(rle_write_sink<Write> &sink, const uint8_t *head, const uint8_t *rest,
                    uint32_t count, uint32_t *sum) {
  if (sink.write(head, 2u) != 0) return 1;
  if (count > 0 && sink.write(rest, count) != 0) return 1;
  file_checksum_step(head[0], sum);
  file_checksum_step(head[1], sum);
  file_checksum_bytes(rest, count, sum);
  return 0;
}

template <class Write>
int rle_decode_with(const uint8_t *data, uint32_t length, Write &&write) {
  rle_write_sink<Write> sink{write};
  return rle_decode_packets(data, length, sink);
}

template <class Write>
int rle_encode_with(const uint8_t *data, uint32_t length, Write &&write, uint32_t *checksum,
                    int32_t min_code, int32_t max_literal) {
  rle_write_sink<Write> sink{write};
  return rle_encode_packets(data, length, sink, checksum, min_code, max_literal);
}

#endif  // GRADLOW_RLE_RLE_CODEC_INL
