#include "rle/rle.h"

#include "rle/rle_internal.h"

#include "misc/le.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The length comes from strlen, so the terminating NUL is not part of the result.
bytes from_text(const char *text) {
  return bytes(reinterpret_cast<const uint8_t *>(text),
               reinterpret_cast<const uint8_t *>(text) + std::strlen(text));
}

// The bytes first, first + 1, ..., last.
bytes ascending(int first, int last) {
  bytes out;
  // The counter is an int, so last may be 255 without the loop wrapping round.
  for (int b = first; b <= last; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

bytes repeated(uint8_t value, size_t count) { return bytes(count, value); }

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Applies the checksum step to one byte at a time from any starting sum. It is the slow model for
// file_checksum_bytes and for the sum the encoder keeps, and its result can be passed in again to
// continue over more data.
uint32_t checksum_from(uint32_t sum, const bytes &data) {
  for (uint8_t b : data) file_checksum_step(b, &sum);
  return sum;
}

// --- A recording write callback ---------------------------------------------
//
// write_fn is a plain function pointer, so the recorder lives in a global
// that each test resets.

struct recorded_call {
  bytes data;
  // The address the callback was given, kept only for comparison: it tells whether a piece came
  // straight from the source buffer. The bytes themselves are copied into data, since the pointer
  // need not stay valid after the call.
  const uint8_t *where;
};

struct recorder {
  std::vector<recorded_call> calls;
  size_t fail_at;  // 1-based call that returns nonzero; 0 never fails
};

recorder rec;

// Calls are counted from the last reset, so this must run before each coding run whose calls or
// failure point matter.
void reset_recorder(size_t fail_at = 0) {
  rec.calls.clear();
  rec.fail_at = fail_at;
}

// The call is stored before the failure check, so the refused call is in the record too: with
// fail_at 3 a run ends with three recorded calls. A call without data counts as an error, and
// fail_at 0 never matches because the count is at least 1 by then.
int record_write(const uint8_t *data, uint32_t count) {
  EXPECT_GE(count, 1u);
  rec.calls.push_back({bytes(data, data + count), data});
  return rec.calls.size() == rec.fail_at ? 1 : 0;
}

bytes recorded_output() {
  bytes out;
  for (const recorded_call &c : rec.calls) out.insert(out.end(), c.data.begin(), c.data.end());
  return out;
}

std::vector<bytes> recorded_pieces() {
  std::vector<bytes> out;
  for (const recorded_call &c : rec.calls) out.push_back(c.data);
  return out;
}

// Mostly zeros and runs of repeated bytes, with stretches of varied bytes,
// the way a map array looks.
bytes realistic_data(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const uint32_t kind = gen() % 10;
    // Each stretch is cut to what is left, so the result has exactly the requested size. Half of
    // the draws give zeros, three in ten a run of one byte, and the rest up to 300 values below
    // 16, where neighbours are sometimes equal.
    const size_t left = size - out.size();
    if (kind < 5) {
      out.insert(out.end(), std::min<size_t>(left, 1 + gen() % 600), 0);
    } else if (kind < 8) {
      out.insert(out.end(), std::min<size_t>(left, 2 + gen() % 200), static_cast<uint8_t>(gen()));
    } else {
      const size_t n = std::min<size_t>(left, 1 + gen() % 300);
      for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(gen() % 16));
    }
  }
  return out;
}

