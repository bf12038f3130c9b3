#!/usr/bin/env python3
"""Writes a long-form microprobe table of N rows (CSV, one row per spot) to
standard output, for benchmarks and load tests of table inputs.

usage: gen_table.py N [SEED] > file.csv

The same N and SEED always give the same bytes (the default seed is 1). The
rows come in samples of ten spots: eight amphiboles, one garnet and one
plagioclase, with realistic oxide weight per cent, a Total column and some
not-detected cells, as a microprobe program exports them.
"""

import random
import sys

HEADER = ("No.,Comment,Phase,SiO2(Mass%),TiO2(Mass%),Al2O3(Mass%),Cr2O3(Mass%),"
          "FeO(Mass%),MnO(Mass%),MgO(Mass%),CaO(Mass%),Na2O(Mass%),K2O(Mass%),Total(Mass%)\n")


def amphibole(rng):
    return (rng.uniform(40.0, 48.0), rng.uniform(0.5, 2.0), rng.uniform(9.0, 15.0),
            rng.uniform(0.0, 0.1), rng.uniform(12.0, 18.0), rng.uniform(0.1, 0.4),
            rng.uniform(8.0, 13.0), rng.uniform(10.5, 12.0), rng.uniform(1.0, 2.0),
            rng.uniform(0.2, 1.0))


def garnet(rng):
    mg, ca, mn = rng.uniform(2.5, 5.0), rng.uniform(5.0, 8.0), rng.uniform(0.5, 2.5)
    return (rng.uniform(37.0, 38.5), rng.uniform(0.0, 0.1), rng.uniform(20.8, 21.6), None,
            40.0 - mg - ca - mn + rng.uniform(-1.5, 1.0), mn, mg, ca, None, None)


def plagioclase(rng):
    an = rng.uniform(0.15, 0.45)
    return (68.5 - 22.0 * an + rng.uniform(-0.5, 0.5), None, 19.5 + 16.0 * an,
            None, rng.uniform(0.0, 0.2), None, None, 20.0 * an, 11.6 * (1 - an),
            rng.uniform(0.03, 0.2))


def row(number, sample, phase, oxides):
    cells = ["n.d." if v is None else "%.2f" % v for v in oxides]
    total = sum(v for v in oxides if v is not None)
    return "%d,%s,%s,%s,%.2f\n" % (number, sample, phase, ",".join(cells), total)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: gen_table.py N [SEED] > file.csv\n")
        return 2
    try:
        count = int(argv[1])
        seed = int(argv[2]) if len(argv) == 3 else 1
    except ValueError:
        sys.stderr.write("usage: gen_table.py N [SEED] > file.csv\n")
        return 2
    rng = random.Random(seed)
    out = sys.stdout
    out.write(HEADER)
    chunk = []
    for i in range(count):
        sample = "S%05d" % (i // 10 + 1)
        k = i % 10
        if k < 8:
            chunk.append(row(i + 1, sample, "Hbl", amphibole(rng)))
        elif k == 8:
            chunk.append(row(i + 1, sample, "Grt", garnet(rng)))
        else:
            chunk.append(row(i + 1, sample, "Pl", plagioclase(rng)))
        if len(chunk) == 4096:
            out.write("".join(chunk))
            chunk.clear()
    out.write("".join(chunk))
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
