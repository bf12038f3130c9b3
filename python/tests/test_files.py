"""read_input, run, their errors and warnings, against pelorix-batch."""
import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import pelorix
from conftest import EXAMPLES, HEADER, TEST_DATA

GOOD = "hbl 1\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n"


def batch_run(batch, *args, cwd):
    return subprocess.run([batch, *map(str, args)], cwd=cwd, capture_output=True, text=True,
                          errors="surrogateescape")


def batch_warnings(stderr):
    """The batch command's warning lines as pelorix's InputWarning texts."""
    prefix = "pelorix-batch: "
    return [line[len(prefix):].replace(": warning: ", ": ", 1)
            for line in stderr.splitlines() if ": warning: " in line]


def test_read_input_reads_the_file():
    frame = pelorix.read_input(EXAMPLES / "small.txt")
    assert list(frame.columns) == ["label", "SiO2", "TiO2", "Al2O3", "Cr2O3", "Fe2O3", "FeO",
                                   "MnO", "MgO", "CaO", "Na2O", "K2O",
                                   "xMgGt", "xCaGt", "xFeGt", "xAb"]
    assert frame["label"].tolist() == ["amphibole rim 3"]
    assert frame.iloc[0, 1:].tolist() == [42.1, 1.3, 13.2, 0, 0, 16.4, 0.3, 9.8, 11.5, 1.7, 0.8,
                                          0.14, 0.24, 0.60, 0.74]


def test_read_input_maps_the_header(tmp_path):
    # Columns in another order; MnO left out reads as 0.
    path = tmp_path / "order.txt"
    path.write_text("K2O SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO Total MgO CaO Na2O\n"
                    "x\n0.5 43.5 1.2 12.5 0 0 15.5 99 10.5 11.2 1.6 0.2 0.2 0.58 0.7\n*\n")
    with pytest.warns(pelorix.InputWarning, match=r"order\.txt:1: header name \"Total\""):
        frame = pelorix.read_input(path)
    row = frame.iloc[0]
    assert (row["K2O"], row["SiO2"], row["MnO"], row["Na2O"]) == (0.5, 43.5, 0, 1.6)


def test_labels_are_utf8_or_latin1(tmp_path):
    path = tmp_path / "labels.bin"
    numbers = GOOD.split("\n", 1)[1].encode()
    path.write_bytes(HEADER.encode() + "Grün UTF-8\n".encode() + numbers +
                     "Grün Latin-1\n".encode("latin-1") + numbers + b"*\n")
    assert pelorix.read_input(path)["label"].tolist() == ["Grün UTF-8", "Grün Latin-1"]


# Inputs the program refuses; the error must be the batch command's, and for
# the first ones at the given place.
ERRORS = {
    "comma": (HEADER + "hbl 7\n43.5 1.2 12,5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
              "0.2 0.2 0.58 0.7\n*\n", 106, 3, 10, "hbl 7", "use a point"),
    "word in minerals": (HEADER + GOOD + "rim\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                         "0.2 0.2 x 0.7\n*\n", 106, 7, 9, "rim", "\"x\" is not a number"),
    "ends early": (HEADER + "hbl 9\n43.5 1.2 12.5\n", 106, 4, 1, "hbl 9", "file ends"),
}


@pytest.mark.parametrize("name", list(ERRORS))
def test_read_input_errors(batch, tmp_path, name):
    text, code, line, column, analysis, detail = ERRORS[name]
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(pelorix.InputError) as info:
        pelorix.read_input(path)
    e = info.value
    assert (e.code, e.message, e.line, e.column, e.analysis) == (
        code, "Invalid input", line, column, analysis)
    assert e.column_name is None and detail in e.detail and e.file == str(path)
    stderr = batch_run(batch, "-o", tmp_path / "r.txt", path, cwd=tmp_path).stderr
    assert stderr == f"pelorix-batch: {e}\n"


@pytest.mark.parametrize("make, code, message", [
    (lambda d: d / "missing.txt", 2, "File not found"),
    (lambda d: d, 5, "Access denied"),
])
def test_file_errors(tmp_path, make, code, message):
    path = make(tmp_path)
    for call in (pelorix.read_input, lambda p: pelorix.run(p, tmp_path / "r.txt")):
        with pytest.raises(pelorix.InputError) as info:
            call(path)
        assert (info.value.code, info.value.message, info.value.line) == (code, message, None)


@pytest.mark.parametrize("path", [EXAMPLES / "amphibolite.txt", TEST_DATA / "edge.txt",
                                  EXAMPLES / "probe_export.csv"],
                         ids=lambda p: p.name)
