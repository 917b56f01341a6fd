#!/usr/bin/env python3
"""Checks gradlow's zlib streams and PNG files with decoders that are not
gradlow's: Python's zlib, the reader in pngread.py and pngcheck.

Usage: check_png.py --tool PATH_TO_png_tool [--keep]
Prints one PASS or FAIL line a case, then "N passed, N failed"."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngread  # noqa: E402


def zlib_inputs():
    """Inputs around the limits of deflate: match lengths 3..258, distances
    1..32768 and one past, literals of every byte, incompressible data."""
    rng = random.Random(1)
    yield "empty", b""
    yield "one byte", b"a"
    yield "two bytes", b"ab"
    yield "every byte", bytes(range(256))
    yield "every byte 300 times", bytes(range(256)) * 300
    for n in (3, 4, 257, 258, 259, 260, 515, 516, 517, 100000):
        yield "%d zeros" % n, bytes(n)
    for length in (3, 4, 10, 11, 18, 19, 34, 35, 66, 67, 130, 131, 226, 227, 257, 258):
        block = bytes(rng.randrange(256) for _ in range(40))
        yield "match of %d" % length, block + block[:length] + bytes([7]) + block
    for d in (1, 2, 3, 4, 5, 7, 8, 9, 24, 25, 256, 257, 384, 385, 4096, 4097, 16384, 16385,
              24576, 24577, 32767, 32768, 32769, 40000):
        block = bytes(rng.randrange(256) for _ in range(d))
        # 300 bytes that repeat at distance d, then 5 more.
        yield "distance %d" % d, block + (block * (300 // d + 1))[:300] + block[:5]
    yield "random 200000", bytes(rng.randrange(256) for _ in range(200000))
    yield "small alphabet", bytes(rng.choice(b"abc") for _ in range(100000))
    words = [b"rail", b"road", b"water", b"town ", b"grass", b"\n"]
    yield "words", b"".join(rng.choice(words) for _ in range(30000))


def run_tool(tool, args, data):
    args = [a if isinstance(a, bytes) else a.encode() for a in args]
    r = subprocess.run([os.fsencode(tool)] + args, input=data, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("png_tool %r exited %d: %s" % (args, r.returncode,
                                                         r.stderr.decode(errors="replace")))
    return r.stdout


def check_zlib(tool, name, data):
    stream = run_tool(tool, ["zlib"], data)
    problems = []
    try:
        back = zlib.decompress(stream)
    except zlib.error as e:
        return ["%s: zlib cannot inflate it (%s)" % (name, e)]
    if back != data:
        problems.append("%s: inflates to %d other bytes" % (name, len(back)))
    # Deflate blocks, never stored ones: a repetitive input must shrink.
    if len(stream) > 2 and (stream[2] >> 1) & 3 == 0:
        problems.append("%s: a stored block" % name)
    if name.startswith("distance "):
        # The repeated 305 bytes are one match when the window reaches
        # back to them: the stream is then well below the literals' cost.
        if int(name.split()[1]) <= 32768 and len(stream) + 200 > literal_cost(data):
            problems.append("%s: the repetition was not matched (%d bytes, %d as literals)"
                            % (name, len(stream), literal_cost(data)))
    elif len(data) >= 1000 and "random" not in name and len(stream) * 2 > len(data):
        problems.append("%s: %d bytes compress to %d" % (name, len(data), len(stream)))
    return problems


def literal_cost(data):
    """Bytes that `data` takes as fixed-code literals alone: 8 bits for
    0..143, 9 for 144..255."""
    return sum(8 if b < 144 else 9 for b in data) // 8


def pictures():
    """(name, width, height, palette or None, rows of samples, title)."""
    rng = random.Random(2)
    pal = [(i * 7 % 256, i * 13 % 256, i * 29 % 256) for i in range(256)]

    def indexes(w, h, f):
        return [bytes(f(x, y) for x in range(w)) for y in range(h)]

    yield "palette 1x1", 1, 1, pal[:1], [b"\0"], "T"
    yield "palette 3x2 random", 3, 2, pal[:5], indexes(3, 2, lambda x, y: rng.randrange(5)), ""
    yield "palette 17x5 ramps", 17, 5, pal, indexes(17, 5, lambda x, y: (x * 3 + y * 11) % 256), "ab"
    yield ("palette 256x256 blocks", 256, 256, pal[:16],
           indexes(256, 256, lambda x, y: (x // 8 + y // 8) % 16), "Blocks")
    yield ("palette 100x60 random", 100, 60, pal,
           indexes(100, 60, lambda x, y: rng.randrange(256)), "x" * 47)

    def rgb(w, h, f):
        return [bytes(v for x in range(w) for v in f(x, y)) for y in range(h)]

    yield "rgb 1x1", 1, 1, None, [b"\x10\x20\x30"], "RGB"
    yield "rgb 5x7 random", 5, 7, None, rgb(5, 7, lambda x, y: [rng.randrange(256)] * 3), ""
    yield ("rgb 64x64 gradient", 64, 64, None,
           rgb(64, 64, lambda x, y: (x * 4, y * 4, (x + y) * 2 % 256)), "Gradient")
    yield ("rgb 33x9 smooth diagonal", 33, 9, None,
           rgb(33, 9, lambda x, y: ((x * x + y) % 256, 255 - x, y * 20)), "Diag")
    yield ("control bytes in the title", 2, 2, pal[:2], indexes(2, 2, lambda x, y: x), "A\x01\x1f\x7f\x85\x9f\xa0\xe9")


def shown_title(title):
    return bytes(ord("?") if b < 0x20 or 0x7F <= b <= 0x9F else b
                 for b in title.encode("latin-1"))


def check_picture(tool, work, pngcheck, name, w, h, palette, rows, title, filters_seen):
    stdin = b"".join(bytes(c) for c in (palette or [])) + b"".join(rows)
    data = run_tool(tool, [b"png", b"%d" % w, b"%d" % h, b"%d" % len(palette or []),
                           title.encode("latin-1")], stdin)
    problems = []
    try:
        got = pngread.read(data)
    except (pngread.PngError, zlib.error) as e:
        return ["%s: %s" % (name, e)]
    if (got["width"], got["height"]) != (w, h):
        problems.append("%s: %dx%d" % (name, got["width"], got["height"]))
    want_colour = 3 if palette else 2
    if got["colour_type"] != want_colour:
        problems.append("%s: colour type %d" % (name, got["colour_type"]))
    if palette:
        if got["indexes"] != rows:
            problems.append("%s: other palette indexes" % name)
        if got["palette"] != palette:
            problems.append("%s: another palette" % name)
    elif [bytes(v for px in line for v in px) for line in got["rgb"]] != rows:
        problems.append("%s: other pixels" % name)
    if got["text"] != {"Title": shown_title(title)}:
        problems.append("%s: text chunks %r" % (name, got["text"]))
    if got["block_type"] not in (1, 2):
        problems.append("%s: deflate block type %r" % (name, got["block_type"]))
    filters_seen.update(got["filters"])
    path = os.path.join(work, name.replace(" ", "_") + ".png")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([pngcheck, "-v", path], capture_output=True, text=True, errors="replace")
    if r.returncode != 0 or "No errors detected" not in r.stdout:
        problems.append("%s: pngcheck: %s" % (name, (r.stdout + r.stderr).strip()[-400:]))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    passed = failed = 0

    def report(name, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
        else:
            passed += 1
            print("PASS %s" % name)

    for name, data in zlib_inputs():
        report("zlib " + name, check_zlib(args.tool, name, data))
        sys.stdout.flush()
    pngcheck = shutil.which("pngcheck")
    if pngcheck is None:
        report("pngcheck", ["pngcheck is missing (apt-get install pngcheck)"])
    else:
        work = tempfile.mkdtemp(prefix="gradlow-png-")
        filters_seen = set()
        try:
            for picture in pictures():
                report("png " + picture[0],
                       check_picture(args.tool, work, pngcheck, *picture, filters_seen))
        finally:
            if args.keep:
                print("kept %s" % work)
            else:
                shutil.rmtree(work, ignore_errors=True)
        # Each row's filter is chosen: the pictures above need all five.
        report("png every filter chosen somewhere",
               [] if filters_seen == {0, 1, 2, 3, 4} else ["filters seen: %s" % sorted(filters_seen)])
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
