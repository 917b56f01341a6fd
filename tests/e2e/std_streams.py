#!/usr/bin/env python3
"""End-to-end cases of the standard streams that one run in a prepared
folder cannot set up: data through pipes and redirected files both ways
("-" as input and output), a terminal as standard output (a
pseudo-terminal), a full device and readers that have gone as the message
stream, a data pipe whose reader goes away, closed standard descriptors,
and help that cannot be written. Each case checks the exit status, the
bytes on both streams and the files left, exactly; data that goes through
standard input and output must be byte for byte what the run from file to
file writes.

    std_streams.py --program build/gradlow [--case NAME]

With GRADLOW_E2E_PREFIX (wine and a Windows build) only the cases that
mean the same there run: the pipes and redirected files through "-", which
need binary mode on both streams, the console as standard output, and the
message streams and data pipes whose readers go away.
"""

import argparse
import fnmatch
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_e2e  # noqa: E402
from fixtures import compressed, deluxe, truncated_rle, wrong_file_checksum  # noqa: E402
from texts import (BANNER, CORRECTION_NEEDS_NAME, DATA_TO_TERMINAL, NOT_A_SAVEGAME,  # noqa: E402
                   NO_TITLE_FOR_STDIN, OPENING_STDIN, RLE_TRUNCATED, SAVED_STDOUT, STDIN_CLOSED,
                   STDOUT_CLOSED, checksum_line, file_type, loaded, saved, title_line)

TIMEOUT = 60
EPIPE = "Broken pipe"
ENOSPC = "No space left on device"
EBADF = "Bad file descriptor"

TITLE = "Piped game"
RAW = deluxe(seed=20)                       # every byte value, 0x0A, 0x0D and 0x1A among them
SV = compressed(RAW, "ttd", TITLE.encode())
BAD_SUM = wrong_file_checksum(SV)
CUT = truncated_rle(SV)


class Failure(Exception):
    pass


# --- Running -------------------------------------------------------------------------------------

class Run:
    """One run of the program in `folder`: the standard streams are given
    as "pipe" (fed with `feed`, or read to its end), "closed", "gone" (a
    pipe whose other end is closed before the start), "pty", a path, or
    ("keep", n) (read n bytes of standard output, then close the pipe)."""

    def __init__(self, ctx, folder, args, stdin="null", stdout="pipe", stderr="pipe",
                 feed=b""):
        self.ctx, self.folder, self.args = ctx, folder, args
        self.streams = {0: stdin, 1: stdout, 2: stderr}
        self.feed = feed

    def start(self):
        child, ours, closed = {}, {}, []
        for fd, how in self.streams.items():
            if how == "closed":
                closed.append(fd)
                child[fd] = None
            elif how == "null":
                child[fd] = os.open(os.devnull, os.O_RDWR)
            elif how == "pty":
                master, slave = pty.openpty()
                child[fd], ours[fd] = slave, master
            elif how in ("pipe", "gone") or isinstance(how, tuple):
                r, w = os.pipe()
                child[fd], mine = (r, w) if fd == 0 else (w, r)
                if how == "gone":
                    os.close(mine)
                else:
                    ours[fd] = mine
            else:
                mode = os.O_RDONLY if fd == 0 else os.O_WRONLY
                child[fd] = os.open(os.path.join(self.folder, how), mode)

        def setup():
            # The descriptors land on 0, 1 and 2 first; then the closed ones go.
            for fd in closed:
                os.close(fd)
        plain = {fd: child[fd] for fd in child if child[fd] is not None}
        for fd in closed:
            plain[fd] = os.open(os.devnull, os.O_RDWR)
        env = dict(os.environ, LC_ALL="C", LANG="C")
        proc = subprocess.Popen(self.ctx.command(self.args), cwd=self.folder, stdin=plain[0],
                                stdout=plain[1], stderr=plain[2], env=env, preexec_fn=setup)
        for fd in plain.values():
            os.close(fd)
        return proc, ours

    def run(self):
        proc, ours = self.start()
        got = {1: b"", 2: b""}

        def feeder():
            try:
                write_all(ours[0], self.feed)
            except BrokenPipeError:
                pass
            os.close(ours[0])
        threads = []
        if 0 in ours:
            threads.append(threading.Thread(target=feeder))
        for fd in (1, 2):
            if fd in ours:
                threads.append(threading.Thread(target=reader, args=(ours[fd], got, fd,
                                                                     self.streams[fd])))
        for t in threads:
            t.start()
        for t in threads:
            t.join(TIMEOUT)
        proc.wait(TIMEOUT)
        return proc.returncode, got[1], got[2]


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def reader(fd, got, which, how):
    """Reads `fd` to its end (a pseudo-terminal ends with EIO), or, with
    ("keep", n), n bytes and then closes it."""
    limit = how[1] if isinstance(how, tuple) else None
    while limit is None or len(got[which]) < limit:
        select.select([fd], [], [], TIMEOUT)
        try:
            chunk = os.read(fd, 65536 if limit is None else limit - len(got[which]))
        except OSError:
            break
        if not chunk:
            break
        got[which] += chunk
    os.close(fd)


