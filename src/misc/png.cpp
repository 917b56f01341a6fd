// PNG pictures: a deflate compressor (LZ77 over hash chains, coded with
// the fixed Huffman codes), its zlib stream and the PNG chunks around it.
// One block of fixed codes suits pictures made of flat areas, whose long
// matches cost a few bits each; a dynamic code would gain little there.
#include <cstdlib>
#include <cstring>

#include "misc/misc.h"

// --- Checksums ---------------------------------------------------------------

namespace {
struct crc_table {
  uint32_t entry[256];
};
}  // namespace

// The table of the reflected polynomial 0xEDB88320, made once at compile time.
static constexpr crc_table make_crc_table() {
  crc_table table{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table.entry[n] = c;
  }
  return table;
}
static constexpr crc_table CRC_TABLE = make_crc_table();

uint32_t crc32_update(uint32_t crc, const uint8_t *bytes, size_t length) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; i++) c = CRC_TABLE.entry[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t adler32_update(uint32_t adler, const uint8_t *bytes, size_t length) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  // 5552 bytes is the most that cannot overflow b before the modulo.
  while (length > 0) {
    size_t n = length < 5552 ? length : 5552;
    length -= n;
    for (size_t i = 0; i < n; i++) {
      a += bytes[i];
      b += a;
    }
    bytes += n;
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

// --- Deflate -----------------------------------------------------------------

namespace {
// Bits gathered least significant first, as deflate packs them.
struct bit_writer {
  uint8_t *out;
  size_t pos;
  uint64_t bits;
  uint32_t count;
};

// A fixed-code symbol with its code already bit-reversed for the writer.
struct code {
  uint16_t bits;
  uint8_t length;
};

// Per match length 3..258: the length symbol's code, its extra bits and
// their count, all as one write.
struct length_code {
  uint32_t bits;
  uint8_t length;
};

struct deflate_tables {
  code literal[288];
  length_code by_length[259];
  uint8_t distance_symbol_low[256];   // by distance - 1, for distances up to 256
  uint8_t distance_symbol_high[256];  // by (distance - 1) >> 7, for larger ones
};
}  // namespace

static constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
static constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static constexpr uint16_t DISTANCE_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static constexpr uint32_t reversed(uint32_t value, uint32_t length) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < length; i++) r |= ((value >> i) & 1) << (length - 1 - i);
  return r;
}

// The fixed literal/length code: 0..143 eight bits from 0x30, 144..255 nine
// bits from 0x190, 256..279 seven bits from 0, 280..287 eight bits from 0xC0.
static constexpr code fixed_code(uint32_t symbol) {
  uint32_t value, length;
  if (symbol < 144) {
    value = 0x30 + symbol, length = 8;
  } else if (symbol < 256) {
    value = 0x190 + symbol - 144, length = 9;
  } else if (symbol < 280) {
    value = symbol - 256, length = 7;
  } else {
    value = 0xC0 + symbol - 280, length = 8;
  }
  return code{static_cast<uint16_t>(reversed(value, length)), static_cast<uint8_t>(length)};
}

static constexpr uint8_t distance_symbol(uint32_t distance) {
  uint8_t s = 0;
  while (s < 29 && DISTANCE_BASE[s + 1] <= distance) s++;
  return s;
}

static constexpr deflate_tables make_deflate_tables() {
  deflate_tables t{};
  for (uint32_t s = 0; s < 288; s++) t.literal[s] = fixed_code(s);
  for (uint32_t len = 3; len <= 258; len++) {
    uint32_t s = 0;
    while (s < 28 && LENGTH_BASE[s + 1] <= len) s++;
    code c = t.literal[257 + s];
    t.by_length[len].bits = c.bits | (len - LENGTH_BASE[s]) << c.length;
    t.by_length[len].length = static_cast<uint8_t>(c.length + LENGTH_EXTRA[s]);
  }
  for (uint32_t d = 1; d <= 256; d++) t.distance_symbol_low[d - 1] = distance_symbol(d);
  for (uint32_t h = 2; h < 256; h++) t.distance_symbol_high[h] = distance_symbol((h << 7) + 1);
  return t;
}
static constexpr deflate_tables DEFLATE = make_deflate_tables();

static inline void put_bits(bit_writer *w, uint64_t bits, uint32_t count) {
  w->bits |= bits << w->count;
  w->count += count;
  if (w->count >= 32) {
    put_le32(w->out + w->pos, static_cast<uint32_t>(w->bits));
    w->pos += 4;
    w->bits >>= 32;
    w->count -= 32;
  }
}

static inline void put_literal(bit_writer *w, uint8_t byte) {
  code c = DEFLATE.literal[byte];
  put_bits(w, c.bits, c.length);
}

