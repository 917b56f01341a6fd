#!/usr/bin/env python3
"""Writes the uncompressed games that the browser test needs and the
repository does not ship into a folder, made by the end-to-end cases' own
builders.

  make_fixtures.py FOLDER
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import fixtures  # noqa: E402

# A TTDPatch game of 5 MB: the largest vehicle array (multiplier 40) and a
# chunk of extra data behind the game data.
GAMES = {
    "Big Patch Game.big": fixtures.deluxe(ext=40, fmt="new", chunks=[(1, bytes(range(250)) * 600)]),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, blob in GAMES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(blob.get(None))


if __name__ == "__main__":
    main()
