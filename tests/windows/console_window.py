#!/usr/bin/env python3
"""Runs gradlow.exe under wine in a console of its own, as Explorer starts
it: wine on a terminal of its own (a pseudo-terminal here) gives the program
a console that no other process shares, with standard input and output on
it. Checks that files dropped on the program are each converted on their
own, next to themselves, that the window waits once for Enter at the end,
and that a double-click (no names) shows the short help and waits too.

  console_window.py --program build-windows/gradlow.exe

Needs wine on the PATH and the caller's wine set-up (WINEPREFIX).
"""

import argparse
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "samples", "TRT00.SV1")
TIMEOUT = 60
PROMPT = "Press Enter to close this window."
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


def check_dropped(program, root):
    """A savegame and a .big file, in two folders, dropped together."""
    saves, data = os.path.join(root, "saves"), os.path.join(root, "data")
    os.mkdir(saves)
    os.mkdir(data)
    shutil.copy(SAMPLE, os.path.join(saves, "TRT00.SV1"))
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    text, status, waited = run_in_own_console(
        [program, windows_path(os.path.join(saves, "TRT00.SV1"))], root)
    problems = []
    decoded = os.path.join(saves, "Gradlow Sample Game.big")
    if status != 0 or not os.path.isfile(decoded):
        return ["decoding one dropped savegame: status %d, folder %s\n%s"
                % (status, sorted(os.listdir(saves)), text)]
    shutil.move(decoded, os.path.join(data, "Gradlow Sample Game.big"))
    os.remove(os.path.join(saves, "TRT00.SV1"))
    shutil.copy(SAMPLE, os.path.join(saves, "TRT00.SV1"))
    # Two names: each an input, neither the other's output.
    text, status, waited = run_in_own_console(
        [program, windows_path(os.path.join(saves, "TRT00.SV1")),
         windows_path(os.path.join(data, "Gradlow Sample Game.big"))], root)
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
    return problems


def check_waited_once(text, waited, what):
    problems = []
    if text.count(PROMPT) != 1 or not text.rstrip().endswith(PROMPT):
        problems.append("%s: the prompt is not shown once, at the end:\n%s" % (what, text))
    if not waited:
        problems.append("%s: the window did not wait for Enter" % what)
    return problems


def check_double_click(program, root):
    text, status, waited = run_in_own_console([program], root)
    problems = check_waited_once(text, waited, "a double-click")
    if status != 0 or "Most useful options:" not in text:
        problems.append("a double-click: status %d, no short help:\n%s" % (status, text))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True)
    opts = ap.parse_args()
    program = os.path.abspath(opts.program)
    failed = 0
    for name, check in (("dropped files", check_dropped), ("double-click", check_double_click)):
        root = tempfile.mkdtemp(prefix="gradlow-window-")
        try:
            problems = check(program, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        for p in problems:
            print("FAIL %s: %s" % (name, p))
        failed += bool(problems)
    print("console window: %d passed, %d failed" % (2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
