#!/usr/bin/env python3
"""Writes the sample savegame TRT00.SV1 with gradlow.

Builds the bare data of a small synthetic Transport Tycoon Deluxe game in a
temporary directory, under the name "Gradlow Sample Game.big" (the title
travels in the file name), and runs

    gradlow -e "Gradlow Sample Game.big" <output directory>/

which compresses it into TRT00.SV1 there. Rerunning it overwrites that file,
since gradlow finds the savegame with the same title.

Usage: make_sample.py --program PATH [--out-dir DIR]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

TITLE = 'Gradlow Sample Game'
SIZE = 618873      # bare Transport Tycoon Deluxe data
DATE = 10958       # days since 1920-01-01: 1950-01-01
MAX_LOAN = 300     # thousands
OUTPUT = 'TRT00.SV1'


def bare_data():
    """The least a loader needs: one town, a maximum loan, a date, one player;
    all else is zero (no vehicles, no stations, a flat temperate map)."""
    d = bytearray(SIZE)
    struct.pack_into('<H', d, 0, DATE)
    struct.pack_into('<H', d, 612, 0x8080)     # town 0 at x 128, y 128
    struct.pack_into('<H', d, 616, 0x20C1)     # an automatic town name
    struct.pack_into('<H', d, 487702, MAX_LOAN)
    d[487672] = 0                              # player 1 plays company 0
    d[487673] = 0xFF                           # no second player
    return bytes(d)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--program', required=True,
                    help='path to the gradlow executable')
    ap.add_argument('--out-dir', default=here,
                    help='where TRT00.SV1 goes (default: this directory)')
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    out_dir = os.path.abspath(args.out_dir)

    before = set(os.listdir(out_dir))
    with tempfile.TemporaryDirectory(prefix='gradlow-sample-') as tmp:
        big = TITLE + '.big'
        with open(os.path.join(tmp, big), 'wb') as f:
            f.write(bare_data())
        r = subprocess.run([program, '-e', big, out_dir + '/'], cwd=tmp,
                           stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        print('gradlow failed with exit status %d' % r.returncode,
              file=sys.stderr)
        return 1
    added = sorted(set(os.listdir(out_dir)) - before - {OUTPUT})
    if added:
        # Slot 00 held a savegame with another title.
        print('gradlow wrote %s instead of %s' % (', '.join(added), OUTPUT),
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
