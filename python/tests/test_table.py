"""read_table against pelorix-batch on the same microprobe tables."""
import subprocess
import warnings

import numpy as np
import pytest

import pelorix
from conftest import EXAMPLES, assert_equals_batch_table, batch_table

# A long table: one spot per row, with a sample and a phase column.
LONG_HEADER = "Sample,Phase,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
LONG_ROWS = ("A,Hbl,43.5,1.2,12.5,0,15.5,0.25,10.5,11.2,1.6,0.5\n"
             "A,Grt,37.4,0.04,21.1,0,30.9,1.45,3.45,6.05,0,0\n"
             "A,Pl,60.5,0,24.8,0,0.1,0,0,6.2,7.9,0.1\n")


def batch_messages(batch, path, *options, cwd):
    """The batch command's standard error for a run of one table: its
    information lines and its warnings, without the program's name."""
    b = subprocess.run([batch, "-o", "r.txt", *map(str, options), str(path)], cwd=cwd,
                       capture_output=True, text=True)
    lines = [line.removeprefix("pelorix-batch: ") for line in b.stderr.splitlines()]
    return b.returncode, lines


# (table, options of read_table, the same as batch options)
RUNS = {
    "long csv": ("probe_export.csv", {}, []),
    "wide xlsx": ("probe_wide.xlsx", {}, []),
    "semicolons": ("probe_semicolon.csv", {}, []),
    "all pairs, charge balance": ("probe_export.csv",
                                  {"pairing": "all", "garnet_ferric": "charge-balance"},
                                  ["--pairing", "all", "--garnet-ferric", "charge-balance"]),
    "wide xlsx, mean": ("probe_wide.xlsx", {"pairing": "mean"}, ["--pairing", "mean"]),
    # Garnet rims and cores marked in the comments: both default to the rims.
    "raw export, default spots": ("probe_raw_export.csv", {}, []),
    "raw export, all garnet spots": ("probe_raw_export.csv", {"garnet_spots": "all"},
                                     ["--garnet-spots", "all"]),
}


@pytest.mark.parametrize("name", list(RUNS))
def test_read_table_then_calculate_equals_batch_table(batch, tmp_path, name):
    table, options, batch_options = RUNS[name]
    path = EXAMPLES / table
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        frame = pelorix.read_table(path, **options)
    result = pelorix.calculate(frame)
    header, rows = batch_table(batch, path, tmp_path, *batch_options)
    assert len(rows) > 1
    # read_table's garnet and plagioclase for cross_check are in the table
    # with --cross-check only.
    assert set(result.columns) == set(header[1:]) | set(pelorix.CROSS_CHECK_ORIGIN_COLUMNS)
    assert_equals_batch_table(result, header, rows)
    # The batch command's information and warnings, the same words.
    code, lines = batch_messages(batch, path, *batch_options, cwd=tmp_path)
    assert code == 0
    assert frame.attrs["notes"] == [line for line in lines if ": warning: " not in line]
    assert [str(w.message) for w in record] == [
        line.replace(": warning: ", ": ", 1) for line in lines if ": warning: " in line]
    assert all(w.category is pelorix.InputWarning for w in record)


def test_read_table_columns():
    with pytest.warns(pelorix.InputWarning, match=r"probe_export\.csv: 29 oxide cells empty"):
        frame = pelorix.read_table(EXAMPLES / "probe_export.csv")
    assert list(frame.columns) == ["label", *pelorix._frame.OXIDES, *pelorix._frame.MINERALS,
                                   *pelorix.ORIGIN_COLUMNS, *pelorix.CROSS_CHECK_ORIGIN_COLUMNS]
    assert frame["amphibole_row"].dtype == np.int64
    first = frame.iloc[0]
    assert first["label"] == "GH-12: amp row 2, gt mean of 3, pl mean of 2"
    assert (first["sample"], first["amphibole_row"], first["garnet_rows"]) == ("GH-12", 2, "4-6")
    assert (first["SiO2"], first["Fe2O3"], first["FeO"]) == (43.5, 0, 15.5)


def test_format_option(tmp_path):
    # A table under another extension is read as a table when asked; a text
    # input is read as read_input reads it.
    text_named = tmp_path / "probe.dat"
    text_named.write_bytes((EXAMPLES / "probe_export.csv").read_bytes())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        as_table = pelorix.read_table(text_named, format="table")
        expected = pelorix.read_table(EXAMPLES / "probe_export.csv")
        with pytest.raises(pelorix.InputError):
            pelorix.read_table(text_named)  # read as a text input
    assert as_table.drop(columns="label").equals(expected.drop(columns="label"))
    amphibolite = EXAMPLES / "amphibolite.txt"
    assert pelorix.read_table(amphibolite).equals(pelorix.read_input(amphibolite))


# Tables the program refuses: (file name, contents, options, code, row, column
# number, column name, words of the detail).
ERRORS = {
    "not a number": ("bad.csv", LONG_HEADER + LONG_ROWS.replace("10.5", "10..5"), {},
                     106, 2, 9, "MgO", '"10..5" is not a number'),
    "decimal comma in a comma table": (
        "comma.csv", LONG_HEADER + LONG_ROWS.replace("6.2", '"6,2"'), {}, 106, 4, 10, "CaO",
        "is not a number"),
    "empty sample": ("nosample.csv", LONG_HEADER + LONG_ROWS.replace("A,Pl", ",Pl"), {},
                     106, 4, 1, "Sample", "the sample is empty"),
    "no phase column": ("nophase.csv", LONG_HEADER.replace("Phase", "Kind") + LONG_ROWS, {},
                        106, 1, None, None, "no phase column"),
    "row pairing of a long table": ("long.csv", LONG_HEADER + LONG_ROWS, {"pairing": "row"},
                                    106, None, None, None, "pairs the minerals of one row"),
    "missing file": ("absent.csv", None, {}, 2, None, None, None, ""),
}


@pytest.mark.parametrize("name", list(ERRORS))
def test_read_table_errors(batch, tmp_path, name):
    file, text, options, code, line, column, column_name, detail = ERRORS[name]
    path = tmp_path / file
    if text is not None:
        path.write_text(text)
    with pytest.raises(pelorix.InputError) as info:
        pelorix.read_table(path, **options)
    e = info.value
    assert (e.code, e.line, e.column, e.column_name) == (code, line, column, column_name)
    assert detail in e.detail and e.file == str(path)
    batch_options = [a for k, v in options.items() for a in (f"--{k.replace('_', '-')}", v)]
    code, lines = batch_messages(batch, path, *batch_options, cwd=tmp_path)
    assert code == 1 and lines[-1] == str(e)


def test_workbook_without_the_sheet():
    with pytest.raises(pelorix.InputError, match='no sheet named "Probe"') as info:
        pelorix.read_table(EXAMPLES / "probe_wide.xlsx", sheet="Probe")
    assert info.value.code == 106 and info.value.column_name is None


@pytest.mark.parametrize("options, error, words", [
    ({"pairing": "pairs"}, ValueError,
     r"^pairing \(--pairing\) takes mean, all or row, not pairs$"),
    ({"garnet_ferric": "yes"}, ValueError,
     r"^garnet_ferric \(--garnet-ferric\) takes none or charge-balance, not yes$"),
    ({"format": "xlsx"}, ValueError, r"^format \(--format\) takes text or table, not xlsx$"),
    ({"sheet": 1}, TypeError, "sheet must be a str"),
])
def test_read_table_options_are_checked(options, error, words):
    with pytest.raises(error, match=words):
        pelorix.read_table(EXAMPLES / "probe_export.csv", **options)
