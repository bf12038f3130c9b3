"""samples() against pelorix-batch --samples on the same analyses."""
import csv
import math
import pathlib
import subprocess
import warnings

import numpy as np
import pytest

import pelorix
from conftest import EXAMPLES, HEADER, bits

PHASE_HEADER = ("No.,Comment,Phase,SiO2(Mass%),TiO2(Mass%),Al2O3(Mass%),Cr2O3(Mass%),"
                "FeO(Mass%),MnO(Mass%),MgO(Mass%),CaO(Mass%),Na2O(Mass%),K2O(Mass%)\n")


def amphibolites(count):
    """A long-form export of garnet amphibolites: per sample 4 garnet rims, 2
    cores, 3 plagioclase and 4 hornblende spots."""
    rows = []

    def add(sample, phase, oxides):
        rows.append(f"{len(rows) + 1},{sample},{phase}," + ",".join("%.2f" % v for v in oxides))

    for k in range(count):
        name, s = f"GA-{k + 1}", 0.37 * k
        for i in range(6):
            rim = 1 if i < 4 else 0
            add(name, "Grt", [37.5 + 0.05 * i, 0.04, 21.1 - 0.03 * i, 0,
                              30.6 + 0.4 * s - 0.3 * rim + 0.05 * i, 1.3 + 0.6 * (1 - rim),
                              3.3 + 0.3 * s + 0.4 * rim, 6.2 - 0.2 * s + 0.04 * i, 0, 0])
        for i in range(3):
            add(name, "Pl", [60.4 - 0.8 * s + 0.1 * i, 0, 24.8 + 0.5 * s - 0.05 * i, 0, 0.1, 0,
                             0, 6.2 + 0.6 * s - 0.05 * i, 7.9 - 0.35 * s + 0.04 * i, 0.1])
        for i in range(4):
            add(name, "Hbl", [43.4 - 0.3 * s + 0.25 * i, 1.2 + 0.05 * i, 12.6 + 0.2 * s - 0.15 * i,
                              0.02, 15.6 - 0.2 * s + 0.1 * i, 0.25, 10.4 + 0.15 * s - 0.08 * i,
                              11.25, 1.6 + 0.05 * i, 0.5])
    return PHASE_HEADER + "\n".join(rows) + "\n"


def batch_samples(batch, path, tmp_path, *options):
    """pelorix-batch --samples for one input, read with the csv module."""
    table = tmp_path / "samples.csv"
    subprocess.run([batch, "--quiet", "-o", str(tmp_path / "r_o.txt"), "--samples", str(table),
                    *map(str, options), str(path)], check=True)
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def assert_equals_batch_samples(result, header, rows):
    """Every column of the batch command's sample table equals samples()'s
    column of the same name: text as text, counts as integers, linear_ok and
    the other flags as bools (an empty field False), numbers bit for bit (an
    empty field is NaN)."""
    assert list(result.columns) == header
    assert len(result) == len(rows)
    for j, name in enumerate(header):
        texts = [row[j] for row in rows]
        values = result[name].tolist()
        if name in ("sample", "group", "method", "no_result_reason") or \
                name.endswith("_range_note"):
            assert values == texts, name
        elif name.startswith("n_"):
            assert result[name].dtype == np.int64, name
            assert values == [int(t) for t in texts], name
        elif name in ("linear_ok", "outside_analyses", "extrapolated") or \
                name.endswith("_in_range"):
            assert result[name].dtype == bool, name
            assert values == [t == "true" for t in texts], name
        else:
            for text, value in zip(texts, values):
                if text == "":
                    assert math.isnan(value), name
                else:
                    assert bits(float(text)) == bits(value), (name, text, value)


RUNS = {
    "mean": [],
    "all pairs": ["--pairing", "all"],
}


@pytest.mark.parametrize("name", list(RUNS))
def test_samples_of_a_table_equal_batch(batch, tmp_path, name):
    # The sample table takes the table's spots, whatever the pairing of its
    # analyses: samples(path) is the batch command's table with either.
    path = tmp_path / "amphibolites.csv"
    path.write_text(amphibolites(4))
    result = pelorix.samples(path)
    header, rows = batch_samples(batch, path, tmp_path, *RUNS[name])
    assert header == pelorix.sample_columns()
    assert [row[0] for row in rows] == ["GA-1", "GA-2", "GA-3", "GA-4"]
    assert_equals_batch_samples(result, header, rows)
    assert result["n_grt"].tolist() == [6] * 4