def test_run_writes_what_the_batch_command_writes(batch, tmp_path, monkeypatch, path):
    # A table is read as the batch command reads it (it was once read as a
    # text input and failed).
    rock = "rock" + path.suffix
    shutil.copy(path, tmp_path / rock)
    b = batch_run(batch, "-o", "batch.txt", "--csv", "batch.csv", rock, cwd=tmp_path)
    assert b.returncode == 0
    monkeypatch.chdir(tmp_path)
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        result = pelorix.run(rock, table="py.csv")
    assert [str(w.message) for w in record] == batch_warnings(b.stderr)
    assert all(w.category is pelorix.InputWarning for w in record)
    assert (tmp_path / "rock_o.txt").read_bytes() == (tmp_path / "batch.txt").read_bytes()
    assert (tmp_path / "py.csv").read_bytes() == (tmp_path / "batch.csv").read_bytes()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = pelorix.calculate(pelorix.read_table(rock))
    assert result.equals(expected)


def test_failed_run_keeps_what_came_before(batch, tmp_path, monkeypatch):
    (tmp_path / "rock.txt").write_text(HEADER + GOOD + ERRORS["comma"][0][len(HEADER):])
    b = batch_run(batch, "-o", "batch.txt", "--csv", "batch.csv", "rock.txt", cwd=tmp_path)
    assert b.returncode == 1
    monkeypatch.chdir(tmp_path)
    (tmp_path / "py.csv").write_bytes((tmp_path / "batch.csv").read_bytes()
                                      if (tmp_path / "batch.csv").exists() else b"")
    with pytest.raises(pelorix.InputError) as info, \
            pytest.warns(pelorix.InputWarning, match="the table was not written"):
        pelorix.run("rock.txt", "py.txt", "py.csv")
    assert (info.value.line, info.value.column) == (6, 10)
    assert f"pelorix-batch: {info.value}\n" == b.stderr.splitlines(keepends=True)[0]
    report = (tmp_path / "py.txt").read_bytes()
    assert report == (tmp_path / "batch.txt").read_bytes()
    assert report.splitlines()[-1].startswith(b"Run stopped: Invalid input (code 106)")
    # The table spans the run: not written when its input stopped, as the
    # batch command leaves it.
    assert not (tmp_path / "batch.csv").exists()
    assert (tmp_path / "py.csv").read_bytes() == b""


def test_run_refuses_outputs_that_would_lose_data(tmp_path):
    rock = tmp_path / "rock.txt"
    rock.write_text(HEADER + GOOD + "*\n")
    notes = tmp_path / "notes.txt"
    notes.write_text("my notes\n")
    with pytest.raises(ValueError, match="both the input .*rock.txt and the report"):
        pelorix.run(rock, rock)
    with pytest.raises(ValueError, match="both the input .*rock.txt and the table"):
        pelorix.run(rock, table=rock)
    with pytest.raises(ValueError, match="both the report and the table"):
        pelorix.run(rock, tmp_path / "out", tmp_path / "out")
    with pytest.raises(ValueError, match="NUL"):
        pelorix.run(str(rock) + "\0.txt")
    with pytest.raises(FileExistsError, match="force=True"):
        pelorix.run(rock, table=notes)
    assert not (tmp_path / "rock_o.txt").exists()
    assert rock.read_text() == HEADER + GOOD + "*\n" and notes.read_text() == "my notes\n"
    pelorix.run(rock, table=notes, force=True)
    assert notes.read_text().startswith("input_file,label,warnings,")
    # An earlier run's report and table are replaced by the same kinds
    # without force, never by another kind.
    pelorix.run(rock, table=notes)
    with pytest.raises(FileExistsError, match="is a Pelorix results table, not a report"):
        pelorix.run(rock, notes, tmp_path / "other.csv")
    with pytest.raises(FileExistsError, match="is a Pelorix report, not a results table"):
        pelorix.run(rock, tmp_path / "other.txt", tmp_path / "rock_o.txt")
    pelorix.run(rock, notes, tmp_path / "rock_o.txt", force=True)
    with pytest.raises(ValueError, match="is a Pelorix report"):
        pelorix.run(notes)
    # Devices are written in place, as by the batch command: never "one file".
    pelorix.run(rock, "/dev/null", "/dev/null")


def test_version_and_grids(batch):
    version = subprocess.run([batch, "--version"], capture_output=True, text=True).stdout
    assert version == f"pelorix-batch {pelorix.__version__}\n"
    g = pelorix.grids()
    np.testing.assert_array_equal(g["T_C"], np.arange(400, 801, 50))
    np.testing.assert_array_equal(g["T_K"], g["T_C"] + 273)
    np.testing.assert_array_equal(g["P_kbar"], np.arange(0, 20.1, 2.5))
    assert [c for c in pelorix.result_columns() if c.startswith("avP_") and
            c.endswith("C_kbar")] == [f"avP_{t}C_kbar" for t in g["T_C"]]


def test_table_that_cannot_be_written(batch, tmp_path):
    rock = tmp_path / "rock.txt"
    rock.write_text(HEADER + GOOD + "*\n")
    table = tmp_path / "no such folder" / "t.csv"
    with pytest.raises(pelorix.InputError) as info:
        pelorix.run(rock, table=table)
    assert (info.value.code, info.value.file, info.value.line) == (2, str(table), None)
    assert not (tmp_path / "rock_o.txt").exists()
    b = batch_run(batch, "--csv", table, rock, cwd=tmp_path)
    assert b.stderr == f"pelorix-batch: {info.value}\n"
