"""Shared fixtures: the source tree, the batch command and its results table."""
import csv
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("PELORIX_SOURCE", pathlib.Path(__file__).parents[2]))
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


def batch_table(batch, input_path, tmp_path):
    """The rows of pelorix-batch --csv for one input, read with the csv module:
    (header, rows)."""
    table = tmp_path / "batch.csv"
    subprocess.run([batch, "--quiet", "-o", str(tmp_path / "batch_o.txt"), "--csv", str(table),
                    str(input_path)], check=True)
    with open(table, newline="", encoding="utf-8", errors="surrogateescape") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]
