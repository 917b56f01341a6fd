"""The record of one end-to-end case; see README.md for every field."""

import os
import re
import tempfile

from fixtures import Blob, data

DIR = object()       # in `files`: an empty directory

def emulated():
    """Whether the program runs under an emulator (a Windows build under
    wine), where some platform answers differ."""
    return bool(os.environ.get("GRADLOW_E2E_PREFIX", "").strip())


def native_only(reason):
    """A `skip` for a case whose outcome is a POSIX system's."""
    return lambda: reason if emulated() else None


def emulated_only(reason):
    """A `skip` for a case whose outcome is a Windows system's."""
    return lambda: None if emulated() else reason


# What the loader's size steps make of a directory depends on the file
# system: on ext4, opening it for reading succeeds and seeking to its end
# puts the position at the largest file offset, so the size step reports
# that number and the file is too large; on tmpfs the seek itself fails.
LARGEST_OFFSET = 2 ** 63 - 1


def directory_end(expected):
    """A `skip` that runs the case only where seeking to the end of a
    directory gives `expected` (an offset, or ("errno", number))."""
    def reason():
        if emulated():
            return "directories cannot be opened as files under an emulator's platform"
        probe = tempfile.mkdtemp(prefix="gradlow-e2e-probe-")
        try:
            fd = os.open(probe, os.O_RDONLY)
            try:
                end = os.lseek(fd, 0, os.SEEK_END)
            except OSError as e:
                end = ("errno", e.errno)
            finally:
                os.close(fd)
        finally:
            os.rmdir(probe)
        if end != expected:
            return "seeking to the end of a directory gives %r here, not %r" % (end, expected)
        return None
    return reason


_NAME = re.compile(r"^[A-Za-z0-9_.-]+$")


def case(name, args, files=None, env=None, fsize=None, readonly=(), refs=None,
         checks=(), skip=None, combined=False, stdin=None):
    """One case: run the program with `args` in a fresh directory holding
    `files`, then compare with the golden files under expected/<name>/,
    the one record of what it prints, returns and leaves behind. With
    `combined` it runs a second time with both streams in one file."""
    if not _NAME.match(name):
        raise ValueError("bad case name %r" % name)
    setup = {}
    for path, content in (files or {}).items():
        if isinstance(path, bytes):  # a name that is not text: kept as its bytes
            path = os.fsdecode(path)
        if isinstance(content, (bytes, bytearray)):
            content = data(content)
        if content is not DIR and not isinstance(content, Blob):
            raise ValueError("%s: bad content for %s" % (name, path))
        setup[path] = content
    return {
        "name": name,
        "args": list(args),
        "files": setup,
        "env": dict(env or {}),
        "fsize": fsize,
        "readonly": list(readonly),
        "refs": dict(refs or {}),
        "checks": list(checks),
        "skip": skip,
        "stdin": stdin,
        "combined": bool(combined),
    }