# read_table's frame carries the spots its analyses were paired from: the
# frame, the path and the batch command give one sample table, every column
# bit for bit, with either method and either pairing of the frame.
SPOT_TABLES = {
    "export": EXAMPLES / "probe_export.csv",
    "raw export": EXAMPLES / "probe_raw_export.csv",
    "sd columns": pathlib.Path(__file__).parent / "data" / "probe_sd.csv",
    "wide workbook": EXAMPLES / "probe_wide.xlsx",
}


@pytest.mark.parametrize("method", ["mean", "spots"])
@pytest.mark.parametrize("name", list(SPOT_TABLES))
def test_samples_of_read_table_equal_path_and_batch(batch, tmp_path, name, method):
    path = SPOT_TABLES[name]
    header, rows = batch_samples(batch, path, tmp_path, "--sample-method", method)
    runs = {"path": lambda: pelorix.samples(path, sample_method=method),
            "frame": lambda: pelorix.samples(pelorix.read_table(path), sample_method=method),
            "frame of all pairs": lambda: pelorix.samples(
                pelorix.read_table(path, pairing="all"), sample_method=method)}
    for how, run in runs.items():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = run()
        # The table's own notices, but no word on the spots: they are the table's.
        assert not [w for w in caught if str(w.message).startswith("samples:")], how
        assert_equals_batch_samples(result, header, rows)
        assert result.attrs["notes"] == [
            "samples: the garnet and plagioclase spots of the table read (attrs['spots'])"], how
    # More than the one spot of a mean garnet by the value rule.
    assert [int(r[header.index("n_grt")]) for r in rows] != [1] * len(rows)


def amphibolite_frame(tmp_path):
    """read_table's frame of every pair of the amphibolites' spots, without
    the table's spots: a frame as a user builds it, one garnet and one
    plagioclase spot per analysis."""
    path = tmp_path / "amphibolites.csv"
    path.write_text(amphibolites(2))
    frame = pelorix.read_table(path, pairing="all", garnet_spots="all")
    frame.attrs.clear()
    return frame


def test_a_frame_gives_its_spots_by_ids_or_by_values(tmp_path):
    frame = amphibolite_frame(tmp_path)
    with pytest.warns(pelorix.InputWarning, match="its distinct values"):
        by_values = pelorix.samples(frame)
    assert "distinct values" in by_values.attrs["notes"][0]
    ids = frame.assign(garnet_id=frame["garnet_rows"], plagioclase_id=frame["plagioclase_rows"])
    with warnings.catch_warnings():
        warnings.simplefilter("error", pelorix.InputWarning)
        by_ids = pelorix.samples(ids)
    assert "garnet_id and plagioclase_id" in by_ids.attrs["notes"][0]
    # Distinct spots by either rule: one sample table, bit for bit.
    assert by_values["n_grt"].tolist() == by_ids["n_grt"].tolist() == [6, 6]
    assert by_values["n_pl"].tolist() == [3, 3]
    for column in by_values.columns:
        assert by_values[column].map(repr).tolist() == by_ids[column].map(repr).tolist(), column
    # Two spots of equal values are two by their ids, one by their values;
    # one id is one spot, whatever its analyses' values.
    twin = frame.copy()
    first = twin["garnet_rows"] == twin["garnet_rows"].iloc[0]
    second = (twin["sample"] == twin["sample"].iloc[0]) & ~first
    second &= twin["garnet_rows"] == twin.loc[second, "garnet_rows"].iloc[0]
    for name in ("xMgGt", "xCaGt", "xFeGt"):
        twin.loc[second, name] = twin.loc[first, name].iloc[0]
    with pytest.warns(pelorix.InputWarning):
        assert pelorix.samples(twin)["n_grt"].tolist() == [5, 6]
    twin_ids = twin.assign(garnet_id=twin["garnet_rows"], plagioclase_id=twin["plagioclase_rows"])
    assert pelorix.samples(twin_ids)["n_grt"].tolist() == [6, 6]
    one = twin_ids.assign(garnet_id="all")
    assert pelorix.samples(one)["n_grt"].tolist() == [1, 1]
    with pytest.raises(ValueError, match="both garnet_id and plagioclase_id"):
        pelorix.samples(frame.assign(garnet_id=frame["garnet_rows"]))


def test_samples_with_monte_carlo_equal_batch(batch, tmp_path):
    path = EXAMPLES / "probe_export.csv"
    result = pelorix.samples(path, monte_carlo=300, seed=11, threads=1)
    header, rows = batch_samples(batch, path, tmp_path, "--monte-carlo", "300", "--seed", "11")
    assert header == pelorix.sample_columns(monte_carlo=True)
    assert result["linear_ok"].dtype == bool
    assert_equals_batch_samples(result, header, rows)


