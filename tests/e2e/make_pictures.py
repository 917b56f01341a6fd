#!/usr/bin/env python3
"""Writes the golden pictures of the map cases (pictures/NAME.png) anew
from a run of each case, after a deliberate change of the pictures. The
cases' "map" checks then show that the new pictures still show their
games; review them before committing.

Usage: make_pictures.py --program build/gradlow
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases_map  # noqa: E402
from casedef import DIR  # noqa: E402
from run_e2e import Context  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    args = ap.parse_args()
    ctx = Context(args.program)
    for c in cases_map.CASES:
        pictures = {path: ref for path, ref in c["after"].items() if ref in c["refs"]}
        if not pictures:
            continue
        with tempfile.TemporaryDirectory(prefix="gradlow-pictures-") as work:
            for path, blob in c["files"].items():
                full = os.path.join(work, path)
                if blob is DIR:
                    os.makedirs(full, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(blob.get(ctx))
            subprocess.run(ctx.command(c["args"]), cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            for path, ref in pictures.items():
                target = os.path.join(HERE, "pictures", ref + ".png")
                shutil.copyfile(os.path.join(work, path), target)
                print("wrote %s" % os.path.relpath(target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
