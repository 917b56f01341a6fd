#!/usr/bin/env python3
"""Times whole gradlow runs against cp of the same input file.

Decoding and encoding of a standard Deluxe savegame (618873 bytes of game
data) and of a TTDPatch one with the largest vehicle array (4862073 bytes),
side by side in one run, each repeated; prints the median times and the
ratios to cp. Not part of the tests: timings depend on the machine.

    python3 bench/whole_process.py [--program build/gradlow] [--runs 41]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

TTD_BIG_SIZE = 618873
VEHICLE_ARRAY_SIZE = 108800


def game_data(size, seed):
    """Realistic bare data: mostly zeros and runs, with stretches of varied
    bytes, like the map arrays of a played game."""
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        kind = rnd.random()
        if kind < 0.45:
            out += bytes(rnd.randint(20, 600))
        elif kind < 0.8:
            out += bytes([rnd.randint(0, 255)]) * rnd.randint(2, 200)
        else:
            out += bytes(rnd.randint(0, 255) for _ in range(rnd.randint(1, 150)))
    del out[size:]
    return out


def deluxe(size, ext_byte):
    data = game_data(size, size)
    data[150714] = ext_byte
    data[150716:150718] = b"\0\0"   # no chunks, old format
    data[281780:281784] = b"\0\0\0\0"
    shift = size - TTD_BIG_SIZE
    data[487672 + shift] = 0        # one player
    data[487673 + shift] = 0xFF
    return data


def median_seconds(argv, cwd, runs, output):
    """Median wall time of `argv`; `output` is removed before each run, so
    that every run writes a new file (replacing an existing one costs the
    file system more, the same for both programs)."""
    times = []
    for _ in range(runs):
        try:
            os.remove(os.path.join(cwd, output))
        except FileNotFoundError:
            pass
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default="build/gradlow")
    ap.add_argument("--runs", type=int, default=41)
    args = ap.parse_args()
    program = os.path.abspath(args.program)

    with tempfile.TemporaryDirectory() as tmp:
        cases = [("Deluxe", TTD_BIG_SIZE, 0),
                 ("TTDPatch x40", TTD_BIG_SIZE + 39 * VEHICLE_ARRAY_SIZE, 40)]
        print(f"{'file':<14}{'operation':<10}{'bytes in':>10}{'gradlow ms':>12}{'cp ms':>9}{'ratio':>8}")
        for label, size, ext_byte in cases:
            work = os.path.join(tmp, str(size))
            os.mkdir(work)
            with open(os.path.join(work, "Bench.big"), "wb") as f:
                f.write(deluxe(size, ext_byte))
            os.mkdir(os.path.join(work, "saves"))
            subprocess.run([program, "-e", "Bench.big", "saves/"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            save = os.path.join("saves", sorted(os.listdir(os.path.join(work, "saves")))[0])
            jobs = [("decode", save, [program, "-d", save, "out.big"]),
                    ("encode", "Bench.big", [program, "-e", "Bench.big", "out.sv1"])]
            for op, infile, argv in jobs:
                t_prog = median_seconds(argv, work, args.runs, argv[-1])
                t_cp = median_seconds(["cp", infile, "copy.bin"], work, args.runs, "copy.bin")
                in_size = os.path.getsize(os.path.join(work, infile))
                print(f"{label:<14}{op:<10}{in_size:>10}{t_prog * 1e3:>12.3f}{t_cp * 1e3:>9.3f}"
                      f"{t_prog / t_cp:>8.2f}")


if __name__ == "__main__":
    main()