bytes random_data(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  bytes out(size);
  for (uint8_t &b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// The two bounds count differently. A run takes at most 1 - min_code bytes, so -124 allows 125.
// max_literal counts the bytes after a literal's first, so 124 also allows 125.
struct limits {
  int32_t min_code;
  int32_t max_literal;
};

constexpr limits DEFAULT_LIMITS = {-124, 124};
// A literal code of 128 does not fit the control byte, so the longest literal still has 128 bytes
// and code 127. The extra step lets the scan see one byte further: for 00 .. 7E EE EE it reaches
// the second EE, gives the first one back and leaves both to a run.
constexpr limits MAX_LIMITS = {-128, 128};

// --- Checksums -------------------------------------------------------------

struct checksum_case {
  const char *name;
  bytes input;
  uint16_t title;
  uint32_t file;  // adjustment 0
};

// "abc" goes from 0 to 0x308, then 0x1B50, then 0xDD98, the steps listed again in
// StepDropsCarryAndRotates. The title checksum is a separate 16-bit value and is not zero for
// empty input.
TEST(Checksum, KnownValues) {
  const checksum_case cases[] = {
      {"empty", {}, 0xAAAA, 0x00000000},
      {"abc", from_text("abc"), 0xAFFC, 0x0000DD98},
      {"FF FF", {0xFF, 0xFF}, 0xAF50, 0x00003FB8},
      {"twenty FF", repeated(0xFF, 20), 0xB778, 0xA4924935},
      {"Transport Tycoon", from_text("Transport Tycoon"), 0xAF8B, 0xC9D7985F},
  };
  for (const checksum_case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = static_cast<uint32_t>(c.input.size());
    EXPECT_EQ(title_checksum(c.input.data(), n), c.title);
    EXPECT_EQ(file_checksum(c.input.data(), n, 0), c.file);
    EXPECT_EQ(checksum_from(0, c.input), c.file);  // byte by byte gives the same
  }
}

// The adjustment is added once after all bytes are folded: 0xDD98 + 201100 is 0x3EF24. A negative
// one wraps modulo 2^32. With length 0 the data pointer may be null, and the adjustment alone is
// the result.
TEST(Checksum, Adjustments) {
  const bytes abc = from_text("abc");
  EXPECT_EQ(file_checksum(nullptr, 0, 201100), 0x0003118Cu);
  EXPECT_EQ(file_checksum(abc.data(), 3, 0), 0x0000DD98u);
  EXPECT_EQ(file_checksum(abc.data(), 3, 201100), 0x0003EF24u);
  EXPECT_EQ(file_checksum(abc.data(), 3, -201100), 0xFFFDCC0Cu);
}

// The byte is added to the lowest eight bits only, then all 32 bits rotate left by three. For
// 0x7F8 and 0xFF the low byte becomes 0xF7 with no carry into the 7 above it, and 0x7F7 rotated
// gives 0x3FB8.
TEST(Checksum, StepDropsCarryAndRotates) {
  struct step_case {
    uint32_t before;
    uint8_t byte;
    uint32_t after;
  };
  const step_case cases[] = {
      {0x00000000, 0x61, 0x00000308}, {0x00000308, 0x62, 0x00001B50},
      {0x00001B50, 0x63, 0x0000DD98}, {0x00000000, 0xFF, 0x000007F8},
      {0x000007F8, 0xFF, 0x00003FB8},  // 0xF8 + 0xFF keeps only 0xF7
      {0xE0000000, 0x00, 0x00000007},  // the top three bits come round
  };
  for (const step_case &c : cases) {
    uint32_t sum = c.before;
    file_checksum_step(c.byte, &sum);
    EXPECT_EQ(sum, c.after) << std::hex << c.before << " + " << int(c.byte);
  }
}

// The block fold is the step applied to each byte: every length around the
// block size, the cut-over and the fold's inner chunks, from start sums whose
// groups are all set, none, or mixed, over varied bytes and over bytes that
// carry in every addition or in none.
TEST(Checksum, BytesFoldEqualsTheStep) {
  std::mt19937 gen(7);
  bytes varied(5000);
  for (uint8_t &b : varied) b = static_cast<uint8_t>(gen());
  for (const bytes &data : {varied, repeated(0xFF, 5000), repeated(0x00, 5000)}) {
    for (uint32_t start : {0x00000000u, 0xFFFFFFFFu, 0xE00000FFu, 0x12345678u}) {
      for (uint32_t length = 0; length <= 600; ++length) {
        // The start moves with the length, so the fold meets different byte patterns at its block
        // borders. The copy is exactly length bytes long, which puts the end of the data at the
        // end of the vector.
        const bytes part(data.begin() + length % 7, data.begin() + length % 7 + length);
        uint32_t sum = start;
        file_checksum_bytes(part.data(), length, &sum);
        EXPECT_EQ(sum, checksum_from(start, part)) << std::hex << start << " length " << length;
      }
      uint32_t sum = start;
      file_checksum_bytes(data.data(), static_cast<uint32_t>(data.size()), &sum);
      EXPECT_EQ(sum, checksum_from(start, data));
    }
  }
  EXPECT_EQ(file_checksum(varied.data(), 4999, 201100),
            checksum_from(0, bytes(varied.begin(), varied.begin() + 4999)) + 201100u);
}

// --- Packet cores ------------------------------------------------------------
//
// A sink of its own gets each packet whole: a run as its byte and count, a
// literal as one piece of the input, an encoded packet as its head and the
// rest of its literal straight from the input, with the running sum to fold
// it into; the core hands the sum back as it stands when it stops.

struct packet_log {
  std::vector<std::string> packets;
  size_t fail_at;  // 1-based packet that the sink refuses; 0 never
  // Start of the input, so that pointers are logged as offsets that a table can state, such as
  // "@1".
  const uint8_t *base;
};

// The packet is logged before the refusal check, so a refused packet is the last one in the log.
int log_packet(packet_log &log, std::string text) {
  log.packets.push_back(std::move(text));
  return log.packets.size() == log.fail_at ? 1 : 0;
}

// The packet cores are templates over the sink type and find this overload and the next two
// through packet_log's namespace. Their names and parameters must therefore match what the cores
// call, and they have to stay beside packet_log.
int rle_sink_run(packet_log &log, uint8_t v, uint32_t count) {
  return log_packet(log, "run " + std::to_string(v) + " x" + std::to_string(count));
}

int rle_sink_literal(packet_log &log, const uint8_t *literal, uint32_t count) {
  return log_packet(
      log, "literal @" + std::to_string(literal - log.base) + " x" + std::to_string(count));
}

// The sum is touched only once the packet has been accepted, so a refusal leaves it as it was
// after the packet before. The head goes in ahead of the literal's rest, the order in which the
// bytes stand in the stream. A count of 0 means a run or a one-byte literal, both complete in the
// head.
int rle_sink_packet(packet_log &log, const uint8_t *head, const uint8_t *rest, uint32_t count,
                    uint32_t *sum) {
  if (log_packet(log, "head " + std::to_string(head[0]) + " " + std::to_string(head[1]) +
                          (count > 0 ? " rest @" + std::to_string(rest - log.base) + " x" +
                                           std::to_string(count)
                                     : std::string())) != 0)
    return 1;
  file_checksum_step(head[0], sum);
  file_checksum_step(head[1], sum);
  file_checksum_bytes(rest, count, sum);
  return 0;
}

TEST(PacketCore, DecodeHandsOverWholePackets) {
  struct core_case {
    const char *name;
    bytes stream;
    size_t fail_at;
    std::vector<std::string> packets;
    int result;
  };
  // 0x80 is -128, so it announces 129 copies of 0x43, which is 67. In the second row 0x05 asks for
  // six bytes where two remain: those two are handed over before the result -1. A control byte
  // with nothing after it hands over nothing. In the last row the sink refuses the shortened
  // literal, and its 1 takes precedence over -1.
  const core_case cases[] = {
      {"literal then run", {0x01, 0x41, 0x42, 0x80, 0x43}, 0, {"literal @1 x2", "run 67 x129"}, 0},
      {"cut-short literal", {0xFF, 0x41, 0x05, 0x41, 0x42}, 0, {"run 65 x2", "literal @3 x2"}, -1},
      {"lone control byte", {0xFF, 0x41, 0xFE}, 0, {"run 65 x2"}, -1},
      {"refused run", {0xFF, 0x41, 0x00, 0x42}, 1, {"run 65 x2"}, 1},
      {"refused cut-short literal", {0x05, 0x41}, 1, {"literal @1 x1"}, 1},
  };
  for (const core_case &c : cases) {
    packet_log log{{}, c.fail_at, c.stream.data()};
    EXPECT_EQ(rle_decode_packets(c.stream.data(), static_cast<uint32_t>(c.stream.size()), log),
              c.result)
        << c.name;
    EXPECT_EQ(log.packets, c.packets) << c.name;
  }
}

// "ABCCC" splits into the literal A B, with head 1 65 and one more byte at offset 1, and a run of
// three C, whose code -2 shows as 254.
TEST(PacketCore, EncodeHandsOverWholePackets) {
  const bytes input = from_text("ABCCC");
  for (size_t fail_at : {0u, 1u, 2u}) {
    packet_log log{{}, fail_at, input.data()};
    uint32_t sum = 5;
    const int result =
        rle_encode_packets(input.data(), static_cast<uint32_t>(input.size()), log, &sum, -124, 124);
    const std::vector<std::string> all = {"head 1 65 rest @1 x1", "head 254 67"};
    const std::vector<bytes> taken = {{0x01, 0x41, 0x42}, {0xFE, 0x43}};
    const size_t count = fail_at == 0 ? 2 : fail_at;
    EXPECT_EQ(result, fail_at == 0 ? 0 : 1) << fail_at;
    EXPECT_EQ(log.packets, std::vector<std::string>(all.begin(), all.begin() + count)) << fail_at;
    uint32_t expected = 5;
    // A refused packet is logged but not summed. With fail_at 2 the bound leaves only the first
    // packet, and with 0 both count. Starting from 5 shows that the core continues the caller's
    // sum.
    for (size_t i = 0; i + (fail_at == 0 ? 0 : 1) < count; ++i)
      expected = checksum_from(expected, taken[i]);
    EXPECT_EQ(sum, expected) << fail_at;
  }
}

// --- Decoder ---------------------------------------------------------------

struct decode_case {
  const char *name;
  bytes stream;
  std::vector<bytes> calls;
  int result;
};

// The decoder's callback gets a run as single bytes, one call for each copy, so a run of 129 is
// 129 pieces.
std::vector<bytes> ones(uint8_t value, size_t count) { return std::vector<bytes>(count, {value}); }

std::vector<bytes> join(std::initializer_list<std::vector<bytes>> parts) {
  std::vector<bytes> out;
  for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A run of n is stored as 1 - n: 0xFF is -1 for two copies, 0x84 is -124 for 125, and 0x80 is -128
// for 129, the longest. A literal of n has code n - 1, so 0x7F stands for 128 bytes. A run without
// its byte makes no call, whereas a shortened literal delivers the bytes it has, both ending in
// -1.
std::vector<decode_case> decode_cases() {
  const bytes lit128 = ascending(0, 127);
  return {
      {"empty", {}, {}, 0},
      {"lone control byte", {0x00}, {}, -1},
      {"cut-short literal", {0x05, 0x41, 0x42}, {{0x41, 0x42}}, -1},
      {"run of 2", {0xFF, 0x41}, ones(0x41, 2), 0},
      {"run of 129", {0x80, 0x41}, ones(0x41, 129), 0},
      {"literal of 1", {0x00, 0x41}, {{0x41}}, 0},
      {"literal of 128", cat({{0x7F}, lit128}), {lit128}, 0},
      {"literal then run",
       {0x01, 0x41, 0x42, 0xFE, 0x43},
       join({{{0x41, 0x42}}, ones(0x43, 3)}),
       0},
      {"run control last", {0x01, 0x41, 0x42, 0xFE}, {{0x41, 0x42}}, -1},
      {"run of 125", {0x84, 0x00}, ones(0x00, 125), 0},
  };
}

TEST(Decode, EdgeCases) {
  for (const decode_case &c : decode_cases()) {
    SCOPED_TRACE(c.name);
    reset_recorder();
    const int result =
        rle_decode(c.stream.data(), static_cast<uint32_t>(c.stream.size()), record_write);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(recorded_pieces(), c.calls);
  }
}

// The lambda sees the same pieces with the same borders as record_write, not just the same bytes
// overall.
TEST(Decode, TemplateMakesTheSameCalls) {
  for (const decode_case &c : decode_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<bytes> calls;
    auto write = [&calls](const uint8_t *data, uint32_t count) {
      calls.emplace_back(data, data + count);
      return 0;
    };
    EXPECT_EQ(rle_decode_with(c.stream.data(), static_cast<uint32_t>(c.stream.size()), write),
              c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(Decode, LiteralsInPlaceRunsFromACopy) {
  // The stream holds a literal at offset 1, a run of three and a literal at offset 6, which makes
  // five calls. Calls 1 to 3 belong to the run.
  const bytes stream = {0x01, 0x41, 0x42, 0xFE, 0x43, 0x00, 0x44};
  reset_recorder();
  ASSERT_EQ(rle_decode(stream.data(), static_cast<uint32_t>(stream.size()), record_write), 0);
  ASSERT_EQ(rec.calls.size(), 5u);
  EXPECT_EQ(rec.calls[0].where, stream.data() + 1);
  EXPECT_EQ(rec.calls[4].where, stream.data() + 6);
  for (size_t i = 1; i <= 3; ++i) {
    const uint8_t *w = rec.calls[i].where;
    EXPECT_FALSE(w >= stream.data() && w < stream.data() + stream.size()) << "call " << i;
  }
}

// Once the callback refuses the two bytes that are there, its failure is reported and the short
// stream no longer matters.
TEST(Decode, FailingCutShortLiteralGivesOne) {
  const bytes stream = {0x05, 0x41, 0x42};
  reset_recorder(1);
  EXPECT_EQ(rle_decode(stream.data(), 3, record_write), 1);
  EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(Decode, StopsAtTheFailingCall) {
  // 2 literal calls and 5 run calls.
  const bytes stream = {0x01, 0x41, 0x42, 0xFD, 0x43, 0x02, 0x44, 0x45, 0x46, 0xFF, 0x47};
  reset_recorder();
  ASSERT_EQ(rle_decode(stream.data(), static_cast<uint32_t>(stream.size()), record_write), 0);
  const size_t total = rec.calls.size();
  // The two literals take one call each, 0xFD 0x43 takes four and 0xFF 0x47 two, eight together.
  // The loop below then lets each of them fail in turn.
  ASSERT_EQ(total, 8u);
  for (size_t k = 1; k <= total; ++k) {
    reset_recorder(k);
    EXPECT_EQ(rle_decode(stream.data(), static_cast<uint32_t>(stream.size()), record_write), 1)
        << k;
    EXPECT_EQ(rec.calls.size(), k);
  }
}

// --- Encoder ---------------------------------------------------------------

struct encode_case {
  const char *name;
  bytes input;
  bytes default_out;
  bytes max_out;
};

// Two equal bytes already make a run. Of 130 equal bytes the default limits take 125 as 0x84 and
// the other five as 0xFC; the wide limits take 129 as 0x80 and leave one byte, which becomes a
// literal. For 00 .. 7C 7C the default literal is full at 125 bytes before the repeat is seen, so
// the second 7C stands alone. The wide scan sees the pair, shortens the literal to 124 bytes and
// writes a run of two.
std::vector<encode_case> encode_cases() {
  const bytes a = {0x41};
  return {
      {"41", {0x41}, {0x00, 0x41}, {0x00, 0x41}},
      {"41 41", {0x41, 0x41}, {0xFF, 0x41}, {0xFF, 0x41}},
      {"41 42", {0x41, 0x42}, {0x01, 0x41, 0x42}, {0x01, 0x41, 0x42}},
      {"41 41 42", {0x41, 0x41, 0x42}, {0xFF, 0x41, 0x00, 0x42}, {0xFF, 0x41, 0x00, 0x42}},
      {"41 42 42", {0x41, 0x42, 0x42}, {0x00, 0x41, 0xFF, 0x42}, {0x00, 0x41, 0xFF, 0x42}},
      {"41 42 43 43 43",
       {0x41, 0x42, 0x43, 0x43, 0x43},
       {0x01, 0x41, 0x42, 0xFE, 0x43},
       {0x01, 0x41, 0x42, 0xFE, 0x43}},
      {"130 times 41", repeated(0x41, 130), {0x84, 0x41, 0xFC, 0x41}, {0x80, 0x41, 0x00, 0x41}},
      {"00 .. 81", ascending(0x00, 0x81),
       cat({{0x7C}, ascending(0x00, 0x7C), {0x04}, ascending(0x7D, 0x81)}),
       cat({{0x7F}, ascending(0x00, 0x7F), {0x01, 0x80, 0x81}})},
      {"00 .. 7E EE EE", cat({ascending(0x00, 0x7E), {0xEE, 0xEE}}),
       cat({{0x7C}, ascending(0x00, 0x7C), {0x01, 0x7D, 0x7E, 0xFF, 0xEE}}),
       cat({{0x7E}, ascending(0x00, 0x7E), {0xFF, 0xEE}})},
      {"00 .. 7F EE", cat({ascending(0x00, 0x7F), {0xEE}}),
       cat({{0x7C}, ascending(0x00, 0x7C), {0x03, 0x7D, 0x7E, 0x7F, 0xEE}}),
       cat({{0x7F}, ascending(0x00, 0x7F), {0x00, 0xEE}})},
      {"00 .. 7C 7C", cat({ascending(0x00, 0x7C), {0x7C}}),
       cat({{0x7C}, ascending(0x00, 0x7C), {0x00, 0x7C}}),
       cat({{0x7B}, ascending(0x00, 0x7B), {0xFF, 0x7C}})},
      {"125 times 55", repeated(0x55, 125), {0x84, 0x55}, {0x84, 0x55}},
      {"126 times 55", repeated(0x55, 126), {0x84, 0x55, 0x00, 0x55}, {0x83, 0x55}},
      {"129 times 55", repeated(0x55, 129), {0x84, 0x55, 0xFD, 0x55}, {0x80, 0x55}},
      {"130 times 55", repeated(0x55, 130), {0x84, 0x55, 0xFC, 0x55}, {0x80, 0x55, 0x00, 0x55}},
  };
}

// Checks that the calls come as one 2-byte head per packet plus, for a literal
// of more than one byte, one call with the rest straight from the input.
void expect_packet_calls(const bytes &input) {
  // Counts the input bytes covered by the packets so far. It has to end at the input size, which
  // shows that no byte was skipped or coded twice.
  size_t in = 0;
  for (size_t i = 0; i < rec.calls.size(); ++i) {
    // A failed ASSERT_ leaves only this function, and the test that called it goes on.
    ASSERT_EQ(rec.calls[i].data.size(), 2u) << "head of call " << i;
    const int8_t code = static_cast<int8_t>(rec.calls[i].data[0]);
    if (code < 0) {
      in += 1 - code;
      continue;
    }
    // The head already carries the literal's first byte, so the rest starts one further on. A
    // literal with code 0 is complete here and has no second call.
    ++in;
    if (code > 0) {
      ++i;
      ASSERT_LT(i, rec.calls.size());
      ASSERT_EQ(rec.calls[i].data.size(), static_cast<size_t>(code));
      EXPECT_EQ(rec.calls[i].where, input.data() + in);
      in += code;
    }
  }
  EXPECT_EQ(in, input.size());
}

TEST(Encode, PacketExamplesBothLimits) {
  for (const encode_case &c : encode_cases()) {
    for (const limits &lim : {DEFAULT_LIMITS, MAX_LIMITS}) {
      SCOPED_TRACE(std::string(c.name) + (lim.max_literal == 128 ? " -m" : " default"));
      const bytes &expected = lim.max_literal == 128 ? c.max_out : c.default_out;
      reset_recorder();
      uint32_t sum = 0x12345678;
      EXPECT_EQ(rle_encode(c.input.data(), static_cast<uint32_t>(c.input.size()), record_write,
                           &sum, lim.min_code, lim.max_literal),
                0);
      EXPECT_EQ(recorded_output(), expected);
      // The sum covers the encoded bytes, not the input, and goes on from the value the caller put
      // in.
      EXPECT_EQ(sum, checksum_from(0x12345678, expected));
      expect_packet_calls(c.input);
    }
  }
}

// A null input is fine with length 0: nothing is written, the result is 0 and the sum keeps its
// value.
TEST(Encode, EmptyInput) {
  for (const limits &lim : {DEFAULT_LIMITS, MAX_LIMITS}) {
    reset_recorder();
    uint32_t sum = 0xCAFEF00D;
    EXPECT_EQ(rle_encode(nullptr, 0, record_write, &sum, lim.min_code, lim.max_literal), 0);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(sum, 0xCAFEF00Du);
  }
}

// Groups the recorded calls of a successful run into packets (head plus the
// rest of a literal), as the index of each packet's first call.
std::vector<size_t> packet_starts() {
  // Only a positive code is followed by a second call. Runs and one-byte literals are a single
  // call, so the next call is a new head. An interrupted run may lack its last rest, which is why
  // the record has to come from a complete one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < rec.calls.size(); ++i) {
    starts.push_back(i);
    if (static_cast<int8_t>(rec.calls[i].data[0]) > 0) ++i;
  }
  return starts;
}

TEST(Encode, StopsAtTheFailingCallAndLeavesThatPacketOutOfTheChecksum) {
  // The packets are a literal of 3, a run of 7, a literal of 18, a run of 2 and the single 0x66.
  // None reaches a limit, so both sets of limits give the same calls.
  const bytes input = cat(
      {{0x41, 0x42, 0x43}, repeated(0x00, 7), {0x44}, ascending(0x10, 0x20), {0x55, 0x55, 0x66}});
  for (const limits &lim : {DEFAULT_LIMITS, MAX_LIMITS}) {
    reset_recorder();
    uint32_t full_sum = 7;
    ASSERT_EQ(rle_encode(input.data(), static_cast<uint32_t>(input.size()), record_write, &full_sum,
                         lim.min_code, lim.max_literal),
              0);
    // A copy is needed, since each reset in the loop below empties rec.
    const std::vector<recorded_call> all = rec.calls;
    const std::vector<size_t> starts = packet_starts();
    // Two literals of two calls, two runs, a literal of one byte.
    ASSERT_EQ(all.size(), 7u);
    ASSERT_EQ(starts.size(), 5u);
    for (size_t k = 1; k <= all.size(); ++k) {
      SCOPED_TRACE(k);
      // Everything before the packet that holds call k counts.
      size_t packet_begin = 0;
      // Finds the last packet that starts at or before call k. The starts are 0, 2, 3, 5 and 6;
      // for k = 5, index 4, the packet begins at 3, so only calls 0 to 2 count. For k = 2 nothing
      // counts, although the head of that literal was already written.
      for (size_t s : starts) {
        if (s <= k - 1) packet_begin = s;
      }
      bytes counted;
      for (size_t i = 0; i < packet_begin; ++i)
        counted.insert(counted.end(), all[i].data.begin(), all[i].data.end());
      reset_recorder(k);
      uint32_t sum = 7;
      EXPECT_EQ(rle_encode(input.data(), static_cast<uint32_t>(input.size()), record_write, &sum,
                           lim.min_code, lim.max_literal),
                1);
      EXPECT_EQ(rec.calls.size(), k);
      EXPECT_EQ(sum, checksum_from(7, counted));
    }
  }
}

TEST(Encode, FailingOnTheRestOfALiteral) {
  const bytes input = {0x01, 0x02, 0x03};
  reset_recorder(2);
  uint32_t sum = 0;
  EXPECT_EQ(rle_encode(input.data(), 3, record_write, &sum, -124, 124), 1);
  ASSERT_EQ(rec.calls.size(), 2u);
  // The head, code 2 and the first byte, was accepted before the second call failed.
  EXPECT_EQ(rec.calls[0].data, (bytes{0x02, 0x01}));
  EXPECT_EQ(sum, 0u);  // neither the head nor the bytes
}

// Checks the packet sizes of a stream against the limits.
void expect_within_limits(const bytes &stream, const limits &lim) {
  // Walks from control byte to control byte: a run takes two bytes and a literal of code c takes c
  // + 2. A literal may be one byte longer than max_literal, except at 128, where the control
  // byte's range stops it at 128 bytes.
  size_t p = 0;
  while (p < stream.size()) {
    const int8_t code = static_cast<int8_t>(stream[p]);
    if (code < 0) {
      EXPECT_GE(code, lim.min_code) << "at " << p;
      p += 2;
    } else {
      EXPECT_LE(code + 1, lim.max_literal == 128 ? 128 : lim.max_literal + 1) << "at " << p;
      p += 2 + code;
    }
  }
}

TEST(Encode, RoundTrips) {
  struct data_case {
    const char *name;
    bytes input;
  };
  const data_case cases[] = {
      {"random 1", random_data(1, 1)},
      {"random 2", random_data(2, 2)},
      {"random 5000", random_data(5000, 3)},
      {"random small alphabet",
       [] {
         // With four values left, about one neighbour in four is equal, so short runs and short
         // literals follow each other closely.
         bytes b = random_data(20000, 4);
         for (uint8_t &x : b) x &= 3;
         return b;
       }()},
      {"realistic 1000", realistic_data(1000, 5)},
      {"realistic savegame size", realistic_data(TTD_BIG_SIZE, 6)},
  };
  for (const data_case &c : cases) {
    for (const limits &lim : {DEFAULT_LIMITS, MAX_LIMITS}) {
      SCOPED_TRACE(std::string(c.name) + (lim.max_literal == 128 ? " -m" : " default"));
      bytes encoded;
      auto collect = [&encoded](const uint8_t *data, uint32_t count) {
        encoded.insert(encoded.end(), data, data + count);
        return 0;
      };
      uint32_t sum = 0;
      ASSERT_EQ(rle_encode_with(c.input.data(), static_cast<uint32_t>(c.input.size()), collect,
                                &sum, lim.min_code, lim.max_literal),
                0);
      // The sum kept during encoding has to match a single pass over the finished stream with
      // adjustment 0.
      EXPECT_EQ(sum, file_checksum(encoded.data(), static_cast<uint32_t>(encoded.size()), 0));
      expect_within_limits(encoded, lim);

      bytes decoded;
      auto restore = [&decoded](const uint8_t *data, uint32_t count) {
        decoded.insert(decoded.end(), data, data + count);
        return 0;
      };
      EXPECT_EQ(rle_decode_with(encoded.data(), static_cast<uint32_t>(encoded.size()), restore), 0);
      EXPECT_TRUE(decoded == c.input);
    }
  }
}

// Compares whole call lists, so a difference in how the output is divided fails even when the
// bytes agree.
TEST(Encode, FunctionAndTemplateAgree) {
  const bytes input = realistic_data(50000, 9);
  for (const limits &lim : {DEFAULT_LIMITS, MAX_LIMITS}) {
    reset_recorder();
    uint32_t sum_fn = 0;
    ASSERT_EQ(rle_encode(input.data(), static_cast<uint32_t>(input.size()), record_write, &sum_fn,
                         lim.min_code, lim.max_literal),
              0);
    std::vector<bytes> calls;
    auto write = [&calls](const uint8_t *data, uint32_t count) {
      calls.emplace_back(data, data + count);
      return 0;
    };
    uint32_t sum_tpl = 0;
    ASSERT_EQ(rle_encode_with(input.data(), static_cast<uint32_t>(input.size()), write, &sum_tpl,
                              lim.min_code, lim.max_literal),
              0);
    EXPECT_TRUE(calls == recorded_pieces());
    EXPECT_EQ(sum_tpl, sum_fn);
  }
}

// The encoder's packet rules, one byte at a time, as the reference for the
// faster scans.
bytes reference_encode(const bytes &in, int32_t min_code, int32_t max_literal) {
  bytes out;
  size_t p = 0;
  while (p < in.size()) {
    const uint8_t b0 = in[p++];
    // A repeat of the first byte starts a run. The code begins at -1 for two copies and drops by
    // one for each further copy, until the byte changes, the input ends or min_code is reached.
    // Any copies left over start the next packet.
    if (p < in.size() && in[p] == b0) {
      int32_t code = -1;
      ++p;
      while (p < in.size() && in[p] == b0 && code > min_code) {
        --code;
        ++p;
      }
      out.push_back(static_cast<uint8_t>(code));
      out.push_back(b0);
    } else {
      int32_t code = 0;
      uint8_t prev = b0;
      while (p + code < in.size() && code < max_literal) {
        if (in[p + code] == prev) {
          // The first byte of the pair was already counted into the literal and is given back, so
          // both bytes go into the following run. The code cannot fall below 0, because a repeat
          // right after b0 was taken by the run branch and a pair is found here only from code 1
          // on.
          --code;
          break;
        }
        prev = in[p + code];
        ++code;
      }
      // Only a max_literal of 128 gets here. The byte dropped from this literal is not lost, since
      // p advances by the reduced code and the next packet begins with it.
      if (code >= 128) code = 127;
      out.push_back(static_cast<uint8_t>(code));
      out.push_back(b0);
      out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(p),
                 in.begin() + static_cast<ptrdiff_t>(p + code));
      p += code;
    }
  }
  return out;
}

TEST(Encode, MatchesTheBytewiseRules) {
  // Data that puts pairs and run ends at every position of an 8-byte word.
  std::vector<bytes> inputs;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    std::mt19937 gen(seed);
    bytes b;
    while (b.size() < 3000) {
      // The four kinds are runs of up to 300, varied stretches of up to 300, short two-valued
      // stretches full of pairs, and single bytes that shift everything after them by one place.
      const uint32_t kind = gen() % 4;
      if (kind == 0) b.insert(b.end(), 1 + gen() % 300, static_cast<uint8_t>(gen() % 3));
      if (kind == 1) {
        for (uint32_t n = 1 + gen() % 300; n > 0; --n) b.push_back(static_cast<uint8_t>(gen()));
      }
      if (kind == 2) {
        for (uint32_t n = 1 + gen() % 40; n > 0; --n) b.push_back(static_cast<uint8_t>(gen() % 2));
      }
      if (kind == 3) b.push_back(static_cast<uint8_t>(gen()));
    }
    // Cuts the data at a random length, possibly 0, so the input can end in the middle of a run or
    // a literal.
    b.resize(gen() % b.size());
    inputs.push_back(b);
  }
  inputs.push_back(realistic_data(100000, 77));
  // The small limits make packets end after a few bytes. With -1 and 0 a run holds two bytes and a
  // literal one, so limits fall inside the words that the faster scans read at once.
  const limits cases[] = {DEFAULT_LIMITS, MAX_LIMITS, {-1, 0}, {-2, 1}, {-9, 7}, {-64, 100}};
  for (const limits &lim : cases) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      bytes encoded;
      auto collect = [&encoded](const uint8_t *data, uint32_t count) {
        encoded.insert(encoded.end(), data, data + count);
        return 0;
      };
      uint32_t sum = 0;
      ASSERT_EQ(rle_encode_with(inputs[i].data(), static_cast<uint32_t>(inputs[i].size()), collect,
                                &sum, lim.min_code, lim.max_literal),
                0);
      EXPECT_TRUE(encoded == reference_encode(inputs[i], lim.min_code, lim.max_literal))
          << "input " << i << ", limits " << lim.min_code << " " << lim.max_literal;
    }
  }
}

// The encoder's scans, in words and, where the machine has them, in
// vectors, against byte loops: every length up to past two vector blocks,
// with the byte that ends the scan at every place, and the data at the end
// of its allocation, so that a read past it shows under the sanitizers.
TEST(Encode, ScansMatchAByteLoop) {
  for (uint32_t n = 0; n <= 80; ++n) {
    // With at equal to n no byte differs, and the scan has to return the full length.
    for (uint32_t at = 0; at <= n; ++at) {
      bytes run(n, 0x07);
      if (at < n) run[at] = 0x08;
      EXPECT_EQ(rle_count_equal(run.data(), n, 0x07), at) << n << " " << at;
      EXPECT_EQ(rle_count_equal_words(run.data(), n, 0x07), at) << n << " " << at;

      // Alternating bytes, the first equal pair ending at `at`.
      bytes literal(n);
      for (uint32_t i = 0; i < n; ++i) literal[i] = i % 2 != 0 ? 0x55 : 0xAA;
      // The scan returns the index of the second byte of the first equal pair, so index 0 is
      // impossible and n means there is none. The changed byte also equals the one after it, so a
      // scan that skipped the first pair would return a different index.
      const bool paired = at >= 1 && at < n;
      if (paired) literal[at] = literal[at - 1];
      const uint32_t pair = paired ? at : n;
      EXPECT_EQ(rle_find_pair(literal.data(), n), pair) << n << " " << at;
      EXPECT_EQ(rle_find_pair_words(literal.data(), n), pair) << n << " " << at;
    }
  }
}

// Limits beyond the code range stop only a stretch that reaches them (see
// below); shorter ones are cut as ever, their codes computed without overflow.
TEST(Encode, LimitsOutsideTheCodeRangeLeaveShortStretchesAlone) {
  // The run ends after 100 bytes because the data changes, long before any of these limits. Its
  // code -99 is 0x9D. For the two most extreme values, 1 - min_code does not fit 32 bits, so a
  // scan must not compute the longest run that way.
  const bytes input = cat({repeated(0x41, 100), from_text("B")});
  for (int32_t min_code : {-129, -0x7FFFFFFF, INT32_MIN}) {
    bytes encoded;
    auto collect = [&encoded](const uint8_t *data, uint32_t count) {
      encoded.insert(encoded.end(), data, data + count);
      return 0;
    };
    uint32_t sum = 0;
    ASSERT_EQ(rle_encode_with(input.data(), static_cast<uint32_t>(input.size()), collect, &sum,
                              min_code, 124),
              0);
    EXPECT_EQ(encoded, (bytes{0x9D, 0x41, 0x00, 0x42})) << min_code;
  }
}

using EncodeDeathTest = ::testing::Test;

TEST(EncodeDeathTest, LimitsOutsideTheCodeRangeStop) {
  // 200 bytes are more than the longest run of 129 and the longest literal of 128, so each scan
  // really reaches the code that no longer fits the control byte.
  const bytes run = repeated(0x41, 200);
  const bytes literal = ascending(0, 199);
  uint32_t sum = 0;
  EXPECT_DEATH(rle_encode(run.data(), 200, record_write, &sum, -129, 128), "RLERunCodeBad");
  EXPECT_DEATH(rle_encode(literal.data(), 200, record_write, &sum, -128, 129), "RLELiteralCodeBad");
}

// --- Variants --------------------------------------------------------------

TEST(Variants, BySize) {
  // Only an exact size identifies a variant: 430893, 431900 and 618874 are each one byte off and
  // give SV_VER_UNKNOWN.
  const struct {
    uint32_t size;
    sv_version_code version;
  } cases[] = {
      {430894, SV_VER_TTPD},    {431901, SV_VER_TTO},         {618873, SV_VER_TTD},
      {0, SV_VER_UNKNOWN},      {430893, SV_VER_UNKNOWN},     {431900, SV_VER_UNKNOWN},
      {618874, SV_VER_UNKNOWN}, {0xFFFFFFFF, SV_VER_UNKNOWN},
  };
  for (const auto &c : cases) EXPECT_EQ(sv_version_by_size(c.size), c.version) << c.size;
}

TEST(Variants, Constants) {
  const struct {
    sv_version_code version;
    uint32_t title_length;
    int32_t adjust;
  } cases[] = {
      {SV_VER_TTPD, 39, 105116},
      {SV_VER_TTO, 39, 105128},
      {SV_VER_TTD, 47, 201100},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sv_title_length(c.version), c.title_length) << c.version;
    EXPECT_EQ(sv_checksum_adjust(c.version), c.adjust) << c.version;
  }
}

using VariantsDeathTest = ::testing::Test;

// SV_VER_UNKNOWN is a regular value that has no constants, and it stops with another message than
// numbers outside the enumeration, such as 4 and -1.
TEST(VariantsDeathTest, UnknownOrBadVariantStops) {
  EXPECT_DEATH(sv_title_length(SV_VER_UNKNOWN), "TTTypeMustBeKnown");
  EXPECT_DEATH(sv_checksum_adjust(SV_VER_UNKNOWN), "TTTypeMustBeKnown");
  EXPECT_DEATH(sv_title_length(static_cast<sv_version_code>(4)), "TTTypeBad");
  EXPECT_DEATH(sv_checksum_adjust(static_cast<sv_version_code>(-1)), "TTTypeBad");
}

// A compressed savegame's head: the title text NUL-padded, then the stored
// checksums that `sign_at` asks for.
bytes savegame_head(size_t size, bool sign39, bool sign47) {
  bytes head(size, 0);
  const char *title = "Bakersfield Transport, 1st Jan 1950";
  std::memcpy(head.data(), title, std::strlen(title));
  // Stores the checksum of the first n bytes right after them, low byte first. The head must
  // therefore have at least n + 2 bytes: 41 for the shorter title and 49 for the longer one.
  auto sign = [&head](uint32_t n) {
    const uint16_t sum = title_checksum(head.data(), n);
    head[n] = static_cast<uint8_t>(sum);
    head[n + 1] = static_cast<uint8_t>(sum >> 8);
  };
  // The 39-byte checksum sits inside the 47-byte field, so it goes in first.
  if (sign39) sign(39);
  if (sign47) sign(47);
  return head;
}

TEST(Variants, ByTitle) {
  // When both checksums fit, Deluxe wins. Anything below 49 bytes is unknown, even though a
  // 39-byte title and its checksum end at byte 41.
  const struct {
    const char *name;
    bytes head;
    sv_version_code version;
  } cases[] = {
      {"Deluxe, 49 bytes", savegame_head(49, false, true), SV_VER_TTD},
      {"Transport Tycoon, 49 bytes", savegame_head(49, true, false), SV_VER_TTO},
      {"both checksums fit", savegame_head(49, true, true), SV_VER_TTD},
      {"neither fits", savegame_head(100, false, false), SV_VER_UNKNOWN},
      {"Transport Tycoon, 48 bytes", savegame_head(48, true, false), SV_VER_UNKNOWN},
      {"Deluxe, larger file", savegame_head(1000, false, true), SV_VER_TTD},
      {"empty", {}, SV_VER_UNKNOWN},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sv_version_by_title(c.head.data(), static_cast<uint32_t>(c.head.size())), c.version)
        << c.name;
  }
  // The same bytes cut to 48 lose even a valid 39-byte checksum.
  const bytes full = savegame_head(49, true, false);
  EXPECT_EQ(sv_version_by_title(full.data(), 48), SV_VER_UNKNOWN);
  // A wrong Deluxe checksum in otherwise valid bytes.
  bytes broken = savegame_head(49, false, true);
  // Byte 48 is the high half of the checksum stored at 47. The 39-byte checksum does not fit
  // either, so no variant remains.
  broken[48] ^= 0x01;
  EXPECT_EQ(sv_version_by_title(broken.data(), 49), SV_VER_UNKNOWN);
}

