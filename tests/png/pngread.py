"""A PNG reader of the test's own, for pictures that gradlow and OpenTTD
write: 8-bit greyscale, RGB, palette and RGBA, not interlaced. Every chunk's
CRC is checked and the image data is inflated by Python's zlib, so that
nothing of gradlow's writer reads its own output."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 6: 4}


class PngError(Exception):
    pass


def chunks(data):
    """The (type, payload) pairs of a PNG file, CRCs checked."""
    if data[:8] != SIGNATURE:
        raise PngError("no PNG signature")
    p = 8
    out = []
    while p < len(data):
        if p + 12 > len(data):
            raise PngError("chunk header cut at %d" % p)
        length, kind = struct.unpack_from(">I4s", data, p)
        end = p + 8 + length
        if end + 4 > len(data):
            raise PngError("chunk %r cut" % kind)
        payload = data[p + 8:end]
        crc = struct.unpack_from(">I", data, end)[0]
        if crc != zlib.crc32(kind + payload):
            raise PngError("chunk %r has a wrong CRC" % kind)
        out.append((kind.decode("latin-1"), payload))
        p = end + 4
        if kind == b"IEND":
            break
    if p != len(data):
        raise PngError("%d bytes after IEND" % (len(data) - p))
    return out


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    """The rows of samples, each row's filter undone; also the filter types."""
    stride = width * bpp
    rows, filters = [], []
    prev = bytearray(stride)
    p = 0
    for _ in range(height):
        kind = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        if kind > 4:
            raise PngError("filter type %d" % kind)
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        filters.append(kind)
        prev = line
    if p != len(raw):
        raise PngError("%d bytes of image data left over" % (len(raw) - p))
    return rows, filters


def read(data):
    """A dict: width, height, colour_type, palette (list of RGB triples or
    None), text (keyword -> bytes), rgb (rows of RGB triples), filters,
    compressed (the deflate blocks' types seen in the first block header)."""
    items = chunks(data)
    if not items or items[0][0] != "IHDR":
        raise PngError("IHDR is not first")
    width, height, depth, colour, method, filt, interlace = struct.unpack(">IIBBBBB", items[0][1])
    if depth != 8 or colour not in CHANNELS or (method, filt, interlace) != (0, 0, 0):
        raise PngError("unsupported IHDR %r" % (items[0][1],))
    palette, text, idat = None, {}, b""
    for kind, payload in items[1:]:
        if kind == "PLTE":
            if len(payload) % 3 or not 1 <= len(payload) // 3 <= 256:
                raise PngError("PLTE of %d bytes" % len(payload))
            palette = [tuple(payload[i:i + 3]) for i in range(0, len(payload), 3)]
        elif kind == "tEXt":
            key, _, value = payload.partition(b"\0")
            text[key.decode("latin-1")] = value
        elif kind == "IDAT":
            idat += payload
    if items[-1][0] != "IEND":
        raise PngError("no IEND")
    if colour == 3 and palette is None:
        raise PngError("a palette picture without PLTE")
    raw = zlib.decompress(idat)
    bpp = CHANNELS[colour]
    rows, filters = unfilter(raw, width, height, bpp)
    rgb = []
    for line in rows:
        if colour == 3:
            if max(line) >= len(palette):
                raise PngError("an index past the palette")
            rgb.append([palette[i] for i in line])
        elif colour == 0:
            rgb.append([(v, v, v) for v in line])
        else:
            rgb.append([tuple(line[i:i + 3]) for i in range(0, len(line), bpp)])
    # The first deflate block's type: bits 1-2 of the byte after the header.
    block_type = (idat[2] >> 1) & 3 if len(idat) > 2 else None
    return dict(width=width, height=height, colour_type=colour, palette=palette, text=text,
                rgb=rgb, indexes=rows if colour == 3 else None, filters=filters,
                block_type=block_type)
