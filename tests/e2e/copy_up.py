#!/usr/bin/env python3
"""End-to-end cases of `gradlow -c` in place on a file system that copies a
file up to a writable layer on its first open for writing (overlayfs, as in
containers and live systems): the copy-up changes the file's change time,
never its bytes, size or modification time, so the correction goes through;
a savegame that needs no correction is not opened for writing at all, so a
read-only layer still gives "No action taken". Each case mounts an overlay
in a private mount namespace of its own (`unshare`), as root; where the
machine cannot, the script says why and skips (status 77).

    copy_up.py --program build/gradlow [--case NAME]
"""

import argparse
import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_e2e  # noqa: E402
from fixtures import compressed, deluxe, wrong_file_checksum  # noqa: E402
from texts import checksum_line, file_type, loaded, title_line  # noqa: E402

TIMEOUT = 60
TITLE = b"Layered game"
SMALL = compressed(deluxe(seed=31), "ttd", TITLE)                            # read
LARGE = compressed(deluxe(ext=40, fmt="old", count=0, seed=32), "ttd", TITLE)  # mapped
EROFS = "Read-only file system"


class Failure(Exception):
    pass


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failure("%s:\n  got  %r\n  want %r" % (what, actual, wanted))


def mount_script(lower, upper, work, merged):
    """The shell words that mount the overlay (read-only without `upper`)."""
    if upper is None:
        # Without an upper layer an overlay needs two lower ones.
        options = "ro,lowerdir=%s:%s" % (lower, work)
    else:
        options = "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work)
    return "mount -t overlay overlay -o '%s' '%s'" % (options, merged)


def run_in_overlay(program, root, writable, args):
    """Runs the program in the merged folder of an overlay over root/lower,
    in a mount namespace of its own. Returns status, stdout, stderr."""
    layers = [os.path.join(root, n) for n in ("lower", "upper", "work", "merged")]
    for path in layers[1:]:
        os.makedirs(path, exist_ok=True)
    lower, upper, work, merged = layers
    mount = mount_script(lower, upper if writable else None, work, merged)
    command = '%s && cd "$0" && exec "$@"' % mount
    proc = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           command, merged, program] + args,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                          env=dict(os.environ, LC_ALL="C"))
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def start(name, sv, stored=None):
    computed = "%08X" % int.from_bytes(sv[-4:], "little")
    return (loaded(name, len(sv)) + file_type("ttd", False) + title_line(TITLE.decode())
            + checksum_line(computed, stored))


def corrected_after_copy_up(ctx, root, blob):
    """A savegame with a wrong file checksum in the lower layer: corrected in
    place, the corrected file in the upper layer, the lower one untouched."""
    sv = blob.get(ctx)
    bad = wrong_file_checksum(blob).get(ctx)
    stored = "%08X" % int.from_bytes(bad[-4:], "little")
    os.makedirs(os.path.join(root, "lower"))
    with open(os.path.join(root, "lower", "TRT00.SV1"), "wb") as f:
        f.write(bad)
    got = run_in_overlay(ctx.program, root, True, ["-c", "TRT00.SV1"])
    expect("run", got, (0, start("TRT00.SV1", sv, stored) + "File checksum fixed.\n"
                        'Updating "TRT00.SV1"... done.\n', ""))
    with open(os.path.join(root, "upper", "TRT00.SV1"), "rb") as f:
        expect("the upper layer's copy", f.read() == sv, True)
    with open(os.path.join(root, "lower", "TRT00.SV1"), "rb") as f:
        expect("the lower layer's file", f.read() == bad, True)


def read_only_layer(ctx, root, wrong):
    """A read-only overlay: a savegame whose checksums are right is never
    opened for writing ("No action taken", status 0); one that needs a
    correction fails to open, as any read-only file does."""
    sv = SMALL.get(ctx)
    content = wrong_file_checksum(SMALL).get(ctx) if wrong else sv
    os.makedirs(os.path.join(root, "lower"))
    with open(os.path.join(root, "lower", "TRT00.SV1"), "wb") as f:
        f.write(content)
    got = run_in_overlay(ctx.program, root, False, ["-c", "TRT00.SV1"])
    if wrong:
        stored = "%08X" % int.from_bytes(content[-4:], "little")
        expect("run", got, (1, start("TRT00.SV1", sv, stored) + "File checksum fixed.\n"
                            'Updating "TRT00.SV1"... Error!\n',
                            "** Cannot open output file (%s)\n" % EROFS))
    else:
        expect("run", got, (0, start("TRT00.SV1", sv) + "Both the title and the file checksums "
                            "are correct. No action taken.\n", ""))


CASES = [
    ("corrected_after_copy_up", lambda ctx, root: corrected_after_copy_up(ctx, root, SMALL)),
    ("corrected_after_copy_up_mapped",
     lambda ctx, root: corrected_after_copy_up(ctx, root, LARGE)),
    ("read_only_layer_right_checksums", lambda ctx, root: read_only_layer(ctx, root, False)),
    ("read_only_layer_wrong_checksum", lambda ctx, root: read_only_layer(ctx, root, True)),
]


def cannot_mount(folder):
    """Why an overlay cannot be mounted here, or None."""
    if os.name != "posix" or not sys.platform.startswith("linux"):
        return "overlay file systems are Linux's"
    if os.geteuid() != 0:
        return "mounting an overlay in a mount namespace of its own needs root"
    if shutil.which("unshare") is None:
        return "unshare (util-linux) is missing"
    probe = os.path.join(folder, "probe")
    os.makedirs(os.path.join(probe, "lower"))
    status, _, err = run_in_overlay("true", probe, True, [])
    if status != 0:
        return "this machine cannot mount an overlay (%s)" % err.strip()
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--case", action="append")
    opts = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="gradlow-copy-up-")
    try:
        reason = cannot_mount(scratch)
        if reason is not None:
            print("skipped: " + reason)
            return 77
        ctx = run_e2e.Context(os.path.abspath(opts.program))
        failed = 0
        for name, function in CASES:
            if opts.case and not any(fnmatch.fnmatch(name, p) for p in opts.case):
                continue
            root = tempfile.mkdtemp(prefix=name + "-", dir=scratch)
            try:
                function(ctx, root)
                print("PASS " + name)
            except (Failure, subprocess.TimeoutExpired) as e:
                print("FAIL %s: %s" % (name, e))
                failed += 1
        print("%d failed" % failed)
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
