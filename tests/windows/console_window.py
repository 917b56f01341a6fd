#!/usr/bin/env python3
"""Runs gradlow.exe under wine in a console of its own, as Explorer starts
it: wine on a terminal of its own (a pseudo-terminal here) gives the program
a console that no other process shares, with standard input and output on
it. Checks that files dropped on the program are each converted on their
own, next to themselves, each report headed by its file and a summary line
after them, with the right exit status; that the window waits once for
Enter at the end; and that a double-click (no names) tells in plain words
what gradlow does and waits too. The texts are compared whole.

  console_window.py --program build-windows/gradlow.exe --program-version 0.92

Needs wine on the PATH and the caller's wine set-up (WINEPREFIX).
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import fixtures  # noqa: E402
import texts  # noqa: E402

SAMPLE = os.path.join(HERE, "..", "..", "samples", "TRT00.SV1")
TIMEOUT = 60
PROMPT = "Press Enter to close this window."
# The line break that the Enter typed at the prompt shows.
CLOSED = PROMPT + "\n"
COLUMNS = 400
# wine's console draws text with cursor moves and erasures around it.
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def screen_text(raw):
    """The text as a player reads it: escapes gone, a space for wine's
    erase-and-step-right, lines ending in LF."""
    text = raw.decode("latin-1").replace("\x1b[K\x1b[1C", " ")
    return ESCAPE.sub("", text).replace("\r", "")


def run_in_own_console(args, cwd):
    """Runs wine with `args` on a terminal of its own; answers Enter once the
    prompt shows. Returns (screen text, exit status, whether it waited)."""
    pid, fd = pty.fork()
    if pid == 0:
        # A window wide enough that no line of a report wraps, whatever the
        # length of the temporary folder's name.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, COLUMNS, 0, 0))
        os.chdir(cwd)
        os.execvp("wine", ["wine"] + args)
    raw, waited, answered = b"", False, False
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the terminal closed: the program ended
                break
            if not data:
                break
            raw += data
        if not answered and PROMPT.replace(" ", "") in screen_text(raw).replace(" ", ""):
            # Still running a second after the prompt: it waits for Enter.
            time.sleep(1)
            finished, _ = os.waitpid(pid, os.WNOHANG)
            waited = finished == 0
            os.write(fd, b"\r")
            answered = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return screen_text(raw), os.waitstatus_to_exitcode(status), waited


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def decode_report(name, output):
    return (texts.loaded(name, 9974) + texts.file_type("ttd", False) +
            texts.title_line("Gradlow Sample Game") + texts.checksum_line("8351DBDA") +
            texts.saved(output))


def encode_report(name, output):
    return (texts.loaded(name, 618873) + texts.file_type("ttd", True) +
            texts.title_line("Gradlow Sample Game") + "Number of players: 1\n" +
            "Searching for the savegame file... Not found\n" + texts.saved(output) +
            "Checksum: 0x8351DBDA\n")


def check_dropped(program, root, _version):
    """A savegame and a .big file, in two folders, dropped together; then a
    savegame with a file that is none, and with one that converts with a
    warning."""
    saves, data = os.path.join(root, "saves"), os.path.join(root, "data")
    os.mkdir(saves)
    os.mkdir(data)
    shutil.copy(SAMPLE, os.path.join(saves, "TRT00.SV1"))
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    savegame = windows_path(os.path.join(saves, "TRT00.SV1"))
    text, status, waited = run_in_own_console([program, savegame], root)
    problems = []
    decoded = os.path.join(saves, "Gradlow Sample Game.big")
    if status != 0 or not os.path.isfile(decoded):
        return ["decoding one dropped savegame: status %d, folder %s\n%s"
                % (status, sorted(os.listdir(saves)), text)]
    problems += check_text(text, decode_report(savegame, windows_path(decoded)) +
                           "\n" + CLOSED, "one dropped file")
    shutil.move(decoded, os.path.join(data, "Gradlow Sample Game.big"))
    os.remove(os.path.join(saves, "TRT00.SV1"))
    shutil.copy(SAMPLE, os.path.join(saves, "TRT00.SV1"))
    # Two names: each an input, neither the other's output.
    bare = windows_path(os.path.join(data, "Gradlow Sample Game.big"))
    text, status, waited = run_in_own_console([program, savegame, bare], root)
    if status != 0:
        problems.append("two dropped files: exit status %d" % status)
    want = {"saves": ["Gradlow Sample Game.big", "TRT00.SV1"],
            "data": ["Gradlow Sample Game.big", "TRT00.SV1"]}
    for folder, names in want.items():
        found = sorted(os.listdir(os.path.join(root, folder)))
        if found != names:
            problems.append("two dropped files: %s/ holds %s, not %s" % (folder, found, names))
    with open(os.path.join(saves, "TRT00.SV1"), "rb") as f:
        if f.read() != sample:
            problems.append("two dropped files: the dropped savegame changed")
    encoded = os.path.join(data, "TRT00.SV1")
    if os.path.isfile(encoded) and os.path.getsize(encoded) != len(sample):
        problems.append("two dropped files: the encoded savegame has %d bytes, the sample %d"
                        % (os.path.getsize(encoded), len(sample)))
    problems += check_waited_once(text, waited, "two dropped files")
    problems += check_text(
        text,
        'File 1 of 2: "%s"\n' % savegame +
        decode_report(savegame, windows_path(os.path.join(saves, "Gradlow Sample Game.big"))) +
        '\nFile 2 of 2: "%s"\n' % bare + encode_report(bare, windows_path(encoded)) +
        "\n2 files: 2 converted, 0 failed\n\n" + CLOSED, "two dropped files")
    # A file that is not a savegame fails alone; the summary names it.
    notes = os.path.join(data, "notes.txt")
    with open(notes, "wb") as f:
        f.write(b"These are notes.\n" * 4)
    os.remove(decoded)
    text, status, waited = run_in_own_console([program, windows_path(notes), savegame], root)
    if status != 1:
        problems.append("a dropped file that fails: exit status %d, not 1" % status)
    problems += check_waited_once(text, waited, "a dropped file that fails")
    summary = '\n2 files: 1 converted, 1 failed: "%s"\n\n%s' % (windows_path(notes), CLOSED)
    if not text.startswith('File 1 of 2: "%s"\n' % windows_path(notes)) or \
            '\n\nFile 2 of 2: "%s"\n' % savegame not in text or not text.endswith(summary):
        problems.append("a dropped file that fails: the window shows\n%s" % text)
    # A warning about the data (unknown bytes behind the TTDPatch chunks) is
    # no failure, but the status tells it.
    patched = os.path.join(data, "Patch Game.big")
    with open(patched, "wb") as f:
        f.write(fixtures.deluxe(fmt="new", chunks=[(0x8001, b"0123456789")],
                                trailing=b"xyz").get(None))
    text, status, waited = run_in_own_console([program, savegame, windows_path(patched)], root)
    if status != 2:
        problems.append("a dropped file with a warning: exit status %d, not 2" % status)
    problems += check_waited_once(text, waited, "a dropped file with a warning")
    if texts.TRAILING not in text or \
            not text.endswith("\n2 files: 2 converted, 0 failed\n\n" + CLOSED):
        problems.append("a dropped file with a warning: the window shows\n%s" % text)
    return problems


def check_text(text, want, what):
    if text != want:
        return ["%s: the window shows\n%s\nnot\n%s" % (what, text, want)]
    return []


def check_waited_once(text, waited, what):
    problems = []
    if text.count(PROMPT) != 1 or not text.rstrip().endswith(PROMPT):
        problems.append("%s: the prompt is not shown once, at the end:\n%s" % (what, text))
    if not waited:
        problems.append("%s: the window did not wait for Enter" % what)
    return problems


def check_double_click(program, root, version):
    text, status, waited = run_in_own_console([program], root)
    problems = check_waited_once(text, waited, "a double-click")
    if status != 0:
        problems.append("a double-click: exit status %d" % status)
    problems += check_text(text, (texts.BANNER + texts.EXPLORER_HELP).replace(
        "@{version}", version) + "\n" + CLOSED, "a double-click")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--program-version", required=True, help="the version the banner shows")
    opts = ap.parse_args()
    program = os.path.abspath(opts.program)
    failed = 0
    for name, check in (("dropped files", check_dropped), ("double-click", check_double_click)):
        root = tempfile.mkdtemp(prefix="gradlow-window-")
        try:
            problems = check(program, root, opts.program_version)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        for p in problems:
            print("FAIL %s: %s" % (name, p))
        failed += bool(problems)
    print("console window: %d passed, %d failed" % (2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
