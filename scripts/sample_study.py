#!/usr/bin/python3
"""Replicate study of a sample's combined P-T: bias, spread and coverage
against a known truth.

usage: sample_study.py [--replicates N | --quick] [--seed S] [--n 2,4,8,16,32]
                       [--noise cations|wt] [--batch PELORIX_BATCH]
                       [--base TABLE]... [--keep DIR]
                       [--max-bias-T C] [--max-bias-P KBAR]
                       [--max-outside-T SHARE] [--min-coverage SHARE]
                       [--require-all] [-- PELORIX_BATCH_ARGS...]

/usr/bin/python3 with numpy; pelorix-batch from build/ unless --batch.

Base assemblages. Every hornblende spot of every rock of the base tables
(default examples/probe_export.csv and examples/probe_raw_export.csv, read
here as long tables with a phase column or as raw exports whose comment names
the mineral) is one base assemblage, with the rock's mean garnet (its rims
when the comments name rims, else all its garnet spots) and its mean
plagioclase. Bases whose three compositions repeat another's are dropped.

Truth. The intersection of each base's noise-free assemblage: one analysis,
the base hornblende with the base garnet and plagioclase, evaluated by
pelorix-batch with the same extra arguments as the replicates.

Replicates. A sample of n hornblende spots gets n noisy copies of its base
hornblende, 4 noisy copies of the base garnet and 3 of the base plagioclase
(samples take the bases in turn). Each oxide of each copy is the base's
weight per cent plus a normal deviate of sd 0.015 c + 0.005 wt%, c the
oxide's cations per 23 oxygens with all iron as FeO (the program's default
oxide model, applied to the oxides of all three minerals as a table gives
them); with --noise wt the sd is 0.015 w + 0.005 wt%, w the oxide's weight
per cent (some 6 times larger for the major oxides). An oxide that is 0 in
the base (not analysed) stays 0. The draws come from numpy's default
generator seeded with (seed, n), so a row of the table does not depend on
which other n are run.

Each n is written as one long table (Sample, Phase, Position, oxides) and run
through

    pelorix-batch --csv NAME_t.csv --samples NAME_s.csv ARGS... NAME.csv

From the sample table (columns found by name: T_C, P_kbar, T_sd_C, P_sd_kbar,
TP_corr and, where present, ellipse_k) and the results table (sample, group,
intersection_T_C, intersection_P_kbar; spots that warned or extrapolated left
out, as the sample combination leaves them out) it prints, per n and for T
and P: the mean error with its standard error, the RMSE, the same for the
plain mean of the spots' intersections, the share of samples outside the
range of their own spots' intersections, the share whose truth lies within
1.96 sd, and the share whose truth lies inside the estimate's 95 % ellipse
(Mahalanobis distance at most ellipse_k, else 2.448).

The bounds (--max-bias-T and so on; --require-all: every sample has an
estimate) are checked on every n after the table is printed; the script exits
1 when one is exceeded, naming it, and 2 when a run fails. The same arguments
give the same output byte for byte.
"""

import argparse
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

OXIDES = ("SiO2", "TiO2", "Al2O3", "Cr2O3", "FeO", "MnO", "MgO", "CaO", "Na2O", "K2O")
# Molecular weight, oxygens and cations per oxide (the program's oxide table).
MOLAR_MASS = np.array([60.09, 79.9, 101.94, 152.02, 71.85, 70.94, 40.32, 56.08, 61.98, 94.2])
OXYGENS = np.array([2, 2, 3, 3, 1, 1, 1, 1, 1, 1], dtype=float)
CATIONS = np.array([1, 1, 2, 2, 1, 1, 1, 1, 2, 2], dtype=float)
OXIDE_REL_SD = 0.015  # wt% per cation per 23 oxygens
OXIDE_ABS_SD = 0.005  # wt%

GARNET_SPOTS = 4
PLAGIOCLASE_SPOTS = 3
NOISE_WORDS = {"cations": "0.015 c + 0.005 wt% (c cations per 23 O)",
               "wt": "0.015 wt% + 0.005 wt%"}
DEFAULT_K = 2.448  # sqrt of chi-square(2 d.o.f.) at 0.95: the 95 % ellipse

