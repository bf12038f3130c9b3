"""Times pelorix.calculate on a DataFrame of N analyses (default 1,000,000).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_calculate.py [N]

The analyses are those of examples/amphibolite.txt with their oxides varied
by 2 % (relative, normally distributed; seed 1), in a frame of float64
columns. Prints analyses per second of elapsed and of CPU time (the loop runs
on one core) and the memory Python allocated during the call against the
size of the result, which shows that the inputs were not copied.
"""
import pathlib
import sys
import time
import tracemalloc

import numpy as np

import pelorix

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
source = pathlib.Path(__file__).resolve().parents[1] / "examples" / "amphibolite.txt"
base = pelorix.read_input(source).drop(columns="label")
rng = np.random.default_rng(1)
frame = base.sample(n, replace=True, random_state=1).reset_index(drop=True)
oxides = list(base.columns[:11])
frame[oxides] = frame[oxides] * rng.normal(1, 0.02, (n, len(oxides)))
frame = frame.copy()  # one float64 block, as a frame read from a file

tracemalloc.start()
wall, cpu = time.perf_counter(), time.process_time()
result = pelorix.calculate(frame)
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
_, peak = tracemalloc.get_traced_memory()
tracemalloc.stop()

result_bytes = int(result.memory_usage(index=False, deep=False).sum())
input_bytes = int(frame.memory_usage(index=False).sum())
warned = int((result["warnings"] != "").sum())
print(f"{n} analyses ({warned} with warnings): {wall:.2f} s elapsed, {cpu:.2f} s CPU")
print(f"{n / wall:,.0f} analyses/s elapsed, {n / cpu:,.0f} analyses/s of CPU time")
print(f"allocated during the call: peak {peak / 1e6:.0f} MB; the result holds "
      f"{result_bytes / 1e6:.0f} MB, the input {input_bytes / 1e6:.0f} MB")
