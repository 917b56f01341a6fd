"""Fixture builders for the end-to-end cases: synthetic savegame data.

A builder returns a Blob, a recipe that is only carried out when a case runs
(listing the cases builds nothing). Uncompressed data is made here in Python,
deterministically; compressed savegames are made by the program under test
itself (gradlow -e), so their bytes are "dynamic": the golden files refer to
them through tokens (see run_e2e.py) instead of literal sizes and checksums.
"""

import os
import random
import struct
import subprocess
import tempfile

TTD_BIG_SIZE = 618873
TTO_BIG_SIZE = 431901
TTPD_BIG_SIZE = 430894
VEHICLE_ARRAY_SIZE = 108800

TTDP_EXT_BYTE_OFFSET = 150714
TTDP_OLD_COUNT_OFFSET = 150716
TTDP_MAGIC_OFFSET = 281780
TTDP_NEW_COUNT_OFFSET = 281784

# The extra vehicle-array bytes of a TTDPatch file go in here; everything at
# or behind this offset (player slots, landscape, maximum loan) moves with
# them. Any point between the TTDPatch header fields and the player data
# would do for the program.
VEHICLE_ARRAY_INSERT = 400000

TITLE_LENGTH = {"ttpd": 39, "tto": 39, "ttd": 47}
ADJUST = {"ttpd": 105116, "tto": 105128, "ttd": 201100}


class FixtureError(Exception):
    pass


# --- Checksums and the RLE format, for building and checking -------------

def title_checksum(data):
    acc = 0
    for b in data:
        acc = (acc + b) & 0xFFFF
        acc = ((acc << 1) | (acc >> 15)) & 0xFFFF
    return acc ^ 0xAAAA


def file_checksum(data, adjust=0):
    s = 0
    for b in data:
        s = (s & 0xFFFFFF00) | ((s + b) & 0xFF)
        s = ((s << 3) | (s >> 29)) & 0xFFFFFFFF
    return (s + adjust) & 0xFFFFFFFF


def adjust_of(variant, title_dat=False):
    a = ADJUST[variant]
    return -a if title_dat and variant != "ttpd" else a


def rle_decode(stream):
    """Returns (data, complete): complete is False when the stream ends
    inside a packet; the bytes present are decoded as far as they go."""
    out = bytearray()
    p, end = 0, len(stream)
    while p < end:
        c = stream[p]
        p += 1
        if p == end:
            return bytes(out), False
        if c >= 0x80:
            out += bytes([stream[p]]) * (257 - c)
            p += 1
        else:
            n = c + 1
            out += stream[p:p + n]
            if n > end - p:
                return bytes(out), False
            p += n
    return bytes(out), True


def rle_encode(data, maximum=False):
    """The RLE stream the program must write for `data`: every packet choice
    is fixed, so expectations of encoded files can be exact."""
    min_code, max_literal = (-128, 128) if maximum else (-124, 124)
    out = bytearray()
    p, end = 0, len(data)
    while p < end:
        b0 = data[p]
        p += 1
        if p < end and data[p] == b0:
            code = -1
            p += 1
            while p < end and data[p] == b0 and code > min_code:
                code -= 1
                p += 1
            out += bytes((code & 0xFF, b0))
            continue
        code, prev = 0, b0
        while p + code < end and code < max_literal:
            if data[p + code] == prev:
                code -= 1
                break
            prev = data[p + code]
            code += 1
        code = min(code, 127)
        out += bytes((code, b0)) + data[p:p + code]
        p += code
    return bytes(out)


def rle_packet_starts(stream):
    """Offsets of the control bytes of a complete stream."""
    starts, p = [], 0
    while p < len(stream):
        starts.append(p)
        p += 2 if stream[p] >= 0x80 else stream[p] + 2
    return starts


def sv_version_by_title(data):
    if len(data) < 49:
        return None
    if struct.unpack_from("<H", data, 47)[0] == title_checksum(data[:47]):
        return "ttd"
    if struct.unpack_from("<H", data, 39)[0] == title_checksum(data[:39]):
        return "tto"
    return None


