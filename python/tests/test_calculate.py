"""calculate and calculate_arrays against pelorix-batch's results table."""
import math
import struct

import numpy as np
import pandas as pd
import pytest

import pelorix
from conftest import BOOL_COLUMNS, EXAMPLES, HEADER, TEST_DATA, batch_table

MINERALS = "0.2 0.2 0.58 0.7\n"
# One analysis each, with what must show in its results.
CASES = {
    "warned": "60 0 1 0 0 2 0 23 12 0 0\n",             # A site short of sodium
    "nan_oxide": "43.5 nan 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n",
    "singular": "70 0 1 0 1 1 0 22 5 0.5 0\n",          # Si above 8: two barometers NaN
    "cations": "6.5 0.15 2.1 0 0.3 1.6 0.03 2.3 1.8 0.45 0.1\n",
    "plain": "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n",
}


def bits(x):
    return struct.unpack("<q", struct.pack("<d", x))[0]


# The table's columns that describe a microprobe table's origin; a text input
# leaves them empty, and calculate has no such origin.
ORIGIN = ["sample", "group", "amphibole_row", "garnet_rows", "plagioclase_rows",
          "xMnGt", "xAn", "xOr"]


def assert_same_as_table(result, header, rows):
    """Every column of the table but input_file and a table's origin equals the
    result's, in the same order, numbers bit for bit (a NaN as a NaN: the
    table prints every NaN as "nan"), the flags as bools."""
    keep = [j for j, name in enumerate(header) if name not in ORIGIN]
    header = [header[j] for j in keep]
    rows = [[row[j] for j in keep] for row in rows]
    assert list(result.columns[:len(header) - 1]) == header[1:]
    assert len(result) == len(rows)
    for i, row in enumerate(rows):
        got = result.iloc[i]
        assert got["label"] == row[1]
        assert got["warnings"] == row[2]
        for name, text in zip(header[3:], row[3:]):
            if name in BOOL_COLUMNS:
                assert isinstance(got[name], (bool, np.bool_)), (i, name)
                assert got[name] == (text == "true"), (i, name)
                continue
            want, have = float(text), float(got[name])
            if math.isnan(want):
                assert math.isnan(have), (i, name, have)
            else:
                assert bits(have) == bits(want), (i, name, have, want)


@pytest.mark.parametrize("path", [EXAMPLES / "amphibolite.txt", EXAMPLES / "worked.txt",
                                  TEST_DATA / "edge.txt"], ids=lambda p: p.name)
def test_calculate_equals_batch_table(batch, tmp_path, path):
    header, rows = batch_table(batch, path, tmp_path)
    assert_same_as_table(pelorix.calculate(pelorix.read_input(path)), header, rows)


@pytest.fixture
def case_results(batch, tmp_path):
    text = HEADER + "".join(f"{name}\n{oxides}{MINERALS}" for name, oxides in CASES.items())
    path = tmp_path / "cases.txt"
    path.write_text(text + "*\n")
    header, rows = batch_table(batch, path, tmp_path)
    # The NaN of "nan_oxide" calculated as the batch command calculates it.
    result = pelorix.calculate(pelorix.read_input(path), missing="keep").set_index(
        "label", drop=False)
    assert_same_as_table(result, header, rows)
    return result


def test_warned_analysis(case_results):
    assert case_results.loc["warned", "warnings"] == "xNaA"
    assert case_results.loc["plain", "warnings"] == ""


def test_nan_oxide_gives_nan_results(case_results):
    r = case_results.loc["nan_oxide"]
    assert math.isnan(r["T_5kbar_C"]) and math.isnan(r["intersection_P_kbar"])
    # Its sds and fits too: the average pressure's sd and fit were 0.
    sds = [c for c in case_results.columns if "_sd_" in c or c.endswith("_fit")]
    assert all(math.isnan(r[c]) for c in sds), [c for c in sds if not math.isnan(r[c])]


def test_singular_barometer_block_gives_no_average(case_results):
    r = case_results.loc["singular"]
    assert math.isnan(r["P_tr-ts_600C_kbar"])
    assert math.isfinite(r["P_tr-gl_600C_kbar"])
    avp = [c for c in case_results.columns if c.startswith("avP_") and c.endswith(("kbar", "fit"))]
    assert all(math.isnan(r[c]) for c in avp)
    assert math.isnan(r["intersection_T_C"])


def test_analysis_in_cations_is_converted(case_results):
    # 6.5 Si per formula unit is about 44 wt% SiO2: a hornblende like "plain".
    r = case_results.loc["cations"]
    assert 400 < r["T_5kbar_C"] < 1000 and 0 < r["avP_600C_kbar"] < 20


