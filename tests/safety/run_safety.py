#!/usr/bin/env python3
"""What the end-to-end runner cannot set up: concurrent runs, signals, a
file-size limit without SIGXFSZ ignored, pipes, links, ACLs (a folder's
default ACL among them), other users' files and sticky folders, and outputs
that lead to the input itself (hard and symbolic links, "./", bind
mounts). Each check runs the program in a fresh directory and compares exit
status, console text and files exactly.

  run_safety.py --list                       the check names, one a line
  run_safety.py --program P [--check NAME]   one check, or all of them

A check that cannot mean anything here is skipped with its reason (exit
status 77 when only that check was asked for). Checks that need another
user run the program as uid 65534 when the tests run as root, from a copy
in a private world-readable folder, since the build tree may not be
reachable for that user.
"""

import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import fixtures  # noqa: E402
from children import UNPRIVILEGED_UID as OTHER_UID, child_setup, reachable_copy  # noqa: E402
from texts import (checksum_line, file_type, loaded, players, searching,  # noqa: E402
                   title_line)

RAW = fixtures.deluxe()
SKIP_STATUS = 77


class Skip(Exception):
    pass


class Failure(Exception):
    pass


# --- Running the program -------------------------------------------------------------------------

class Program:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.other = None  # the copy another user can run

    def for_other_user(self):
        if os.geteuid() != 0:
            raise Skip("needs root to run the program as another user")
        if self.other is None:
            self.other = reachable_copy(self.path, tempfile.mkdtemp(prefix="gradlow-safety-bin-"))
        return self.other


