"""Reads the results table of pelorix-batch with Python's csv module.

usage: csv_reader_check.py PELORIX_BATCH INPUT...
Every row must have the header's number of fields and every column after the
third must read as a float (nan and inf included).
"""
import csv
import os
import subprocess
import sys
import tempfile

batch, inputs = sys.argv[1], sys.argv[2:]
with tempfile.TemporaryDirectory() as tmp:
    table = os.path.join(tmp, "results.csv")
    copies = []
    for i, path in enumerate(inputs):
        copy = os.path.join(tmp, f"input {i}, copy.txt")
        with open(path, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        copies.append(copy)
    subprocess.run([batch, "--csv", table, *copies], check=True, stdout=subprocess.DEVNULL)
    with open(table, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))

header, body = rows[0], rows[1:]
assert header[:3] == ["input_file", "label", "warnings"], header[:3]
assert body, "no analyses"
for row in body:
    assert len(row) == len(header), (len(row), len(header))
    assert row[0] in copies, row[0]
    for value in row[3:]:
        float(value)
print(f"{len(body)} rows of {len(header)} columns read back")