def amphibolite():
    return pelorix.read_input(EXAMPLES / "amphibolite.txt")


def test_index_and_order_are_kept():
    frame = amphibolite()
    frame.index = ["d", "a", "d", "b"][:len(frame)]  # not unique, not sorted
    frame["spot"] = range(len(frame))
    result = pelorix.calculate(frame)
    assert list(result.index) == list(frame.index)
    assert result["spot"].tolist() == frame["spot"].tolist()
    reversed_result = pelorix.calculate(frame.iloc[::-1])
    pd.testing.assert_frame_equal(reversed_result, result.iloc[::-1])


def test_other_names_and_carried_columns():
    frame = amphibolite()
    canonical = pelorix.calculate(frame)
    renamed = frame.drop(columns=["label", "Fe2O3"]).rename(columns={
        "SiO2": "SiO2_Amp", "TiO2": "TiO2_Amp", "FeO": "FeOt_Amp", "xMgGt": "XMg_Gt",
        "xCaGt": "xCa_Grt", "xAb": "XAb_Plag"})
    renamed["Sample_ID_Amp"] = [f"s{i}" for i in range(len(frame))]
    renamed["depth_m"] = np.arange(len(frame), dtype=np.int32)
    result = pelorix.calculate(renamed)
    # Rows without Fe2O3 are the same analyses; the one with Fe2O3 analysed is not.
    no_ferric = (frame["Fe2O3"] == 0).to_numpy()
    numbers = list(pelorix.result_columns()[2:])
    pd.testing.assert_frame_equal(result.loc[no_ferric, numbers],
                                  canonical.loc[no_ferric, numbers])
    assert list(result.columns) == pelorix.result_columns() + ["Sample_ID_Amp", "depth_m"]
    pd.testing.assert_series_equal(result["Sample_ID_Amp"], renamed["Sample_ID_Amp"])
    assert result["depth_m"].dtype == np.int32
    assert (result["label"] == "").all()


@pytest.mark.parametrize("change, words", [
    (lambda f: f.drop(columns="MgO"), "'MgO'"),
    (lambda f: f.drop(columns="xAb"), "'xAb'"),
    (lambda f: f.assign(SiO2_Amp=f["SiO2"]), "'SiO2', 'SiO2_Amp'"),
    # Two columns the table import would both read as SiO2.
    (lambda f: f.assign(**{"SiO2 wt%": f["SiO2"]}), "'SiO2', 'SiO2 wt%'"),
    (lambda f: f.assign(FeOt=f["FeO"], **{"FeO*": f["FeO"]}), "'FeOt', 'FeO\\*'"),
    (lambda f: f.assign(XMg_Gt=f["xMgGt"]).drop(columns="xMgGt").assign(xmg_grt=0.1),
     "'XMg_Gt', 'xmg_grt'"),
    (lambda f: f.assign(CaO=["high"] * len(f)), "'CaO'"),
    # Values that are not numbers of an analysis once gave plausible results
    # (T = -273 C from dates read as nanoseconds).
    (lambda f: f.assign(CaO=pd.to_datetime(["2024-01-01"] * len(f))), "'CaO' holds dates"),
    (lambda f: f.assign(CaO=pd.to_timedelta([1] * len(f), unit="s")), "'CaO' holds durations"),
    (lambda f: f.assign(CaO=f["CaO"] + 0j), "'CaO' holds complex numbers"),
    (lambda f: f.assign(K2O=[True] * len(f)), "'K2O' holds true/false values"),
    (lambda f: f.assign(K2O=np.full(len(f), 2**64 - 1, dtype=np.uint64)),
     "'K2O' row 0: 18446744073709551615 is not exactly a double"),
    (lambda f: f.assign(MgO=[np.inf] + [1.0] * (len(f) - 1)), "'MgO' row 0: inf"),
    (lambda f: f.assign(MgO=[1.0, np.nan] + [1.0] * (len(f) - 2)), "'MgO' row 1 is missing"),
])
def test_missing_ambiguous_and_bad_columns_raise(change, words):
    with pytest.raises(ValueError, match=words.replace("(", r"\(")):
        pelorix.calculate(change(amphibolite()))


def test_missing_values_raise_read_as_zero_or_are_kept():
    frame = amphibolite()
    frame["CaO"] = frame["CaO"].astype("Float64")
    frame.loc[1, "CaO"] = pd.NA
    with pytest.raises(ValueError, match="'CaO' row 1 is missing"):
        pelorix.calculate(frame)
    kept = pelorix.calculate(frame, missing="keep")
    assert math.isnan(kept.loc[1, "T_5kbar_C"])
    zero = pelorix.calculate(frame, missing="zero")
    as_zero = pelorix.calculate(amphibolite().assign(CaO=lambda f: f["CaO"].where(f.index != 1, 0)))
    pd.testing.assert_frame_equal(zero.drop(columns="CaO", errors="ignore"),
                                  as_zero.drop(columns="CaO", errors="ignore"))
    with pytest.raises(ValueError, match="missing takes"):
        pelorix.calculate(frame, missing="drop")