// --- TTDPatch chunk walk ---------------------------------------------------

TEST(Ttdp, MultiplierFromExtensionByte) {
  // Values up to 1 are raised by one and larger ones stand for themselves, so both 1 and 2 give 2.
  // Negative bytes give 0 or less, which ttdp_walk_chunks does not accept.
  const struct {
    int8_t e;
    int32_t ttdp;
  } cases[] = {{0, 1},   {1, 2},  {2, 2},       {3, 3},    {40, 40},
               {41, 41}, {-1, 0}, {-128, -127}, {127, 127}};
  for (const auto &c : cases) EXPECT_EQ(ttdp_from_ext_byte(c.e), c.ttdp) << int(c.e);
}

// The length in the header and the bytes really present are separate, so a test can build a chunk
// whose header promises more than the file holds.
struct chunk {
  uint32_t length_field;
  uint32_t data_bytes;  // bytes actually placed after the header
};

// Uncompressed data of multiplier `ttdp` with `chunks` laid out after the
// standard data and `extra` bytes after them (negative cuts bytes off).
bytes ttdp_file(int32_t ttdp, std::initializer_list<chunk> chunks, int64_t extra) {
  // Each multiplier step above 1 adds one more vehicle array before the chunks. ttdp must be at
  // least 1, since a negative difference would turn into a huge size in the cast.
  bytes file(TTD_BIG_SIZE + static_cast<size_t>(ttdp - 1) * VEHICLE_ARRAY_SIZE, 0);
  for (const chunk &c : chunks) {
    // A header is two id bytes and a four-byte length, low byte first. The length does not include
    // the six header bytes.
    const uint8_t header[6] = {0x01,
                               0x80,
                               static_cast<uint8_t>(c.length_field),
                               static_cast<uint8_t>(c.length_field >> 8),
                               static_cast<uint8_t>(c.length_field >> 16),
                               static_cast<uint8_t>(c.length_field >> 24)};
    file.insert(file.end(), header, header + 6);
    file.insert(file.end(), c.data_bytes, 0xA5);
  }
  if (extra >= 0) {
    file.insert(file.end(), static_cast<size_t>(extra), 0);
  } else {
    file.erase(file.end() - static_cast<ptrdiff_t>(-extra), file.end());
  }
  return file;
}

