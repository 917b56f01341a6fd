#!/usr/bin/env python3
"""End-to-end test runner of gradlow; see README.md beside this file.

  run_e2e.py --list                          the case names, one a line
  run_e2e.py --program P --case NAME         one case (NAME may be a pattern)
  run_e2e.py --program P --all               every case, then "N passed, N failed"
  run_e2e.py --program P --case NAME --bless rewrite its golden files from a run
  run_e2e.py --program P --all --bless       rewrite those of every case, for review by diff
  run_e2e.py --orphans                       golden folders that no case has
"""

import argparse
import difflib
import fnmatch
import glob
import hashlib
import importlib
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import facts  # noqa: E402
import fixtures  # noqa: E402
import maps  # noqa: E402
import casedef  # noqa: E402
import texts  # noqa: E402
from children import UNPRIVILEGED_UID, child_setup, reachable_copy  # noqa: E402
from casedef import DIR  # noqa: E402

EXPECTED = os.path.join(HERE, "expected")
STREAMS = ("stdout", "stderr", "status", "files", "combined")
TIMEOUT = 120


class CaseError(Exception):
    """The case could not be run as described (setup, fixture, token)."""


# --- Cases -------------------------------------------------------------------

def load_cases():
    cases, seen = [], set()
    for path in sorted(glob.glob(os.path.join(HERE, "cases_*.py"))):
        module = importlib.import_module(os.path.splitext(os.path.basename(path))[0])
        for c in module.CASES:
            if c["name"] in seen:
                raise SystemExit("duplicate case name %s" % c["name"])
            seen.add(c["name"])
            cases.append(c)
    return cases


