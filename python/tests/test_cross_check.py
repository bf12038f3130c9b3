"""cross_check() against pelorix-batch --cross-check: the same columns, the
same doubles, for tables and text inputs under the options that move them."""
import csv
import math
import subprocess

import numpy as np
import pytest

import pelorix
from conftest import EXAMPLES, TEST_DATA, bits

PREFIX = pelorix._core.cross_check_prefix

# (input, read with, read_table's options, the batch command's options).
RUNS = {
    "table": (EXAMPLES / "probe_export.csv", {}, []),
    # The garnet's ferric iron split off: the cross-checks take its total iron.
    "table, garnet charge balance": (EXAMPLES / "probe_wide.xlsx",
                                     {"garnet_ferric": "charge-balance"},
                                     ["--garnet-ferric", "charge-balance"]),
    # A text input: the ideal plagioclase, X_Mn what the garnet leaves of 1.
    "text input": (EXAMPLES / "amphibolite.txt", None, []),
    "text input, other error model": (EXAMPLES / "worked.txt", None,
                                      ["--mineral-sd", "rel:0.05,abs:0.01",
                                       "--amphibole-ferric", "max"]),
}


def batch_cross_check(batch, path, tmp_path, options):
    table = tmp_path / "batch.csv"
    subprocess.run([batch, "--quiet", "-o", str(tmp_path / "batch_o.txt"), "--csv", str(table),
                    "--cross-check", *options, str(path)], check=True)
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def assert_cell(have, text, format, where):
    if format == "text":
        assert have == text, where
    elif format == "flag":
        assert isinstance(have, (bool, np.bool_)) and have == (text == "true"), where
    else:
        want = float(text) if text else math.nan  # an empty cell: no quoted sd
        if math.isnan(want):
            assert math.isnan(have), where
        else:
            assert bits(have) == bits(want), (where, have, want)


@pytest.mark.parametrize("name", list(RUNS))
def test_cross_check_equals_batch_table(batch, tmp_path, name):
    path, table_options, options = RUNS[name]
    frame = (pelorix.read_input(path) if table_options is None
             else pelorix.read_table(path, **table_options))
    calculate_options = {}
    if "--amphibole-ferric" in options:
        calibration = pelorix.Calibration()
        calibration.mineral_rel_sd, calibration.mineral_abs_sd = 0.05, 0.01
        calculate_options = {"calibration": calibration, "amphibole_ferric": "max"}
    result = pelorix.cross_check(frame, **calculate_options)
    header, rows = batch_cross_check(batch, path, tmp_path, options)
    assert len(rows) == len(result) > 0
    # Every cross-check column of the table, in its order, and no other.
    columns = pelorix._core.cross_check_columns
    assert [h for h in header if h.startswith(PREFIX)] == [PREFIX + c for c, _, _ in columns]
    assert list(result.columns) == pelorix.cross_check_columns()
    for column, _unit, format in columns:
        j = header.index(PREFIX + column)
        for i, row in enumerate(rows):
            assert_cell(result[column].iloc[i], row[j], format, (i, column))
    # The table's garnet and plagioclase as read_table gives them.
    for column in pelorix.CROSS_CHECK_ORIGIN_COLUMNS:
        j = header.index(column)
        for i, row in enumerate(rows):
            if table_options is None:
                assert row[j] == "", (i, column)
            else:
                assert bits(frame[column].iloc[i]) == bits(float(row[j])), (i, column)


def test_given_places():
    frame = pelorix.read_table(EXAMPLES / "probe_export.csv")
    default = pelorix.cross_check(frame)
    at = pelorix.cross_check(frame, P_kbar=7, T_C=700)
    per_row = pelorix.cross_check(frame, P_kbar=np.full(len(frame), 7.0),
                                  T_C=[700] * len(frame))
    assert at.equals(per_row)
    # The pressure moves the hornblende-plagioclase thermometers, the
    # temperature the barometer; the garnet-hornblende ones have no P term.
    for column in ("T_HblPl94A_C", "T_HblPl94B_C", "P_HblPl15_kbar"):
        assert (at[column] != default[column]).all(), column
    assert at["T_GrtHbl84_C"].equals(default["T_GrtHbl84_C"])
    with pytest.raises(ValueError, match="P_kbar"):
        pelorix.cross_check(frame, P_kbar=[7])
    with pytest.raises(TypeError, match="T_C"):
        pelorix.cross_check(frame, T_C="700")