int32_t walk(bytes &file, int32_t ttdp, uint32_t count) {
  // The data_buf only points at the vector's bytes, so the file has to stay alive and unchanged in
  // size during the walk.
  const data_buf buf = {file.data(), static_cast<uint32_t>(file.size())};
  return ttdp_walk_chunks(&buf, ttdp, count);
}

// The result is 0 when the last chunk ends exactly at the end of the file, 1 when bytes remain and
// -1 when the data runs out. One chunk of 10 gives 618873 + 6 + 10 = 618889 bytes. With length
// 0xFFFFFFFF, adding it to position 618879 in 32 bits would wrap to 618878, inside the file, and
// still the result has to be -1.
TEST(Ttdp, ChunkWalk) {
  const struct {
    const char *name;
    bytes file;
    int32_t ttdp;
    uint32_t count;
    int32_t result;
  } cases[] = {
      {"standard size, count 0", ttdp_file(1, {}, 0), 1, 0, 0},
      {"618874 bytes, count 0", ttdp_file(1, {}, 1), 1, 0, 1},
      {"shorter than the standard data", ttdp_file(1, {}, -1), 1, 0, -1},
      {"618889 bytes, one chunk of 10", ttdp_file(1, {{10, 10}}, 0), 1, 1, 0},
      {"one byte after the last chunk", ttdp_file(1, {{10, 10}}, 1), 1, 1, 1},
      {"two chunks, exact end", ttdp_file(1, {{3, 3}, {0, 0}}, 0), 1, 2, 0},
      {"last chunk runs past the end", ttdp_file(1, {{11, 10}}, 0), 1, 1, -1},
      {"header cut short (5 bytes left)", ttdp_file(1, {}, 5), 1, 1, -1},
      {"header exactly at the end", ttdp_file(1, {{0, 0}}, 0), 1, 1, 0},
      {"count larger than the chunks", ttdp_file(1, {{4, 4}}, 0), 1, 2, -1},
      {"length 0xFFFFFFFF", ttdp_file(1, {{0xFFFFFFFF, 4}}, 0), 1, 1, -1},
      {"multiplier 2, count 0", ttdp_file(2, {}, 0), 2, 0, 0},
      {"multiplier 2, standard size only", ttdp_file(1, {}, 0), 2, 0, -1},
      {"multiplier 2, one chunk", ttdp_file(2, {{20, 20}}, 0), 2, 1, 0},
      {"multiplier 40, count 0", ttdp_file(40, {}, 0), 40, 0, 0},
  };
  // Taken by value because walk needs a modifiable vector and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(walk(c.file, c.ttdp, c.count), c.result) << c.name;
  }
}