def build_version(program):
    """The version of the build that made `program`: project()'s, as CMake
    records it in the build folder beside the program; None elsewhere."""
    try:
        with open(os.path.join(os.path.dirname(program), "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_PROJECT_VERSION:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


class Context:
    """How to run the program: an optional emulator prefix and its path, and
    the version it states."""

    def __init__(self, program, version=None):
        self.program = os.path.abspath(program) if program else None
        self.version = version or (build_version(self.program) if self.program else None)
        self.prefix = shlex.split(os.environ.get("GRADLOW_E2E_PREFIX", ""))
        # The emulator may need another set-up for the unprivileged user
        # (wine: a prefix of that user's own).
        self.unprivileged_prefix = shlex.split(
            os.environ.get("GRADLOW_E2E_UNPRIVILEGED_PREFIX", "")) or self.prefix
        self.emulated = casedef.emulated()

    def command(self, args, unprivileged=False, program=None):
        """The argument vector; `program` replaces --program (a copy the
        unprivileged user can reach)."""
        if not self.program:
            raise fixtures.FixtureError("no --program given")
        prefix = self.unprivileged_prefix if unprivileged else self.prefix
        return [os.fsencode(a) for a in prefix + [program or self.program]] + \
               [a if isinstance(a, bytes) else os.fsencode(a) for a in args]

    def console_text(self, data):
        """The console output as the golden files hold it: a Windows
        program's text-mode streams end their lines in CR LF."""
        return data.replace(b"\r\n", b"\n") if self.emulated else data


def blobs_of(c):
    """Every named blob of a case: its set-up files by path, then its refs."""
    named = {p: b for p, b in c["files"].items() if b is not DIR}
    named.update(c["refs"])
    return named


# --- Tokens --------------------------------------------------------------------
#
# Golden files may hold @{NAME:ATTR} (NAME a set-up file or a ref of the case)
# and @{out:PATH:ATTR} (the file PATH as the run left it). They stand for
# values of bytes made by the program itself, so that the golden files need
# no change when those bytes do. @{version} is the build's version, so that
# a new version changes no golden file; @{docs} and @{licence} are the lines
# that say where the build's documents are (texts.PLATFORM_LINES).

TOKEN = re.compile(rb"@\{([^{}]+)\}")


def attr_value(content, attr):
    if attr == "size":
        return str(len(content))
    if attr == "sha":
        return hashlib.sha256(content).hexdigest()
    if (attr == "stored" or attr.startswith("cs")) and len(content) < 4:
        raise CaseError("too short for %s" % attr)
    if attr == "stored":
        return "%08X" % struct.unpack_from("<I", content, len(content) - 4)[0]
    m = re.match(r"^cs([+-]\d+)$", attr)
    if m:
        return "%08X" % fixtures.file_checksum(content[:-4], int(m.group(1)))
    m = re.match(r"^(s?)tcs(\d+)$", attr)
    if m:
        n = int(m.group(2))
        if m.group(1):
            return "%04X" % struct.unpack_from("<H", content, n)[0]
        return "%04X" % fixtures.title_checksum(content[:n])
    raise CaseError("unknown token attribute %r" % attr)


class Tokens:
    def __init__(self, c, ctx, rundir):
        self.named = blobs_of(c)
        self.ctx = ctx
        self.rundir = rundir

    def value(self, token):
        if token == b"version":
            if not self.ctx.version:
                raise CaseError("the program's version is unknown: give --program-version")
            return self.ctx.version
        if token.decode("latin-1") in texts.PLATFORM_LINES:
            platform = "windows" if self.ctx.emulated else "linux"
            return texts.PLATFORM_LINES[token.decode("latin-1")][platform]
        parts = token.decode("latin-1").split(":")
        if parts[0] == "out" and len(parts) == 3:
            path = os.path.join(self.rundir, parts[1])
            if not os.path.isfile(path):
                return "<no file %s>" % parts[1]
            with open(path, "rb") as f:
                content = f.read()
        elif len(parts) == 2 and parts[0] in self.named:
            content = self.named[parts[0]].get(self.ctx)
        else:
            raise CaseError("bad token @{%s}" % token.decode("latin-1"))
        try:
            return attr_value(content, parts[-1])
        except CaseError:
            return "<%s of %s: too short>" % (parts[-1], parts[-2])

    def expand(self, text):
        return TOKEN.sub(lambda m: self.value(m.group(1)).encode("latin-1"), text)

    def restore(self, actual, old):
        """`actual` with the values of the tokens used in `old` put back as
        tokens (only where they stand as whole numbers)."""
        pairs = {}
        for m in TOKEN.finditer(old or b""):
            pairs[m.group(0)] = self.value(m.group(1)).encode("latin-1")
        for token, value in sorted(pairs.items(), key=lambda kv: -len(kv[1])):
            if value:
                pattern = rb"(?<![0-9A-Fa-f])" + re.escape(value) + rb"(?![0-9A-Fa-f])"
                actual = re.sub(pattern, token.replace(b"\\", b"\\\\"), actual)
        return actual


# --- Directory trees -----------------------------------------------------------

def make_tree(c, ctx, root):
    for path, blob in sorted(c["files"].items()):
        full = os.path.join(root, path)
        if blob is DIR:
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(blob.get(ctx))
    for entry in c["readonly"]:
        path, mode = entry if isinstance(entry, tuple) else (entry, None)
        full = os.path.join(root, path)
        if mode is None:
            mode = 0o555 if os.path.isdir(full) else 0o444
        os.chmod(full, mode)


def remove_tree(root):
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            try:
                os.chmod(os.path.join(dirpath, name), 0o700, follow_symlinks=False)
            except OSError:
                pass
    shutil.rmtree(root, ignore_errors=True)


def tree_contents(root):
    """{relative path: bytes, or DIR for a directory}."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for name in dirnames:
            found[os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")] = DIR
        for name in filenames:
            full = os.path.join(dirpath, name)
            key = os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")
            if os.path.islink(full) or not os.path.isfile(full):
                found[key] = b"<not a regular file>"
                continue
            found[key] = read_as_owner(full)
    return found


def read_as_owner(path):
    """The file's bytes, even where its mode lets nobody read it (a case's
    unreadable input, when the tests run as its ordinary owner, not root)."""
    mode = os.stat(path).st_mode
    if os.access(path, os.R_OK):
        with open(path, "rb") as f:
            return f.read()
    os.chmod(path, mode | 0o400)
    try:
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.chmod(path, mode)


def listing_line(path, content, dynamic_name=None):
    if content is DIR:
        return "%s/\n" % path
    if dynamic_name is not None:
        return "%s @{%s:size} @{%s:sha}\n" % (path, dynamic_name, dynamic_name)
    return "%s %d %s\n" % (path, len(content), hashlib.sha256(content).hexdigest())


def render_listing(found, c=None, ctx=None):
    """The listing of a tree; with a case, files equal to a blob the program
    made are written with tokens of that blob."""
    dynamic = {}
    if c is not None:
        for name, blob in blobs_of(c).items():
            if blob.dynamic:
                dynamic.setdefault(hashlib.sha256(blob.get(ctx)).digest(), name)
        for path, blob in c["files"].items():  # a file's own set-up name first
            if blob is not DIR and blob.dynamic:
                dynamic[hashlib.sha256(blob.get(ctx)).digest()] = path
    lines = []
    for path in sorted(found):
        content = found[path]
        name = None
        if content is not DIR and dynamic:
            name = dynamic.get(hashlib.sha256(content).digest())
        lines.append(listing_line(path, content, name))
    return "".join(lines).encode("latin-1", "surrogateescape")


def listing_path(line):
    """The path of a listing line: a directory's with its "/", a file's
    without its two values (a path may hold spaces)."""
    line = line.rstrip(b"\n")
    return line if line.endswith(b"/") else line.rsplit(b" ", 2)[0]


def bless_listing(golden, tok, found, c, ctx):
    """The listing that blessing writes: the golden file's own line wherever
    it still holds (with its tokens, or "? ?"), the run's line elsewhere, so
    that an unchanged program blesses to unchanged golden files."""
    fresh = render_listing(found, c, ctx).splitlines(keepends=True)
    if golden is None:
        return b"".join(fresh)
    old = {listing_path(line): line for line in golden.splitlines(keepends=True)}
    kept = []
    for new, plain in zip(fresh, render_listing(found).splitlines()):
        line = old.get(listing_path(plain))
        kept.append(line if line is not None and listing_matches(tok.expand(line), plain) else new)
    return b"".join(kept)


def listing_matches(expected, actual):
    exp, act = expected.splitlines(), actual.splitlines()
    if len(exp) != len(act):
        return False
    for e, a in zip(exp, act):
        if e.endswith(b" ? ?"):
            if a.rsplit(b" ", 2)[0] != e[:-4] or a.endswith(b"/"):
                return False
        elif e != a:
            return False
    return True


# --- Running -------------------------------------------------------------------

# Permissions do not stop root: a case that relies on them runs the program
# as the unprivileged user when the tests run as root.
def runs_unprivileged(c):
    return bool(c["readonly"]) and os.geteuid() == 0


def hand_over_tree(root):
    """Gives the case's files to the unprivileged user, modes unchanged."""
    os.chown(root, UNPRIVILEGED_UID, UNPRIVILEGED_UID)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            os.chown(os.path.join(dirpath, name), UNPRIVILEGED_UID, UNPRIVILEGED_UID,
                     follow_symlinks=False)


def run_program(c, ctx, rundir, out_path, err_path, program=None):
    env = dict(os.environ)
    # An emulator may need a locale that passes 8-bit bytes through as they are.
    locale = os.environ.get("GRADLOW_E2E_LOCALE", "C")
    env.update({"LC_ALL": locale, "LANG": locale})
    for key, value in c["env"].items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    # Pipes rather than files, so that a file-size limit meets only the
    # program's own output files; one pipe for both is ">file 2>&1".
    joined = err_path == out_path
    unprivileged = runs_unprivileged(c)
    if unprivileged:
        hand_over_tree(rundir)
    # Standard input: the bytes of a named blob, or nothing at all.
    feed = {"input": blobs_of(c)[c["stdin"]].get(ctx)} if c["stdin"] else \
        {"stdin": subprocess.DEVNULL}
    try:
        proc = subprocess.run(ctx.command(c["args"], unprivileged, program), cwd=rundir, **feed,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if joined else subprocess.PIPE,
                              env=env, timeout=TIMEOUT,
                              preexec_fn=child_setup(c["fsize"], unprivileged))
    except subprocess.TimeoutExpired:
        return None
    with open(out_path, "wb") as f:
        f.write(ctx.console_text(proc.stdout))
    if not joined:
        with open(err_path, "wb") as f:
            f.write(ctx.console_text(proc.stderr))
    return proc.returncode


def show(data):
    return data.decode("latin-1").splitlines(keepends=True)


def diff(name, expected, actual):
    lines = list(difflib.unified_diff(show(expected), show(actual),
                                      "expected/" + name, "actual/" + name))
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end\n"
                   for line in lines)


