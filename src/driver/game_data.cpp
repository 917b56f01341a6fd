// A savegame's game data decoded into memory, for what only the data tells:
// the listing's facts and the map.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "rle/rle.h"

// Makes room for `count` more decoded bytes; fails past the longest buffer
// or when memory runs out. Returns where they go, or null.
static uint8_t *room_for(decoded_data *out, uint32_t count) {
  uint64_t needed = static_cast<uint64_t>(out->data.len) + count;
  if (needed > UINT32_MAX) return nullptr;
  if (needed > out->capacity) {
    uint64_t capacity = out->capacity > 0 ? out->capacity : TTD_BIG_SIZE;
    while (capacity < needed) capacity *= 2;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    // At most UINT32_MAX, which a size_t holds on every target.
    uint8_t *grown = static_cast<uint8_t *>(realloc(out->data.ptr, static_cast<size_t>(capacity)));
    if (grown == nullptr) {
      out->no_memory = 1;
      return nullptr;
    }
    out->data.ptr = grown;
    out->capacity = capacity;
  }
  uint8_t *at = out->data.ptr + out->data.len;
  out->data.len = static_cast<uint32_t>(needed);
  return at;
}

// The decoder's sink into memory: whole runs and literals at once.
struct memory_sink {
  decoded_data *out;
};

static int rle_sink_run(memory_sink &sink, uint8_t v, uint32_t count) {
  uint8_t *at = room_for(sink.out, count);
  if (at == nullptr) return 1;
  memset(at, v, count);
  return 0;
}

static int rle_sink_literal(memory_sink &sink, const uint8_t *bytes, uint32_t count) {
  uint8_t *at = room_for(sink.out, count);
  if (at == nullptr) return 1;
  memcpy(at, bytes, count);
  return 0;
}

// Only the encoder hands over packets; the sink needs it all the same.
[[maybe_unused]] static int rle_sink_packet(memory_sink &, const uint8_t *, const uint8_t *,
                                            uint32_t, uint32_t *) {
  ui_internal_check_failed("DecoderSinkTakesNoPackets");
}

int decode_game_data(const op_params *opp, const data_buf *file, decoded_data *out) {
  out->data.len = 0;
  out->no_memory = 0;
  const savegame_format *format = &opp->sv_format;
  memory_sink sink = {.out = out};
  return rle_decode_packets(file->ptr + format->data_offset, format->data_length, sink);
}