# The cross-checks of each sample's mean assemblage, with the mean's
# covariance: the batch command's --cross-check columns of its sample table,
# by name and bit for bit, after the Monte Carlo's when both are asked for.
@pytest.mark.parametrize("method", ["mean", "spots"])
def test_samples_with_cross_check_equal_batch(batch, tmp_path, method):
    path = EXAMPLES / "probe_export.csv"
    result = pelorix.samples(path, cross_check=True, sample_method=method)
    header, rows = batch_samples(batch, path, tmp_path, "--cross-check",
                                 "--sample-method", method)
    assert header == pelorix.sample_columns(cross_check=True)
    crossed = [name for name in header if name.startswith("xc_")]
    assert crossed == ["xc_" + name for name in pelorix.cross_check_columns()]
    assert result["xc_T_GrtHbl84_in_range"].dtype == bool
    assert np.isfinite(result["xc_T_HblPl94B_HblPl15_C"]).all()
    assert_equals_batch_samples(result, header, rows)
    both = pelorix.samples(path, cross_check=True, monte_carlo=200, seed=5, threads=1)
    header, rows = batch_samples(batch, path, tmp_path, "--cross-check", "--monte-carlo", "200",
                                 "--seed", "5")
    assert header == pelorix.sample_columns(monte_carlo=True, cross_check=True)
    assert_equals_batch_samples(both, header, rows)
    # Without it, none of them.
    assert not [name for name in pelorix.samples(path).columns if name.startswith("xc_")]
    with pytest.raises(TypeError, match="cross_check must be True or False"):
        pelorix.samples(path, cross_check="yes")


def test_cross_check_of_a_sample_without_a_value_is_empty(batch, tmp_path):
    # R2's one hornblende spot warns (xNaA < 0): the sample has no value, and
    # its cross-check fields are empty in the batch command's table, NaN,
    # False and "" in samples().
    path = tmp_path / "rocks.txt"
    path.write_text(HEADER + "R1 hbl 1\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                    "0.14 0.2 0.63 0.7\nR1 hbl 2\n42.8 1.35 13.1 0 0 16.1 0.27 9.9 11.35 1.72 "
                    "0.61\n0.14 0.2 0.63 0.7\nR2 hbl 1\n60 0.1 2 0 0 10 0.2 15 10 0.5 0.1\n"
                    "0.16 0.22 0.6 0.65\n*\n")
    frame = pelorix.read_input(path)
    frame["sample"] = frame["label"].str.extract(r"^(R\d+) ", expand=False)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pelorix.InputWarning)
        result = pelorix.samples(frame, cross_check=True)
    header, rows = batch_samples(batch, path, tmp_path, "--cross-check", "--sample-from-label",
                                 r"^(?<sample>R\d+) ")
    assert_equals_batch_samples(result, header, rows)
    assert result["no_result_reason"].tolist() == ["", "its hornblende spot warned"]
    assert np.isfinite(result.loc[0, "xc_T_GrtHbl84_C"])
    assert np.isnan(result.loc[1, "xc_T_GrtHbl84_C"])
    assert not result.loc[1, "xc_T_GrtHbl84_in_range"]
    assert result.loc[1, "xc_T_GrtHbl84_range_note"] == ""


def test_sample_options_equal_batch(batch, tmp_path):
    path = EXAMPLES / "probe_export.csv"
    result = pelorix.samples(path, systematic_sd=0)
    header, rows = batch_samples(batch, path, tmp_path, "--systematic-sd", "rel:0",
                                 "--sample-method", "mean")
    assert_equals_batch_samples(result, header, rows)
    spots = pelorix.samples(path, sample_method="spots")
    header, rows = batch_samples(batch, path, tmp_path, "--sample-method", "spots")
    assert_equals_batch_samples(spots, header, rows)
    assert spots["method"].tolist() == ["spots"] * len(spots)
    with pytest.raises(ValueError, match=r"sample_method \(--sample-method\) takes mean or spots, not gls"):
        pelorix.samples(path, sample_method="gls")
    with pytest.raises(ValueError, match=r"systematic_sd \(--systematic-sd\) needs an sd from 0 to 1 for rel"):
        pelorix.samples(path, systematic_sd=2)