def expect(what, actual, wanted):
    if actual != wanted:
        if isinstance(actual, bytes) and len(actual) > 300:
            raise Failure("%s: %d bytes differ from the %d expected" % (what, len(actual),
                                                                      len(wanted)))
        raise Failure("%s:\n  got  %r\n  want %r" % (what, actual, wanted))


def files(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
        else:
            found[name] = None
    return found


def put(folder, name, content):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


# --- What the runs print -------------------------------------------------------------------------

def stdin_loaded(size):
    return OPENING_STDIN + " done.\nSize: %d byte(s).  Loading... done.\n" % size


def decoding(opened, sv, stored=None):
    computed = "%08X" % int.from_bytes(sv[-4:], "little")
    return (opened + file_type("ttd", False) + title_line(TITLE)
            + checksum_line(computed, stored))


def encoding(opened):
    return opened + NOT_A_SAVEGAME + file_type("ttd", True) + title_line(TITLE)


def checksum(sv):
    return "Checksum: 0x%08X\n" % int.from_bytes(sv[-4:], "little")


# --- Cases ---------------------------------------------------------------------------------------

class Case:
    def __init__(self, ctx, blobs, folder):
        self.ctx, self.b, self.folder = ctx, blobs, folder

    def reference(self, args, setup, out, status=0):
        """What the run from file to file writes: `out` after `args` in a
        folder of its own holding `setup`."""
        ref = tempfile.mkdtemp(prefix="gradlow-ref-")
        try:
            for name, content in setup.items():
                put(ref, name, content)
            got, _, err = Run(self.ctx, ref, args).run()
            expect("reference run %s" % args, (got, err == b""), (status, status == 0))
            with open(os.path.join(ref, out), "rb") as f:
                return f.read()
        finally:
            shutil.rmtree(ref)

    def check(self, run, status, stdout, stderr, tree):
        got = run.run()
        expect("exit status", got[0], status)
        expect("stdout", self.ctx.console_text(got[1]) if isinstance(stdout, str) else got[1],
               stdout.encode() if isinstance(stdout, str) else stdout)
        expect("stderr", self.ctx.console_text(got[2]), stderr.encode())
        expect("files", files(self.folder), tree)


def decode_through_pipes(c, stdin):
    """`gradlow - -`, input from a pipe or a redirected file: the data of
    the file-to-file run on standard output, the messages on standard
    error."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    tree = {}
    if stdin != "pipe":
        put(c.folder, stdin, sv)
        tree = {stdin: sv}
    c.check(Run(c.ctx, c.folder, ["-", "-"], stdin=stdin, feed=sv), 0, want,
            decoding(stdin_loaded(len(sv)), sv) + SAVED_STDOUT, tree)


def encode_through_pipes(c, stdin):
    raw = c.b["raw"]
    args = ["-title=" + TITLE]
    want = c.reference(args + ["game.big", "out.sv1"], {"game.big": raw}, "out.sv1")
    tree = {}
    if stdin != "pipe":
        put(c.folder, stdin, raw)
        tree = {stdin: raw}
    c.check(Run(c.ctx, c.folder, args + ["-", "-"], stdin=stdin, feed=raw), 0, want,
            encoding(stdin_loaded(len(raw))) + SAVED_STDOUT + checksum(want), tree)


def correct_to_stdout(c):
    """-c of standard input writes the repaired savegame to standard output."""
    bad = c.b["bad"]
    want = c.reference(["-c", "bad.sv1", "fixed.sv1"], {"bad.sv1": bad}, "fixed.sv1")
    stored = "%08X" % int.from_bytes(bad[-4:], "little")
    c.check(Run(c.ctx, c.folder, ["-c", "-"], stdin="pipe", feed=bad), 0, want,
            decoding(stdin_loaded(len(bad)), want, stored) + "File checksum fixed.\n"
            + SAVED_STDOUT, {})


def correct_to_file(c):
    bad = c.b["bad"]
    want = c.reference(["-c", "bad.sv1", "fixed.sv1"], {"bad.sv1": bad}, "fixed.sv1")
    stored = "%08X" % int.from_bytes(bad[-4:], "little")
    c.check(Run(c.ctx, c.folder, ["-c", "-", "fixed.sv1"], stdin="pipe", feed=bad), 0,
            decoding(stdin_loaded(len(bad)), want, stored) + "File checksum fixed.\n"
            + saved("fixed.sv1"), "", {"fixed.sv1": want})


def decode_named_by_title(c):
    """Decoding standard input without an output names the output from the
    title, as for a file."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    c.check(Run(c.ctx, c.folder, ["-"], stdin="pipe", feed=sv), 0,
            decoding(stdin_loaded(len(sv)), sv) + saved(TITLE + ".big"), "",
            {TITLE + ".big": want})


