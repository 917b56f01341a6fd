#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUT/<target>/.

Seeds are small: compressed savegames of every variant made here from the
checksum rules, a few uncompressed files for forced variants, recipes that
the run target expands into full-size uncompressed savegames (zeros with a
few bytes patched), and, given --gradlow, savegames that the program itself
encoded. Argument vectors, names and codec samples cover the other targets.
"""
import argparse
import os
import subprocess
import sys
import tempfile

# The checksum rules and the packet choice, shared with the end-to-end
# fixtures.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from fixtures import file_checksum, rle_encode, title_checksum  # noqa: E402

TTPD, TTO, TTD = 1, 2, 3
TITLE_LENGTH = {TTPD: 39, TTO: 39, TTD: 47}
ADJUST = {TTPD: 105116, TTO: 105128, TTD: 201100}
TTD_BIG_SIZE = 618873
VEHICLE_ARRAY_SIZE = 108800
EXT_BYTE, OLD_COUNT, MAGIC, NEW_COUNT = 150714, 150716, 281780, 281784


def le16(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


def le32(v):
    return bytes((v >> (8 * i)) & 0xFF for i in range(4))


def savegame(version, title, data, title_dat=False, bad_title=False, bad_file=False):
    tl = TITLE_LENGTH[version]
    field = title.encode("latin-1")[:tl - 1].ljust(tl, b"\0")
    tcs = title_checksum(field) ^ (0x0101 if bad_title else 0)
    body = field + le16(tcs) + rle_encode(data)
    adjust = ADJUST[version]
    if title_dat and version != TTPD:
        adjust = -adjust
    return body + le32((file_checksum(body, adjust) + (1 if bad_file else 0)) & 0xFFFFFFFF)


# --- fuzz_run: six selector bytes, then the file (see fuzz_run.cpp) -----------

OP = {"default": 0, "-d": 1, "-e": 2, "-c": 3}
VARIANT = {None: 0, "-ttd": 1 << 2, "-tto": 2 << 2, "-ttpd": 3 << 2}
# Input names by index: 0 game.sv1, 1 x.big, 2 TITLE.DAT, 3 TRC05.SS0,
# 4 an escaped title ending in .big, 5 A_0x42.BIG, 6 TRT00.SV1, 7 sub/title.dat.
OUT = {None: 0, "out.bin": 1 << 3, "out/": 2 << 3, "slots": 3 << 3}
STYLE = {None: 0, "-u": 1 << 5, "-xch": 2 << 5, "-xcp": 3 << 5}
RECIPE = 0x80
MODE = {None: 0, "-l": 1, "--json": 2, "-l-": 3}
STDIN = {None: 0, "-": 1 << 2, "-mid": 2 << 2, "named": 3 << 2}
STDOUT = {None: 0, "-": 1 << 4, "named": 2 << 4, "shared": 3 << 4}
EXISTING = {None: 0, "file": 1 << 6, "symlink": 2 << 6, "hardlink": 3 << 6}
CHANNELS = {"-stdout": 0, "-stderr": 1 << 4, "-stdmsg": 2 << 4, None: 3 << 4}
OUT_FILE = {"out.bin": 0, "out.SV1": 1 << 6, "out.big": 3 << 6}


def run_seed(op="default", variant=None, force=False, max_comp=False, td=False, ss0=False,
             name=0, out=None, style=None, recipe=False, title=False, trp=False, sv2=False,
             seven=False, io_opts=False, trc=False, full=False, sabotage=False,
             missing=False, is_dir=False, ss1=False, sv0=False, try_=False, limit=0,
             mode=None, stdin=None, stdout=None, existing=None, encode=False, bad_sum=False,
             eight=False, xca=False, channels="-stdout", out_file="out.bin", name_opt=False):
    b0 = OP[op] | VARIANT[variant] | (0x10 if force else 0) | (0x20 if max_comp else 0) | \
        (0x40 if td else 0) | (0x80 if ss0 else 0)
    b1 = name | OUT[out] | STYLE[style] | (RECIPE if recipe else 0)
    b2 = (1 if title else 0) | (2 if trp else 0) | (4 if sv2 else 0) | (8 if seven else 0) | \
        (0x10 if io_opts else 0) | (0x20 if trc else 0) | (0x40 if full else 0) | (0x80 if sabotage else 0)
    b3 = (1 if missing else 0) | (2 if is_dir else 0) | (4 if ss1 else 0) | (8 if sv0 else 0) | \
        (0x10 if try_ else 0) | (limit << 5)
    b4 = MODE[mode] | STDIN[stdin] | STDOUT[stdout] | EXISTING[existing]
    b5 = (1 if encode else 0) | (2 if bad_sum else 0) | (4 if eight else 0) | (8 if xca else 0) | \
        CHANNELS[channels] | OUT_FILE[out_file]
    if name_opt:
        b5 |= 0x80
    return bytes([b0, b1, b2, b3, b4, b5])


def recipe(base, k=0, delta=None, patches=()):
    """base 0 Deluxe, 1 Transport Tycoon, 2 Demonstration, 3 Deluxe with k
    vehicle-array steps; patches are (anchor index, offset, bytes)."""
    sel = base | (k << 2) | (0x10 if delta is not None else 0)
    d = (delta or 0) & 0xFFFF
    out = bytearray([sel, d & 0xFF, d >> 8])
    for anchor, offset, data in patches:
        out += bytes([anchor, offset, len(data)]) + data
    return bytes(out)


def sample_data(n, seed=1):
    """Game-like bytes: runs of zeros, repeated values and noise."""
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        kind = x % 3
        if kind == 0:
            out += b"\0" * (x % 40 + 2)
        elif kind == 1:
            out += bytes([x >> 8 & 0xFF]) * (x % 7 + 1)
        else:
            out += bytes((x >> s) & 0xFF for s in range(0, 24, 3))
    return bytes(out[:n])


def run_corpus(gradlow):
    seeds = {}
    data = sample_data(300)
    # Compressed savegames of each variant, decoded and corrected.
    seeds["ttd-decode"] = run_seed() + savegame(TTD, "Fuzz game", data)
    seeds["ttd-decode-dir"] = run_seed(op="-d", out="out/") + savegame(TTD, "Tom & Jerry: 100% #1", data)
    seeds["ttd-decode-file"] = run_seed(out="out.bin", io_opts=True) + savegame(TTD, "x", data)
    seeds["tto-decode"] = run_seed(style="-xcp") + savegame(TTO, "Old game", data)
    seeds["ttpd-decode"] = run_seed(style="-xch", seven=True) + savegame(TTPD, "Demo \xe9", data)
    seeds["ttd-titledat"] = run_seed(name=2) + savegame(TTD, "Title", data, title_dat=True)
    seeds["tto-titledat"] = run_seed(name=2) + savegame(TTO, "Title", data, title_dat=True)
    seeds["ttd-renamed-titledat"] = run_seed() + savegame(TTD, "Title", data, title_dat=True)
    seeds["ttd-bad-sum"] = run_seed() + savegame(TTD, "Bad", data, bad_file=True)
    seeds["ttd-bad-sum-forced"] = run_seed(force=True) + savegame(TTD, "Bad", data, bad_file=True)
    seeds["ttd-truncated"] = run_seed(op="-d", force=True) + savegame(TTD, "Cut", data)[:-7] + le32(0)
    seeds["chk-in-place"] = run_seed(op="-c") + savegame(TTD, "Fix me", data, bad_title=False, bad_file=True)
    seeds["chk-title"] = run_seed(op="-c", variant="-ttd") + savegame(TTD, "Fix me", data, bad_title=True)
    seeds["chk-ok"] = run_seed(op="-c", out="out.bin") + savegame(TTO, "Fine", data)
    seeds["chk-dir-gamename"] = run_seed(op="-c", name=3, out="out/") + savegame(TTD, "Named", data, bad_file=True)
    seeds["chk-dir-slots"] = run_seed(op="-c", name=6, out="slots", trp=True, sv2=True) + \
        savegame(TTD, "Named", data, bad_file=True)
    seeds["chk-titledat"] = run_seed(op="-c", name=2) + savegame(TTD, "Title", data, title_dat=True, bad_file=True)
    seeds["chk-ok-in-place"] = run_seed(op="-c") + savegame(TTD, "Fine", data)
    seeds["chk-dir-found"] = run_seed(op="-c", name=6, out="slots") + savegame(TTD, "Named", data, bad_file=True)
    seeds["chk-ss1"] = run_seed(op="-c", name=6, out="out/", ss1=True, try_=True) + savegame(TTD, "S", data)
    seeds["decode-limit"] = run_seed(limit=1) + savegame(TTD, "Big", b"\0" * 20000)
    seeds["chk-limit"] = run_seed(op="-c", limit=1, name=1, recipe=True, variant="-ttd") + \
        recipe(0, patches=[(0, 0, b"Big\0")])
    seeds["missing-input"] = run_seed(missing=True) + data[:10]
    seeds["dir-input"] = run_seed(is_dir=True, name=2) + data[:10]
    seeds["not-a-savegame"] = run_seed(name=0) + data[:120]
    # Small uncompressed files of a forced variant, encoded.
    raw = sample_data(100, seed=7)
    seeds["enc-ttd"] = run_seed(op="-e", variant="-ttd", name=1, out="out/") + raw
    seeds["enc-tto"] = run_seed(variant="-tto", name=1, out="out/") + raw
    seeds["enc-ttpd"] = run_seed(variant="-ttpd", name=4, out="slots") + raw
    seeds["enc-ttd-td"] = run_seed(variant="-ttd", name=1, td=True, max_comp=True) + raw
    seeds["enc-title-sv1"] = run_seed(variant="-ttd", name=5, title=True, sv2=True, trc=True) + raw
    head = b"Fuzz: 100% #1".ljust(39, b"\0")
    seeds["enc-found"] = run_seed(variant="-tto", name=1, title=True, sv2=True, out="slots") + \
        head + le16(title_checksum(head)) + raw
    seeds["enc-sv0"] = run_seed(variant="-ttpd", name=7, sv0=True, io_opts=True, out="out.bin") + raw
    seeds["enc-full-slots"] = run_seed(variant="-tto", name=1, sv2=True, full=True) + raw
    seeds["enc-sabotage"] = run_seed(variant="-tto", name=1, out="out/", sv2=True, sabotage=True) + raw
    seeds["enc-unknown-size"] = run_seed(name=1) + raw
    # Full-size uncompressed files from recipes: player slots, landscape,
    # TTDPatch old and new formats.
    one_player = (8, 0, b"\x00\xff")
    seeds["big-ttd"] = run_seed(name=1, out="out/", recipe=True) + recipe(0, patches=[one_player])
    seeds["big-ttd-ss0"] = run_seed(name=1, ss0=True, recipe=True) + \
        recipe(0, patches=[one_player, (8, 57, b"\x02")])
    seeds["big-ttd-bad-ext"] = run_seed(name=1, recipe=True) + recipe(0, patches=[(1, 0, b"\x02")])
    seeds["big-ttd-limit"] = run_seed(name=1, out="out/", recipe=True, limit=1) + recipe(0, patches=[one_player])
    seeds["big-tto"] = run_seed(name=4, recipe=True, out="slots") + recipe(1, patches=[(10, 0, b"\x01\x02")])
    seeds["big-ttpd"] = run_seed(name=1, recipe=True, td=True) + recipe(2)
    chunk = le16(1) + le32(10) + b"0123456789"
    seeds["big-ttdp-old"] = run_seed(name=1, recipe=True, out="out/") + \
        recipe(3, 0, 16, patches=[(2, 0, le16(1)), (5, 0, chunk)])
    seeds["big-ttdp-new"] = run_seed(name=1, recipe=True, out="out/") + \
        recipe(3, 1, 16, patches=[(1, 0, b"\x02"), (3, 0, b"TTDp" + le16(1)), (6, 0, chunk),
                                  (9, 0, b"\x00\x00")])
    seeds["big-ttdp-new-bad"] = run_seed(name=1, recipe=True, force=True) + \
        recipe(3, 1, 12, patches=[(1, 0, b"\x02"), (3, 0, b"TTDp" + le16(1)), (6, 0, chunk)])
    seeds["big-ttd-forced"] = run_seed(name=1, variant="-ttd", recipe=True) + recipe(0, delta=-40)
    seeds["big-ttd-plus1"] = run_seed(name=1, recipe=True) + recipe(0, delta=1)

    # Whole compressed savegames encoded from recipes: decoded, corrected,
    # listed.
    sv_recipe = recipe(0, patches=[one_player, (8, 57, b"\x01")])
    ttdp_recipe = recipe(3, 1, 16, patches=[(1, 0, b"\x02"), (3, 0, b"TTDp" + le16(1)),
                                            (6, 0, chunk), (9, 0, b"\x00\x00")])
    seeds["whole-decode"] = run_seed(recipe=True, encode=True) + sv_recipe
    seeds["whole-decode-dir"] = run_seed(recipe=True, encode=True, out="out/") + sv_recipe
    seeds["whole-tto"] = run_seed(recipe=True, encode=True, name=6, out="slots") + recipe(1)
    seeds["whole-ttpd"] = run_seed(recipe=True, encode=True, variant="-ttpd") + recipe(2)
    seeds["whole-ttdp"] = run_seed(recipe=True, encode=True, out="out.bin") + ttdp_recipe
    seeds["whole-fix"] = run_seed(op="-c", recipe=True, encode=True, bad_sum=True) + sv_recipe
    seeds["whole-fix-copy"] = run_seed(op="-c", recipe=True, encode=True, bad_sum=True,
                                       out="out.bin", out_file="out.SV1") + sv_recipe
    seeds["whole-list"] = run_seed(mode="-l", recipe=True, encode=True) + sv_recipe
    seeds["whole-list-json"] = run_seed(mode="--json", recipe=True, encode=True, out="slots") + \
        ttdp_recipe
    seeds["whole-list-stdin"] = run_seed(mode="-l-", stdin="-", recipe=True, encode=True,
                                         bad_sum=True) + sv_recipe
    seeds["list-bare"] = run_seed(mode="--json", name=1, recipe=True) + ttdp_recipe
    seeds["list-small"] = run_seed(mode="-l", name=0, out="out/") + data[:40]
    # The standard streams: the input as standard input (from its start or
    # its middle), the data to standard output by "-" or by its file's name,
    # standard output and error one file.
    seeds["stdin-decode"] = run_seed(stdin="-", stdout="-", recipe=True, encode=True,
                                     channels=None) + sv_recipe
    seeds["stdin-mid"] = run_seed(stdin="-mid", out="out.bin") + savegame(TTD, "Mid", data) * 2
    seeds["stdin-encode"] = run_seed(stdin="-", title=True, name=1, recipe=True, out="out/") + \
        sv_recipe
    seeds["stdin-fix"] = run_seed(op="-c", stdin="-", stdout="-", channels="-stderr") + \
        savegame(TTD, "Bad", data, bad_file=True)
    seeds["stdin-named-fix"] = run_seed(op="-c", stdin="named", channels="-stderr") + \
        savegame(TTD, "Bad", data, bad_file=True)
    seeds["stdout-named"] = run_seed(stdout="named", channels=None) + savegame(TTD, "Out", data)
    seeds["stdout-shared"] = run_seed(stdout="shared", channels="-stdmsg") + \
        savegame(TTD, "Shared", data)
    # Outputs already there: a file, a link to the input, the input itself.
    seeds["exists-file"] = run_seed(out="out.bin", existing="file", out_file="out.big") + \
        savegame(TTD, "E", data)
    seeds["exists-file-forced"] = run_seed(out="out.bin", existing="file", out_file="out.SV1",
                                           op="-e", variant="-ttd", force=True, name=1) + raw
    seeds["exists-symlink"] = run_seed(out="out.bin", existing="symlink", op="-c") + \
        savegame(TTD, "L", data, bad_file=True)
    seeds["exists-hardlink"] = run_seed(out="out.bin", existing="hardlink", xca=True,
                                        eight=True, name_opt=True, title=True) + \
        savegame(TTD, "H", data)

    if gradlow:
        seeds.update(program_encoded(gradlow, raw))
    return seeds


def program_encoded(gradlow, raw):
    """Savegames that the program encoded itself, for decoding and repair."""
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "x.big")
        with open(src, "wb") as f:
            f.write(raw)
        for variant, flags in (("-ttd", []), ("-tto", ["-m"]), ("-ttpd", []), ("-ttd", ["-td"])):
            dst = os.path.join(tmp, "out.sv1")
            cmd = [gradlow, "-e", variant, *flags, "-stdout", src, dst]
            r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r.returncode != 0 or not os.path.exists(dst):
                sys.exit("make_corpus: %s failed" % " ".join(cmd))
            with open(dst, "rb") as f:
                enc = f.read()
            os.remove(dst)
            tag = "prog" + variant + "".join(flags)
            name = 2 if "-td" in flags else 0
            seeds[tag + "-default"] = run_seed(name=name) + enc
            seeds[tag + "-decode"] = run_seed(op="-d", variant=variant, name=name, out="out/") + enc
            broken = bytearray(enc)
            broken[-5] ^= 0x40  # the last byte of the RLE data
            seeds[tag + "-repair"] = run_seed(op="-c", name=name) + bytes(broken)
    return seeds


# --- fuzz_cli: arguments joined by NUL bytes ----------------------------------

CLI_VECTORS = [
    ["-d", "in.sv1", "out/"],
    ["-o=out.sv1", "-title", "My Game", "x.big"],
    ["-help"],
    ["-df", "-sv1ttd", "TRT00.SV1"],
    ["--", "-x", "y"],
    ["--x"],
    ["-TTPD", "-Sv1", "-TITLE"],
    ["-i", "one", "two"],
    ["one", "two", "-o", "three"],
    ["one", "two", "three"],
    ["-o", "-f"],
    ["-fo", "out"],
    ["-of", "out"],
    ["-f=1"],
    ["-title=", "-i="],
    ["-o:out.sv1", "-name:abc", "-"],
    ["-xch", "-u", "-7", "-8", "-xca", "-xcp", "-xcu"],
    ["-stderr", "-stdmsg", "-stdout", "-STDOUT"],
    ["-trt", "-trc", "-trh", "-try", "-trp", "-ss0", "-ss1", "-sv0", "-sv2", "-td"],
    ["-c", "-m", "-e", "-?", "-h", "-tto", "-ttd"],
    ["--map", "a.sv1", "b.big", "-o", "maps/", "--map-style=owners", "--map-scale=8"],
    ["--map-style=height", "--map-scale=0", "--map-style"],
    [""],
]


# --- fuzz_escape: read set, output length, name -------------------------------

ESCAPE_SAMPLES = [
    (3, 46, b"Tom & Jerry@3a 100%25 #1"),
    (1, 46, b"Tom & Jerry@3a 100%25 #1"),
    (3, 46, b"A@4"),
    (3, 46, b"A@G1"),
    (8, 46, b"Tom_0x20_0X26"),
    (4, 46, b"Tom#x3A#X3A"),
    (3, 46, b"x@00y"),
    (3, 3, b"ABCDEF"),
    (15, 46, b"Caf\xe9 #x41_0x42%43@44"),
    (15, 10, b"Tom & Jerry: 100% #1"),
    (0, 0, b""),
]


# --- fuzz_rle: failing call, data ----------------------------------------------

def rle_samples():
    asc = bytes(range(0x82))
    return {
        "dec-cut-literal": bytes([0]) + b"\x05\x41\x42",
        "dec-cut-literal-fail": bytes([1]) + b"\x05\x41\x42",
        "dec-run2": bytes([0]) + b"\xff\x41",
        "dec-run129": bytes([0]) + b"\x80\x41",
        "dec-literal128": bytes([0]) + b"\x7f" + bytes(range(128)),
        "dec-mixed": bytes([3]) + b"\x01\x41\x42\xfe\x43",
        "dec-cut-run": bytes([0]) + b"\x01\x41\x42\xfe",
        "enc-130x41": bytes([0]) + b"\x41" * 130,
        "enc-ascending": bytes([2]) + asc,
        "enc-pair-end": bytes([0]) + bytes(range(0x7f)) + b"\xee\xee",
        "enc-lit-end": bytes([5]) + bytes(range(0x80)) + b"\xee",
        "enc-split-pair": bytes([0]) + bytes(range(0x7d)) + b"\x7c",
        "enc-runs": bytes([4]) + b"\x55" * 125 + b"\x56" * 126 + b"\x57" * 129 + b"\x58" * 130,
        "enc-game": bytes([7]) + sample_data(700, seed=3),
    }


# --- fuzz_facts: variant and multiplier, length change, pattern -------------

def facts_samples():
    """Each variant whole, cut by a step and grown by one; patterns of zeros,
    0xFF, a company record's worth of names and ids, and a map of water."""
    patterns = [b"", b"\xff", b"\x00\x78\x05\x00" + b"Rail" * 7,
                b"\x52\x03\x4c\x00\xda\x4c\x06\x00", b"\x60\x50\x11\x01\x03"]
    out = {}
    for head in (0x04, 0x01, 0x02, 0x03, 0x08, 0x0C, 0xA0, 0x00):
        for step, change in ((0, 0), (1, 0xFF), (2, 0x01)):
            for i, pattern in enumerate(patterns):
                out["v%02x_%d_%d" % (head, step, i)] = bytes([head, change]) + pattern
    return out


def write_dir(path, items):
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        os.remove(os.path.join(path, name))
    for name, data in items.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True, help="directory that receives <target>/ folders")
    ap.add_argument("--gradlow", help="the built program, to add savegames it encoded")
    args = ap.parse_args()
    write_dir(os.path.join(args.out, "fuzz_run"), run_corpus(args.gradlow))
    write_dir(os.path.join(args.out, "fuzz_cli"),
              {"args%02d" % i: b"\0".join(a.encode() for a in v) for i, v in enumerate(CLI_VECTORS)})
    write_dir(os.path.join(args.out, "fuzz_escape"),
              {"name%02d" % i: bytes([m, n]) + t for i, (m, n, t) in enumerate(ESCAPE_SAMPLES)})
    write_dir(os.path.join(args.out, "fuzz_rle"), rle_samples())
    write_dir(os.path.join(args.out, "fuzz_facts"), facts_samples())


if __name__ == "__main__":
    main()
