// Fuzz target: the run-length codec. Arbitrary streams go through the
// decoder; arbitrary data goes through the encoder with both limit sets and
// must come back unchanged, with the encoder's running file checksum equal to
// the checksum of what it wrote; the block fold of the checksum must equal
// the byte step. Any broken property stops with a trap.
//
// Input: byte 0 picks a failing call of the writer (0: none), the rest is
// the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rle/rle.h"

namespace {

struct call_log {
  std::vector<uint8_t> bytes;    // everything written, in order
  std::vector<uint32_t> counts;  // the count of each call
  uint32_t fail_at = 0;          // 1-based call that fails, 0 for none
};

// The plain write_fn of rle_decode / rle_encode has no context argument.
call_log *current_log = nullptr;

int log_write(const uint8_t *bytes, uint32_t count) {
  call_log *log = current_log;
  if (count == 0) __builtin_trap();  // every call passes at least one byte
  log->counts.push_back(count);
  if (log->fail_at != 0 && log->counts.size() == log->fail_at) return 1;
  log->bytes.insert(log->bytes.end(), bytes, bytes + count);
  return 0;
}

uint32_t fold(const uint8_t *bytes, size_t count, uint32_t sum) {
  for (size_t i = 0; i < count; i++) file_checksum_step(bytes[i], &sum);
  return sum;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// memcmp wants valid pointers even for no bytes; an empty vector has none.
bool same_bytes(const void *a, const void *b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// Decodes `data` with a writer that never fails and returns the output.
int decode_all(const uint8_t *data, uint32_t length, std::vector<uint8_t> *out) {
  call_log log;
  current_log = &log;
  int rc = rle_decode(data, length, log_write);
  *out = std::move(log.bytes);
  return rc;
}

void fuzz_decoder(const uint8_t *data, uint32_t length, uint32_t fail_at) {
  std::vector<uint8_t> full;
  int rc = decode_all(data, length, &full);
  check(rc == 0 || rc == -1);  // the writer never failed

  // The same stream through the callable form gives the same result and bytes.
  std::vector<uint8_t> again;
  int rc_with = rle_decode_with(data, length, [&again](const uint8_t *b, uint32_t n) {
    again.insert(again.end(), b, b + n);
    return 0;
  });
  check(rc_with == rc && again == full);

  // A writer that fails at call k: exactly k calls, result 1, and what got
  // through is a prefix of the full output.
  if (fail_at != 0) {
    call_log log;
    log.fail_at = fail_at;
    current_log = &log;
    int rc_fail = rle_decode(data, length, log_write);
    if (log.counts.size() >= fail_at) {
      check(rc_fail == 1 && log.counts.size() == fail_at);
    } else {
      check(rc_fail == rc && log.bytes == full);
    }
    check(log.bytes.size() <= full.size() &&
          same_bytes(log.bytes.data(), full.data(), log.bytes.size()));
  }
}

void fuzz_encoder(const uint8_t *data, uint32_t length, uint32_t fail_at, int32_t min_code,
                  int32_t max_literal) {
  call_log log;
  current_log = &log;
  uint32_t sum = 0;
  check(rle_encode(data, length, log_write, &sum, min_code, max_literal) == 0);
  const std::vector<uint8_t> &enc = log.bytes;
  check(sum == file_checksum(enc.data(), static_cast<uint32_t>(enc.size()), 0));

  // Packets: a 2-byte head, then for a literal of c + 1 bytes the c further
  // bytes in one call; the limits bound both kinds.
  size_t call = 0, pos = 0;
  while (call < log.counts.size()) {
    check(log.counts[call] == 2);
    const int32_t code = static_cast<int8_t>(enc[pos]);
    check(code >= min_code);
    if (code >= 0) check(code <= (max_literal < 127 ? max_literal : 127));
    call++;
    pos += 2;
    if (code > 0) {
      check(call < log.counts.size() && log.counts[call] == static_cast<uint32_t>(code));
      call++;
      pos += static_cast<size_t>(code);
    }
  }
  check(pos == enc.size());

  std::vector<uint8_t> dec;
  check(decode_all(enc.data(), static_cast<uint32_t>(enc.size()), &dec) == 0);
  check(dec.size() == length && same_bytes(dec.data(), data, length));

  // The callable form writes the same stream and sums from any start value.
  std::vector<uint8_t> again;
  uint32_t sum_with = 0x9E3779B9u;
  check(rle_encode_with(
            data, length,
            [&again](const uint8_t *b, uint32_t n) {
              again.insert(again.end(), b, b + n);
              return 0;
            },
            &sum_with, min_code, max_literal) == 0);
  check(again == enc && sum_with == fold(enc.data(), enc.size(), 0x9E3779B9u));

  // A writer that fails at call k: result 1, and the checksum holds exactly
  // the packets completed before the one whose write failed.
  if (fail_at != 0 && fail_at <= log.counts.size()) {
    call_log failing;
    failing.fail_at = fail_at;
    current_log = &failing;
    uint32_t partial = 0;
    check(rle_encode(data, length, log_write, &partial, min_code, max_literal) == 1);
    check(failing.counts.size() == fail_at);
    size_t done = 0, c = 0, p = 0;
    while (c < fail_at - 1) {
      const int32_t code = static_cast<int8_t>(enc[p]);
      const size_t calls = code > 0 ? 2 : 1;
      if (c + calls > fail_at - 1) break;  // the failed packet's head got through
      c += calls;
      p += 2 + (code > 0 ? static_cast<size_t>(code) : 0);
      done = p;
    }
    check(partial == fold(enc.data(), done, 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint32_t fail_at = data[0];
  // The data ends where the fuzzer's buffer ends, so the address sanitizer
  // sees any read past it (the encoder's scans read words at a time).
  const uint8_t *p = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  // The block fold of the file checksum equals the byte step, from a start
  // sum taken from the input.
  uint32_t folded = fail_at * 0x9E3779B9u;
  file_checksum_bytes(p, n, &folded);
  check(folded == fold(p, n, fail_at * 0x9E3779B9u));

  fuzz_decoder(p, n, fail_at);
  fuzz_encoder(p, n, fail_at, -124, 124);
  fuzz_encoder(p, n, fail_at, -128, 128);
  return 0;
}
