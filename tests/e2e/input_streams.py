#!/usr/bin/env python3
"""End-to-end cases of inputs that another process feeds or changes while
the program runs: input from a pipe, and an input file cut short during the
run, when it is read and when it is mapped. Each case checks standard
output, standard error, the exit status and the files left, exactly.

A run is held at a chosen point by its own console: standard output is a
pipe of one page that the case has filled so far that the text before that
point fits and the write holding the point must wait. The case cuts the
input once the program sleeps there, then reads the pipe empty. Linux only (pipe sizes).

    input_streams.py --program build/gradlow [--case NAME]
"""

import argparse
import fcntl
import fnmatch
import os
import select
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_e2e  # noqa: E402
from fixtures import (compressed, deluxe, file_checksum, handmade,  # noqa: E402
                      wrong_file_checksum)
from texts import SIZE_UNKNOWN, TTDP_OLD, checksum_line, file_type, loaded, title_line  # noqa: E402,E501

F_SETPIPE_SZ = 1031
PAGE = 4096
TIMEOUT = 60

EIO = "Input/output error"

LARGE_RAW = deluxe(ext=40, fmt="old", count=0)   # mapped: well above the reading limit
LARGE_SV = compressed(LARGE_RAW, "ttd", b"Large game")
SMALL_SV = handmade(b"Small", b"\x00A" * 1000)    # read: below it
SMALL_RAW = b"A" * 1000
READ_SV = handmade(b"Read", b"\x00A" * 50000)    # read, and more than one stream buffer


def sv_start(name, size, title, stored):
    return (loaded(name, size) + file_type("ttd", False) + title_line(title)
            + checksum_line("%08X" % stored))


def stored_of(sv):
    return int.from_bytes(sv[-4:], "little")


def deleting(name):
    return '   Deleting "%s"... done.\n' % name


# --- Cases ---------------------------------------------------------------------------------------
#
# A case: name, arguments, files (path -> blob), the pipe's content for
# standard input or None, a cut (path, new size, the standard output text
# before which the run is held) or None, and a function of the files' bytes
# giving (stdout, stderr, status, {path: bytes or None for gone}).

def pipe_decode(b):
    sv = b["TRT00.SV1"]
    out = (sv_start("/dev/stdin", len(sv), "Small", stored_of(sv))
           + 'Saving as "out/Small.big"... done.\n')
    return out, "", 0, {"out/Small.big": SMALL_RAW}


def pipe_large_decode(b):
    sv = b["big.sv1"]
    out = (sv_start("/dev/stdin", len(sv), "Large game", stored_of(sv))
           + 'Saving as "game.big"... done.\n')
    return out, "", 0, {"game.big": b["raw"]}


def pipe_too_small(b):
    return 'Opening "/dev/stdin"... done.\nSize: 7 byte(s).\n', "File is too small!\n", 1, {}


def pipe_empty(b):
    return 'Opening "/dev/stdin"... done.\nSize: 0 byte(s).\n', "File is too small!\n", 1, {}


def cut_while_decoding(b):
    sv = b["big.sv1"]
    out = (sv_start("big.sv1", len(sv), "Large game", stored_of(sv))
           + 'Saving as "game.big"... Error!\n')
    return out, "** Read error (%s)\n" % EIO + deleting("game.big"), 1, {"game.big": None}


def cut_while_decoding_existing(b):
    """Forced over a file of other data, which stays as it was: the cut
    comes before the first byte that differs, so nothing was written."""
    out, err, status, _ = cut_while_decoding(b)
    err = ('** Error: "game.big" exists and holds other data, which would be lost.'
           "  (-f option specified, proceeding)\n" + "** Read error (%s)\n" % EIO)
    return out, err, status, {"game.big": b"older output\n", "game.big.gradlow-tmp": None}


