#!/usr/bin/env python3
"""Writes N realistic hornblende-garnet-plagioclase microprobe analyses to
standard output in Pelorix's input format, for benchmarks and load tests.

usage: gen_analyses.py N [SEED] > file

The same N and SEED always give the same bytes (the default seed is 1).
Each analysis is a label line, the eleven oxides in weight per cent, then the
garnet xMg, xCa, xFe and the plagioclase xAb. Most analyses leave Fe2O3 at 0
so that the ferric iron is estimated; about one in five gives 2-4 wt% Fe2O3
with FeO lowered by the iron that went into it.
"""

import random
import sys

HEADER = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n"
FEO_PER_FE2O3 = 0.8998  # 2 FeO / Fe2O3 by weight: the FeO a given Fe2O3 replaces

SITES = ("core", "rim", "mantle", "inclusion", "matrix")
SAMPLES = ("amphibole", "hbl", "amph", "hornblende")


def analysis(rng, index):
    sio2 = rng.uniform(40.0, 48.0)
    tio2 = rng.uniform(0.5, 2.0)
    al2o3 = rng.uniform(9.0, 15.0)
    cr2o3 = rng.uniform(0.0, 0.1)
    feo = rng.uniform(12.0, 18.0)
    fe2o3 = 0.0
    if rng.random() < 0.2:
        fe2o3 = rng.uniform(2.0, 4.0)
        feo -= fe2o3 * FEO_PER_FE2O3
    mno = rng.uniform(0.1, 0.4)
    mgo = rng.uniform(8.0, 13.0)
    cao = rng.uniform(10.5, 12.0)
    na2o = rng.uniform(1.0, 2.0)
    k2o = rng.uniform(0.2, 1.0)

    x_mg = rng.uniform(0.10, 0.25)
    x_ca = rng.uniform(0.15, 0.30)
    x_sps = rng.uniform(0.02, 0.05)
    x_fe = 1.0 - x_mg - x_ca - x_sps
    x_ab = rng.uniform(0.55, 0.85)

    label = "%s %s %d" % (rng.choice(SAMPLES), rng.choice(SITES), index)
    oxides = (sio2, tio2, al2o3, cr2o3, fe2o3, feo, mno, mgo, cao, na2o, k2o)
    oxide_text = " ".join("0" if v == 0 else "%.2f" % v for v in oxides)
    mineral_text = "%.3f %.3f %.3f %.3f" % (x_mg, x_ca, x_fe, x_ab)
    return "%s\n%s\n%s\n" % (label, oxide_text, mineral_text)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: gen_analyses.py N [SEED] > file\n")
        return 2
    try:
        count = int(argv[1])
        seed = int(argv[2]) if len(argv) == 3 else 1
    except ValueError:
        sys.stderr.write("usage: gen_analyses.py N [SEED] > file\n")
        return 2
    if count < 0:
        sys.stderr.write("gen_analyses.py: N must not be negative\n")
        return 2

    rng = random.Random(seed)
    out = sys.stdout
    out.write(HEADER)
    chunk = []
    for i in range(1, count + 1):
        chunk.append(analysis(rng, i))
        if len(chunk) == 4096:
            out.write("".join(chunk))
            chunk.clear()
    out.write("".join(chunk))
    out.write("*end of data\n")
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
