#!/usr/bin/env python3
"""End-to-end cases of a savegame that another program rewrites, keeping
its size, while `gradlow -c` corrects it in place: between the load and the
update, between the open and the first write, and between the program's
own two writes. The change comes at the very call where it matters, made by
a seam preloaded into a dynamically linked twin of the program
(change_input.cpp); nothing waits. Each case checks standard output,
standard error, the exit status and the file's bytes exactly, for a small
savegame (read) and a large one (mapped).

    input_changes.py --program build/tests/gradlow_dynamic --seam build/tests/gradlow_seam.so
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "safety"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from run_safety import correction_start, savegame, wrong_sum  # noqa: E402

FLIPPED = 60  # a byte of the compressed data, which the other program changes
# Long before any test runs: the other program's write moves it to now.
LOADED_TIME = 10 ** 18
TITLE_AT = 47


def flip(content, at=FLIPPED):
    return content[:at] + bytes([content[at] ^ 0xFF]) + content[at + 1:]


def wrong_title_sum(content):
    return content[:TITLE_AT] + bytes([content[TITLE_AT] ^ 0x01]) + content[TITLE_AT + 1:]


CHANGED = '** "TRT00.SV1" changed since it was loaded; nothing was written.\n'
FAILED_UPDATE = 'Updating "TRT00.SV1"... Error!\n'
FILE_FIXED = "File checksum fixed.\n"
TITLE_FIXED = "Title checksum fixed, recomputing file checksum... done.\n"


def title_wrong_line(right, wrong):
    computed = int.from_bytes(right[TITLE_AT:TITLE_AT + 2], "little")
    stored = int.from_bytes(wrong[TITLE_AT:TITLE_AT + 2], "little")
    return "Title checksum is incorrect (computed: 0x%04X, in file: 0x%04X).\n" % (computed, stored)


def file_only(right):
    """The file checksum wrong: (set-up bytes, stdout before the update)."""
    wrong = wrong_sum(right)
    return wrong, correction_start("TRT00.SV1", wrong) + FILE_FIXED


def title_and_file(right):
    """Both checksums wrong, the variant named: the title checksum is
    written first, then the file checksum."""
    wrong = wrong_sum(wrong_title_sum(right))
    start = correction_start("TRT00.SV1", wrong).replace(
        "Deluxe savegame\n", "Deluxe savegame\n  (file type forced on the command line)\n")
    return wrong, start + title_wrong_line(right, wrong) + TITLE_FIXED + FILE_FIXED


# (name, arguments, set-up, when, what the file holds afterwards[, the change])
CASES = [
    # Rewritten after the load: the update finds it changed at its open.
    ("changed_before_update", ["-c", "TRT00.SV1"], file_only, "open-update",
     lambda right, wrong: flip(wrong)),
    # Rewritten after the open: found on the descriptor before the write.
    ("changed_after_open", ["-c", "TRT00.SV1"], file_only, "seek-1",
     lambda right, wrong: flip(wrong)),
    # Rewritten after the program's own first write: that write does not
    # count as a change, the other one does; the title checksum is in.
    ("changed_between_own_writes", ["-c", "-ttd", "TRT00.SV1"], title_and_file, "seek-2",
     lambda right, wrong: flip(wrong[:TITLE_AT] + right[TITLE_AT:TITLE_AT + 2]
                               + wrong[TITLE_AT + 2:])),
    # Rewritten after the load with its size and times kept: its bytes are
    # not those the corrected checksums were made for.
    ("changed_keeping_time", ["-c", "TRT00.SV1"], file_only, "open-update",
     lambda right, wrong: flip(wrong), "flip-%d-same-time" % FLIPPED),
]


def run_case(opts, name, args, setup, when, afterwards, size, change="flip-%d" % FLIPPED):
    right = savegame(size)
    wrong, stdout = setup(right)
    with tempfile.TemporaryDirectory(prefix="gradlow-changes-") as folder:
        path = os.path.join(folder, "TRT00.SV1")
        with open(path, "wb") as f:
            f.write(wrong)
        os.utime(path, ns=(LOADED_TIME, LOADED_TIME))
        env = dict(os.environ, LC_ALL="C", LANG="C", LD_PRELOAD=opts.seam,
                   GRADLOW_SEAM_FILE=path, GRADLOW_SEAM_AT=when,
                   GRADLOW_SEAM_CHANGE=change)
        # The sanitizers' runtime would insist on coming first.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "verify_asan_link_order=0"]))
        proc = subprocess.run([opts.program] + args, cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        with open(path, "rb") as f:
            got = f.read()
        listing = sorted(os.listdir(folder))
    problems = []
    want = [(1, stdout + FAILED_UPDATE, CHANGED, afterwards(right, wrong), ["TRT00.SV1"])]
    have = [(proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), got,
             listing)]
    for what, w, h in zip(("status", "stdout", "stderr", "file", "files"), want[0], have[0]):
        if w != h:
            shown = (lambda v: "%d bytes" % len(v)) if what == "file" else repr
            problems.append("%s:\n  got  %s\n  want %s" % (what, shown(h), shown(w)))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--seam", required=True)
    opts = ap.parse_args()
    if not sys.platform.startswith("linux") or os.environ.get("GRADLOW_E2E_PREFIX"):
        print("skipped: needs Linux and the native program")
        return 77
    opts.seam = os.path.abspath(opts.seam)
    opts.program = os.path.abspath(opts.program)
    failed = 0
    for name, args, setup, when, afterwards, *change in CASES:
        for size in ("small", "large"):
            problems = run_case(opts, name, args, setup, when, afterwards, size, *change)
            print(("FAIL " if problems else "PASS ") + name + "_" + size)
            for p in problems:
                print("  " + p)
            failed += bool(problems)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
