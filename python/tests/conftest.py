"""Shared fixtures: the source tree, the batch command and its results table."""
import csv
import math
import numbers
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("PELORIX_SOURCE", pathlib.Path(__file__).parents[2])).resolve()
EXAMPLES = SOURCE / "examples"
TEST_DATA = SOURCE / "tests" / "data"

# The header line of every text input written by the tests.
HEADER = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n"


@pytest.fixture(scope="session")
def batch():
    path = os.environ.get("PELORIX_BATCH", str(SOURCE / "build" / "pelorix-batch"))
    if not os.access(path, os.X_OK):
        pytest.skip(f"no pelorix-batch at {path}")
    return path


def batch_table(batch, input_path, tmp_path, *options):
    """The rows of pelorix-batch --csv for one input (and the options given),
    read with the csv module: (header, rows)."""
    table = tmp_path / "batch.csv"
    subprocess.run([batch, "--quiet", "-o", str(tmp_path / "batch_o.txt"), "--csv", str(table),
                    *map(str, options), str(input_path)], check=True)
    with open(table, newline="", encoding="utf-8", errors="surrogateescape") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


# The table's text columns; amphibole_row and mc_nonfinite hold whole numbers,
# linear_ok and the flags true or false, the others numbers.
TEXT_COLUMNS = {"label", "warnings", "sample", "group", "garnet_rows", "plagioclase_rows"}
BOOL_COLUMNS = {"linear_ok", "warned", "fit_above_limit_600C", "fit_above_limit_at_intersection",
                "intersection_extrapolated", "avP_outside_barometers_600C"}


def bits(x):
    return struct.unpack("<q", struct.pack("<d", x))[0]


def assert_equals_batch_table(result, header, rows):
    """Every column of the batch command's table but input_file equals the
    result's column of the same name: text as text, whole numbers as
    integers, linear_ok as a bool, numbers bit for bit (the table prints every
    NaN as "nan"). A column the result lacks must be empty throughout the
    table (a text input has no origin)."""
    assert header[0] == "input_file"
    assert len(result) == len(rows)
    for j, name in enumerate(header[1:], start=1):
        texts = [row[j] for row in rows]
        if name not in result.columns:
            assert all(text == "" for text in texts), name
            continue
        for i, text in enumerate(texts):
            have = result[name].iloc[i]
            if name in TEXT_COLUMNS:
                assert have == text, (i, name)
            elif name in ("amphibole_row", "mc_nonfinite"):
                assert isinstance(have, numbers.Integral) and have == int(text), (i, name)
            elif name in BOOL_COLUMNS:
                assert isinstance(have, (bool, np.bool_)) and text in ("true", "false")
                assert have == (text == "true"), (i, name)
            else:
                want = float(text)
                if math.isnan(want):
                    assert math.isnan(have), (i, name, have)
                else:
                    assert bits(have) == bits(want), (i, name, have, want)
