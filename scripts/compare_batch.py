#!/usr/bin/env python3
"""Runs two builds of pelorix-batch on every file of a corpus and compares
what they produce, byte for byte.

usage: compare_batch.py OLD_BATCH NEW_BATCH CORPUS_DIR [--jobs N] [--pairs]
                        [--timeout SECONDS] [--tmp DIR] [--no-table]
                        [--new-name NAME] [--extra="OPTIONS"]

For each input file and each binary, in a fresh temporary directory holding a
copy of the input, it runs

    BATCH -o report.txt --csv table.csv INPUT

(killed after 60 s, reported as "timeout") and keeps the exit status,
standard output, standard error, report.txt, table.csv, the names of any other
files left in the directory and whether the input was changed. The temporary
directory's path is replaced by @TMPDIR@ before comparing, so that messages
naming it do not differ only by where they ran. With --new-name NAME the new
command is another front end of the same run (the browser module's Node
runner) that starts its messages with "NAME: ": they are read as
"pelorix-batch: ".

With --pairs it also runs each binary on consecutive pairs of files at once
(BATCH A B, each report written beside its input as *_o.txt), in the order of
MANIFEST.tsv, to compare runs that carry the calculation from one input to
the next. Its summary is printed separately. --extra="OPTIONS" adds the
options (split as a shell would) to every single-input run of both commands.

CORPUS_DIR/MANIFEST.tsv (written by gen_corpus.py) gives each file's category
and header_ok; without it the category is the part of the name before the
first "_" and every file counts as header_ok.

Exit status: 0 when every file with header_ok=1 (and, with --pairs, every pair
of two such files) gave identical results in every item, 1 otherwise, 2 on
bad usage.
"""

import argparse
import shlex
import collections
import concurrent.futures
import difflib
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 60
PLACEHOLDER = b"@TMPDIR@"
# A report larger than this is a runaway; the batch program takes the limit
# as a write error instead of filling the disk.
FILE_SIZE_LIMIT = 256 * 1024 * 1024
SHOWN_DIFFERENCES = 10
DIFF_LINES = 16


class Run:
    """What one binary did with one input (or one pair of inputs)."""

    def __init__(self):
        self.items = collections.OrderedDict()
        self.status = None  # exit code, "signal N" or "timeout"
        self.seconds = 0.0


def status_text(returncode):
    if returncode is None:
        return "timeout"
    if returncode < 0:
        try:
            name = signal.Signals(-returncode).name
        except ValueError:
            name = str(-returncode)
        return "signal %s" % name
    return str(returncode)