def cut_while_encoding(b):
    raw = b["big.big"]
    out = (loaded("big.big", len(raw)) + SIZE_UNKNOWN + TTDP_OLD + file_type("ttd", True)
           + title_line("big") + 'Saving as "out.sv1"... Error!\n')
    return out, "** Read error (%s)\n" % EIO + deleting("out.sv1"), 1, {"out.sv1": None}


def cut_before_checksum(b):
    sv = b["big.sv1"]
    out = (loaded("big.sv1", len(sv)) + file_type("ttd", False) + title_line("Large game")
           + "Computing file checksum... Error!\n")
    return out, "** Read error (%s)\n" % EIO, 1, {}


def cut_while_correcting(b):
    """The corrected copy is written from the mapped input in one write,
    which the cut makes fail: that is the input's read error."""
    sv = b["wrong.sv1"]
    computed = (file_checksum(sv[:-4]) + 201100) % 2 ** 32
    out = (loaded("wrong.sv1", len(sv)) + file_type("ttd", False) + title_line("Large game")
           + checksum_line("%08X" % computed, "%08X" % stored_of(sv))
           + 'File checksum fixed.\nSaving as "copy.sv1"... Error!\n')
    return out, "** Read error (%s)\n" % EIO + deleting("copy.sv1"), 1, {"copy.sv1": None}


def cut_before_read(b):
    sv = b["read.sv1"]
    out = 'Opening "read.sv1"... done.\nSize: %d byte(s).  Loading... Error!\n' % len(sv)
    # A read that comes up short sets no error number.
    return out, "** Read error (Success)\n", 1, {}


CASES = [
    ("pipe_decode", ["/dev/stdin", "out/"], {"out/": None}, "TRT00.SV1", None, pipe_decode),
    ("pipe_large_decode", ["/dev/stdin", "game.big"], {}, "big.sv1", None, pipe_large_decode),
    ("pipe_too_small", ["/dev/stdin"], {}, b"1234567", None, pipe_too_small),
    ("pipe_empty", ["/dev/stdin"], {}, b"", None, pipe_empty),
    ("cut_while_decoding", ["big.sv1", "game.big"], {}, None,
     ("big.sv1", 300000, 'Saving as "game.big"...'), cut_while_decoding),
    ("cut_while_decoding_existing_target", ["-f", "big.sv1", "game.big"],
     {"game.big": b"older output\n"}, None,
     ("big.sv1", 0, 'Saving as "game.big"...'), cut_while_decoding_existing),
    ("cut_while_encoding", ["big.big", "out.sv1"], {}, None,
     ("big.big", 2000000, 'Saving as "out.sv1"...'), cut_while_encoding),
    ("cut_while_correcting", ["-c", "wrong.sv1", "copy.sv1"], {}, None,
     ("wrong.sv1", 0, 'Saving as "copy.sv1"...'), cut_while_correcting),
    ("cut_before_checksum", ["big.sv1"], {}, None,
     ("big.sv1", 100, "Computing file checksum..."), cut_before_checksum),
    ("cut_before_read", ["read.sv1"], {}, None,
     ("read.sv1", 10, " done.\nSize:"), cut_before_read),
]

BLOBS = {"TRT00.SV1": SMALL_SV, "big.sv1": LARGE_SV, "big.big": LARGE_RAW,
         "wrong.sv1": wrong_file_checksum(LARGE_SV),
         "read.sv1": READ_SV, "raw": LARGE_RAW}


# --- Running -------------------------------------------------------------------------------------

def text_before(cut, expected_out):
    """The standard output that comes before the holding point."""
    return expected_out[:expected_out.index(cut[2])].encode()