def run(prog, args, cwd, fsize=None, as_other=False, ignore_xfsz=True, timeout=60):
    program = prog.for_other_user() if as_other else prog.path
    env = dict(os.environ, LC_ALL="C", LANG="C")
    proc = subprocess.run([program] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=timeout,
                          preexec_fn=child_setup(fsize, as_other, ignore_xfsz))
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def start(prog, args, cwd):
    env = dict(os.environ, LC_ALL="C", LANG="C")
    return subprocess.Popen([prog.path] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def expect(what, actual, wanted):
    if actual != wanted:
        raise Failure("%s: expected %r, got %r" % (what, wanted, actual))


def expect_run(result, status, stdout, stderr):
    expect("exit status", result[0], status)
    expect("stdout", result[1], stdout)
    expect("stderr", result[2], stderr)


def write(path, content, mode=None):
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


def encoded_as(title):
    return fixtures.encoded(RAW, "ttd", title).get(None)


ENCODE_START = loaded("game.big", 618873) + file_type("ttd", True) + title_line("game")
SAVED_GAME = ENCODE_START + 'Saving as "out.sv1"... done.\nChecksum: 0x%08X\n'


def saved_game(name="out.sv1"):
    return (SAVED_GAME.replace("out.sv1", name)
            % int.from_bytes(encoded_as(b"game")[-4:], "little"))


# An older savegame of the same game: the encode replaces it without a word,
# as it would a file the slot search found.
OLDER_GAME = fixtures.handmade(b"game", b"\x00A")


def older_game():
    return OLDER_GAME.get(None)


def setup_game(folder):
    write(os.path.join(folder, "game.big"), RAW.get(None))


# --- Checks ----------------------------------------------------------------------------------------

def concurrent_distinct_titles(prog, folder):
    """Forty encodes into one folder, each with its own title, each end with
    their own savegame."""
    setup_game(folder)
    os.mkdir(os.path.join(folder, "c"))
    runs = [start(prog, ["-title", "T%d" % i, "game.big", "c/"], folder) for i in range(40)]
    results = [(p.wait(), p.stdout.read(), p.stderr.read()) for p in runs]
    for p in runs:
        p.stdout.close()
        p.stderr.close()
    for status, _, err in results:
        expect("exit status", status, 0)
        expect("stderr", err, b"")
    names = listing(os.path.join(folder, "c"))
    expect("savegames", names, ["TRT%02d.SV1" % i for i in range(40)])
    titles = sorted(read(os.path.join(folder, "c", n))[:47].rstrip(b"\0") for n in names)
    expect("titles", titles, sorted(b"T%d" % i for i in range(40)))
    for n in names:
        content = read(os.path.join(folder, "c", n))
        expect(n, content, encoded_as(content[:47].rstrip(b"\0")))


# Rounds of the same-title race: two slots were claimed for one title once
# in several hundred rounds, so one round proves nothing.
SAME_TITLE_ROUNDS = 300


def concurrent_same_title(prog, folder):
    """Twelve runs with the same title into an empty folder end with one
    complete savegame of it, round after round."""
    setup_game(folder)
    out = os.path.join(folder, "c")
    wanted = encoded_as(b"game")
    for round_number in range(SAME_TITLE_ROUNDS):
        os.mkdir(out)
        runs = [start(prog, ["game.big", "c/"], folder) for _ in range(12)]
        for p in runs:
            status = p.wait()
            err = p.stderr.read()
            p.stdout.close()
            p.stderr.close()
            expect("round %d: exit status" % round_number, status, 0)
            expect("round %d: stderr" % round_number, err, b"")
        expect("round %d: savegames" % round_number, listing(out), ["TRT00.SV1"])
        expect("round %d: TRT00.SV1" % round_number, read(os.path.join(out, "TRT00.SV1")), wanted)
        shutil.rmtree(out)


# 1.5 million runs of 129 bytes: a decoded file of about 190 MB, which takes
# long enough to write that the signal arrives while it is being written.
LARGE = fixtures.handmade(b"Large", b"\x80A" * 1500000)


def interrupted(prog, folder, sig, existing):
    """A deadly signal while a large output is written removes the temporary
    file and ends the run by that signal; an existing target stays."""
    write(os.path.join(folder, "large.sv1"), LARGE.get(None))
    out = os.path.join(folder, "out")
    os.mkdir(out)
    if existing:
        write(os.path.join(out, "Large.big"), b"older copy")
    before = listing(out)
    for _ in range(3):
        # Forced: the older copy holds other data, which only -f replaces.
        p = start(prog, (["-f"] if existing else []) + ["large.sv1", "out/"], folder)
        # The temporary file appears when the writing starts.
        while p.poll() is None and len(listing(out)) == len(before):
            time.sleep(0.0005)
        p.send_signal(sig)
        status = p.wait()
        p.stdout.close()
        p.stderr.close()
        if status == 0:
            # Finished before the signal came: nothing to see, go again.
            if not existing:
                os.unlink(os.path.join(out, "Large.big"))
            else:
                write(os.path.join(out, "Large.big"), b"older copy")
            continue
        expect("exit status", status, -sig)
        expect("files", listing(out), before)
        if existing:
            expect("Large.big", read(os.path.join(out, "Large.big")), b"older copy")
        return
    raise Failure("every run ended before the signal reached it")


def interrupted_in_place(prog, folder, signals):
    """Deadly signals while an existing file with a second link is
    overwritten in place wait until it is written whole, say so after the
    progress line, and then end the run by the first of them."""
    large = LARGE.get(None)
    write(os.path.join(folder, "large.sv1"), large)
    out = os.path.join(folder, "out")
    os.mkdir(out)
    target = os.path.join(out, "Large.big")
    decoded = 1500000 * 129
    for _ in range(3):
        write(target, b"")
        os.link(target, os.path.join(out, "second.big"))
        p = start(prog, ["large.sv1", "out/"], folder)
        # The overwrite has begun once the file grows.
        while p.poll() is None and os.path.getsize(target) == 0:
            time.sleep(0.0005)
        for sig in signals:
            p.send_signal(sig)
        status = p.wait()
        stdout, stderr = p.stdout.read(), p.stderr.read()
        p.stdout.close()
        p.stderr.close()
        os.unlink(os.path.join(out, "second.big"))
        if status == 0:
            # Finished before the signal came: nothing to see, go again.
            continue
        expect("exit status", status, -signals[0])
        expect("end of stdout", stdout[-len(b'Saving as "out/Large.big"... done.\n'):],
               b'Saving as "out/Large.big"... done.\n')
        expect("stderr", stderr, b'Interrupted: "out/Large.big" was written whole.\n')
        expect("size", os.path.getsize(target), decoded)
        expect("files", listing(out), ["Large.big"])
        return
    raise Failure("every run ended before the signal reached it")


def foreign_link_in_sticky_folder(prog, folder):
    """In a sticky folder that every user may write, another user's link is
    not followed, -f or not: the file it names is never made. A link of
    the folder's owner is followed."""
    if os.geteuid() != 0:
        raise Skip("needs root to own a link as a second user")
    os.chmod(folder, 0o1777)
    write(os.path.join(folder, "TRT00.SV1"), savegame("small"))
    link = os.path.join(folder, "Fix me.big")
    aim = os.path.join(os.path.dirname(folder), "anywhere")
    os.symlink(aim, link)
    os.lchown(link, OTHER_UID, OTHER_UID)
    start_text = correction_start("TRT00.SV1", savegame("small"))
    words = ('** Error: "run/Fix me.big" is a link in a shared folder owned by another user; '
             'it is not followed.\n')
    parent = os.path.dirname(folder)
    for forced in ([], ["-f"]):
        expect_run(run(prog, forced + ["run/TRT00.SV1", "run/"], parent), 1,
                   start_text.replace('"TRT00.SV1"', '"run/TRT00.SV1"'), words)
        expect("made", os.path.exists(aim), False)
    os.lchown(link, 0, 0)
    expect_run(run(prog, ["run/TRT00.SV1", "run/"], parent), 0,
               start_text.replace('"TRT00.SV1"', '"run/TRT00.SV1"')
               + 'Saving as "run/Fix me.big"... done.\n', "")
    expect("made", read(aim), SMALL_RAW.get(None))
    os.unlink(aim)


def foreign_folder_link_in_sticky_folder(prog, folder):
    """A folder on the output's path that is another user's link in a sticky
    folder every user may write is not followed either: nothing is made
    where it points."""
    if os.geteuid() != 0:
        raise Skip("needs root to own a link as a second user")
    os.chmod(folder, 0o1777)
    write(os.path.join(folder, "TRT00.SV1"), savegame("small"))
    aim = os.path.join(os.path.dirname(folder), "elsewhere")
    os.mkdir(aim)
    link = os.path.join(folder, "saves")
    os.symlink(aim, link)
    os.lchown(link, OTHER_UID, OTHER_UID)
    start_text = correction_start("TRT00.SV1", savegame("small"))
    for forced in ([], ["-f"]):
        expect_run(run(prog, forced + ["TRT00.SV1", "saves/"], folder), 1, start_text,
                   '** Error: "saves" is a link in a shared folder owned by another user; '
                   "it is not followed.\n")
        expect("made", os.listdir(aim), [])


def standard_output_file_cut(prog, folder):
    """A regular file that is standard output, opened without truncation
    (`1<>file`), ends where the data ends; one opened for appending keeps
    what it held before the data."""
    write(os.path.join(folder, "TRT00.SV1"), savegame("small"))
    path = os.path.join(folder, "h.big")
    raw = SMALL_RAW.get(None)
    env = dict(os.environ, LC_ALL="C", LANG="C")
    for flags, wanted in ((os.O_RDWR, raw), (os.O_WRONLY | os.O_APPEND, b"x" * 700000 + raw)):
        write(path, b"x" * 700000)
        fd = os.open(path, flags)
        try:
            status = subprocess.run([prog.path, "TRT00.SV1", "h.big"], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=fd,
                                    stderr=subprocess.DEVNULL, env=env, timeout=60).returncode
        finally:
            os.close(fd)
        expect("exit status", status, 0)
        expect("h.big", read(path), wanted)


def refused_through_link(prog, folder, args, link, aim, words):
    """A symbolic link `link` to the savegame `aim`: the file it leads to is
    judged, and kept."""
    small = savegame("small")
    other = fixtures.handmade(b"Other game", b"\x00A").get(None)
    write(os.path.join(folder, "TRT00.SV1"), small)
    write(os.path.join(folder, aim), other)
    os.symlink(aim, os.path.join(folder, link))
    start_text = correction_start("TRT00.SV1", small)
    expect_run(run(prog, args, folder), 1, start_text,
               '** Error: "%s" %s\nAborting. Use -f to proceed anyway.\n' % (link, words))
    expect(aim, read(os.path.join(folder, aim)), other)
    expect("link", os.readlink(os.path.join(folder, link)), aim)


def edited_data_with_second_link(prog, folder):
    """Decoding again over bare data edited since, which has a second hard
    link: both names keep the edits, the file is not even touched."""
    small = savegame("small")
    write(os.path.join(folder, "TRT00.SV1"), small)
    edited = bytearray(SMALL_RAW.get(None))
    edited[1000] ^= 1
    path = os.path.join(folder, "Fix me.big")
    write(path, bytes(edited))
    os.link(path, os.path.join(folder, "backup.big"))
    os.utime(path, ns=(10 ** 18, 10 ** 18))
    expect_run(run(prog, ["TRT00.SV1"], folder), 1, correction_start("TRT00.SV1", small),
               '** Error: "Fix me.big" is bare game data, and decoding would overwrite it.\n'
               "Aborting. Use -f to proceed anyway.\n")
    expect("backup.big", read(os.path.join(folder, "backup.big")), bytes(edited))
    expect("modification time", os.lstat(path).st_mtime_ns, 10 ** 18)


def file_size_limit_without_trap(prog, folder):
    """With SIGXFSZ at its default action, a file-size limit still gives the
    ordinary write error."""
    sv = fixtures.handmade(b"Runs", b"\x80A" * 2000).get(None)
    write(os.path.join(folder, "runs.sv1"), sv)
    status, out, err = run(prog, ["runs.sv1"], folder, fsize=100000, ignore_xfsz=False)
    expect("exit status", status, 1)
    expect("stderr", err, '** Write error (File too large).\n   Deleting "Runs.big"... done.\n')
    expect("files", listing(folder), ["runs.sv1"])


def owner_and_group_kept(prog, folder):
    """Root replaces another user's file with one of the same owner, group and
    mode."""
    if os.geteuid() != 0:
        raise Skip("needs root to own files of another user")
    setup_game(folder)
    target = os.path.join(folder, "out.sv1")
    write(target, older_game(), 0o640)
    os.chown(target, OTHER_UID, OTHER_UID)
    expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    st = os.lstat(target)
    expect("owner", (st.st_uid, st.st_gid), (OTHER_UID, OTHER_UID))
    expect("mode", stat.S_IMODE(st.st_mode), 0o640)
    expect("content", read(target), encoded_as(b"game"))
    expect("files", listing(folder), ["game.big", "out.sv1"])


def sticky_folder(prog, folder):
    """Another user's writable file in a sticky folder is written in place:
    no rename there could replace it."""
    if os.geteuid() != 0:
        raise Skip("needs root to run as another user")
    os.chmod(folder, 0o1777)
    setup_game(folder)
    os.chmod(os.path.join(folder, "game.big"), 0o644)
    target = os.path.join(folder, "out.sv1")
    write(target, older_game(), 0o666)
    inode = os.lstat(target).st_ino
    expect_run(run(prog, ["game.big", "out.sv1"], folder, as_other=True), 0, saved_game(), "")
    st = os.lstat(target)
    expect("owner", (st.st_uid, st.st_ino), (0, inode))
    expect("content", read(target), encoded_as(b"game"))
    expect("files", listing(folder), ["game.big", "out.sv1"])


def hard_link(prog, folder):
    """A file with two links is written in place: both names see the new
    savegame."""
    setup_game(folder)
    target = os.path.join(folder, "out.sv1")
    write(target, older_game())
    os.link(target, os.path.join(folder, "other.sv1"))
    expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    expect("other.sv1", read(os.path.join(folder, "other.sv1")), encoded_as(b"game"))
    expect("links", os.lstat(target).st_nlink, 2)


def acl_kept(prog, folder):
    """A target with an ACL keeps exactly that ACL."""
    if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
        raise Skip("setfacl and getfacl are not installed (Debian package acl)")
    setup_game(folder)
    target = os.path.join(folder, "out.sv1")
    write(target, older_game(), 0o600)
    if subprocess.run(["setfacl", "-m", "u:%d:r,m::r" % OTHER_UID, target],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip("this file system takes no ACL")
    acl = subprocess.run(["getfacl", "-cn", target], capture_output=True).stdout
    mode = stat.S_IMODE(os.lstat(target).st_mode)
    expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    expect("ACL", subprocess.run(["getfacl", "-cn", target], capture_output=True).stdout, acl)
    expect("mode", stat.S_IMODE(os.lstat(target).st_mode), mode)
    expect("content", read(target), encoded_as(b"game"))
    expect("files", listing(folder), ["game.big", "out.sv1"])


def symbolic_link(prog, folder):
    """A link stays a link; the file it points to gets the savegame."""
    setup_game(folder)
    os.mkdir(os.path.join(folder, "real"))
    write(os.path.join(folder, "real", "game.sv1"), older_game())
    os.symlink("real/game.sv1", os.path.join(folder, "out.sv1"))
    expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    expect("link", os.readlink(os.path.join(folder, "out.sv1")), "real/game.sv1")
    expect("content", read(os.path.join(folder, "real", "game.sv1")), encoded_as(b"game"))


def dangling_link(prog, folder):
    """A dangling link as output creates the file it names."""
    setup_game(folder)
    os.symlink("made.sv1", os.path.join(folder, "out.sv1"))
    expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    expect("link", os.readlink(os.path.join(folder, "out.sv1")), "made.sv1")
    expect("content", read(os.path.join(folder, "made.sv1")), encoded_as(b"game"))


def link_into_read_only_folder(prog, folder):
    """A write failure through a link into a read-only folder deletes neither
    the link nor its file, and says what is left."""
    setup_game(folder)
    ro = os.path.join(folder, "ro")
    os.mkdir(ro)
    write(os.path.join(ro, "game.sv1"), older_game(), 0o666)
    os.chmod(ro, 0o555)
    os.symlink("ro/game.sv1", os.path.join(folder, "out.sv1"))
    as_other = os.geteuid() == 0
    if as_other:
        os.chmod(folder, 0o755)
        os.chmod(os.path.join(folder, "game.big"), 0o644)
    expect_run(run(prog, ["game.big", "out.sv1"], folder, fsize=10000, as_other=as_other), 1,
               ENCODE_START + 'Saving as "out.sv1"... Error!\n',
               '** Write error (File too large).\n'
               '   "out.sv1" was overwritten in place and is left incomplete.\n')
    expect("link", os.readlink(os.path.join(folder, "out.sv1")), "ro/game.sv1")
    expect("size", os.path.getsize(os.path.join(ro, "game.sv1")), 10000)
    os.chmod(ro, 0o755)


def pipe_as_output(prog, folder):
    """A pipe without a reader as output fails at once instead of waiting."""
    setup_game(folder)
    os.mkfifo(os.path.join(folder, "out.sv1"))
    expect_run(run(prog, ["game.big", "out.sv1"], folder, timeout=10), 1,
               ENCODE_START + 'Saving as "out.sv1"... Error!\n',
               "** Cannot create output file (No such device or address)\n")


def pipe_in_slot(prog, folder):
    """A pipe in a slot takes the slot without being read."""
    setup_game(folder)
    os.mkdir(os.path.join(folder, "out"))
    os.mkfifo(os.path.join(folder, "out", "TRT00.SV1"))
    expect_run(run(prog, ["game.big", "out/"], folder, timeout=10), 0,
               ENCODE_START + players(1) + searching(False)
               + 'Saving as "out/TRT01.SV1"... done.\nChecksum: 0x%08X\n'
               % int.from_bytes(encoded_as(b"game")[-4:], "little"), "")
    expect("content", read(os.path.join(folder, "out", "TRT01.SV1")), encoded_as(b"game"))


def bind_mounted_target(prog, folder):
    """A bind-mounted file cannot be renamed over: it is written in place."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        raise Skip("needs root and mount")
    setup_game(folder)
    source = os.path.join(folder, "source.sv1")
    target = os.path.join(folder, "out.sv1")
    write(source, older_game())
    write(target, b"")
    if subprocess.run(["mount", "--bind", source, target], stderr=subprocess.DEVNULL).returncode:
        raise Skip("bind mounts are not allowed here")
    try:
        expect_run(run(prog, ["game.big", "out.sv1"], folder), 0, saved_game(), "")
    finally:
        subprocess.run(["umount", target])
    expect("content", read(source), encoded_as(b"game"))


def getfacl(path):
    return subprocess.run(["getfacl", "-cn", path], capture_output=True).stdout


def default_acl(prog, folder, as_other):
    """A new output in a folder with a default ACL gets exactly what a new
    file made there by touch gets: the ACL, not the umask."""
    if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
        raise Skip("setfacl and getfacl are not installed (Debian package acl)")
    if as_other and os.geteuid() != 0:
        raise Skip("needs root to run as another user")
    write(os.path.join(folder, "TRT00.SV1"), savegame("small"), 0o644)
    out = os.path.join(folder, "out")
    os.mkdir(out)
    if as_other:
        os.chown(out, OTHER_UID, OTHER_UID)
    if subprocess.run(["setfacl", "-d", "-m", "u:%d:rw,g::rw,o::-" % OTHER_UID, out],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip("this file system takes no ACL")
    subprocess.run(["touch", os.path.join(out, "touched")], check=True,
                   preexec_fn=child_setup(None, as_other))
    status, _, err = run(prog, ["TRT00.SV1", "out/"], folder, as_other=as_other)
    expect("exit status and stderr", (status, err), (0, ""))
    made = os.path.join(out, "Fix me.big")
    expect("ACL", getfacl(made), getfacl(os.path.join(out, "touched")))
    expect("mode", stat.S_IMODE(os.lstat(made).st_mode),
           stat.S_IMODE(os.lstat(os.path.join(out, "touched")).st_mode))
    expect("content", read(made), SMALL_RAW.get(None))
    expect("files", listing(out), ["Fix me.big", "touched"])


def unreadable_slot_of_other_user(prog, folder):
    """In a shared sticky folder another user's savegame that this user may
    not read still takes its slot: the encode goes to the next one."""
    if os.geteuid() != 0:
        raise Skip("needs root to run as another user")
    os.chmod(folder, 0o1777)
    setup_game(folder)
    os.chmod(os.path.join(folder, "game.big"), 0o644)
    write(os.path.join(folder, "TRT00.SV1"), encoded_as(b"Other Game"), 0o600)
    expect_run(run(prog, ["game.big"], folder, as_other=True), 0,
               ENCODE_START + players(1) + searching(False)
               + 'Saving as "TRT01.SV1"... done.\nChecksum: 0x%08X\n'
               % int.from_bytes(encoded_as(b"game")[-4:], "little"), "")
    expect("TRT00.SV1", read(os.path.join(folder, "TRT00.SV1")), encoded_as(b"Other Game"))
    expect("TRT01.SV1", read(os.path.join(folder, "TRT01.SV1")), encoded_as(b"game"))
    expect("files", listing(folder), ["TRT00.SV1", "TRT01.SV1", "game.big"])


# --- Outputs that are the input itself -------------------------------------------------------
#
# However a checksum correction's output leads to the input (a second hard
# link, a symbolic link, "./", a bind mount), the input is corrected in
# place; a decode or encode forced over its own input writes all of it. Each
# for a small input, which is read, and a large one (256 KiB and more), which
# is mapped.

SMALL_RAW = fixtures.deluxe()
LARGE_RAW = fixtures.deluxe(ext=40, fmt="old", count=0)
SAVEGAMES = {
    "small": fixtures.encoded(SMALL_RAW, "ttd", b"Fix me"),
    "large": fixtures.encoded(LARGE_RAW, "ttd", b"Fix me"),
}
LARGE_LEAST = 256 * 1024


def savegame(size):
    content = SAVEGAMES[size].get(None)
    if size == "large" and len(content) < LARGE_LEAST:
        raise Failure("the large savegame has only %d bytes" % len(content))
    return content


def wrong_sum(content):
    return content[:-4] + ((int.from_bytes(content[-4:], "little") + 3) % 2 ** 32).to_bytes(
        4, "little")


def correction_start(name, content):
    stored = int.from_bytes(content[-4:], "little")
    computed = (fixtures.file_checksum(content[:-4]) + 201100) % 2 ** 32
    return (loaded(name, len(content)) + file_type("ttd", False) + title_line("Fix me")
            + checksum_line("%08X" % computed, None if stored == computed else "%08X" % stored))


def folder_of_other_user(folder):
    """Makes `folder` one that the other user may enter but not write to,
    holding files that user may write."""
    os.chmod(folder, 0o755)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if not os.path.islink(path):
            os.chmod(path, 0o666)


def into_itself(prog, folder, size, how, as_other=False):
    """`gradlow -c TRT00.SV1 OUTPUT`, where OUTPUT leads to TRT00.SV1, which
    has a second hard link: only the file checksum changes, in the very
    file, seen through every name."""
    if as_other and os.geteuid() != 0:
        raise Skip("needs root to run as another user")
    right = savegame(size)
    path = os.path.join(folder, "TRT00.SV1")
    write(path, wrong_sum(right))
    os.link(path, os.path.join(folder, "backup.SV1"))
    inode = os.lstat(path).st_ino
    naming = ""
    if how == "same":
        output, shown = "TRT00.SV1", "TRT00.SV1"
    elif how == "dot":
        output, shown, naming = "./", "./TRT00.SV1", searching(True)
    else:
        os.symlink("TRT00.SV1", os.path.join(folder, "l.SV1"))
        output, shown = "l.SV1", "l.SV1"
    if as_other:
        folder_of_other_user(folder)
    before = listing(folder)
    expect_run(run(prog, ["-c", "TRT00.SV1", output], folder, as_other=as_other), 0,
               correction_start("TRT00.SV1", wrong_sum(right)) + naming
               + "File checksum fixed.\n" + 'Updating "%s"... done.\n' % shown, "")
    expect("TRT00.SV1", read(path), right)
    expect("backup.SV1", read(os.path.join(folder, "backup.SV1")), right)
    expect("inode and links", (os.lstat(path).st_ino, os.lstat(path).st_nlink), (inode, 2))
    expect("files", listing(folder), before)
    if how == "link":
        expect("link", os.readlink(os.path.join(folder, "l.SV1")), "TRT00.SV1")


def nothing_to_correct_in_itself(prog, folder, size):
    """A sound savegame corrected into itself is not even opened."""
    right = savegame(size)
    path = os.path.join(folder, "TRT00.SV1")
    write(path, right)
    os.link(path, os.path.join(folder, "backup.SV1"))
    os.utime(path, ns=(10 ** 18, 10 ** 18))
    expect_run(run(prog, ["-c", "TRT00.SV1", "TRT00.SV1"], folder), 0,
               correction_start("TRT00.SV1", right)
               + "Both the title and the file checksums are correct. No action taken.\n", "")
    expect("TRT00.SV1", read(path), right)
    expect("modification time", os.lstat(path).st_mtime_ns, 10 ** 18)


def title_dat_into_itself(prog, folder, size):
    """A TITLE.DAT with a second link, corrected into "./": in place."""
    raw = SMALL_RAW if size == "small" else LARGE_RAW
    right = fixtures.encoded(raw, "ttd", b"Fix me", title_dat=True).get(None)
    wrong = wrong_sum(right)
    path = os.path.join(folder, "TITLE.DAT")
    write(path, wrong)
    os.link(path, os.path.join(folder, "backup.dat"))
    stored = int.from_bytes(wrong[-4:], "little")
    computed = (fixtures.file_checksum(wrong[:-4]) - 201100) % 2 ** 32
    expect_run(run(prog, ["-c", "TITLE.DAT", "./"], folder), 0,
               loaded("TITLE.DAT", len(wrong)) + file_type("ttd", False)
               + "File will be treated as the main menu background savegame (TITLE.DAT).\n"
               + title_line("Fix me")
               + checksum_line("%08X" % computed, "%08X" % stored)
               + "File checksum fixed.\n" + 'Updating "./TITLE.DAT"... done.\n', "")
    expect("TITLE.DAT", read(path), right)
    expect("backup.dat", read(os.path.join(folder, "backup.dat")), right)


def decode_over_itself(prog, folder, size):
    """A decode forced over its own input, which has a second link, writes
    all of the decoded data through both names."""
    raw = SMALL_RAW if size == "small" else LARGE_RAW
    right = savegame(size)
    path = os.path.join(folder, "TRT00.SV1")
    write(path, right)
    os.link(path, os.path.join(folder, "backup.SV1"))
    status, out, err = run(prog, ["-f", "TRT00.SV1", "TRT00.SV1"], folder)
    expect("exit status", status, 0)
    expect("stdout", out, correction_start("TRT00.SV1", right) + 'Saving as "TRT00.SV1"... done.\n')
    expect("stderr", err, '** Error: "TRT00.SV1" is a savegame, and decoding would overwrite it '
           'with bare game data.  (-f option specified, proceeding)\n')
    expect("TRT00.SV1", read(path), raw.get(None))
    expect("backup.SV1", read(os.path.join(folder, "backup.SV1")), raw.get(None))


def encode_over_itself(prog, folder):
    """An encode forced over its own input through a symbolic link writes
    the whole savegame (bare data is always large enough to be mapped)."""
    raw = SMALL_RAW.get(None)
    path = os.path.join(folder, "game.big")
    write(path, raw)
    os.symlink("game.big", os.path.join(folder, "l.big"))
    status, out, err = run(prog, ["-f", "game.big", "l.big"], folder)
    expect("exit status", status, 0)
    expect("stderr", err, '** Error: "l.big" is bare game data, and encoding would overwrite it '
           'with a savegame.  (-f option specified, proceeding)\n')
    got = read(path)
    expect("savegame", got, fixtures.encoded(SMALL_RAW, "ttd", b"game").get(None))
    expect("link", os.readlink(os.path.join(folder, "l.big")), "game.big")


def bind_mounted_input(prog, folder, size, operation):
    """A bind mount of the input as the output: corrected in place, or
    decoded completely."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        raise Skip("needs root and mount")
    right = savegame(size)
    raw = (SMALL_RAW if size == "small" else LARGE_RAW).get(None)
    source = os.path.join(folder, "TRT00.SV1")
    target = os.path.join(folder, "mnt.sv1")
    write(source, wrong_sum(right) if operation == "-c" else right)
    write(target, b"")
    if subprocess.run(["mount", "--bind", source, target], stderr=subprocess.DEVNULL).returncode:
        raise Skip("bind mounts are not allowed here")
    try:
        result = run(prog, [operation, "-f", "TRT00.SV1", "mnt.sv1"], folder)
    finally:
        subprocess.run(["umount", target])
    expect("exit status", result[0], 0)
    if operation == "-c":
        expect("stdout", result[1], correction_start("TRT00.SV1", wrong_sum(right))
               + "File checksum fixed.\n" + 'Updating "mnt.sv1"... done.\n')
        expect("TRT00.SV1", read(source), right)
    else:
        expect("TRT00.SV1", read(source), raw)


SAME_FILE_CHECKS = {}
for _size in ("small", "large"):
    for _how in ("same", "dot", "link"):
        SAME_FILE_CHECKS["into_itself_%s_%s" % (_how, _size)] = (
            lambda p, f, s=_size, h=_how: into_itself(p, f, s, h))
        SAME_FILE_CHECKS["into_itself_%s_%s_other_user" % (_how, _size)] = (
            lambda p, f, s=_size, h=_how: into_itself(p, f, s, h, as_other=True))
    SAME_FILE_CHECKS["nothing_to_correct_in_itself_" + _size] = (
        lambda p, f, s=_size: nothing_to_correct_in_itself(p, f, s))
    SAME_FILE_CHECKS["title_dat_into_itself_" + _size] = (
        lambda p, f, s=_size: title_dat_into_itself(p, f, s))
    SAME_FILE_CHECKS["decode_over_itself_" + _size] = (
        lambda p, f, s=_size: decode_over_itself(p, f, s))
    for _op in ("-c", "-d"):
        SAME_FILE_CHECKS["bind_mounted_input%s_%s" % (_op.replace("-", "_"), _size)] = (
            lambda p, f, s=_size, o=_op: bind_mounted_input(p, f, s, o))
SAME_FILE_CHECKS["encode_over_itself"] = encode_over_itself


CHECKS = {
    "concurrent_distinct_titles": concurrent_distinct_titles,
    "concurrent_same_title": concurrent_same_title,
    "sigint_new_output": lambda p, f: interrupted(p, f, signal.SIGINT, False),
    "sigterm_new_output": lambda p, f: interrupted(p, f, signal.SIGTERM, False),
    "sighup_existing_target": lambda p, f: interrupted(p, f, signal.SIGHUP, True),
    "sigterm_overwrite_in_place": lambda p, f: interrupted_in_place(p, f, [signal.SIGTERM]),
    "sigint_twice_overwrite_in_place":
        lambda p, f: interrupted_in_place(p, f, [signal.SIGINT, signal.SIGINT]),
    "sighup_then_sigterm_overwrite_in_place":
        lambda p, f: interrupted_in_place(p, f, [signal.SIGHUP, signal.SIGTERM]),
    "foreign_link_in_sticky_folder": foreign_link_in_sticky_folder,
    "foreign_folder_link_in_sticky_folder": foreign_folder_link_in_sticky_folder,
    "standard_output_file_cut": standard_output_file_cut,
    "correction_through_link_to_other_savegame": lambda p, f: refused_through_link(
        p, f, ["-c", "TRT00.SV1", "copy"], "copy", "TRT01.SV1",
        "is another savegame, and the corrected copy would overwrite it."),
    "decode_through_link_to_savegame": lambda p, f: refused_through_link(
        p, f, ["TRT00.SV1", "dec"], "dec", "TRT02.SV1",
        "is a savegame, and decoding would overwrite it with bare game data."),
    "edited_data_with_second_link": edited_data_with_second_link,
    "file_size_limit_without_trap": file_size_limit_without_trap,
    "owner_and_group_kept": owner_and_group_kept,
    "sticky_folder": sticky_folder,
    "hard_link": hard_link,
    "acl_kept": acl_kept,
    "symbolic_link": symbolic_link,
    "dangling_link": dangling_link,
    "link_into_read_only_folder": link_into_read_only_folder,
    "pipe_as_output": pipe_as_output,
    "pipe_in_slot": pipe_in_slot,
    "bind_mounted_target": bind_mounted_target,
    "default_acl": lambda p, f: default_acl(p, f, False),
    "default_acl_other_user": lambda p, f: default_acl(p, f, True),
    "unreadable_slot_of_other_user": unreadable_slot_of_other_user,
    **SAME_FILE_CHECKS,
}


def run_check(prog, name):
    base = tempfile.mkdtemp(prefix="gradlow-safety-%s-" % name)
    os.chmod(base, 0o755)
    folder = os.path.join(base, "run")
    os.mkdir(folder)
    try:
        CHECKS[name](prog, folder)
        return "pass", "PASS %s\n" % name
    except Skip as e:
        return "skip", "SKIPPED %s: %s\n" % (name, e)
    except (Failure, subprocess.TimeoutExpired) as e:
        return "fail", "FAIL %s: %s\n" % (name, e)
    finally:
        for dirpath, dirnames, _ in os.walk(base):
            for d in dirnames:
                os.chmod(os.path.join(dirpath, d), 0o755)
        shutil.rmtree(base, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="Runs the safety checks of gradlow's file layer.")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--program")
    ap.add_argument("--check", action="append", default=[])
    opts = ap.parse_args()
    if opts.list:
        print("\n".join(CHECKS))
        return 0
    if not opts.program:
        ap.error("--program is required")
    if os.name != "posix":
        print("SKIPPED: these checks need a POSIX system")
        return SKIP_STATUS
    prog = Program(opts.program)
    names = opts.check or list(CHECKS)
    counts = {"pass": 0, "fail": 0, "skip": 0}
    try:
        for name in names:
            verdict, text = run_check(prog, name)
            counts[verdict] += 1
            sys.stdout.write(text)
    finally:
        if prog.other is not None:
            shutil.rmtree(os.path.dirname(prog.other), ignore_errors=True)
    if len(names) == 1 and counts["skip"]:
        return SKIP_STATUS
    print("%d passed, %d failed, %d skipped" % (counts["pass"], counts["fail"], counts["skip"]))
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