TEST(Ttdp, ChunkAreaPositions) {
  // Each multiplier step adds 108800 bytes: 618873 + 39 * 108800 is 4862073 for multiplier 40.
  EXPECT_EQ(ttdp_file(1, {}, 0).size(), 618873u);
  EXPECT_EQ(ttdp_file(2, {}, 0).size(), 727673u);
  EXPECT_EQ(ttdp_file(40, {}, 0).size(), 4862073u);
  // The 618889-byte example: the length of the only chunk in bytes 618875..618878.
  bytes file = ttdp_file(1, {{10, 10}}, 0);
  ASSERT_EQ(file.size(), 618889u);
  EXPECT_EQ(file[618875], 10);
  EXPECT_EQ(file[618876] | file[618877] | file[618878], 0);
}

using TtdpDeathTest = ::testing::Test;

TEST(TtdpDeathTest, MultiplierMustBePositive) {
  // The file itself is complete, so only the multiplier can cause the stop.
  bytes file = ttdp_file(1, {}, 0);
  EXPECT_DEATH(walk(file, 0, 0), "TTDPMultiplierMustBePositive");
  EXPECT_DEATH(walk(file, -1, 0), "TTDPMultiplierMustBePositive");
}

// --- Probes ----------------------------------------------------------------

data_buf buf_of(bytes &b) { return {b.data(), static_cast<uint32_t>(b.size())}; }

// The code sits at 487729 for multiplier 1 and 108800 bytes further for each step above it, so at
// 596529 for multiplier 2. It is returned unchecked, even 255. A multiplier of 0 gives -1, and a
// buffer that ends before the code gives -2.
TEST(Probes, LandscapeOffsets) {
  const struct {
    const char *name;
    size_t size;
    int32_t ttdp;
    size_t offset;  // where the code is put; the size bounds it
    int32_t result;
  } cases[] = {
      {"plain Deluxe", 618873, 1, 487729, 3},
      {"multiplier 2", 727673, 2, 596529, 2},
      {"code 4 returned as it is", 618873, 1, 487729, 4},
      {"code 255", 618873, 1, 487729, 255},
      {"last byte of the buffer", 487730, 1, 487729, 1},
      {"one byte too short", 487729, 1, 0, -2},
      {"487673 bytes", 487673, 1, 0, -2},
      {"multiplier 2, one byte too short", 596529, 2, 0, -2},
      {"no multiplier", 618873, 0, 487729, -1},
  };
  for (const auto &c : cases) {
    bytes file(c.size, 0x00);
    // Rows that expect a failure get a 3 where a byte can be placed, so a probe that read it
    // anyway would return 3. Offset 0 marks the files too short to hold the code.
    if (c.offset != 0) file[c.offset] = static_cast<uint8_t>(c.result >= 0 ? c.result : 3);
    const data_buf buf = buf_of(file);
    EXPECT_EQ(probe_landscape_code(&buf, c.ttdp), c.result) << c.name;
  }
}

// A slot is in use when its byte is 0 to 7. The first slot decides: with 8 or more there the count
// is 0 whatever the second holds, as in 0x08 0x00. Otherwise the second adds one if it is in use,
// so 0x07 0x08 gives 1.
TEST(Probes, PlayerSlotValues) {
  const struct {
    uint8_t first, second;
    int32_t players;
  } cases[] = {
      {0x00, 0xFF, 1}, {0x03, 0x05, 2}, {0x08, 0x00, 0}, {0x08, 0xFF, 0},
      {0x07, 0x07, 2}, {0x07, 0x08, 1}, {0xFF, 0x00, 0},
  };
  for (const auto &c : cases) {
    bytes deluxe(618873, 0);
    deluxe[487672] = c.first;
    deluxe[487673] = c.second;
    const data_buf d = buf_of(deluxe);
    EXPECT_EQ(probe_player_count(&d, SV_VER_TTD, 1), c.players)
        << int(c.first) << " " << int(c.second);

    // The slots move by 108800 bytes with multiplier 2, from 487672 to 596472. The 0xFF filling
    // makes a read at the old place give 0 players.
    bytes shifted(727673, 0xFF);
    shifted[596472] = c.first;
    shifted[596473] = c.second;
    const data_buf s = buf_of(shifted);
    EXPECT_EQ(probe_player_count(&s, SV_VER_TTD, 2), c.players);

    bytes tto(431901, 0xFF);
    tto[300772] = c.first;
    tto[300773] = c.second;
    const data_buf t = buf_of(tto);
    EXPECT_EQ(probe_player_count(&t, SV_VER_TTO, 0), c.players);
    EXPECT_EQ(probe_player_count(&t, SV_VER_TTO, 7), c.players);  // the multiplier does not move it
  }
}

// Both slots must lie inside the buffer. The second is at 487673, so 487674 bytes are just enough,
// and the zero filling then counts as two players. A variant other than SV_VER_TTD or SV_VER_TTO
// gives -1, a Deluxe file without a multiplier -2, and a buffer that is too short -3.
TEST(Probes, PlayerCountFailures) {
  const struct {
    const char *name;
    size_t size;
    sv_version_code version;
    int32_t ttdp;
    int32_t result;
  } cases[] = {
      {"Deluxe, 487673 bytes", 487673, SV_VER_TTD, 1, -3},
      {"Deluxe, 487674 bytes", 487674, SV_VER_TTD, 1, 2},
      {"Deluxe, no multiplier", 618873, SV_VER_TTD, 0, -2},
      {"Deluxe, multiplier 2, 596473 bytes", 596473, SV_VER_TTD, 2, -3},
      {"Demonstration", 430894, SV_VER_TTPD, 1, -1},
      {"unknown variant", 618873, SV_VER_UNKNOWN, 1, -1},
      {"Transport Tycoon, 300773 bytes", 300773, SV_VER_TTO, 0, -3},
      {"Transport Tycoon, 300774 bytes", 300774, SV_VER_TTO, 0, 2},
  };
  for (const auto &c : cases) {
    bytes file(c.size, 0x00);
    const data_buf buf = buf_of(file);
    EXPECT_EQ(probe_player_count(&buf, c.version, c.ttdp), c.result) << c.name;
  }
}

}  // namespace

namespace {

// The arrays of a layout, each as [first byte, end).
std::vector<std::pair<uint32_t, uint32_t>> regions_of(const bare_layout &l) {
  auto whole = [](const record_array &a) {
    return std::pair<uint32_t, uint32_t>(a.offset, a.offset + a.count * a.size);
  };
  std::vector<std::pair<uint32_t, uint32_t>> r = {
      whole(l.towns),
      whole(l.stations),
      whole(l.industries),
      whole(l.companies),
      whole(l.vehicles),
      whole(l.custom_names),
      whole(l.signs),
      {l.map_owner, l.map_owner + MAP_TILES},
      {l.map_index, l.map_index + MAP_TILES},
      {l.map_type_height, l.map_type_height + MAP_TILES},
      {l.map_detail, l.map_detail + MAP_TILES},
      {l.player_slots, l.player_slots + 2},
      {l.town_name_style, l.town_name_style + 1},
      {l.difficulty, l.difficulty + 34},
  };
  if (l.landscape != 0) r.push_back({l.landscape, l.landscape + 1});
  std::sort(r.begin(), r.end());
  return r;
}

TEST(Layout, FieldsLieInOrderInsideTheData) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
    uint32_t size;
    uint32_t names;   // where the custom names begin
    uint32_t detail;  // the detail array, the last of the standard data
  } cases[] = {
      {SV_VER_TTD, 1, 618873, 454898, 553337},
      {SV_VER_TTD, 2, 618873 + 108800, 454898 + 108800, 553337 + 108800},
      {SV_VER_TTD, 40, 618873 + 39 * 108800, 454898 + 39 * 108800, 553337 + 39 * 108800},
      {SV_VER_TTO, 1, 431901, 284486, 366365},
      {SV_VER_TTO, 0, 431901, 284486, 366365},  // Transport Tycoon has no multiplier
  };
  for (const auto &c : cases) {
    bare_layout l;
    ASSERT_EQ(bare_layout_of(c.version, c.ttdp, c.size, &l), 0) << c.size;
    EXPECT_EQ(l.end, c.size);
    EXPECT_EQ(l.custom_names.offset, c.names);
    EXPECT_EQ(l.map_detail, c.detail);
    EXPECT_EQ(l.map_detail + MAP_TILES, l.end);
    const auto regions = regions_of(l);
    for (size_t i = 1; i < regions.size(); ++i) {
      EXPECT_LE(regions[i - 1].second, regions[i].first) << c.size << " region " << i;
    }
    EXPECT_LE(regions.back().second, l.end);
  }
}