# --- Blobs -------------------------------------------------------------------

_cache = {}


class Blob:
    """Bytes made on demand and cached by `key`. `dynamic` is true when the
    program under test makes them (directly or through another blob)."""

    def __init__(self, key, make, dynamic=False):
        self.key = key
        self.make = make
        self.dynamic = dynamic

    def get(self, ctx):
        if self.key not in _cache:
            data = self.make(ctx)
            if not isinstance(data, (bytes, bytearray)):
                raise FixtureError("builder %r made no bytes" % (self.key,))
            _cache[self.key] = bytes(data)
        return _cache[self.key]

    def __repr__(self):
        return "Blob%r" % (self.key,)


def data(raw):
    """Fixed bytes given by the case itself."""
    raw = bytes(raw)
    return Blob(("data", raw), lambda ctx: raw)


def derived(name, base, fn, *args):
    """A blob made from another one by fn(bytes, *args)."""
    return Blob((name, base.key) + args, lambda ctx: fn(base.get(ctx), *args), base.dynamic)


# --- Uncompressed data -------------------------------------------------------

def _content(size, seed):
    """Game-like filler: mostly zeros, runs of one value, stretches of
    varied bytes, all from a seeded generator."""
    rng = random.Random(seed)
    buf = bytearray(size)
    pos = 1000  # the first bytes hold header fields only
    while pos < size:
        kind = rng.getrandbits(4)
        if kind < 8:
            length = 50 + rng.getrandbits(9)
        elif kind < 12:
            length = min(2 + rng.getrandbits(9), size - pos)
            buf[pos:pos + length] = bytes([1 + rng.getrandbits(8) % 255]) * length
        else:
            length = min(4 + rng.getrandbits(9), size - pos)
            buf[pos:pos + length] = rng.getrandbits(8 * length).to_bytes(length, "little")
        pos += length
    return buf


def _put16(buf, off, value):
    struct.pack_into("<H", buf, off, value)


def _header(buf, name_type):
    # Date 1950-01-01 in days since 1920-01-01, and town 0 with its tile and
    # the game's name type, so that other loaders accept the data.
    _put16(buf, 0, 10958)
    _put16(buf, 612, 0x8080)
    _put16(buf, 616, name_type)


def _check_not_compressed_looking(buf):
    if sv_version_by_title(buf) is not None:
        raise FixtureError("uncompressed fixture passes a title checksum test")


def _make_deluxe(players, landscape, ext, mult, chunks, fmt, count, trailing, seed):
    shift = (mult - 1) * VEHICLE_ARRAY_SIZE
    std_end = TTD_BIG_SIZE + shift
    buf = _content(std_end, seed)
    _header(buf, 0x20C1)
    for off in range(TTDP_EXT_BYTE_OFFSET, TTDP_EXT_BYTE_OFFSET + 4):
        buf[off] = 0
    buf[TTDP_MAGIC_OFFSET:TTDP_MAGIC_OFFSET + 6] = bytes(6)
    buf[TTDP_EXT_BYTE_OFFSET] = ext & 0xFF
    n = len(chunks) if count is None else count
    if fmt == "new":
        buf[TTDP_MAGIC_OFFSET:TTDP_MAGIC_OFFSET + 4] = b"TTDp"
        _put16(buf, TTDP_NEW_COUNT_OFFSET, n)
    elif fmt == "old":
        _put16(buf, TTDP_OLD_COUNT_OFFSET, n)
    buf[487672 + shift] = players[0]
    buf[487673 + shift] = players[1]
    buf[487729 + shift] = landscape
    _put16(buf, 487702 + shift, 300)
    _check_not_compressed_looking(buf)
    for chunk in chunks:
        cid, body = chunk[0], bytes(chunk[1])
        length = chunk[2] if len(chunk) > 2 else len(body)
        buf += struct.pack("<HI", cid, length) + body
    return buf + bytes(trailing)


def multiplier(ext):
    """The vehicle-array multiplier that an extension byte stands for."""
    return ext + 1 if ext <= 1 else ext


