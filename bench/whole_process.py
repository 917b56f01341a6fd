#!/usr/bin/env python3
"""Times whole gradlow runs against cp of the same bare data.

Decoding and encoding of a standard Deluxe savegame (618873 bytes of game
data) and of a TTDPatch one with the largest vehicle array (4862073 bytes).
Both sides move the same bytes: cp copies the bare data file, which decoding
writes and encoding reads. Runs are paired: each round runs gradlow and cp
once each, in a random order, and every run writes a new file (the output
is removed before it; replacing an existing file costs the file system
more). Printed per case: the median times, the median of the rounds' ratios
and its spread (the middle half of the ratios, and the whole range). Not
part of the tests: timings depend on the machine and on what else it runs.

    python3 bench/whole_process.py [--program build/gradlow] [--runs 101]
                                   [--baseline other/gradlow]

With --baseline, a second program is timed in the same rounds, paired with
the same cp run, for a before-and-after table.
"""

import argparse
import os
import random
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


def timed(argv, cwd, output):
    """Wall time of one run of `argv`, which writes the new file `output`."""
    try:
        os.remove(os.path.join(cwd, output))
    except FileNotFoundError:
        pass
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def quantile(values, q):
    ordered = sorted(values)
    pos = q * (len(ordered) - 1)
    low = int(pos)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (pos - low)


def paired_rounds(sides, cp_argv, cwd, runs):
    """`sides`: (name, argv) of the programs; returns their times and those
    of cp, round by round."""
    times = {name: [] for name, _ in sides}
    times["cp"] = []
    jobs = [(name, argv) for name, argv in sides] + [("cp", cp_argv)]
    for _ in range(runs):
        random.shuffle(jobs)
        for name, argv in jobs:
            times[name].append(timed(argv, cwd, argv[-1]))
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default="build/gradlow")
    ap.add_argument("--baseline", help="a second program, timed in the same rounds")
    ap.add_argument("--runs", type=int, default=101)
    args = ap.parse_args()
    programs = [("gradlow", os.path.abspath(args.program))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))

    with tempfile.TemporaryDirectory() as tmp:
        cases = [("Deluxe", TTD_BIG_SIZE, 0),
                 ("TTDPatch x40", TTD_BIG_SIZE + 39 * VEHICLE_ARRAY_SIZE, 40)]
        print(f"{'file':<14}{'operation':<10}{'program':<10}{'bytes in':>10}{'bytes out':>10}"
              f"{'ms':>8}{'cp ms':>8}{'ratio':>7}{'middle half':>14}{'range':>14}")
        for label, size, ext_byte in cases:
            work = os.path.join(tmp, str(size))
            os.mkdir(work)
            with open(os.path.join(work, "Bench.big"), "wb") as f:
                f.write(deluxe(size, ext_byte))
            os.mkdir(os.path.join(work, "saves"))
            subprocess.run([programs[0][1], "-e", "Bench.big", "saves/"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            save = os.path.join("saves", sorted(os.listdir(os.path.join(work, "saves")))[0])
            cp_argv = ["cp", "Bench.big", "copy.bin"]
            for op, infile, outfile, flag in [("decode", save, "out.big", "-d"),
                                              ("encode", "Bench.big", "out.sv1", "-e")]:
                sides = [(name, [path, flag, infile, outfile]) for name, path in programs]
                times = paired_rounds(sides, cp_argv, work, args.runs)
                in_size = os.path.getsize(os.path.join(work, infile))
                out_size = os.path.getsize(os.path.join(work, outfile))
                for name, _ in programs:
                    ratios = [p / c for p, c in zip(times[name], times["cp"])]
                    middle = f"{quantile(ratios, 0.25):.2f}-{quantile(ratios, 0.75):.2f}"
                    whole = f"{min(ratios):.2f}-{max(ratios):.2f}"
                    print(f"{label:<14}{op:<10}{name:<10}{in_size:>10}{out_size:>10}"
                          f"{statistics.median(times[name]) * 1e3:>8.3f}"
                          f"{statistics.median(times['cp']) * 1e3:>8.3f}"
                          f"{statistics.median(ratios):>7.2f}{middle:>14}{whole:>14}",
                          flush=True)


if __name__ == "__main__":
    main()