def read_optional(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_binary(binary, args, cwd, stdout_path, stderr_path, timeout):
    """Runs binary with args in cwd, its output going to the two files.
    Returns the exit code, or None when it timed out and was killed."""
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        proc = subprocess.Popen([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            return None


def scrub(data, tmp_paths):
    if data is None:
        return None
    for p in tmp_paths:
        data = data.replace(p, PLACEHOLDER)
    return data


def execute(binary, inputs, corpus, tmp_root, single, timeout, table=True, program=None,
            extra=()):
    """Runs binary on the named inputs of the corpus in a fresh directory.
    single: one input with -o report.txt --csv table.csv (without --csv when
    table is false); else the inputs with their reports beside them.
    program: the name that starts the binary's messages, if not pelorix-batch."""
    run = Run()
    base = tempfile.mkdtemp(prefix="cmpbatch-", dir=tmp_root)
    try:
        work = os.path.join(base, "work")
        os.mkdir(work)
        for name in inputs:
            shutil.copyfile(os.path.join(corpus, name), os.path.join(work, name))
        if single:
            args = (["-o", "report.txt"] + (["--csv", "table.csv"] if table else []) + list(extra)
                    + [inputs[0]])
        else:
            args = list(inputs)
        stdout_path = os.path.join(base, "stdout")
        stderr_path = os.path.join(base, "stderr")
        started = time.monotonic()
        returncode = run_binary(os.path.abspath(binary), args, work, stdout_path, stderr_path,
                                timeout)
        run.seconds = time.monotonic() - started
        run.status = status_text(returncode)

        tmp_paths = sorted({os.fsencode(p) for p in (work, os.path.realpath(work), base,
                                                      os.path.realpath(base))},
                           key=len, reverse=True)
        run.items["exit status"] = run.status.encode() + b"\n"
        run.items["stdout"] = scrub(read_optional(stdout_path), tmp_paths)
        run.items["stderr"] = scrub(read_optional(stderr_path), tmp_paths)
        if program and run.items["stderr"]:
            prefix = os.fsencode(program) + b": "
            run.items["stderr"] = b"".join(
                b"pelorix-batch: " + line[len(prefix):] if line.startswith(prefix) else line
                for line in run.items["stderr"].splitlines(keepends=True))
        if single:
            outputs = ["report.txt"] + (["table.csv"] if table else [])
        else:
            outputs = [os.path.splitext(name)[0] + "_o.txt" for name in inputs]
        for number, name in enumerate(outputs, 1):
            # Reports of a pair are named by position, so that tallies add up
            # across pairs.
            item = name if single else "report of input %d" % number
            run.items[item] = scrub(read_optional(os.path.join(work, name)), tmp_paths)
        # Anything else the program left behind, and whether the inputs are intact.
        expected = set(inputs) | set(outputs)
        others = sorted(set(os.listdir(work)) - expected)
        listing = [name + "\n" for name in others]
        for name in inputs:
            with open(os.path.join(work, name), "rb") as a, open(os.path.join(corpus, name), "rb") as b:
                if a.read() != b.read():
                    listing.append("changed input: %s\n" % name)
        run.items["other files"] = "".join(listing).encode()
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return run


def show(data):
    if data is None:
        return ["(absent)"]
    text = data.decode("utf-8", errors="backslashreplace")
    return text.splitlines(keepends=False) or ["(empty)"]


def short_diff(old, new):
    """The first hunk of a unified diff of two items, a few lines long."""
    if old is None or new is None:
        return ["--- old: %s" % ("absent" if old is None else "%d bytes" % len(old)),
                "+++ new: %s" % ("absent" if new is None else "%d bytes" % len(new))]
    a, b = show(old), show(new)
    if a == b:
        # The lines agree, so the bytes differ in line ends or a final
        # newline: show the first line that differs with its line end.
        a = old.splitlines(keepends=True) + [b""]
        b = new.splitlines(keepends=True) + [b""]
        i = next(i for i in range(min(len(a), len(b))) if a[i] != b[i])
        return ["line ends differ, first in line %d" % (i + 1),
                "-" + repr(a[i]), "+" + repr(b[i])]
    # Long lines (the warnings on standard output form a single one) are cut
    # to a window around the first column where the two differ.
    column = first_difference_column(old, new)
    start = max(0, column - 60)
    lines = ["first difference at byte %d, column %d" % (first_difference(old, new), column + 1)]
    hunks = 0
    for line in difflib.unified_diff(a, b, "old", "new", n=2, lineterm=""):
        if line.startswith("@@"):
            hunks += 1
            if hunks > 1:
                break
        lines.append(clip(line, start))
        if len(lines) >= DIFF_LINES:
            lines.append("...")
            break
    return lines


def first_difference(old, new):
    n = min(len(old), len(new))
    for i in range(n):
        if old[i] != new[i]:
            return i
    return n


def first_difference_column(old, new):
    offset = first_difference(old, new)
    return offset - (old.rfind(b"\n", 0, offset) + 1)


def clip(line, start, width=150):
    """A diff line cut to width characters from column start of its text
    (after the one-character diff mark)."""
    if len(line) <= width + 1:
        return line
    mark, text = line[:1], line[1:]
    if start >= len(text):
        start = 0
    piece = text[start:start + width]
    return mark + ("..." if start > 0 else "") + piece + ("..." if start + width < len(text) else "")


def compare_runs(old, new):
    """The names of the items that differ."""
    names = list(old.items)
    for name in new.items:
        if name not in old.items:
            names.append(name)
    return [n for n in names if old.items.get(n) != new.items.get(n)]


def load_manifest(corpus):
    """File name -> (category, header_ok), in manifest order, or None."""
    path = os.path.join(corpus, "MANIFEST.tsv")
    if not os.path.exists(path):
        return None
    entries = collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        col_file = header.index("file")
        col_cat = header.index("category")
        col_ok = header.index("header_ok")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) <= max(col_file, col_cat, col_ok):
                continue
            entries[fields[col_file]] = (fields[col_cat], fields[col_ok].strip() == "1")
    return entries


def corpus_files(corpus, manifest):
    present = sorted(name for name in os.listdir(corpus)
                     if name != "MANIFEST.tsv" and not name.startswith(".")
                     and os.path.isfile(os.path.join(corpus, name)))
    info = {}
    for name in present:
        if manifest is not None and name in manifest:
            info[name] = manifest[name]
        else:
            info[name] = (name.split("_", 1)[0] if "_" in name else "-", True)
    if manifest is not None:
        order = [n for n in manifest if n in info] + [n for n in present if n not in manifest]
    else:
        order = present
    return order, info


class Tally:
    def __init__(self):
        self.compared = 0
        self.identical = 0

    def add(self, same):
        self.compared += 1
        self.identical += same

    def line(self, key, width):
        return "  %-*s %6d compared %6d identical %6d differing" % (
            width, key, self.compared, self.identical, self.compared - self.identical)


def status_counts(runs):
    counts = collections.Counter(run.status for run in runs)
    return ", ".join("%s: %d" % (k, counts[k]) for k in sorted(counts, key=str))


def summarise(title, noun, units, results, info_of):
    """Prints the summary of one mode; returns the number of gated units that
    differ. units: list of tuples of file names; results: unit -> (old, new);
    info_of(unit) -> (category, header_ok)."""
    total = Tally()
    by_cat = collections.defaultdict(Tally)
    by_ok = collections.defaultdict(Tally)
    by_item = collections.Counter()
    differences = []
    gated_failures = 0
    for unit in units:
        old, new = results[unit]
        diff = compare_runs(old, new)
        same = not diff
        category, ok = info_of(unit)
        total.add(same)
        by_cat[category].add(same)
        by_ok[ok].add(same)
        for name in diff:
            by_item[name] += 1
        if not same:
            differences.append((unit, diff, old, new))
            if ok:
                gated_failures += 1

    print("== %s" % title)
    print("%s compared: %d, identical: %d, differing: %d" % (
        noun, total.compared, total.identical, total.compared - total.identical))
    width = max([len(c) for c in by_cat] + [len("header_ok=1")])
    print("by category:")
    for cat in sorted(by_cat):
        print(by_cat[cat].line(cat, width))
    print("by header_ok:")
    for ok in sorted(by_ok, reverse=True):
        print(by_ok[ok].line("header_ok=%d" % ok, width))
    if by_item:
        print("differing items: " + ", ".join("%s %d" % (k, v) for k, v in by_item.most_common()))
    olds = [results[u][0] for u in units]
    news = [results[u][1] for u in units]
    print("old exit statuses: " + status_counts(olds))
    print("new exit statuses: " + status_counts(news))
    slow = sorted(((r.seconds, u, which) for u in units
                   for which, r in (("old", results[u][0]), ("new", results[u][1]))),
                  reverse=True)[:3]
    if slow:
        print("slowest runs: " + ", ".join("%s %s %.2f s" % (which, " ".join(u), s)
                                            for s, u, which in slow))
    for unit, diff, old, new in differences[:SHOWN_DIFFERENCES]:
        category, ok = info_of(unit)
        print()
        print("-- %s (%s, header_ok=%d): %s differ" % (" + ".join(unit), category, ok, ", ".join(diff)))
        name = diff[0]
        print("   first differing item: %s" % name)
        for line in short_diff(old.items.get(name), new.items.get(name)):
            print("   " + line)
    if len(differences) > SHOWN_DIFFERENCES:
        print()
        print("(%d more differing)" % (len(differences) - SHOWN_DIFFERENCES))
    print("gated (header_ok=1) differing: %d" % gated_failures)
    print()
    return gated_failures


def run_all(jobs_list, workers):
    """jobs_list: list of (key, callable). Returns key -> result."""
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(fn): key for key, fn in jobs_list}
        for fut in concurrent.futures.as_completed(futures):
            results[futures[fut]] = fut.result()
    return results


def main(argv):
    parser = argparse.ArgumentParser(
        prog="compare_batch.py",
        description="Compares the outputs of two pelorix-batch builds on a corpus.")
    parser.add_argument("old_batch")
    parser.add_argument("new_batch")
    parser.add_argument("corpus_dir")
    parser.add_argument("--jobs", type=int, default=2, help="processes run at once (default 2)")
    parser.add_argument("--pairs", action="store_true",
                        help="also compare runs of two inputs at once")
    parser.add_argument("--timeout", type=float, default=TIMEOUT_SECONDS,
                        help="seconds before a run is killed (default %d)" % TIMEOUT_SECONDS)
    parser.add_argument("--tmp", default=None, help="where the temporary directories go")
    parser.add_argument("--no-table", action="store_true",
                        help="run without --csv: compare reports, messages and exit statuses "
                             "only (a build whose last bits may differ where the report's "
                             "rounding hides them)")
    parser.add_argument("--new-name", default=None,
                        help="the program name that starts the new command's messages")
    parser.add_argument("--extra", default="",
                        help="options added to every single-input run of both commands")
    args = parser.parse_args(argv[1:])
    extra = shlex.split(args.extra)
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    for b in (args.old_batch, args.new_batch):
        if not (os.path.isfile(b) and os.access(b, os.X_OK)):
            parser.error("not an executable file: %s" % b)
    if not os.path.isdir(args.corpus_dir):
        parser.error("not a directory: %s" % args.corpus_dir)

    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    if hard == resource.RLIM_INFINITY or hard > FILE_SIZE_LIMIT:
        resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, hard))

    corpus = os.path.abspath(args.corpus_dir)
    manifest = load_manifest(corpus)
    order, info = corpus_files(corpus, manifest)
    if not order:
        print("no input files in %s" % corpus, file=sys.stderr)
        return 2
    tmp_root = tempfile.mkdtemp(prefix="compare-batch-", dir=args.tmp)
    failures = 0
    try:
        started = time.monotonic()
        units = [(name,) for name in order]
        jobs = []
        for unit in units:
            for which, binary in (("old", args.old_batch), ("new", args.new_batch)):
                name = args.new_name if which == "new" else None
                jobs.append(((unit, which),
                             lambda b=binary, u=unit, n=name: execute(
                                 b, list(u), corpus, tmp_root, True, args.timeout,
                                 not args.no_table, n, extra)))
        out = run_all(jobs, args.jobs)
        results = {u: (out[(u, "old")], out[(u, "new")]) for u in units}
        elapsed = time.monotonic() - started
        failures += summarise("single inputs (-o report.txt --csv table.csv)", "files", units,
                              results, lambda u: info[u[0]])
        print("single-input runs took %.1f s (%d processes, %d jobs at once)" % (
            elapsed, len(jobs), args.jobs))
        print()

        if args.pairs:
            started = time.monotonic()
            pairs = [tuple(order[i:i + 2]) for i in range(0, len(order), 2)]
            jobs = []
            for unit in pairs:
                for which, binary in (("old", args.old_batch), ("new", args.new_batch)):
                    jobs.append(((unit, which),
                                 lambda b=binary, u=unit: execute(b, list(u), corpus, tmp_root, False,
                                                                     args.timeout)))
            out = run_all(jobs, args.jobs)
            results = {u: (out[(u, "old")], out[(u, "new")]) for u in pairs}
            elapsed = time.monotonic() - started

            def pair_info(u):
                cats = "+".join(sorted({info[n][0] for n in u}))
                return cats, all(info[n][1] for n in u)

            failures += summarise("pairs of inputs (BATCH A B, reports beside the inputs)", "pairs",
                                  pairs, results, pair_info)
            print("pair runs took %.1f s (%d processes, %d jobs at once)" % (
                elapsed, len(jobs), args.jobs))
            print()
    finally:
        shutil.rmtree(tmp_root, ignore_errors=True)

    print("RESULT: %s" % ("identical (every header_ok=1 input)" if failures == 0
                          else "%d header_ok=1 comparisons differ" % failures))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
