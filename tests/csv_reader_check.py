"""Reads the results table of pelorix-batch with Python's csv module.

usage: csv_reader_check.py PELORIX_BATCH INPUT...
Every row must have the header's number of fields and every column after the
third must read as a float (nan and inf included), except the columns of a
table input's origin (its sample, group and rows are text, and xMnGt, xAn and
xOr are empty for a text input) and the flags, true or false.
"""
import csv
import os
import subprocess
import sys
import tempfile

FLAGS = {"warned", "fit_above_limit_600C", "fit_above_limit_at_intersection",
         "intersection_extrapolated", "avP_outside_barometers_600C"}

batch, inputs = sys.argv[1], sys.argv[2:]
with tempfile.TemporaryDirectory() as tmp:
    table = os.path.join(tmp, "results.csv")
    copies = []
    for i, path in enumerate(inputs):
        ext = os.path.splitext(path)[1]
        copy = os.path.join(tmp, f"input {i}, copy{ext}")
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
    fields = dict(zip(header, row))
    for name, value in list(fields.items())[3:]:
        if name in ("sample", "group", "amphibole_row", "garnet_rows", "plagioclase_rows"):
            continue
        if name in ("xMnGt", "xAn", "xOr") and value == "" and fields["sample"] == "":
            continue
        if name in FLAGS:
            assert value in ("true", "false"), (name, value)
            continue
        float(value)
print(f"{len(body)} rows of {len(header)} columns read back")