TEST(Layout, RefusalsOfTheLayoutAndTheFacts) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
    uint32_t length;
    int result;
  } cases[] = {
      {SV_VER_TTPD, 1, 430894, 1},      {SV_VER_UNKNOWN, 1, 618873, 1},
      {SV_VER_TTD, 0, 618873, 2},       {SV_VER_TTD, -3, 618873, 2},
      {SV_VER_TTD, 41, 618873 * 16, 2}, {SV_VER_TTD, 1, 618872, 3},
      {SV_VER_TTD, 2, 618873, 3},       {SV_VER_TTO, 1, 431900, 3},
      {SV_VER_TTD, 1, 618874, 0},  // TTDPatch chunks may follow
  };
  for (const auto &c : cases) {
    bare_layout l = {};
    l.end = 12345;
    EXPECT_EQ(bare_layout_of(c.version, c.ttdp, c.length, &l), c.result)
        << c.version << " " << c.ttdp << " " << c.length;
    if (c.result != 0) {
      EXPECT_EQ(l.end, 12345u);
    }
    // The facts are read only of data the whole layout fits.
    bytes data(c.length > 1 << 20 ? 0 : c.length + 1, 0xFF);
    if (data.empty()) continue;
    data_buf buf = {.ptr = data.data(), .len = c.length};
    game_facts f;
    std::memset(&f, 0x5A, sizeof f);
    EXPECT_EQ(read_game_facts(&buf, c.version, c.ttdp, &f), c.result);
    EXPECT_EQ(f.known, c.result == 0 ? 1 : 0);
    if (c.result != 0) {
      EXPECT_EQ(f.company_count, 0u);
    }
  }
}

}  // namespace

namespace {

// --- The facts of crafted game data -----------------------------------------

// Bare data of a variant, every byte `fill`, with the layout to craft it by.
struct crafted {
  bytes data;
  bare_layout layout;
};

crafted game_data(sv_version_code version, int32_t ttdp, uint8_t fill) {
  const uint32_t size =
      version == SV_VER_TTO ? 431901u : 618873u + static_cast<uint32_t>(ttdp - 1) * 108800u;
  crafted c = {bytes(size, fill), {}};
  EXPECT_EQ(bare_layout_of(version, ttdp, size, &c.layout), 0);
  return c;
}

void put16(crafted &c, uint32_t at, uint16_t v) { put_le16(c.data.data() + at, v); }
void put32(crafted &c, uint32_t at, uint32_t v) { put_le32(c.data.data() + at, v); }
uint32_t company(const crafted &c, uint32_t i) {
  return c.layout.companies.offset + i * c.layout.companies.size;
}
uint32_t name_slot(const crafted &c, uint32_t i) {
  return c.layout.custom_names.offset + i * c.layout.custom_names.size;
}
void put_text(crafted &c, uint32_t at, const std::string &text) {
  std::memcpy(c.data.data() + at, text.data(), text.size());
}
void put_tile(crafted &c, uint32_t x, uint32_t y, uint8_t type, uint8_t detail, uint8_t owner) {
  uint32_t t = y * 256 + x;
  c.data[c.layout.map_type_height + t] = static_cast<uint8_t>(type << 4);
  c.data[c.layout.map_detail + t] = detail;
  c.data[c.layout.map_owner + t] = owner;
}

game_facts facts_of(const crafted &c) {
  game_facts f;
  std::memset(&f, 0x5A, sizeof f);  // nothing may be left over from before
  data_buf buf = {.ptr = const_cast<uint8_t *>(c.data.data()),
                  .len = static_cast<uint32_t>(c.data.size())};
  EXPECT_EQ(
      read_game_facts(
          &buf, c.layout.version,
          c.layout.version == SV_VER_TTO ? 0 : static_cast<int32_t>(c.layout.shift / 108800 + 1),
          &f),
      0);
  EXPECT_EQ(f.known, 1);
  return f;
}

std::string date_of(const game_facts &f) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
  return text;
}

TEST(Facts, AllZeroAndAllFF) {
  const struct {
    sv_version_code version;
    uint8_t fill;
    const char *date;
    uint32_t companies;
    name_kind company_name, president;
    int32_t colour, money, founded;
    int32_t towns, stations, industries, vehicles, signs;
    name_kind town_name;
    int32_t style, max_loan;
  } cases[] = {
      {SV_VER_TTD, 0x00, "1920-01-01", 0, NAME_EMPTY, NAME_EMPTY, 0, 0, 0, 0, 0, 0, 0, 0,
       NAME_EMPTY, 0, 0},
      {SV_VER_TTO, 0x00, "1920-01-01", 0, NAME_EMPTY, NAME_EMPTY, 0, 0, 0, 0, 0, 0, 0, 0,
       NAME_EMPTY, 0, 0},
      // Every slot in use; every name id out of range or automatic.
      {SV_VER_TTD, 0xFF, "2099-06-05", 8, NAME_AUTOMATIC, NAME_AUTOMATIC, -1, -1, 65535, 70, 250,
       90, 850, 40, NAME_UNKNOWN, -1, 65535},
      // Transport Tycoon takes a colour past its table as grey, a president
      // id past its slots as unknown.
      {SV_VER_TTO, 0xFF, "2099-06-05", 8, NAME_AUTOMATIC, NAME_UNKNOWN, 14, -1, 65535, 80, 200, 100,
       800, 40, NAME_UNKNOWN, -1, 65535},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " fill " << int(c.fill));
    const game_facts f = facts_of(game_data(c.version, 1, c.fill));
    EXPECT_EQ(date_of(f), c.date);
    ASSERT_EQ(f.company_count, c.companies);
    for (uint32_t i = 0; i < f.company_count; i++) {
      EXPECT_EQ(f.companies[i].slot, int32_t(i));
      EXPECT_EQ(f.companies[i].name.kind, c.company_name);
      EXPECT_EQ(f.companies[i].president.kind, c.president);
      EXPECT_EQ(f.companies[i].colour, c.colour);
      EXPECT_EQ(f.companies[i].money, c.money);
      EXPECT_EQ(f.companies[i].loan, c.money);
      EXPECT_EQ(f.companies[i].founded, c.founded);
      EXPECT_EQ(f.companies[i].player, 0);
      EXPECT_STREQ(f.companies[i].name.text, "");
    }
    EXPECT_EQ(f.towns, c.towns);
    for (int32_t i = 0; i < f.towns; i++) EXPECT_EQ(f.town_names[i].kind, c.town_name);
    EXPECT_EQ(f.stations, c.stations);
    EXPECT_EQ(f.industries, c.industries);
    EXPECT_EQ(f.vehicle_records, c.vehicles);
    EXPECT_EQ(f.signs, c.signs);
    EXPECT_EQ(f.town_name_style, c.style);
    EXPECT_EQ(f.max_loan, c.max_loan);
    // Clear land everywhere (zero) or type 15 (0xFF): nothing OpenTTD minds.
    EXPECT_EQ(f.bad_water_tiles, 0);
    EXPECT_EQ(f.unused_owner_tiles, 0);
  }
}

TEST(Facts, Dates) {
  const struct {
    uint16_t days;
    const char *date;
  } cases[] = {{0, "1920-01-01"},     {59, "1920-02-29"},    {60, "1920-03-01"},
               {10958, "1950-01-01"}, {11158, "1950-07-20"}, {29219, "1999-12-31"},
               {29220, "2000-01-01"}, {65535, "2099-06-05"}};
  for (const auto &c : cases) {
    crafted g = game_data(SV_VER_TTD, 1, 0);
    put16(g, 0, c.days);
    EXPECT_EQ(date_of(facts_of(g)), c.date) << c.days;
  }
}

// A company in slot `slot` with the name id `name_id`, the president id
// `president_id`, and custom-name slot `text_slot` holding `text`.
TEST(Facts, CompanyNames) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
    uint16_t name_id, president_id;
    uint32_t text_slot;
    std::string text;
    name_kind name_kind_wanted, president_kind_wanted;
    const char *name_wanted, *president_wanted;
  } cases[] = {
      {SV_VER_TTD, 1, 0x7805, 0x7806, 5, "Alpha Rail", NAME_CUSTOM, NAME_CUSTOM, "Alpha Rail", ""},
      {SV_VER_TTD, 1, 0x7000, 0x0006, 0, "x", NAME_UNNAMED, NAME_EMPTY, "", ""},
      {SV_VER_TTD, 1, 0x70E4, 0x1234, 0, "x", NAME_AUTOMATIC, NAME_AUTOMATIC, "", ""},
      {SV_VER_TTD, 1, 0x70E9, 0x7000, 0, "x", NAME_AUTOMATIC, NAME_UNNAMED, "", ""},
      // The last slot, filled to its end: the name stops at the slot's end.
      {SV_VER_TTD, 1, 0x79F3, 0x79F3, 499, std::string(40, 'N'), NAME_CUSTOM, NAME_CUSTOM,
       "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
      // A text running on into the next slot ends at its own slot's end.
      {SV_VER_TTD, 1, 0x780A, 0x0006, 10, std::string(40, 'M'), NAME_CUSTOM, NAME_EMPTY,
       "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", ""},
      // Slots 500-511 lie outside the array.
      {SV_VER_TTD, 1, 0x79F4, 0x79FF, 0, "x", NAME_UNKNOWN, NAME_UNKNOWN, "", ""},
      // TTDPatch moves the names with the vehicle array.
      {SV_VER_TTD, 2, 0x7807, 0x7807, 7, "Moved Names", NAME_CUSTOM, NAME_CUSTOM, "Moved Names",
       "Moved Names"},
      {SV_VER_TTD, 3, 0x7800, 0x0006, 0, std::string("Ab\0cd", 5), NAME_CUSTOM, NAME_EMPTY, "Ab",
       ""},
      {SV_VER_TTO, 1, 0x5203, 0x0003, 3, "Beta Haul", NAME_CUSTOM, NAME_CUSTOM, "Beta Haul",
       "Beta Haul"},
      {SV_VER_TTO, 1, 0x4C00, 0x4CDA, 0, "x", NAME_UNNAMED, NAME_AUTOMATIC, "", ""},
      {SV_VER_TTO, 1, 0x1234, 0x0006, 0, "x", NAME_AUTOMATIC, NAME_EMPTY, "", ""},
      {SV_VER_TTO, 1, 0x52C7, 0x00C7, 199, std::string(30, 'T'), NAME_CUSTOM, NAME_CUSTOM,
       "TTTTTTTTTTTTTTTTTTTTTTTT", "TTTTTTTTTTTTTTTTTTTTTTTT"},
      {SV_VER_TTO, 1, 0x52C8, 0x00FF, 0, "x", NAME_UNKNOWN, NAME_UNKNOWN, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.version << " " << std::hex << c.name_id << " " << c.president_id);
    crafted g = game_data(c.version, c.ttdp, 0);
    put16(g, company(g, 3), c.name_id);
    put16(g, company(g, 3) + 10, c.president_id);
    uint32_t room = g.layout.custom_names.size * (g.layout.custom_names.count - c.text_slot);
    put_text(g, name_slot(g, c.text_slot), c.text.substr(0, room));
    const game_facts f = facts_of(g);
    ASSERT_EQ(f.company_count, 1u);
    EXPECT_EQ(f.companies[0].slot, 3);
    EXPECT_EQ(f.companies[0].name.kind, c.name_kind_wanted);
    EXPECT_EQ(f.companies[0].president.kind, c.president_kind_wanted);
    EXPECT_STREQ(f.companies[0].name.text, c.name_wanted);
    EXPECT_STREQ(f.companies[0].president.text, c.president_wanted);
  }
}