def deluxe(players=(0, 0xFF), landscape=0, ext=0, mult=None, chunks=(), fmt=None,
           count=None, trailing=b"", seed=1):
    """Uncompressed Transport Tycoon Deluxe data. `players`: the two slot
    bytes (7 or less occupied, 0xFF empty); `landscape`: the code 0..3 (or
    any byte); `ext`: the extension byte at 150714 (0..255, stored as a
    byte); `mult`: the vehicle-array multiplier, by default the one `ext`
    stands for when the file is a TTDPatch one (`fmt` given), else 1;
    `fmt`: None (standard file), "old" (count at 150716) or "new" ("TTDp" at
    281780, count at 281784); `chunks`: (id, data) or (id, data, stated
    length) appended behind the standard data; `count`: the chunk count
    stored, by default the number of chunks; `trailing`: bytes behind the
    chunks."""
    if mult is None:
        mult = multiplier(ext if ext < 128 else 0) if fmt else 1
    chunks = tuple(tuple(c) for c in chunks)
    args = (tuple(players), landscape, ext, mult, chunks, fmt, count, bytes(trailing), seed)
    return Blob(("deluxe",) + args, lambda ctx: _make_deluxe(*args))


def _make_tt(size, players, seed):
    buf = _content(size, seed)
    _header(buf, 0x10B6)
    if players is not None:
        buf[300772] = players[0]
        buf[300773] = players[1]
        _put16(buf, 300802, 300)
    _check_not_compressed_looking(buf)
    return buf


def tt(players=(0, 0xFF), seed=2):
    """Uncompressed Transport Tycoon data of 431901 bytes."""
    return Blob(("tt", tuple(players), seed), lambda ctx: _make_tt(TTO_BIG_SIZE, players, seed))


def demo(seed=3):
    """Uncompressed Playable Demonstration data of 430894 bytes."""
    return Blob(("demo", seed), lambda ctx: _make_tt(TTPD_BIG_SIZE, None, seed))


def filler(size, seed=4):
    """`size` bytes of filler that no size or title test recognises."""
    def make(ctx):
        buf = _content(size, seed)
        _check_not_compressed_looking(buf)
        return buf
    return Blob(("filler", size, seed), make)


def savegame_header(title, variant="ttd", tail=b""):
    """A title field, its correct title checksum and `tail`: for files too
    short to be savegames that still pass the title test."""
    field = title.ljust(TITLE_LENGTH[variant], b"\0")
    return data(field + struct.pack("<H", title_checksum(field)) + tail)


def handmade(title, stream, variant="ttd", title_dat=False, adjust=None):
    """A small compressed savegame put together here: `title`, its title
    checksum, the RLE `stream` as given and the file checksum of the
    variant (or `adjust`)."""
    field = bytes(title).ljust(TITLE_LENGTH[variant], b"\0")
    body = field + struct.pack("<H", title_checksum(field)) + bytes(stream)
    if adjust is None:
        adjust = adjust_of(variant, title_dat)
    return data(body + struct.pack("<I", file_checksum(body, adjust)))


def _make_encoded(raw, variant, title, title_dat, maximum):
    field = title.ljust(TITLE_LENGTH[variant], b"\0")
    body = field + struct.pack("<H", title_checksum(field)) + rle_encode(raw, maximum)
    return body + struct.pack("<I", file_checksum(body, adjust_of(variant, title_dat)))


def encoded(raw, variant="ttd", title=b"", title_dat=False, maximum=False):
    """The savegame that encoding `raw` must give, computed here; `title` is
    the title field's bytes before the NUL padding."""
    args = (variant, bytes(title), title_dat, maximum)
    return Blob(("encoded", raw.key) + args,
                lambda ctx: _make_encoded(raw.get(ctx), *args), raw.dynamic)


# --- Compressed savegames, made by the program -------------------------------

