"""How the test runners start the program: under a file-size limit, and as
an unprivileged user when the tests run as root (root ignores file modes),
from a copy of the program that this user can reach."""

import os
import resource
import shutil
import signal

UNPRIVILEGED_UID = 65534


def reachable_copy(program, folder):
    """Copies `program` into `folder` (made if missing), both open to every
    user, and returns the copy's path: the build directory may lie in a
    folder that only its owner can enter (a checkout under a 0700 home or
    temporary folder)."""
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy(program, copy)
    os.chmod(folder, 0o755)
    os.chmod(copy, 0o755)
    return copy


def child_setup(fsize=None, unprivileged=False, ignore_xfsz=True):
    """A preexec_fn: the file-size limit (SIGXFSZ ignored unless asked
    otherwise, so that a write past it fails with EFBIG), then the
    unprivileged user."""
    def setup():
        if fsize is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_xfsz else signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if unprivileged:
            os.setgroups([])
            os.setgid(UNPRIVILEGED_UID)
            os.setuid(UNPRIVILEGED_UID)
    return setup