TEST(Facts, CompanyValuesAndPlayers) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
    uint8_t colour;
    int32_t colour_wanted;
    uint8_t player_1, player_2;
    int32_t players_wanted[2];  // of the companies in slots 0 and 6
  } cases[] = {
      {SV_VER_TTD, 1, 1, 1, 0, 6, {1, 2}},          {SV_VER_TTD, 2, 15, 15, 6, 0xFF, {0, 1}},
      {SV_VER_TTD, 1, 16, -1, 8, 7, {0, 0}},        {SV_VER_TTO, 1, 1, 14, 6, 0, {2, 1}},  // grey
      {SV_VER_TTO, 1, 15, 2, 0, 0, {1, 0}},  // pink; one company for both players
      {SV_VER_TTO, 1, 200, 14, 0xFF, 0xFF, {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " colour " << int(c.colour));
    crafted g = game_data(c.version, c.ttdp, 0);
    const uint32_t founded = c.version == SV_VER_TTO ? 580 : 694;
    for (uint32_t slot : {0u, 6u}) {
      uint32_t at = company(g, slot);
      put16(g, at, c.version == SV_VER_TTO ? 0x4C00 : 0x7000);
      put32(g, at + 16, slot == 0 ? static_cast<uint32_t>(-123456) : 2000000000u);
      put32(g, at + 20, 250000 + slot);
      g.data[at + 24] = c.colour;
      put16(g, at + founded, static_cast<uint16_t>(1930 + slot));
    }
    g.data[g.layout.player_slots] = c.player_1;
    g.data[g.layout.player_slots + 1] = c.player_2;
    const game_facts f = facts_of(g);
    ASSERT_EQ(f.company_count, 2u);
    EXPECT_EQ(f.companies[0].slot, 0);
    EXPECT_EQ(f.companies[1].slot, 6);
    EXPECT_EQ(f.companies[0].money, -123456);
    EXPECT_EQ(f.companies[1].money, 2000000000);
    EXPECT_EQ(f.companies[1].loan, 250006);
    EXPECT_EQ(f.companies[0].founded, 1930);
    EXPECT_EQ(f.companies[1].founded, 1936);
    EXPECT_EQ(f.companies[0].colour, c.colour_wanted);
    EXPECT_EQ(f.companies[0].player, c.players_wanted[0]);
    EXPECT_EQ(f.companies[1].player, c.players_wanted[1]);
  }
}

TEST(Facts, TownsAndCounts) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
    uint16_t custom_id, auto_id;
    uint32_t text_slot;
  } cases[] = {
      {SV_VER_TTD, 1, 0x7802, 0x20C1, 2},
      {SV_VER_TTD, 2, 0x79F3, 0x20C2, 499},
      {SV_VER_TTO, 1, 0x0009, 0x10B6, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.ttdp);
    crafted g = game_data(c.version, c.ttdp, 0);
    const bare_layout &l = g.layout;
    // Towns in records 1, 4 and the last, the middle one unused but named.
    for (uint32_t i : {1u, 4u, l.towns.count - 1})
      put16(g, l.towns.offset + i * l.towns.size, 0x1010);
    put16(g, l.towns.offset + 1 * l.towns.size + 4, c.custom_id);
    put16(g, l.towns.offset + 2 * l.towns.size + 4, c.custom_id);
    put16(g, l.towns.offset + 4 * l.towns.size + 4, c.auto_id);
    put16(g, l.towns.offset + (l.towns.count - 1) * l.towns.size + 4, 0x7FFF);
    put_text(g, name_slot(g, c.text_slot), "Newton");
    put16(g, l.stations.offset + (l.stations.count - 1) * l.stations.size, 1);
    put16(g, l.industries.offset, 0x0100);
    g.data[l.vehicles.offset + (l.vehicles.count - 1) * l.vehicles.size] = 0x10;
    g.data[l.vehicles.offset] = 0x11;
    put16(g, l.signs.offset + 39 * l.signs.size, 0x0001);
    g.data[l.town_name_style] = 5;
    put16(g, l.difficulty + 8, 300);
    const game_facts f = facts_of(g);
    ASSERT_EQ(f.towns, 3);
    EXPECT_EQ(f.town_names[0].kind, NAME_CUSTOM);
    EXPECT_STREQ(f.town_names[0].text, "Newton");
    EXPECT_EQ(f.town_names[1].kind, NAME_AUTOMATIC);
    // Deluxe: a custom id past the array; Transport Tycoon: custom slot 255.
    EXPECT_EQ(f.town_names[2].kind, NAME_UNKNOWN);
    EXPECT_EQ(f.stations, 1);
    EXPECT_EQ(f.industries, 1);
    EXPECT_EQ(f.vehicle_records, 2);
    EXPECT_EQ(f.signs, 1);
    EXPECT_EQ(f.town_name_style, 5);
    EXPECT_EQ(f.max_loan, 300);
  }
}

TEST(Facts, TilesOpenTtdCannotTake) {
  const struct {
    sv_version_code version;
    int32_t ttdp;
  } variants[] = {{SV_VER_TTD, 1}, {SV_VER_TTD, 2}, {SV_VER_TTO, 1}};
  for (const auto &v : variants) {
    SCOPED_TRACE(testing::Message() << v.version << " " << v.ttdp);
    crafted g = game_data(v.version, v.ttdp, 0);
    put16(g, company(g, 1), 0x7000);      // only company 1 is in use
    put_tile(g, 10, 20, 6, 0x00, 0x11);   // sea
    put_tile(g, 11, 20, 6, 0x13, 0x11);   // lock
    put_tile(g, 12, 20, 6, 0x81, 1);      // ship depot
    put_tile(g, 200, 30, 6, 0x50, 0x11);  // the first that stops OpenTTD 13
    put_tile(g, 5, 40, 6, 0xF0, 0x11);
    put_tile(g, 0, 1, 1, 0, 1);     // rail of company 1
    put_tile(g, 1, 1, 1, 0, 2);     // rail of company 2, not in use
    put_tile(g, 2, 1, 2, 0, 7);     // road
    put_tile(g, 3, 1, 5, 0, 0);     // station
    put_tile(g, 4, 1, 9, 0x80, 3);  // bridge
    put_tile(g, 5, 1, 2, 0, 0x90);  // a town's road
    put_tile(g, 6, 1, 1, 0, 0x10);  // nobody's
    put_tile(g, 9, 1, 1, 0, 0xFF);  // no company either
    put_tile(g, 10, 1, 9, 0, 8);
    put_tile(g, 7, 1, 3, 0, 4);   // a house: its owner is not judged
    put_tile(g, 8, 1, 11, 0, 4);  // Transport Tycoon's monorail
    const game_facts f = facts_of(g);
    EXPECT_EQ(f.bad_water_tiles, 2);
    EXPECT_EQ(f.bad_water_x, 200);
    EXPECT_EQ(f.bad_water_y, 30);
    EXPECT_EQ(f.bad_water_detail, 0x50);
    EXPECT_EQ(f.unused_owner_tiles, v.version == SV_VER_TTO ? 5 : 4);
  }
}

// With most companies in use, the owners are judged against those not in
// use; the result is the same.
TEST(Facts, TilesOfUnusedCompaniesWhenMostAreInUse) {
  for (uint32_t in_use : {4u, 5u, 7u}) {
    crafted g = game_data(SV_VER_TTD, 1, 0);
    for (uint32_t c = 0; c < in_use; c++) put16(g, company(g, c), 0x7000);
    for (uint32_t owner = 0; owner < 256; owner++)
      put_tile(g, owner, 3, 1, 0, static_cast<uint8_t>(owner));
    EXPECT_EQ(facts_of(g).unused_owner_tiles, static_cast<int32_t>(8 - in_use)) << in_use;
  }
}

// --- The map ------------------------------------------------------------------

TEST(Map, TileClassesByTypeAndDetail) {
  const struct {
    sv_version_code version;
    uint8_t type_height;
    uint8_t detail;
    tile_class want;
  } cases[] = {
      {SV_VER_TTD, 0x00, 0x00, TILE_GRASS},         {SV_VER_TTD, 0x05, 0x03, TILE_GRASS},
      {SV_VER_TTD, 0x0F, 0x04, TILE_ROUGH},         {SV_VER_TTD, 0x01, 0x08, TILE_ROCKS},
      {SV_VER_TTD, 0x01, 0x0C, TILE_FIELDS},        {SV_VER_TTD, 0x02, 0x10, TILE_SNOW},
      {SV_VER_TTD, 0x02, 0x14, TILE_DESERT},        {SV_VER_TTD, 0x00, 0x18, TILE_GRASS},
      {SV_VER_TTD, 0x00, 0xFC, TILE_GRASS},         {SV_VER_TTD, 0x13, 0x00, TILE_RAIL},
      {SV_VER_TTD, 0x13, 0xC0, TILE_RAIL},          {SV_VER_TTD, 0x21, 0x10, TILE_ROAD},
      {SV_VER_TTD, 0x31, 0x00, TILE_HOUSE},         {SV_VER_TTD, 0x44, 0x00, TILE_TREES},
      {SV_VER_TTD, 0x52, 0x00, TILE_STATION},       {SV_VER_TTD, 0x60, 0x00, TILE_WATER},
      {SV_VER_TTD, 0x61, 0x01, TILE_COAST},         {SV_VER_TTD, 0x60, 0x11, TILE_WATER},
      {SV_VER_TTD, 0x60, 0x81, TILE_WATER},         {SV_VER_TTD, 0x70, 0x00, TILE_BORDER},
      {SV_VER_TTD, 0x83, 0x00, TILE_INDUSTRY},      {SV_VER_TTD, 0x93, 0x80, TILE_TUNNEL_BRIDGE},
      {SV_VER_TTD, 0x93, 0x00, TILE_TUNNEL_BRIDGE}, {SV_VER_TTD, 0xA1, 0x00, TILE_OBJECT},
      {SV_VER_TTD, 0xB1, 0x00, TILE_GRASS},         {SV_VER_TTO, 0xB1, 0x00, TILE_RAIL},
      {SV_VER_TTD, 0xF0, 0x00, TILE_GRASS},         {SV_VER_TTO, 0x1F, 0xFF, TILE_RAIL},
      {SV_VER_TTO, 0x0F, 0x10, TILE_SNOW},          {SV_VER_TTO, 0x60, 0x01, TILE_COAST},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(map_tile_class(c.version, c.type_height, c.detail), c.want)
        << c.version << " " << int(c.type_height) << " " << int(c.detail);
  }
}