def encode_without_title(c):
    raw = c.b["raw"]
    c.check(Run(c.ctx, c.folder, ["-", "out.sv1"], stdin="pipe", feed=raw), 1,
            stdin_loaded(len(raw)) + NOT_A_SAVEGAME + file_type("ttd", True),
            NO_TITLE_FOR_STDIN, {})


def message_reader_gone(c):
    """Twenty runs whose message stream is a pipe without a reader: each
    writes its output whole and ends with status 0."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    put(c.folder, "in.sv1", sv)
    for _ in range(20):
        c.check(Run(c.ctx, c.folder, ["in.sv1"], stdout="gone"), 0, b"", "",
                {"in.sv1": sv, TITLE + ".big": want})
        os.unlink(os.path.join(c.folder, TITLE + ".big"))


def message_reader_leaves(c):
    """The reader of the messages takes the first line and goes, as
    `| head -1` does."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    put(c.folder, "in.sv1", sv)
    first = 'Opening "in.sv1"...'
    c.check(Run(c.ctx, c.folder, ["in.sv1", "out.big"], stdout=("keep", len(first))), 0, first,
            "", {"in.sv1": sv, "out.big": want})


def messages_to_full_device(c):
    """Messages and errors on a full device: the output is written whole,
    and the status is the job's own: 2 after the warning."""
    cut = c.b["cut"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": cut}, "out.big", 2)
    put(c.folder, "in.sv1", cut)
    status, _, _ = Run(c.ctx, c.folder, ["in.sv1", "out.big"], stdout="/dev/full",
                       stderr="/dev/full").run()
    expect("exit status", status, 2)
    expect("files", files(c.folder), {"in.sv1": cut, "out.big": want})


def warning_reader_gone(c):
    cut = c.b["cut"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": cut}, "out.big", 2)
    put(c.folder, "in.sv1", cut)
    c.check(Run(c.ctx, c.folder, ["in.sv1", "out.big"], stdout="gone", stderr="gone"), 2, b"",
            "", {"in.sv1": cut, "out.big": want})


def data_reader_leaves(c):
    """The reader of the data goes away early: the write fails, status 1."""
    sv = c.b["sv"]
    put(c.folder, "in.sv1", sv)
    got = Run(c.ctx, c.folder, ["in.sv1", "-"], stdout=("keep", 1000)).run()
    expect("exit status", got[0], 1)
    expect("stdout", got[1], c.reference(["in.sv1", "o.big"], {"in.sv1": sv}, "o.big")[:1000])
    # The Windows runtime reports the pipe's end as an invalid argument.
    gone = "Invalid argument" if c.ctx.emulated else EPIPE
    expect("stderr", c.ctx.console_text(got[2]), (decoding('Opening "in.sv1"... done.\nSize: %d byte(s).  Loading... '
                                       'done.\n' % len(sv), sv)
                              + "Saving to standard output... Error!\n"
                              "** Write error (%s).\n" % gone).encode())
    expect("files", files(c.folder), {"in.sv1": sv})


def fifo_reader_leaves(c):
    """A named pipe as the output, whose reader goes away: the write fails,
    and nothing but the pipe is left."""
    sv = c.b["sv"]
    put(c.folder, "in.sv1", sv)
    fifo = os.path.join(c.folder, "out.big")
    os.mkfifo(fifo)
    fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    proc = subprocess.Popen(c.ctx.command(["in.sv1", "out.big"]), cwd=c.folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
    got = b""
    while not got:
        select.select([fd], [], [], TIMEOUT)
        try:
            got = os.read(fd, 1000)
        except BlockingIOError:
            continue
    os.close(fd)
    out, err = proc.communicate(timeout=TIMEOUT)
    expect("exit status", proc.returncode, 1)
    expect("stdout", out, (decoding(loaded("in.sv1", len(sv)), sv)
                           + 'Saving as "out.big"... Error!\n').encode())
    expect("stderr", err, ("** Write error (%s).\n" % EPIPE).encode())
    expect("files", files(c.folder), {"in.sv1": sv, "out.big": None})


def map_through_pipes(c, stdin):
    """`gradlow --map - -o -`, input from a pipe or a redirected file: the
    picture of the file-to-file run on standard output, the messages on
    standard error."""
    sv = c.b["sv"]
    want = c.reference(["--map", "in.sv1", "-o", "out.png"], {"in.sv1": sv}, "out.png")
    tree = {}
    if stdin != "pipe":
        put(c.folder, stdin, sv)
        tree = {stdin: sv}
    c.check(Run(c.ctx, c.folder, ["--map", "-", "-o", "-"], stdin=stdin, feed=sv), 0, want,
            stdin_loaded(len(sv)) + SAVED_STDOUT, tree)


def terminal_refused(c, args):
    """Data for a terminal is refused before anything is read or written,
    -f or not. Standard input is a pipe that holds a savegame (not a
    terminal too, which on Windows would make a console window of the
    program's own)."""
    put(c.folder, "in.sv1", c.b["sv"])
    c.check(Run(c.ctx, c.folder, args, stdin="pipe", stdout="pty", feed=c.b["sv"]), 1, "",
            DATA_TO_TERMINAL, {"in.sv1": c.b["sv"]})


def terminal_messages(c):
    """A terminal as standard output takes the messages as ever."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    put(c.folder, "in.sv1", sv)
    status, out, err = Run(c.ctx, c.folder, ["in.sv1", "out.big"], stdout="pty").run()
    expect("exit status", status, 0)
    expect("stdout", out.replace(b"\r\n", b"\n"),
           (decoding(loaded("in.sv1", len(sv)), sv) + saved("out.big")).encode())
    expect("files", files(c.folder), {"in.sv1": sv, "out.big": want})


def closed_descriptors(c, closed):
    """Started with some of 0, 1 and 2 closed, no file that the run opens
    takes a standard number (where messages would go into it): the input is
    a named pipe, and while the run waits for its writer the descriptor that
    it has open on it is looked at. Then the run goes on to the file-to-file
    output and status 0."""
    sv = c.b["sv"]
    want = c.reference(["in.sv1", "out.big"], {"in.sv1": sv}, "out.big")
    fifo = os.path.join(c.folder, "in.sv1")
    os.mkfifo(fifo)
    streams = {("stdin", "stdout", "stderr")[fd]: "closed" for fd in closed}
    proc, _ = Run(c.ctx, c.folder, ["in.sv1", "out.big"], **streams).start()
    # Opened once the writer is there; read to the end, so held open while
    # the rest waits.
    writer = os.open(fifo, os.O_WRONLY)
    write_all(writer, sv[:1000])
    numbers = []
    deadline = time.monotonic() + TIMEOUT
    while not numbers and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
        numbers = [int(n) for n in os.listdir("/proc/%d/fd" % proc.pid)
                   if os.readlink("/proc/%d/fd/%s" % (proc.pid, n)) == os.path.realpath(fifo)]
    write_all(writer, sv[1000:])
    os.close(writer)
    proc.wait(TIMEOUT)
    expect("the input seen open", numbers != [], True)
    expect("descriptor of the input", [n for n in numbers if n <= 2], [])
    expect("exit status", proc.returncode, 0)
    expect("files", files(c.folder), {"in.sv1": None, "out.big": want})


def closed_data_stream(c, args, stream, stderr):
    """Data to come from or go to a standard stream that is closed: status 1."""
    put(c.folder, "in.sv1", c.b["sv"])
    c.check(Run(c.ctx, c.folder, args, **{stream: "closed"}), 1, "", stderr,
            {"in.sv1": c.b["sv"]})


def printing_fails(c, args, stdout, errtext):
    """Help, version and listing are the job: a failed write is status 1."""
    c.check(Run(c.ctx, c.folder, args, stdout=stdout), 1, "",
            "** Write error (%s).\n" % errtext, {})


def correct_into_folder(c):
    os.mkdir(os.path.join(c.folder, "out"))
    c.check(Run(c.ctx, c.folder, ["-c", "-", "out/"], stdin="pipe", feed=c.b["sv"]), 1, "",
            CORRECTION_NEEDS_NAME, {"out": None})


# Name, function, whether it means the same under wine.
CASES = [
    ("decode_pipe", lambda c: decode_through_pipes(c, "pipe"), True),
    ("decode_redirected_file", lambda c: decode_through_pipes(c, "in.sv1"), True),
    ("encode_pipe", lambda c: encode_through_pipes(c, "pipe"), True),
    ("encode_redirected_file", lambda c: encode_through_pipes(c, "game.big"), True),
    ("correct_to_stdout", correct_to_stdout, True),
    ("correct_to_file", correct_to_file, True),
    ("correct_into_folder", correct_into_folder, True),
    ("decode_named_by_title", decode_named_by_title, True),
    ("encode_without_title", encode_without_title, True),
    ("message_reader_gone_20_runs", message_reader_gone, True),
    ("message_reader_leaves", message_reader_leaves, True),
    ("messages_to_full_device", messages_to_full_device, True),
    ("warning_reader_gone", warning_reader_gone, True),
    ("data_reader_leaves", data_reader_leaves, True),
    ("fifo_reader_leaves", fifo_reader_leaves, False),
    ("terminal_refused", lambda c: terminal_refused(c, ["in.sv1", "-"]), True),
    ("terminal_refused_forced", lambda c: terminal_refused(c, ["-f", "in.sv1", "/dev/stdout"]),
     False),
    ("terminal_refused_stdin", lambda c: terminal_refused(c, ["-c", "-"]), True),
    ("terminal_refused_map", lambda c: terminal_refused(c, ["--map", "in.sv1", "-o", "-"]), True),
    ("map_through_pipes", lambda c: map_through_pipes(c, "pipe"), True),
    ("map_from_redirected_file", lambda c: map_through_pipes(c, "in.sv1"), True),
    ("terminal_messages", terminal_messages, False),
    ("closed_stdin", lambda c: closed_descriptors(c, [0]), False),
    ("closed_stdout", lambda c: closed_descriptors(c, [1]), False),
    ("closed_all", lambda c: closed_descriptors(c, [0, 1, 2]), False),
    ("closed_stdin_as_input", lambda c: closed_data_stream(c, ["-", "x.big"], "stdin",
                                                           STDIN_CLOSED), False),
    ("closed_stdout_as_output", lambda c: closed_data_stream(c, ["in.sv1", "-"], "stdout",
                                                             STDOUT_CLOSED), False),
    ("help_to_full_device", lambda c: printing_fails(c, ["-h"], "/dev/full", ENOSPC), False),
    ("banner_to_full_device", lambda c: printing_fails(c, [], "/dev/full", ENOSPC), False),
    ("version_to_full_device", lambda c: printing_fails(c, ["--version"], "/dev/full", ENOSPC),
     False),
    ("help_to_closed_stdout", lambda c: printing_fails(c, ["-h"], "closed", EBADF), False),
    ("list_to_full_device", lambda c: printing_fails(c, ["-l", "in.sv1"], "/dev/full", ENOSPC),
     False),
    ("list_to_closed_stdout",
     lambda c: printing_fails(c, ["-l", "--json", "in.sv1"], "closed", EBADF), False),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--case", action="append")
    opts = ap.parse_args()
    if os.name != "posix":
        print("skipped: needs a POSIX system to run the program from")
        return 77
    ctx = run_e2e.Context(opts.program)
    blobs = {"sv": SV.get(ctx), "raw": RAW.get(ctx), "bad": BAD_SUM.get(ctx),
             "cut": CUT.get(ctx)}
    failed = ran = 0
    for name, function, under_wine in CASES:
        if opts.case and not any(fnmatch.fnmatch(name, p) for p in opts.case):
            continue
        if ctx.emulated and not under_wine:
            print("SKIPPED %s: a POSIX system's answer" % name)
            continue
        folder = tempfile.mkdtemp(prefix="gradlow-streams-")
        try:
            function(Case(ctx, blobs, folder))
            print("PASS " + name)
        except (Failure, subprocess.TimeoutExpired) as e:
            print("FAIL %s: %s" % (name, e))
            failed += 1
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        ran += 1
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