PHASE_WORDS = {
    "amp": "Hbl", "amph": "Hbl", "amphibole": "Hbl", "hb": "Hbl", "hbl": "Hbl",
    "hornblende": "Hbl", "grt": "Grt", "gt": "Grt", "garnet": "Grt",
    "pl": "Pl", "plag": "Pl", "plagioclase": "Pl",
}
NOT_DETECTED = re.compile(r"^\s*(|n\.?d\.?|bdl|b\.d\.l\.|-|n/a|<.*)\s*$", re.IGNORECASE)


def Fail(message):
    sys.stderr.write("sample_study.py: " + message + "\n")
    sys.exit(2)


def OxideOfHeader(name):
    """The oxide a column holds (SiO2, SiO2(Mass%), FeOt ...), or None."""
    match = re.match(r"^\s*([A-Za-z0-9]+?)(t|T|\*|tot)?(\s|\(|\[|_wt|$)", name)
    if not match:
        return None
    for oxide in OXIDES:
        if match.group(1).lower() == oxide.lower():
            return oxide
    return None


def ReadNumber(cell):
    return 0.0 if NOT_DETECTED.match(cell) else float(cell)


def ReadBaseTable(path):
    """Rocks of a long table or raw export: {rock: {phase: [(position, oxides)]}}."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    lower = [h.strip().lower() for h in header]
    phase_col = next((i for i, h in enumerate(lower) if h in ("phase", "mineral", "min")), None)
    sample_col = None
    for name in ("sample", "sample_id", "sample id", "sample name", "comment", "name"):
        if name in lower:
            sample_col = lower.index(name)
            break
    if sample_col is None:
        Fail(f"{path}: no sample or comment column")
    oxide_cols = {}
    for i, h in enumerate(header):
        oxide = OxideOfHeader(h)
        if oxide and oxide not in oxide_cols:
            oxide_cols[oxide] = i
    rocks = {}
    for row in rows[1:]:
        if not any(cell.strip() for cell in row):
            continue
        comment = row[sample_col].strip()
        position = "rim" if re.search(r"\brim\b", comment, re.I) else (
            "core" if re.search(r"\bcore\b", comment, re.I) else "")
        if phase_col is not None:
            rock, phase = comment, PHASE_WORDS.get(row[phase_col].strip().lower())
        else:
            # Raw export: "GH12 grt rim 1", "5-1_pl_2": the rock, then the mineral.
            match = re.match(r"^(.+?)[\s_-]+([A-Za-z]+)(?![A-Za-z])", comment)
            rock, phase = (match.group(1), PHASE_WORDS.get(match.group(2).lower())) \
                if match else (comment, None)
        if phase is None:
            continue
        oxides = np.array([ReadNumber(row[oxide_cols[o]]) if o in oxide_cols else 0.0
                           for o in OXIDES])
        rocks.setdefault(rock, {}).setdefault(phase, []).append((position, oxides))
    return rocks


def BaseAssemblages(paths):
    """(name, hornblende, garnet, plagioclase) oxides of each distinct base."""
    bases, seen = [], set()
    for path in paths:
        for rock, phases in ReadBaseTable(path).items():
            if not all(p in phases for p in ("Hbl", "Grt", "Pl")):
                continue
            rims = [ox for pos, ox in phases["Grt"] if pos == "rim"]
            garnet = np.mean(rims or [ox for _, ox in phases["Grt"]], axis=0)
            plagioclase = np.mean([ox for _, ox in phases["Pl"]], axis=0)
            for k, (_, hornblende) in enumerate(phases["Hbl"], start=1):
                key = tuple(np.round(np.concatenate([hornblende, garnet, plagioclase]), 6))
                if key in seen:
                    continue
                seen.add(key)
                bases.append((f"{os.path.basename(path)}:{rock}:hbl{k}",
                              hornblende, garnet, plagioclase))
    if not bases:
        Fail("no rock with hornblende, garnet and plagioclase in the base tables")
    return bases


def OxideSd(oxides, basis):
    """The sd (wt%) of each oxide: 0.015 c + 0.005 with c its cations per 23 O
    (basis "cations", the program's default model) or 0.015 w + 0.005 with w
    its weight per cent (basis "wt"); 0 for an oxide not analysed."""
    if basis == "wt":
        scale = oxides
    else:
        moles = oxides / MOLAR_MASS
        scale = CATIONS * moles * (23.0 / np.sum(OXYGENS * moles))
    return np.where(oxides > 0, OXIDE_REL_SD * scale + OXIDE_ABS_SD, 0.0)


# Every garnet spot a rim and every plagioclase one of the matrix, so that
# --garnet-spots rim and --plagioclase-spots matrix take them all.
POSITIONS = {"Hbl": "", "Grt": "rim", "Pl": "matrix"}


def WriteTable(path, samples):
    """samples: [(name, [(phase, oxides)])] as a long table with a phase column."""
    with open(path, "w", newline="") as f:
        f.write("Sample,Phase,Position," + ",".join(OXIDES) + "\n")
        for name, spots in samples:
            for phase, oxides in spots:
                cells = ["0" if v == 0 else f"{v:.6f}" for v in oxides]
                f.write(f"{name},{phase},{POSITIONS[phase]}," + ",".join(cells) + "\n")


def ReadCsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def Number(row, column):
    """A table's number by its header name; NaN when empty or absent."""
    cell = (row.get(column) or "").strip()
    try:
        return float(cell) if cell else math.nan
    except ValueError:
        return math.nan


def RunBatch(batch, directory, table, extra):
    stem = os.path.splitext(table)[0]
    results, samples = stem + "_t.csv", stem + "_s.csv"
    command = [batch, "--quiet", "--csv", results, "--samples", samples] + extra + [table]
    try:
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    except OSError as error:
        Fail(f"{batch}: {error.strerror}")
    if run.returncode != 0:
        Fail(f"{' '.join(command)} exited {run.returncode}:\n{run.stderr}")
    return ReadCsv(results), ReadCsv(samples)


def SpotsBySample(results):
    """The finite intersections of the analyses a sample combines, by (sample, group)."""
    spots = {}
    for row in results:
        if row.get("warned") == "true" or row.get("intersection_extrapolated") == "true":
            continue
        t, p = Number(row, "intersection_T_C"), Number(row, "intersection_P_kbar")
        if math.isfinite(t) and math.isfinite(p):
            spots.setdefault((row.get("sample", ""), row.get("group", "")), []).append((t, p))
    return spots


def Truths(batch, directory, bases, extra):
    table = os.path.join(directory, "truth.csv")
    WriteTable(table, [(f"base{b:02d}", [("Hbl", h), ("Grt", g), ("Pl", p)])
                       for b, (_, h, g, p) in enumerate(bases)])
    results, _ = RunBatch(batch, directory, table, extra)
    truth = {}
    for row in results:
        truth[row["sample"]] = (Number(row, "intersection_T_C"), Number(row, "intersection_P_kbar"))
    out = []
    for b, (name, *_rest) in enumerate(bases):
        t, p = truth.get(f"base{b:02d}", (math.nan, math.nan))
        if not (math.isfinite(t) and math.isfinite(p)):
            Fail(f"base {name}: its noise-free assemblage has no finite intersection")
        out.append((t, p))
    return out


def Replicates(bases, n, count, seed, basis):
    rng = np.random.default_rng([seed, n])
    sds = [(OxideSd(h, basis), OxideSd(g, basis), OxideSd(p, basis)) for _, h, g, p in bases]
    samples, base_of = [], []
    for i in range(count):
        b = i % len(bases)
        _, h, g, p = bases[b]
        sh, sg, sp = sds[b]
        spots = [("Hbl", h + sh * rng.standard_normal(len(OXIDES))) for _ in range(n)]
        spots += [("Grt", g + sg * rng.standard_normal(len(OXIDES))) for _ in range(GARNET_SPOTS)]
        spots += [("Pl", p + sp * rng.standard_normal(len(OXIDES)))
                  for _ in range(PLAGIOCLASE_SPOTS)]
        samples.append((f"n{n:02d}-{i:05d}", spots))
        base_of.append(b)
    return samples, base_of


def Summary(errors):
    e = np.asarray(errors)
    if len(e) == 0:
        return math.nan, math.nan, math.nan
    se = float(np.std(e, ddof=1) / math.sqrt(len(e))) if len(e) > 1 else math.nan
    return float(np.mean(e)), se, float(math.sqrt(np.mean(e * e)))


def Study(batch, directory, bases, truths, n, count, seed, basis, extra):
    samples, base_of = Replicates(bases, n, count, seed, basis)
    table = os.path.join(directory, f"replicates_n{n:02d}.csv")
    WriteTable(table, samples)
    results, sample_rows = RunBatch(batch, directory, table, extra)
    spots = SpotsBySample(results)
    base_by_name = {name: base_of[i] for i, (name, _) in enumerate(samples)}
    err = {"T": [], "P": [], "mean_T": [], "mean_P": []}
    outside = {"T": 0, "P": 0}
    within = {"T": 0, "P": 0}
    ellipse = 0
    estimated = 0
    for row in sample_rows:
        name = row.get("sample", "")
        if name not in base_by_name:
            continue
        truth_t, truth_p = truths[base_by_name[name]]
        own = spots.get((name, row.get("group", "")), [])
        if own:
            err["mean_T"].append(np.mean([t for t, _ in own]) - truth_t)
            err["mean_P"].append(np.mean([p for _, p in own]) - truth_p)
        t, p = Number(row, "T_C"), Number(row, "P_kbar")
        if not (math.isfinite(t) and math.isfinite(p)):
            continue
        estimated += 1
        et, ep = t - truth_t, p - truth_p
        err["T"].append(et)
        err["P"].append(ep)
        if own:
            ts, ps = [s[0] for s in own], [s[1] for s in own]
            outside["T"] += t < min(ts) or t > max(ts)
            outside["P"] += p < min(ps) or p > max(ps)
        st, sp, r = Number(row, "T_sd_C"), Number(row, "P_sd_kbar"), Number(row, "TP_corr")
        within["T"] += abs(et) <= 1.96 * st
        within["P"] += abs(ep) <= 1.96 * sp
        k = Number(row, "ellipse_k")
        k = k if math.isfinite(k) else DEFAULT_K
        r = r if math.isfinite(r) else 0.0
        # Mahalanobis distance of the truth from the estimate, squared.
        zt, zp = et / st, ep / sp
        d2 = (zt * zt - 2 * r * zt * zp + zp * zp) / (1 - r * r)
        ellipse += d2 <= k * k
    share = (lambda x: x / estimated) if estimated else (lambda x: math.nan)
    return {
        "n": n, "samples": count, "estimated": estimated,
        "T": Summary(err["T"]), "P": Summary(err["P"]),
        "mean_T": Summary(err["mean_T"]), "mean_P": Summary(err["mean_P"]),
        "outside_T": share(outside["T"]), "outside_P": share(outside["P"]),
        "within_T": share(within["T"]), "within_P": share(within["P"]),
        "ellipse": share(ellipse),
        "has_k": bool(sample_rows) and "ellipse_k" in sample_rows[0],
    }


def PrintTables(rows, header):
    print(header)
    print()
    for var, unit, digits in (("T", "°C", 1), ("P", "kbar", 3)):
        print(f"| hornblende spots | samples | mean {var} error ± se | {var} RMSE "
              f"| plain mean of the spots: mean error | plain mean: RMSE "
              f"| outside the {var} range of their spots | truth within 1.96 sd |")
        print("|---|---|---|---|---|---|---|---|")
        for r in rows:
            bias, se, rmse = r[var]
            mbias, _, mrmse = r["mean_" + var]
            print(f"| {r['n']} | {r['estimated']} of {r['samples']} "
                  f"| {bias:.{digits + 1}f} ± {se:.{digits + 1}f} {unit} "
                  f"| {rmse:.{digits}f} {unit} "
                  f"| {mbias:.{digits + 1}f} {unit} | {mrmse:.{digits}f} {unit} "
                  f"| {100 * r['outside_' + var]:.1f} % | {100 * r['within_' + var]:.1f} % |")
        print()
    k = "the table's ellipse_k" if rows and rows[0]["has_k"] else f"k = {DEFAULT_K}"
    print(f"| hornblende spots | truth inside the 95 % ellipse ({k}) |")
    print("|---|---|")
    for r in rows:
        print(f"| {r['n']} | {100 * r['ellipse']:.1f} % |")


def CheckBounds(rows, args):
    failures = []
    for r in rows:
        if args.max_bias_T is not None and not abs(r["T"][0]) <= args.max_bias_T:
            failures.append(f"n = {r['n']}: mean T error {r['T'][0]:.3f} °C exceeds "
                            f"±{args.max_bias_T} °C")
        if args.max_bias_P is not None and not abs(r["P"][0]) <= args.max_bias_P:
            failures.append(f"n = {r['n']}: mean P error {r['P'][0]:.4f} kbar exceeds "
                            f"±{args.max_bias_P} kbar")
        if args.max_outside_T is not None and not r["outside_T"] <= args.max_outside_T:
            failures.append(f"n = {r['n']}: {r['outside_T']:.3f} of the samples outside "
                            f"their spots' T range, above {args.max_outside_T}")
        if args.min_coverage is not None and not r["ellipse"] >= args.min_coverage:
            failures.append(f"n = {r['n']}: 95 % ellipse coverage {r['ellipse']:.3f} "
                            f"below {args.min_coverage}")
        if r["estimated"] < r["samples"] and args.require_all:
            failures.append(f"n = {r['n']}: {r['samples'] - r['estimated']} samples "
                            "without an estimate")
    for line in failures:
        sys.stderr.write("sample_study.py: bound exceeded: " + line + "\n")
    return not failures


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    parser = argparse.ArgumentParser(
        description="Replicate study of pelorix-batch --samples against a known truth; "
                    "arguments after -- go to pelorix-batch.")
    parser.add_argument("--replicates", type=int, default=2000,
                        help="samples per number of hornblende spots (default 2000)")
    parser.add_argument("--quick", action="store_true",
                        help="60 samples per n, for a test (overrides --replicates)")
    parser.add_argument("--seed", type=int, default=20261230)
    parser.add_argument("--n", default="2,4,8,16,32",
                        help="numbers of hornblende spots per sample (default 2,4,8,16,32)")
    parser.add_argument("--noise", choices=("cations", "wt"), default="cations",
                        help="the oxides' noise: 0.015 c + 0.005 wt%%, c the cations per "
                             "23 O (default), or 0.015 wt%% + 0.005")
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "pelorix-batch"))
    parser.add_argument("--base", action="append",
                        help="a table of real rocks to take the bases from (repeatable)")
    parser.add_argument("--keep", help="write the tables into this folder and keep them")
    parser.add_argument("--max-bias-T", type=float, help="bound on |mean T error| (°C)")
    parser.add_argument("--max-bias-P", type=float, help="bound on |mean P error| (kbar)")
    parser.add_argument("--max-outside-T", type=float,
                        help="bound on the share of samples outside their spots' T range")
    parser.add_argument("--min-coverage", type=float,
                        help="least share of truths inside the 95 %% ellipse")
    parser.add_argument("--require-all", action="store_true",
                        help="fail when a sample has no estimate")
    args = parser.parse_args(argv)
    if os.sep in args.batch:  # the runs start in their own folder
        args.batch = os.path.abspath(args.batch)
    count = 60 if args.quick else args.replicates
    if count < 2:
        parser.error("--replicates must be at least 2")
    try:
        ns = [int(v) for v in args.n.split(",")]
    except ValueError:
        parser.error(f"--n {args.n}: not a list of numbers")
    if any(n < 1 for n in ns):
        parser.error("--n: each number of spots must be at least 1")
    bases = BaseAssemblages(args.base or [os.path.join(ROOT, "examples", "probe_export.csv"),
                                          os.path.join(ROOT, "examples", "probe_raw_export.csv")])

    def Run(directory):
        truths = Truths(args.batch, directory, bases, extra)
        return [Study(args.batch, directory, bases, truths, n, count, args.seed, args.noise,
                      extra)
                for n in ns]

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        rows = Run(os.path.abspath(args.keep))
    else:
        with tempfile.TemporaryDirectory(prefix="sample_study.") as directory:
            rows = Run(directory)
    header = (f"Replicate study: {len(bases)} base assemblages, {count} samples per n "
              f"({GARNET_SPOTS} garnet and {PLAGIOCLASE_SPOTS} plagioclase spots each), "
              f"oxide noise {NOISE_WORDS[args.noise]}, seed {args.seed}, "
              f"pelorix-batch arguments: {' '.join(extra) or '(none)'}.")
    PrintTables(rows, header)
    sys.exit(0 if CheckBounds(rows, args) else 1)


if __name__ == "__main__":
    main()