static inline void put_match(bit_writer *w, uint32_t length, uint32_t distance) {
  const length_code &l = DEFLATE.by_length[length];
  put_bits(w, l.bits, l.length);
  uint32_t d = distance - 1;
  uint32_t s = d < 256 ? DEFLATE.distance_symbol_low[d] : DEFLATE.distance_symbol_high[d >> 7];
  // Distance codes are five bits, all of them, so reversed they are the code.
  put_bits(w, reversed(s, 5) | (distance - DISTANCE_BASE[s]) << 5, 5u + DISTANCE_EXTRA[s]);
}

static constexpr uint32_t WINDOW = 32768;
static constexpr uint32_t MIN_MATCH = 3;
static constexpr uint32_t MAX_MATCH = 258;
static constexpr uint32_t HASH_BITS = 13;
static constexpr uint32_t MAX_CHAIN = 8;    // candidates tried at one position
static constexpr uint32_t GOOD_MATCH = 64;  // a match this long ends the search
static constexpr uint32_t LONG_MATCH = 32;  // beyond it the positions inside are not indexed
static constexpr int32_t NO_POSITION = -1;

static inline uint32_t hash3(const uint8_t *p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16;
  return (v * 2654435761u) >> (32 - HASH_BITS);
}

// The length of the common start of `a` and `b`, at most `limit`.
static inline uint32_t common_length(const uint8_t *a, const uint8_t *b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// The chains are kept as distances, which fit 16 bits, so that the table of
// them costs half the memory to touch.
namespace {
struct match_finder {
  int32_t *head;   // newest position of each hash, or NO_POSITION
  uint16_t *prev;  // by position modulo WINDOW: how far back the one before is, 0 none
};
}  // namespace

static inline void index_position(match_finder *f, const uint8_t *data, uint32_t pos) {
  uint32_t h = hash3(data + pos);
  int32_t before = f->head[h];
  uint32_t back = before == NO_POSITION ? 0 : pos - static_cast<uint32_t>(before);
  f->prev[pos & (WINDOW - 1)] = static_cast<uint16_t>(back <= WINDOW ? back : 0);
  f->head[h] = static_cast<int32_t>(pos);
}

// The candidate before `c` on its chain, or `c` itself when there is none.
// A slot that a later position took over leads elsewhere: every candidate
// is compared byte for byte, so that costs only a try.
static inline uint32_t earlier(const match_finder *f, uint32_t c) {
  uint32_t back = f->prev[c & (WINDOW - 1)];
  return back != 0 && back <= c ? c - back : c;
}

// The longest earlier match of the bytes at `pos` within the window, its
// distance in *distance; 0 when none reaches MIN_MATCH. `pos` is indexed.
static uint32_t longest_match(const match_finder *f, const uint8_t *data, uint32_t pos,
                              uint32_t limit, uint32_t *distance) {
  uint32_t best = 0;
  uint32_t c = earlier(f, pos);
  for (uint32_t tries = 0; tries < MAX_CHAIN && c != pos; tries++) {
    if (pos - c > WINDOW) break;
    // A candidate can only be longer if it agrees at the best length so far.
    if (data[c + best] == data[pos + best]) {
      uint32_t n = common_length(data + c, data + pos, limit);
      if (n > best) {
        best = n;
        *distance = pos - c;
        if (n == limit || n >= GOOD_MATCH) break;
      }
    }
    uint32_t next = earlier(f, c);
    if (next == c) break;
    c = next;
  }
  return best >= MIN_MATCH ? best : 0;
}

// Writes `length` bytes as one final block of fixed codes. A position
// inside a long match is not indexed: the runs of a flat picture would
// otherwise fill every chain with candidates of the same run.
static void deflate_block(bit_writer *w, const uint8_t *data, uint32_t length, match_finder *f) {
  put_bits(w, 1 | 1 << 1, 3);  // BFINAL, BTYPE 01
  uint32_t pos = 0;
  while (pos < length) {
    uint32_t rest = length - pos;
    uint32_t limit = rest < MAX_MATCH ? rest : MAX_MATCH;
    uint32_t match = 0, distance = 0;
    if (rest >= MIN_MATCH) {
      index_position(f, data, pos);
      match = longest_match(f, data, pos, limit, &distance);
    }
    if (match == 0) {
      put_literal(w, data[pos]);
      pos++;
      continue;
    }
    put_match(w, match, distance);
    uint32_t end = pos + match;
    uint32_t from = match <= LONG_MATCH ? pos + 1 : end - 2;
    for (uint32_t p = from; p < end && p + MIN_MATCH <= length; p++) index_position(f, data, p);
    pos = end;
  }
  code end_of_block = DEFLATE.literal[256];
  put_bits(w, end_of_block.bits, end_of_block.length);
  if (w->count > 0) {
    put_le32(w->out + w->pos, static_cast<uint32_t>(w->bits));
    w->pos += (w->count + 7) / 8;
  }
}

size_t zlib_bound(size_t length) {
  // Nine bits a literal at worst, the block's own bits, the header, the
  // Adler-32 and room for the writer's last whole word.
  return length + length / 8 + 16;
}

int zlib_compress(const uint8_t *data, uint32_t length, uint8_t *out, size_t *written) {
  int32_t *head = static_cast<int32_t *>(malloc((1u << HASH_BITS) * sizeof(int32_t)));
  uint16_t *prev = static_cast<uint16_t *>(malloc(WINDOW * sizeof(uint16_t)));
  if (head == nullptr || prev == nullptr) {
    free(head);
    free(prev);
    return 1;
  }
  memset(head, 0xFF, (1u << HASH_BITS) * sizeof(int32_t));
  // A chain that a taken-over slot led astray may reach a slot no position
  // wrote: it reads as no candidate.
  memset(prev, 0, WINDOW * sizeof(uint16_t));
  match_finder finder = {.head = head, .prev = prev};
  // CMF 0x78: deflate, 32 KiB window; FLG 0x01 makes the pair a multiple
  // of 31 (fastest-level hint, no dictionary).
  out[0] = 0x78;
  out[1] = 0x01;
  bit_writer w = {.out = out, .pos = 2, .bits = 0, .count = 0};
  deflate_block(&w, data, length, &finder);
  free(head);
  free(prev);
  uint32_t adler = adler32_update(1, data, length);
  for (int i = 0; i < 4; i++)
    out[w.pos + static_cast<size_t>(i)] = static_cast<uint8_t>(adler >> (24 - 8 * i));
  *written = w.pos + 4;
  return 0;
}

// --- Filters -----------------------------------------------------------------

static inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The byte that filter `Type` predicts from the left `a`, the one above
// `b` and the one above left `c`.
template <int Type>
static inline uint8_t predicted(uint8_t a, uint8_t b, uint8_t c) {
  if constexpr (Type == 1) return a;
  if constexpr (Type == 2) return b;
  if constexpr (Type == 3) return static_cast<uint8_t>((a + b) / 2);
  if constexpr (Type == 4) return paeth(a, b, c);
  return 0;
}

// The sums of the bytes that the filters 0..4 make of `row` (n bytes,
// `bpp` a pixel, `up` the row above), each byte taken as signed: small sums
// compress best. One pass for all five; the first pixel, which has nothing
// to its left, apart, so that the loop over the rest has no branch.
static void filter_costs(const uint8_t *row, const uint8_t *up, uint32_t n, uint32_t bpp,
                         uint32_t costs[5]) {
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  auto cost = [](uint8_t x, uint8_t pred) {
    return static_cast<uint32_t>(abs(static_cast<int8_t>(static_cast<uint8_t>(x - pred))));
  };
  auto add = [&](uint8_t x, uint8_t a, uint8_t b, uint8_t c) {
    s0 += cost(x, 0);
    s1 += cost(x, a);
    s2 += cost(x, b);
    s3 += cost(x, predicted<3>(a, b, c));
    s4 += cost(x, predicted<4>(a, b, c));
  };
  uint32_t first = bpp < n ? bpp : n;
  for (uint32_t i = 0; i < first; i++) add(row[i], 0, up[i], 0);
  for (uint32_t i = first; i < n; i++) add(row[i], row[i - bpp], up[i], up[i - bpp]);
  costs[0] = s0, costs[1] = s1, costs[2] = s2, costs[3] = s3, costs[4] = s4;
}

// Filters `row` in place, from its end, so that every byte it predicts
// from is still unfiltered.
template <int Type>
static void filter_in_place(uint8_t *row, const uint8_t *up, uint32_t n, uint32_t bpp) {
  for (uint32_t i = n; i-- > 0;) {
    uint8_t a = i >= bpp ? row[i - bpp] : 0;
    uint8_t c = i >= bpp ? up[i - bpp] : 0;
    row[i] = static_cast<uint8_t>(row[i] - predicted<Type>(a, up[i], c));
  }
}

static void apply(int type, uint8_t *row, const uint8_t *up, uint32_t n, uint32_t bpp) {
  switch (type) {
    case 1:
      return filter_in_place<1>(row, up, n, bpp);
    case 2:
      return filter_in_place<2>(row, up, n, bpp);
    case 3:
      return filter_in_place<3>(row, up, n, bpp);
    case 4:
      return filter_in_place<4>(row, up, n, bpp);
    default:
      return;
  }
}

// Filters the rows of `rows` (height rows of stride n + 1: the filter byte,
// then n bytes) in place, each by the filter of least cost, from the last
// row up so that the row above is still unfiltered. A row equal to the one
// above is Up filtered to zeros without trying others.
static void filter_rows(uint8_t *rows, uint32_t n, uint32_t height, uint32_t bpp,
                        const uint8_t *zeros) {
  size_t stride = static_cast<size_t>(n) + 1;
  for (uint32_t y = height; y-- > 0;) {
    uint8_t *row = rows + y * stride + 1;
    const uint8_t *up = y > 0 ? row - stride : zeros;
    if (y > 0 && memcmp(row, up, n) == 0) {
      row[-1] = 2;
      memset(row, 0, n);
      continue;
    }
    uint32_t costs[5];
    filter_costs(row, up, n, bpp, costs);
    int best_type = 0;
    for (int type = 1; type <= 4; type++) {
      if (costs[type] < costs[best_type]) best_type = type;
    }
    row[-1] = static_cast<uint8_t>(best_type);
    apply(best_type, row, up, n, bpp);
  }
}

// --- Chunks ------------------------------------------------------------------

static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
static const char TITLE_KEYWORD[] = "Title";

static void put_be32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Writes the chunk's length and type before its `length` data bytes at
// p + 8, and its CRC after them; returns the position behind the chunk.
static uint8_t *close_chunk(uint8_t *p, const char *type, uint32_t length) {
  put_be32(p, length);
  memcpy(p + 4, type, 4);
  put_be32(p + 8 + length, crc32_update(0, p + 4, length + 4));
  return p + 12 + length;
}

uint8_t png_text_byte(uint8_t byte) {
  bool control = byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
  return control ? static_cast<uint8_t>('?') : byte;
}

int png_encode(png_picture *picture, data_buf *png) {
  uint32_t bpp = picture->palette != nullptr ? 1 : 3;
  uint32_t row_bytes = picture->width * bpp;
  size_t filtered_size = static_cast<size_t>(picture->height) * (row_bytes + 1);
  size_t title_length = strlen(picture->title);
  size_t palette_bytes = picture->palette != nullptr ? 3u * picture->palette_size : 0;
  size_t room = sizeof PNG_SIGNATURE + (12 + 13) + (palette_bytes > 0 ? 12 + palette_bytes : 0) +
                (12 + sizeof TITLE_KEYWORD + title_length) + 12 + zlib_bound(filtered_size) + 12;
  uint8_t *zeros = static_cast<uint8_t *>(calloc(1, row_bytes));
  uint8_t *out = room <= UINT32_MAX ? static_cast<uint8_t *>(malloc(room)) : nullptr;
  if (zeros == nullptr || out == nullptr || filtered_size > UINT32_MAX) {
    free(zeros);
    free(out);
    return 1;
  }
  filter_rows(picture->rows, row_bytes, picture->height, bpp, zeros);
  free(zeros);

  uint8_t *p = out;
  memcpy(p, PNG_SIGNATURE, sizeof PNG_SIGNATURE);
  p += sizeof PNG_SIGNATURE;
  put_be32(p + 8, picture->width);
  put_be32(p + 12, picture->height);
  p[16] = 8;                                    // bit depth
  p[17] = picture->palette != nullptr ? 3 : 2;  // colour type: palette or RGB
  p[18] = p[19] = p[20] = 0;                    // deflate, adaptive filters, no interlace
  p = close_chunk(p, "IHDR", 13);
  if (palette_bytes > 0) {
    memcpy(p + 8, picture->palette, palette_bytes);
    p = close_chunk(p, "PLTE", static_cast<uint32_t>(palette_bytes));
  }
  memcpy(p + 8, TITLE_KEYWORD, sizeof TITLE_KEYWORD);  // with its NUL separator
  for (size_t i = 0; i < title_length; i++)
    p[8 + sizeof TITLE_KEYWORD + i] = png_text_byte(static_cast<uint8_t>(picture->title[i]));
  p = close_chunk(p, "tEXt", static_cast<uint32_t>(sizeof TITLE_KEYWORD + title_length));
  size_t compressed = 0;
  if (zlib_compress(picture->rows, static_cast<uint32_t>(filtered_size), p + 8, &compressed) != 0) {
    free(out);
    return 1;
  }
  p = close_chunk(p, "IDAT", static_cast<uint32_t>(compressed));
  p = close_chunk(p, "IEND", 0);
  png->ptr = out;
  png->len = static_cast<uint32_t>(p - out);
  return 0;
}