def test_samples_of_a_text_input_by_label(batch, tmp_path):
    # The analyses of a rock have the same garnet and plagioclase values: one
    # spot of each, in the batch command as in samples().
    spots = ["43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5",
             "42.8 1.35 13.1 0 0 16.1 0.27 9.9 11.35 1.72 0.61",
             "43.9 1.1 12.05 0 0 15.2 0.24 10.95 11.3 1.52 0.45"]
    text = HEADER
    for rock, minerals in (("R1", "0.14 0.2 0.63 0.7"), ("R2", "0.16 0.22 0.6 0.65")):
        for i, spot in enumerate(spots):
            text += f"{rock} hbl {i + 1}\n{spot} {minerals}\n"
    text += "*\n"
    path = tmp_path / "rocks.txt"
    path.write_text(text)
    frame = pelorix.read_input(path)
    frame["sample"] = frame["label"].str.extract(r"^(R\d+) ", expand=False)
    result = pelorix.samples(frame)
    header, rows = batch_samples(batch, path, tmp_path, "--sample-from-label",
                                 r"^(?<sample>R\d+) ")
    assert_equals_batch_samples(result, header, rows)
    assert result["n_analyses"].tolist() == [3, 3]
    assert result["n_grt"].tolist() == [1, 1]


def test_samples_needs_a_sample_column():
    frame = pelorix.read_input(EXAMPLES / "amphibolite.txt")
    with pytest.raises(ValueError, match="'sample' column"):
        pelorix.samples(frame)


# A long-form table whose hornblendes carry their own sds, in three of the
# spellings the table import reads (SiO2_sd, ±Al2O3, FeO sd), one of them
# without any. samples() once ignored them: GH-12 came out 9.5 degrees C
# hotter than pelorix-batch --samples made it from the same file.
SD_TABLE = pathlib.Path(__file__).parent / "data" / "probe_sd.csv"
SD_RUNS = {
    "path": (lambda: pelorix.samples(SD_TABLE), []),
    "path as str": (lambda: pelorix.samples(str(SD_TABLE)), []),
    "monte carlo": (lambda: pelorix.samples(SD_TABLE, monte_carlo=200, seed=5, threads=1),
                    ["--monte-carlo", "200", "--seed", "5"]),
}


@pytest.mark.parametrize("name", list(SD_RUNS))
def test_samples_with_sd_columns_equal_batch(batch, tmp_path, name):
    run, batch_options = SD_RUNS[name]
    header, rows = batch_samples(batch, SD_TABLE, tmp_path, *batch_options)
    assert [row[0] for row in rows] == ["GH-12", "GH-31"]
    assert_equals_batch_samples(run(), header, rows)


def test_sd_columns_change_the_samples():
    # Without its sd columns the table gives other numbers: the comparison
    # above sees the sds.
    frame = pelorix.read_table(SD_TABLE)
    with_sds = pelorix.samples(frame)
    without = pelorix.samples(frame.drop(columns=[c for c in frame.columns
                                                  if c.endswith("_sd")]))
    assert (with_sds["T_C"] != without["T_C"]).all()
    assert (with_sds["T_sd_C"] != without["T_sd_C"]).all()


# An sd cell the table reader refuses, in the file: samples(path) raises its
# InputError with its words, naming the cell.
BAD_SD_CELLS = {
    "minus one": ("-1", "-1 is not an sd from 0 to 100 wt%"),
    "infinite": ("inf", "inf is not an sd from 0 to 100 wt%"),
    "above 100 wt%": ("150", "150 is not an sd from 0 to 100 wt%"),
    "1e308": ("1e308", "1e+308 is not an sd from 0 to 100 wt%"),
    "text": ("abc", '"abc" is not a number'),
}


@pytest.mark.parametrize("name", list(BAD_SD_CELLS))
def test_bad_sd_cells_are_refused_as_the_table_reader_refuses_them(batch, tmp_path, name):
    cell, detail = BAD_SD_CELLS[name]
    lines = SD_TABLE.read_text(encoding="utf-8").splitlines(keepends=True)
    assert lines[2].startswith("GH-12,Amp,42.80,0.45,")
    lines[2] = lines[2].replace(",0.45,", f",{cell},", 1)
    path = tmp_path / "bad_sd.csv"
    path.write_text("".join(lines), encoding="utf-8")
    with pytest.raises(pelorix.InputError) as raised:
        pelorix.samples(path)
    e = raised.value
    assert (e.line, e.column_name, e.detail) == (3, "SiO2_sd", detail)
    # The batch command's own message, word for word.
    ran = subprocess.run([batch, "--quiet", "-o", str(tmp_path / "r_o.txt"), "--samples",
                          str(tmp_path / "s.csv"), str(path)], capture_output=True, text=True)
    assert ran.returncode == 1
    assert str(e) in ran.stderr