// Zeroed game data of `version` with its layout, companies and tiles set by
// the test.
struct game {
  std::vector<uint8_t> data;
  bare_layout layout;
};

game zero_game(sv_version_code version, int32_t ttdp = 1) {
  game g;
  g.data.assign(version == SV_VER_TTD ? TTD_BIG_SIZE + vehicle_array_shift(ttdp) : TTO_BIG_SIZE, 0);
  EXPECT_EQ(bare_layout_of(version, ttdp, static_cast<uint32_t>(g.data.size()), &g.layout), 0);
  return g;
}

void set_tile(game &g, uint32_t tile, uint8_t type_height, uint8_t owner, uint8_t detail = 0) {
  g.data[g.layout.map_type_height + tile] = type_height;
  g.data[g.layout.map_owner + tile] = owner;
  g.data[g.layout.map_detail + tile] = detail;
}

void use_company(game &g, uint32_t k, uint8_t colour) {
  const record_array &c = g.layout.companies;
  g.data[c.offset + k * c.size] = 1;
  g.data[c.offset + k * c.size + 24] = colour;
}

TEST(Map, OwnerClasses) {
  for (sv_version_code version : {SV_VER_TTD, SV_VER_TTO}) {
    game g = zero_game(version);
    use_company(g, 3, 0);
    const struct {
      uint8_t type_height;
      uint8_t owner;
      owner_class want;
      owner_class want_tto;
    } cases[] = {
        {0x60, 0x11, OWNER_CLASS_WATER, OWNER_CLASS_WATER},
        {0x70, 0x10, OWNER_CLASS_BORDER, OWNER_CLASS_BORDER},
        {0x31, 0x00, OWNER_CLASS_TOWN, OWNER_CLASS_TOWN},
        {0x81, 0x03, OWNER_CLASS_INDUSTRY, OWNER_CLASS_INDUSTRY},
        {0x11, 0x03, static_cast<owner_class>(OWNER_CLASS_COMPANY + 3),
         static_cast<owner_class>(OWNER_CLASS_COMPANY + 3)},
        {0x51, 0x03, static_cast<owner_class>(OWNER_CLASS_COMPANY + 3),
         static_cast<owner_class>(OWNER_CLASS_COMPANY + 3)},
        {0x91, 0x03, static_cast<owner_class>(OWNER_CLASS_COMPANY + 3),
         static_cast<owner_class>(OWNER_CLASS_COMPANY + 3)},
        {0xB1, 0x03, OWNER_CLASS_LAND, static_cast<owner_class>(OWNER_CLASS_COMPANY + 3)},
        // A company not in use owns nothing.
        {0x11, 0x02, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
        {0x21, 0x10, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
        // Bit 7 on a Deluxe road or bridge: a town's.
        {0x21, 0x85, OWNER_CLASS_TOWN, OWNER_CLASS_LAND},
        {0x91, 0x80, OWNER_CLASS_TOWN, OWNER_CLASS_LAND},
        {0x11, 0x80, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
        // Owners of other tiles are not judged.
        {0x01, 0x03, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
        {0xA1, 0x03, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
        {0x41, 0x03, OWNER_CLASS_LAND, OWNER_CLASS_LAND},
    };
    for (const auto &c : cases) {
      set_tile(g, 1000, c.type_height, c.owner);
      EXPECT_EQ(map_owner_class(g.data.data(), &g.layout, 1000),
                version == SV_VER_TTD ? c.want : c.want_tto)
          << version << " " << int(c.type_height) << " " << int(c.owner);
    }
  }
}

// The picture's pixel (c, y) of a map drawn at `scale`, its spare bytes aside.
uint8_t pixel(const map_picture &p, uint32_t c, uint32_t y) {
  return p.pixels[static_cast<size_t>(y) * (p.side + 1) + 1 + c];
}

const uint8_t *entry(const map_picture &p, uint32_t index) { return p.palette + 3 * index; }

TEST(Map, HeightGreysMirroredAndScaled) {
  // TTD with a doubled vehicle array: the map lies behind it.
  game g = zero_game(SV_VER_TTD, 2);
  set_tile(g, 5 * MAP_SIDE + 7, 0x06, 0x10);      // x 7, y 5, height 6
  set_tile(g, 200 * MAP_SIDE + 255, 0x73, 0x10);  // the border, height 3
  for (int32_t scale : {1, 2, 3, 8}) {
    map_picture p;
    ASSERT_EQ(draw_map(g.data.data(), &g.layout, MAP_STYLE_HEIGHT, scale, &p), 0);
    uint32_t s = static_cast<uint32_t>(scale);
    EXPECT_EQ(p.side, 256 * s);
    EXPECT_EQ(p.palette_size, 7u);
    for (uint32_t h = 0; h <= 6; h++) {
      EXPECT_EQ(entry(p, h)[0], 256 * h / 7) << h;
      EXPECT_EQ(entry(p, h)[1], entry(p, h)[0]);
      EXPECT_EQ(entry(p, h)[2], entry(p, h)[0]);
    }
    for (uint32_t dy = 0; dy < s; dy++) {
      for (uint32_t dx = 0; dx < s; dx++) {
        EXPECT_EQ(pixel(p, (255 - 7) * s + dx, 5 * s + dy), 6);
        EXPECT_EQ(pixel(p, 0 * s + dx, 200 * s + dy), 3);
      }
    }
    EXPECT_EQ(pixel(p, (255 - 7) * s + s, 5 * s), 0);
    EXPECT_EQ(pixel(p, (255 - 7) * s, 5 * s + s), 0);
    free(p.pixels);
  }
}

TEST(Map, FlatGameIsBlack) {
  game g = zero_game(SV_VER_TTO);
  map_picture p;
  ASSERT_EQ(draw_map(g.data.data(), &g.layout, MAP_STYLE_HEIGHT, 1, &p), 0);
  EXPECT_EQ(p.palette_size, 1u);
  EXPECT_EQ(entry(p, 0)[0], 0);
  free(p.pixels);
}

TEST(Map, OwnersPaletteHasEachCompanysColour) {
  for (sv_version_code version : {SV_VER_TTD, SV_VER_TTO}) {
    game g = zero_game(version);
    use_company(g, 0, 4);   // Deluxe's red; Transport Tycoon's 4 is purple
    use_company(g, 1, 11);  // Deluxe's purple; Transport Tycoon's 11 is brown
    use_company(g, 2, 99);  // beyond both numberings: grey
    set_tile(g, 10, 0x11, 0);
    set_tile(g, 11, 0x11, 1);
    map_picture p;
    ASSERT_EQ(draw_map(g.data.data(), &g.layout, MAP_STYLE_OWNERS, 1, &p), 0);
    EXPECT_EQ(p.palette_size, 13u);
    EXPECT_EQ(pixel(p, 255 - 10, 0), OWNER_CLASS_COMPANY + 0);
    EXPECT_EQ(pixel(p, 255 - 11, 0), OWNER_CLASS_COMPANY + 1);
    EXPECT_EQ(pixel(p, 255 - 12, 0), OWNER_CLASS_LAND);
    auto same = [&](uint32_t a, uint32_t b) {
      return std::memcmp(entry(p, a), entry(p, b), 3) == 0;
    };
    // Deluxe's 4 and Transport Tycoon's 3 are red; 11 and 4 purple; TTO's 11 brown (13).
    game other = zero_game(SV_VER_TTD);
    use_company(other, 0, 4);
    use_company(other, 1, 11);
    use_company(other, 2, 13);
    use_company(other, 3, 14);
    map_picture q;
    ASSERT_EQ(draw_map(other.data.data(), &other.layout, MAP_STYLE_OWNERS, 1, &q), 0);
    auto colour_of = [](const map_picture &m, uint32_t k) {
      const uint8_t *rgb = entry(m, OWNER_CLASS_COMPANY + k);
      return static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
    };
    if (version == SV_VER_TTD) {
      EXPECT_EQ(colour_of(p, 0), colour_of(q, 0));
      EXPECT_EQ(colour_of(p, 1), colour_of(q, 1));
    } else {
      EXPECT_EQ(colour_of(p, 0), colour_of(q, 1));  // purple
      EXPECT_EQ(colour_of(p, 1), colour_of(q, 2));  // brown
    }
    EXPECT_EQ(colour_of(p, 2), colour_of(q, 3));  // grey
    EXPECT_FALSE(same(OWNER_CLASS_LAND, OWNER_CLASS_WATER));
    free(p.pixels);
    free(q.pixels);
  }
}

// Every class has a colour of its own, and land is lighter the higher it is.
TEST(Map, TerrainColoursTellClassesApart) {
  game g = zero_game(SV_VER_TTD);
  const uint8_t tiles[][2] = {{0x60, 0x00}, {0x60, 0x01}, {0x00, 0x00}, {0x00, 0x04}, {0x00, 0x08},
                              {0x00, 0x0C}, {0x00, 0x10}, {0x00, 0x14}, {0x40, 0x00}, {0x10, 0x00},
                              {0x20, 0x00}, {0x30, 0x00}, {0x80, 0x00}, {0x50, 0x00}, {0x90, 0x80},
                              {0xA0, 0x00}, {0x70, 0x00}, {0x0F, 0x00}};
  const uint32_t count = sizeof tiles / sizeof tiles[0];
  for (uint32_t i = 0; i < count; i++) set_tile(g, i, tiles[i][0], 0x10, tiles[i][1]);
  map_picture p;
  ASSERT_EQ(draw_map(g.data.data(), &g.layout, MAP_STYLE_TERRAIN, 1, &p), 0);
  EXPECT_LE(p.palette_size, 256u);
  std::set<uint32_t> colours;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *rgb = entry(p, pixel(p, 255 - i, 0));
    colours.insert(static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
  }
  EXPECT_EQ(colours.size(), count);
  const uint8_t *low = entry(p, pixel(p, 255 - 2, 0));
  const uint8_t *high = entry(p, pixel(p, 255 - (count - 1), 0));
  EXPECT_GT(high[1], low[1]);
  free(p.pixels);
}

}  // namespace