def golden_path(c, stream):
    return os.path.join(EXPECTED, c["name"], stream)


def read_golden(c, stream):
    try:
        with open(golden_path(c, stream), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_golden(c, stream, content):
    os.makedirs(os.path.join(EXPECTED, c["name"]), exist_ok=True)
    with open(golden_path(c, stream), "wb") as f:
        f.write(content)


def run_checks(c, ctx, found, stdout):
    named = blobs_of(c)
    problems = []
    for check in c["checks"]:
        if check[0] == "untouched":
            continue  # compared by untouched_problems
        if check[0] == "listing_facts":
            problems += check_listing_facts(stdout, check[1], ctx)
            continue
        kind, path = check[0], check[1]
        content = found.get(path)
        if content is None or content is DIR:
            problems.append("%s: %s is missing" % (kind, path))
            continue
        if kind == "same":
            want = named[check[2]].get(ctx)
            if content != want:
                problems.append("same: %s differs from %s" % (path, check[2]))
        elif kind == "tail_checksum":
            want = fixtures.file_checksum(content[:-4], check[2])
            have = struct.unpack_from("<I", content, len(content) - 4)[0] if len(content) >= 4 else None
            if have != want:
                problems.append("tail_checksum: %s ends in %s, the rest sums to %08X"
                                % (path, "%08X" % have if have is not None else "nothing", want))
        elif kind == "savegame":
            problems += check_savegame(path, content, check[2], named, ctx)
        elif kind == "map":
            problems += maps.check_map(path, content, check[2], named, ctx)
        else:
            raise CaseError("unknown check %r" % kind)
    return problems


# An old time, so that a file written again within the run's second still
# shows a change.
UNTOUCHED_TIME_NS = 10 ** 18


def stamp_tree(c, rundir):
    """For a case with the check ("untouched",): sets every set-up file's
    times to UNTOUCHED_TIME_NS and returns path -> (inode, mtime), else {}."""
    if not any(check[0] == "untouched" for check in c["checks"]):
        return {}
    stamps = {}
    for path, blob in c["files"].items():
        if blob is DIR:
            continue
        full = os.path.join(rundir, path)
        os.utime(full, ns=(UNTOUCHED_TIME_NS, UNTOUCHED_TIME_NS), follow_symlinks=False)
        st = os.lstat(full)
        stamps[path] = (st.st_ino, st.st_mtime_ns)
    return stamps


def untouched_problems(rundir, stamps):
    """Every stamped file is still the same file, with its time unchanged."""
    problems = []
    for path, (inode, mtime) in sorted(stamps.items()):
        try:
            st = os.lstat(os.path.join(rundir, path))
        except FileNotFoundError:
            problems.append("untouched: %s is gone" % path)
            continue
        if st.st_ino != inode:
            problems.append("untouched: %s was replaced" % path)
        if st.st_mtime_ns != mtime:
            problems.append("untouched: %s was modified" % path)
    return problems


def check_listing_facts(stdout, files, ctx):
    """The JSON Lines of a listing against tests/e2e/facts.py, which reads the
    game data from the format notes: for each named file, its facts keys and
    the import check's problems."""
    problems = []
    seen = set()
    for line in stdout.decode("utf-8", "replace").splitlines():
        entry = json.loads(line)
        if entry["file"] not in files:
            continue
        blob, variant, kind, multiplier = files[entry["file"]]
        raw = blob.get(ctx)
        if kind == "savegame":
            raw = fixtures.rle_decode(raw[fixtures.TITLE_LENGTH[variant] + 2:-4])[0]
        want = facts.facts(raw, variant, multiplier)
        for key in facts.FACT_KEYS:
            if entry.get(key) != want[key]:
                problems.append("listing_facts: %s: %s is %r, the data gives %r"
                                % (entry["file"], key, entry.get(key), want[key]))
        checked = [dict(code=code, text=text, **more) for code, text, more in want["_problems"]]
        codes = {p["code"] for p in checked} | facts.IMPORT_CHECK_CODES
        listed = [p for p in entry.get("problems") or [] if p["code"] in codes]
        if listed != checked:
            problems.append("listing_facts: %s: problems %r, the data gives %r"
                            % (entry["file"], listed, checked))
        seen.add(entry["file"])
    for name in sorted(set(files) - seen):
        problems.append("listing_facts: %s is not listed" % name)
    return problems


def check_savegame(path, content, layout, named, ctx):
    """A compressed savegame: title field, title checksum, RLE data that
    decodes exactly to the given blob, and the file checksum."""
    tlen = layout["tlen"]
    problems = []
    if len(content) < tlen + 8:
        return ["savegame: %s has only %d bytes" % (path, len(content))]
    field = layout["title"].ljust(tlen, b"\0")
    if content[:tlen] != field:
        problems.append("savegame: %s has the title field %r" % (path, content[:tlen]))
    if struct.unpack_from("<H", content, tlen)[0] != fixtures.title_checksum(content[:tlen]):
        problems.append("savegame: %s has a wrong title checksum" % path)
    data, complete = fixtures.rle_decode(content[tlen + 2:-4])
    if not complete:
        problems.append("savegame: the RLE data of %s ends inside a packet" % path)
    if data != named[layout["data"]].get(ctx):
        problems.append("savegame: %s decodes to %d bytes that differ from %s"
                        % (path, len(data), layout["data"]))
    if struct.unpack_from("<I", content, len(content) - 4)[0] != \
            fixtures.file_checksum(content[:-4], layout["adjust"]):
        problems.append("savegame: %s has a wrong file checksum" % path)
    return problems


def skip_reason(c, ctx):
    if c["fsize"] is not None and ctx.emulated:
        # Under wine a write cut short by the limit even counts as done.
        return "a file-size limit does not bind a program run under an emulator"
    if c["skip"] is not None:
        return c["skip"]()
    return None


def skipped_natively(c):
    """Whether a run without an emulator skips the case (it is one of the
    emulated platform's own)."""
    saved = os.environ.pop("GRADLOW_E2E_PREFIX", None)
    try:
        return c["skip"] is not None and c["skip"]() is not None
    finally:
        if saved is not None:
            os.environ["GRADLOW_E2E_PREFIX"] = saved


def run_case(c, ctx, bless=False, keep=False):
    """Returns ("pass" | "fail" | "skip", report text)."""
    reason = skip_reason(c, ctx)
    if reason:
        return "skip", "SKIPPED %s: %s\n" % (c["name"], reason)
    # Under an emulator only the cases that a native run skips are blessed;
    # the golden files of the others come from the native run, and are
    # compared here as always.
    bless = bless and not (ctx.emulated and not skipped_natively(c))
    base = tempfile.mkdtemp(prefix="gradlow-e2e-%s-" % c["name"])
    report = []
    try:
        program = None
        if runs_unprivileged(c):
            os.chmod(base, 0o755)  # the unprivileged user must reach the run directory
            program = reachable_copy(ctx.program, os.path.join(base, "program"))
        rundir = os.path.join(base, "run")
        os.mkdir(rundir)
        make_tree(c, ctx, rundir)
        stamps = stamp_tree(c, rundir)
        status = run_program(c, ctx, rundir, os.path.join(base, "stdout"), os.path.join(base, "stderr"),
                             program)
        if status is None:
            return "fail", "FAIL %s: the program did not end within %d s\n" % (c["name"], TIMEOUT)
        found = tree_contents(rundir)
        actual = {"status": b"%d\n" % status, "files": render_listing(found)}
        for stream in ("stdout", "stderr"):
            with open(os.path.join(base, stream), "rb") as f:
                actual[stream] = f.read()
        tokens = {"main": Tokens(c, ctx, rundir)}
        problems = run_checks(c, ctx, found, actual["stdout"]) + untouched_problems(rundir, stamps)
        if c["combined"]:
            rundir2 = os.path.join(base, "run-combined")
            os.mkdir(rundir2)
            make_tree(c, ctx, rundir2)
            both = os.path.join(base, "combined")
            if run_program(c, ctx, rundir2, both, both, program) is None:
                return "fail", "FAIL %s: the program did not end within %d s\n" % (c["name"], TIMEOUT)
            with open(both, "rb") as f:
                actual["combined"] = f.read()
            tokens["combined"] = Tokens(c, ctx, rundir2)
        for stream in STREAMS:
            if stream not in actual:
                continue
            tok = tokens["combined" if stream == "combined" else "main"]
            golden = read_golden(c, stream)
            if bless:
                if stream == "files":
                    content = bless_listing(golden, tok, found, c, ctx)
                else:
                    content = tok.restore(actual[stream], golden)
                write_golden(c, stream, content)
                continue
            if golden is None:
                problems.append("no golden file expected/%s/%s: run --bless --case %s"
                                % (c["name"], stream, c["name"]))
                continue
            expected = tok.expand(golden)
            ok = listing_matches(expected, actual[stream]) if stream == "files" \
                else expected == actual[stream]
            if not ok:
                problems.append("%s differs:\n%s" % (stream, diff(stream, expected, actual[stream])))
        # A combined run is the case's to ask for: a golden file of one it
        # does not ask for would never be compared.
        if not c["combined"] and read_golden(c, "combined") is not None:
            if bless:
                os.remove(golden_path(c, "combined"))
            else:
                problems.append("expected/%s/combined: the case asks for no combined run"
                                % c["name"])
        if keep:
            report.append("kept %s\n" % base)
        if problems:
            cmd = " ".join(shlex.quote(a.decode("latin-1")) for a in ctx.command(c["args"]))
            report.insert(0, "FAIL %s\n  command: %s\n" % (c["name"], cmd))
            report += ["  " + p.replace("\n", "\n  ").rstrip(" ") + "\n" for p in problems]
            return "fail", "".join(report)
        return "pass", "".join(report) + ("BLESSED" if bless else "PASS") + " %s\n" % c["name"]
    except (CaseError, fixtures.FixtureError) as e:
        return "fail", "FAIL %s: %s\n" % (c["name"], e)
    finally:
        if not keep:
            remove_tree(base)


def orphans(cases):
    """The golden folders that no case has: left by a renamed or removed
    case, they would never be compared."""
    names = {c["name"] for c in cases}
    return [name for name in sorted(os.listdir(EXPECTED))
            if name not in names and os.path.isdir(os.path.join(EXPECTED, name))]


# --- Main ------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description="Runs the end-to-end cases of gradlow.")
    ap.add_argument("--list", action="store_true", help="print the case names, one a line")
    ap.add_argument("--program", help="the gradlow binary (may be a .exe run under a prefix)")
    ap.add_argument("--case", action="append", default=[],
                    help="a case name or shell pattern; may be repeated")
    ap.add_argument("--all", action="store_true", help="run every case and print a summary")
    ap.add_argument("--bless", action="store_true", help="rewrite the golden files from the run")
    ap.add_argument("--orphans", action="store_true",
                    help="list the golden folders that no case has; status 1 if any")
    ap.add_argument("--program-version",
                    help="the version the program states (default: the version of the "
                         "build folder the program is in)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directories")
    ap.add_argument("--skip-status", type=int, default=0,
                    help="exit status of a single skipped case (default 0)")
    opts = ap.parse_args()

    cases = load_cases()
    if opts.orphans:
        for name in orphans(cases):
            print("expected/%s: no case has that name" % name)
        return 1 if orphans(cases) else 0
    if opts.list:
        for c in cases:
            print(c["name"])
        return 0

    if opts.case:
        chosen = [c for c in cases if any(fnmatch.fnmatchcase(c["name"], p) for p in opts.case)]
        if not chosen:
            print("no case matches %s" % " ".join(opts.case), file=sys.stderr)
            return 2
    elif opts.all:
        chosen = cases
    else:
        ap.error("give --list, --case or --all")

    ctx = Context(opts.program, opts.program_version)

    if not opts.program:
        ap.error("--program is required to run cases")
    counts = {"pass": 0, "fail": 0, "skip": 0}
    for c in chosen:
        verdict, text = run_case(c, ctx, bless=opts.bless, keep=opts.keep)
        counts[verdict] += 1
        if verdict != "pass" or len(chosen) == 1 or opts.bless:
            sys.stdout.write(text)
    sys.stdout.flush()
    if opts.bless and opts.all:
        for name in orphans(cases):
            shutil.rmtree(os.path.join(EXPECTED, name))
            print("removed expected/%s: no case has that name" % name)
    if len(chosen) > 1 or opts.all:
        line = "%d %s, %d failed" % (counts["pass"], "run (blessed where it says so)"
                                     if opts.bless else "passed", counts["fail"])
        if counts["skip"]:
            line += ", %d skipped" % counts["skip"]
        print(line)
        return 1 if counts["fail"] else 0
    if counts["skip"]:
        return opts.skip_status
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