def tree(root):
    found = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def sleeping(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def wait_until_held(proc, rfd):
    """Waits until the program sleeps on its full console pipe: nothing else
    in a run sleeps, and the pipe's fill stays the same."""
    deadline = time.monotonic() + TIMEOUT
    last, steady = -1, 0
    while proc.poll() is None and time.monotonic() < deadline:
        held = int.from_bytes(fcntl.ioctl(rfd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
        steady = steady + 1 if held == last and sleeping(proc.pid) else 0
        if steady >= 5:
            return
        last = held
        time.sleep(0.01)


def run_held(argv, cwd, cut, before):
    """Runs with standard output held after `before`; cuts the input there."""
    rfd, wfd = os.pipe()
    fcntl.fcntl(wfd, F_SETPIPE_SZ, PAGE)
    # Room for the text before the holding point and one byte more, too
    # little for the write that follows.
    filler = PAGE - len(before) - 1
    os.write(wfd, b"#" * filler)
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=wfd,
                            stderr=subprocess.PIPE)
    os.close(wfd)
    wait_until_held(proc, rfd)
    os.truncate(os.path.join(cwd, cut[0]), cut[1])
    out = b""
    while True:
        select.select([rfd], [], [], TIMEOUT)
        chunk = os.read(rfd, 65536)
        if not chunk:
            break
        out += chunk
    os.close(rfd)
    err = proc.stderr.read()
    proc.wait(TIMEOUT)
    return out[filler:], err, proc.returncode


def run_fed(argv, cwd, feed):
    """Runs with `feed` on standard input through a pipe."""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)

    def writer():
        try:
            proc.stdin.write(feed)
        except BrokenPipeError:
            pass
        proc.stdin.close()
    t = threading.Thread(target=writer)
    t.start()
    out = proc.stdout.read()
    err = proc.stderr.read()
    t.join()
    proc.wait(TIMEOUT)
    return out, err, proc.returncode


def run_case(ctx, entry):
    name, args, extra, feed, cut, expect = entry
    blobs = {k: v.get(ctx) for k, v in BLOBS.items()}
    with tempfile.TemporaryDirectory(prefix="gradlow-input-") as tmp:
        uses = [a for a in args if a in BLOBS]
        setup = {a: blobs[a] for a in uses}
        for path, content in extra.items():
            if content is None:
                os.makedirs(os.path.join(tmp, path), exist_ok=True)
            else:
                setup[path] = content
        for path, content in setup.items():
            with open(os.path.join(tmp, path), "wb") as f:
                f.write(content)
        want_out, want_err, want_status, changes = expect(blobs)
        argv = ctx.command(args)
        env_locale = {"LC_ALL": "C", "LANG": "C"}
        os.environ.update(env_locale)
        if cut is not None:
            out, err, status = run_held(argv, tmp, cut, text_before(cut, want_out))
        else:
            data = blobs[feed] if isinstance(feed, str) else feed
            out, err, status = run_fed(argv, tmp, data)
        want_tree = dict(setup)
        if cut is not None:
            want_tree[cut[0]] = setup[cut[0]][:cut[1]]
        for path, content in changes.items():
            if content is None:
                want_tree.pop(path, None)
            else:
                want_tree[path] = content
        got_tree = tree(tmp)
        problems = []
        if out != want_out.encode():
            problems.append("stdout:\n  got  %r\n  want %r" % (out, want_out.encode()))
        if err != want_err.encode():
            problems.append("stderr:\n  got  %r\n  want %r" % (err, want_err.encode()))
        if status != want_status:
            problems.append("status: got %s, want %s" % (status, want_status))
        if got_tree != want_tree:
            problems.append("files: got %s, want %s" % (
                {p: len(c) for p, c in sorted(got_tree.items())},
                {p: len(c) for p, c in sorted(want_tree.items())}))
        return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--case", action="append")
    opts = ap.parse_args()
    if not sys.platform.startswith("linux") or os.environ.get("GRADLOW_E2E_PREFIX"):
        print("skipped: needs Linux pipes and the native program")
        return 77
    ctx = run_e2e.Context(opts.program)
    failed = 0
    for entry in CASES:
        if opts.case and not any(fnmatch.fnmatch(entry[0], p) for p in opts.case):
            continue
        problems = run_case(ctx, entry)
        print(("FAIL " if problems else "PASS ") + entry[0])
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