def _escape_title(title):
    # Every byte but letters, digits and spaces as an "@" escape, so that the
    # program's unescaping gives back exactly `title`.
    out = bytearray()
    for b in title:
        if b == 0x20 or 0x30 <= b <= 0x39 or 0x41 <= (b & 0xDF) <= 0x5A:
            out.append(b)
        else:
            out += b"@%02X" % b
    return bytes(out)


def _make_compressed(ctx, raw, variant, title, title_dat, maximum):
    with tempfile.TemporaryDirectory(prefix="gradlow-fixture-") as scratch:
        with open(os.path.join(scratch, "data.big"), "wb") as f:
            f.write(raw)
        args = [b"-e", b"-" + variant.encode(), b"-title=" + _escape_title(title)]
        args += [b"-td"] if title_dat else []
        args += [b"-m"] if maximum else []
        args += [b"data.big", b"out.sv1"]
        try:
            proc = subprocess.run(ctx.command(args), cwd=scratch, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise FixtureError("cannot run the program to encode a fixture: %s" % e)
        out = os.path.join(scratch, "out.sv1")
        if proc.returncode != 0 or not os.path.exists(out):
            raise FixtureError("the program failed to encode a fixture (status %d):\n%s"
                               % (proc.returncode, proc.stdout.decode("latin-1")))
        with open(out, "rb") as f:
            return f.read()


def compressed(raw, variant="ttd", title=b"Test game", title_dat=False, maximum=False):
    """A compressed savegame of the uncompressed blob `raw`, encoded by the
    program with the variant forced (-ttd, -tto, -ttpd), -title, and -td or
    -m when asked for."""
    return Blob(("compressed", raw.key, variant, bytes(title), title_dat, maximum),
                lambda ctx: _make_compressed(ctx, raw.get(ctx), variant, bytes(title),
                                             title_dat, maximum),
                dynamic=True)


# --- Corruptions ---------------------------------------------------------------

def _set_title_checksum(buf, tlen, delta):
    buf = bytearray(buf)
    value = (struct.unpack_from("<H", buf, tlen)[0] + delta) & 0xFFFF
    struct.pack_into("<H", buf, tlen, value)
    return bytes(buf)


def wrong_title_checksum(blob, variant="ttd", delta=1):
    """The title checksum off by `delta`; the file checksum is left as it
    was (so it no longer matches either)."""
    return derived("wrong_title_checksum", blob, _set_title_checksum, TITLE_LENGTH[variant], delta)


def _fix_file_checksum(buf, adjust):
    return buf[:-4] + struct.pack("<I", file_checksum(buf[:-4], adjust))


def wrong_title_checksum_fixed(blob, variant="ttd", delta=1, title_dat=False):
    """The title checksum off by `delta`, the file checksum recomputed over
    the result: only the title checksum is wrong."""
    inner = wrong_title_checksum(blob, variant, delta)
    return derived("fixed_file_checksum", inner, _fix_file_checksum, adjust_of(variant, title_dat))


def _add_file_checksum(buf, delta):
    value = (struct.unpack_from("<I", buf, len(buf) - 4)[0] + delta) & 0xFFFFFFFF
    return buf[:-4] + struct.pack("<I", value)


def refixed_file_checksum(blob, variant="ttd", title_dat=False):
    """The file checksum recomputed for the variant (and TITLE.DAT or not)."""
    return derived("fixed_file_checksum", blob, _fix_file_checksum, adjust_of(variant, title_dat))


def wrong_file_checksum(blob, delta=1):
    """The stored file checksum off by `delta`."""
    return derived("wrong_file_checksum", blob, _add_file_checksum, delta)


def _truncate_in_literal(buf, tlen, adjust, keep):
    stream = buf[tlen + 2:-4]
    for start in reversed(rle_packet_starts(stream)):
        if stream[start] < 0x80 and stream[start] >= keep:
            cut = stream[:start + 1 + keep]
            body = buf[:tlen + 2] + cut
            return body + struct.pack("<I", file_checksum(body, adjust))
    raise FixtureError("no literal packet long enough to cut")


def truncated_rle(blob, variant="ttd", keep=2, title_dat=False):
    """The RLE data cut inside its last literal packet of more than `keep`
    bytes, `keep` bytes of that literal left, and the file checksum made to
    match again, so that only the truncation is wrong."""
    return derived("truncated_rle", blob, _truncate_in_literal, TITLE_LENGTH[variant],
                   adjust_of(variant, title_dat), keep)


def _decoded(buf, tlen):
    return rle_decode(buf[tlen + 2:-4])[0]


def decoded(blob, variant="ttd"):
    """What decoding the savegame `blob` gives, as far as its data goes."""
    return derived("decoded", blob, _decoded, TITLE_LENGTH[variant])


def _cut(buf, length):
    return buf[:length]


def cut(blob, length):
    """The first `length` bytes of `blob`."""
    return derived("cut", blob, _cut, length)


# --- Maps ------------------------------------------------------------------------

# Where the map arrays and company records lie (TTD's behind the vehicle
# array move with it), from the game-data facts.
MAP_LAYOUT = {
    "ttd": dict(owner=19642, type_height=487801, detail=553337, companies=338530,
                company_size=946, moves=True),
    "tto": dict(owner=15270, type_height=300829, detail=366365, companies=175542,
                company_size=818, moves=False),
}

# Every tile type with each sub-kind its detail byte tells (type/height
# high nibble, detail byte), in rows of the crafted map.
MAP_TILE_KINDS = [
    (0, 0x00), (0, 0x04), (0, 0x08), (0, 0x0C), (0, 0x10), (0, 0x14), (0, 0x18), (0, 0x1C),
    (1, 0x01), (1, 0x41), (1, 0xC0), (2, 0x05), (2, 0x10), (2, 0x20), (3, 0x00), (4, 0x12),
    (5, 0x00), (6, 0x00), (6, 0x01), (6, 0x10), (6, 0x80), (7, 0x00), (8, 0x00), (9, 0x00),
    (9, 0x80), (10, 0x00), (11, 0x00), (12, 0x00), (15, 0xFF),
]
# Owner bytes: companies 0..7 (the odd ones not in use), nobody, water,
# towns (bit 7).
MAP_OWNERS = [0, 1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x80, 0x85]
# Colour bytes of companies 0, 2, 4, 6 (in use); 99 is beyond both numberings.
MAP_COMPANY_COLOURS = {0: 4, 2: 8, 4: 15, 6: 99}


def map_layout(variant, length):
    lay = dict(MAP_LAYOUT[variant])
    shift = length - TTD_BIG_SIZE if variant == "ttd" and lay["moves"] else 0
    for key in ("type_height", "detail"):
        lay[key] += shift
    return lay


def _make_mapped(raw, variant):
    buf = bytearray(raw)
    lay = map_layout(variant, len(buf))
    for k in range(8):
        rec = lay["companies"] + k * lay["company_size"]
        _put16(buf, rec, 0x7000 if k in MAP_COMPANY_COLOURS else 0)
        buf[rec + 24] = MAP_COMPANY_COLOURS.get(k, 0)
    for y in range(256):
        for x in range(256):
            t = y * 256 + x
            kind, detail = MAP_TILE_KINDS[(x // 8 + y // 8) % len(MAP_TILE_KINDS)]
            height = (x + y // 16) % 16
            buf[lay["type_height"] + t] = kind << 4 | height
            buf[lay["detail"] + t] = detail
            buf[lay["owner"] + t] = MAP_OWNERS[(x + 3 * y) % len(MAP_OWNERS)]
    return buf


def mapped(raw, variant="ttd"):
    """`raw` with a crafted map: every tile type and sub-kind in squares of
    8 x 8 tiles, every height, every kind of owner, four companies in use."""
    return derived("mapped", raw, _make_mapped, variant)


def _read_repo_file(relative):
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", relative),
              "rb") as f:
        return f.read()


def repo_file(relative):
    """A file of the repository, by its path from the top."""
    return Blob(("repo_file", relative), lambda ctx: _read_repo_file(relative))


def sample():
    """The sample savegame of the repository."""
    return repo_file("samples/TRT00.SV1")