def test_other_dtypes_read_as_doubles():
    frame = amphibolite()
    plain = pelorix.calculate(frame)
    frame["Cr2O3"] = frame["Cr2O3"].astype(np.float32).astype(np.float64)
    frame["K2O"] = frame["K2O"].astype(object)
    frame["MnO"] = frame["MnO"].astype("Float64")
    pd.testing.assert_frame_equal(pelorix.calculate(frame), plain)


def test_total_iron_follows_the_table_imports_rule():
    # FeOt beside FeO and Fe2O3 once counted the iron twice in tables; calculate
    # refused the frame. Now both follow docs/import.md's rule.
    frame = amphibolite()
    plain = pelorix.calculate(frame)
    numbers = [c for c in pelorix.result_columns()[2:] if plain[c].dtype == float]
    with pytest.warns(pelorix.InputWarning, match="'FeOt' \\(total iron\\) is ignored"):
        both = pelorix.calculate(frame.assign(FeOt=frame["FeO"] + 2))
    pd.testing.assert_frame_equal(both[numbers], plain[numbers])
    # Total iron and Fe2O3 without FeO: FeO = FeOt - 0.8998 Fe2O3.
    k = pelorix._core.ferric_as_ferrous
    total = frame.assign(FeOt=frame["FeO"] + k * frame["Fe2O3"]).drop(columns="FeO")
    result = pelorix.calculate(total)
    np.testing.assert_allclose(result[numbers].to_numpy(), plain[numbers].to_numpy(),
                               rtol=1e-9, atol=1e-9)
    with pytest.raises(ValueError, match="holds more iron than the total iron 'FeOt'"):
        pelorix.calculate(total.assign(Fe2O3=50.0))


def test_arrays_equal_frame():
    frame = amphibolite()
    oxides = frame[pelorix._frame.OXIDES].to_numpy()
    garnet = frame[["xMgGt", "xCaGt", "xFeGt"]].to_numpy()
    arrays = pelorix.calculate_arrays(oxides, garnet, frame["xAb"].to_numpy())
    result = pelorix.calculate(frame)
    assert list(arrays) == pelorix.result_columns()[1:]
    for name, values in arrays.items():
        np.testing.assert_array_equal(values, result[name].to_numpy())


@pytest.mark.parametrize("oxides, garnet, xab, words", [
    (np.zeros((2, 10)), np.zeros((2, 3)), np.zeros(2), r"oxides must have shape \(n, 11\)"),
    (np.zeros(11), np.zeros((1, 3)), np.zeros(1), "oxides must have shape"),
    (np.zeros((2, 11)), np.zeros((2, 4)), np.zeros(2), r"garnet must have shape \(2, 3\)"),
    (np.zeros((2, 11)), np.zeros((2, 3)), np.zeros(3), r"plagioclase_xab must have shape \(2,\)"),
])
def test_array_shapes_are_checked(oxides, garnet, xab, words):
    with pytest.raises(ValueError, match=words):
        pelorix.calculate_arrays(oxides, garnet, xab)


def test_empty_frame():
    result = pelorix.calculate(amphibolite().iloc[:0])
    assert list(result.columns) == pelorix.result_columns() and len(result) == 0


def test_calibration():
    frame = amphibolite()
    assert pelorix.calculate(frame, calibration=pelorix.Calibration()).equals(
        pelorix.calculate(frame))
    c = pelorix.Calibration()
    c.reaction_constants = [k + 1 for k in c.reaction_constants]
    c.oxide_rel_sd = 0.03
    changed = pelorix.calculate(frame, calibration=c)
    assert (changed["P_tr-ts_600C_kbar"] != pelorix.calculate(frame)["P_tr-ts_600C_kbar"]).all()
    corr = np.array(c.constant_correlations)
    assert corr.shape == (4, 4) and (np.diag(corr) == 1).all() and (corr == corr.T).all()
    with pytest.raises(ValueError):
        c.reaction_constants = [1, 2, 3]


def test_threads_calculate_at_once():
    # calculate runs without the GIL: calls from several threads overlap and
    # must give the results of one call alone.
    from concurrent.futures import ThreadPoolExecutor
    frame = pd.concat([amphibolite()] * 500, ignore_index=True)
    alone = pelorix.calculate(frame)
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: pelorix.calculate(frame), range(4)))
    for r in results:
        pd.testing.assert_frame_equal(r, alone)
