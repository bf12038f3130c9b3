"""The results table's details against the report, and the conventions and
error models through the Python module against the batch command."""
import csv
import math
import re
import subprocess
import warnings

import numpy as np
import pytest

import pelorix
from conftest import EXAMPLES, TEST_DATA, assert_equals_batch_table, batch_table

FIT_LIMIT = 1.7308  # the 95th percentile of the fit with two degrees of freedom


def report_blocks(text):
    """Per analysis of a report the values it prints: label, minerals, the
    cation row, whether it warned, the barometers and the average at 600 °C
    (None where masked), the fits and the intersection."""
    blocks = []
    for block in text.split("-" * 74 + "\n")[1:]:
        lines = block.splitlines()
        values = {"label": lines[0], "warned": any(l.startswith("warnings:") for l in lines)}
        for i, line in enumerate(lines):
            if line.startswith("cat "):
                values["cat"] = [float(v) for v in line[4:].split()]
            elif line.strip().startswith("xMgGt"):
                values["minerals"] = [float(v) for v in lines[i + 1].split()]
            elif line.startswith("   P (tr-"):
                fields = line[12:].split()
                values.setdefault("barometers", []).append(
                    None if fields[4] == "*" else float(fields[4]))
            elif line.strip().startswith("avP"):
                values["avP"] = [float(v) for v in line.split()[1:10]]
            elif line.strip().startswith("f "):
                values["fit"] = [float(v) for v in line.split()[1:10]]
            elif "Intersection of T and avP:" in line:
                m = re.search(r":\s*(\S+) kbar,\s*(\S+) deg C", line)
                values["P"], values["T"] = float(m.group(1)), float(m.group(2))
        blocks.append(values)
    return blocks


def test_details_agree_with_the_report(batch, tmp_path):
    """The new columns, read with the csv module, agree with the numbers the
    report prints, within the report's precision; a flag is checked where
    the printed values decide it."""
    inputs = []
    for name in ("amphibolite.txt", "worked.txt", "probe_export.csv"):
        inputs.append(tmp_path / name)
        inputs[-1].write_bytes((EXAMPLES / name).read_bytes())
    inputs.append(tmp_path / "edge.txt")
    inputs[-1].write_bytes((TEST_DATA / "edge.txt").read_bytes())
    subprocess.run([batch, "--quiet", "--csv", str(tmp_path / "t.csv"), *map(str, inputs)],
                   check=True)
    with open(tmp_path / "t.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    blocks = []
    for path in inputs:
        report = tmp_path / (path.stem + "_o.txt")
        blocks += report_blocks(report.read_text(encoding="latin-1"))
    assert len(rows) == len(blocks) > 10
    decided = {name: 0 for name in ("fit600", "fitCross", "outside", "extrapolated")}
    for row, b in zip(rows, blocks):
        assert row["label"] == b["label"]
        for name, printed in zip(("xMgGt", "xCaGt", "xFeGt", "xAb"), b["minerals"]):
            assert abs(float(row[name]) - printed) <= 0.0005 + 1e-12, (b["label"], name)
        for cation, printed in zip(("Si", "Ti", "Al", "Cr", "Fe3", "Fe2", "Mn", "Mg", "Ca", "Na",
                                    "K"), b["cat"]):
            value = float(row["amp_" + cation])
            assert math.isnan(value) or abs(value - printed) <= 0.0005 + 1e-12, (b["label"],
                                                                                cation)
        flags = {name: row[name] for name in ("warned", "fit_above_limit_600C",
                                              "fit_above_limit_at_intersection",
                                              "intersection_extrapolated",
                                              "avP_outside_barometers_600C")}
        assert set(flags.values()) <= {"true", "false"}
        assert (flags["warned"] == "true") == b["warned"]
        f600 = b["fit"][4]
        if abs(f600 - FIT_LIMIT) > 0.006:
            assert (flags["fit_above_limit_600C"] == "true") == (f600 > FIT_LIMIT)
            decided["fit600"] += 1
        t, p = b["T"], b["P"]
        if not (math.isnan(t) or math.isnan(p)):
            if min(abs(t - 400), abs(t - 800)) > 0.5 and min(abs(p), abs(p - 20)) > 0.05:
                outside = not (400 <= t <= 800 and 0 <= p <= 20)
                assert (flags["intersection_extrapolated"] == "true") == outside
                decided["extrapolated"] += 1
            at = min(max((t - 400) / 50, 0), 8)
            i = min(int(at), 7)
            fit = b["fit"][i] + (at - i) * (b["fit"][i + 1] - b["fit"][i])
            if abs(fit - FIT_LIMIT) > 0.05:
                assert (flags["fit_above_limit_at_intersection"] == "true") == (fit > FIT_LIMIT)
                decided["fitCross"] += 1
        if None not in b["barometers"]:
            low, high, avp = min(b["barometers"]), max(b["barometers"]), b["avP"][4]
            if min(abs(avp - low), abs(avp - high)) > 0.1:
                assert (flags["avP_outside_barometers_600C"] == "true") == (avp < low or
                                                                            avp > high)
                decided["outside"] += 1
    assert all(count > 0 for count in decided.values()), decided


def test_calculate_has_the_details():
    frame = pelorix.read_input(EXAMPLES / "worked.txt")
    result = pelorix.calculate(frame)
    assert list(result.columns) == pelorix.result_columns()
    r = result.iloc[0]
    assert r["xAb"] == 0.7
    assert abs(r["amp_Fe3"] - 0.2988) < 5e-5
    assert r["avP_outside_barometers_600C"] is np.True_ or r["avP_outside_barometers_600C"]
    assert result["warned"].dtype == bool
    arrays = pelorix.calculate_arrays(frame.iloc[:, 1:12].to_numpy(),
                                      frame[["xMgGt", "xCaGt", "xFeGt"]].to_numpy(),
                                      frame["xAb"].to_numpy())
    assert arrays["amp_Fe3"][0] == r["amp_Fe3"]
    assert arrays["fit_above_limit_600C"].dtype == bool


# (the Python options, the same as batch options)
OPTIONS = {
    "ferric none": ({"amphibole_ferric": "none"}, ["--amphibole-ferric", "none"]),
    "ferric min": ({"amphibole_ferric": "min"}, ["--amphibole-ferric", "min"]),
    "ferric max": ({"amphibole_ferric": "max"}, ["--amphibole-ferric", "max"]),
}


@pytest.mark.parametrize("name", list(OPTIONS))
def test_amphibole_ferric_equals_batch(batch, tmp_path, name):
    options, batch_options = OPTIONS[name]
    path = EXAMPLES / "amphibolite.txt"
    header, rows = batch_table(batch, path, tmp_path, *batch_options)
    assert_equals_batch_table(pelorix.calculate(pelorix.read_input(path), **options), header,
                              rows)
    calibration = pelorix.Calibration()
    calibration.amphibole_ferric = options["amphibole_ferric"]
    assert_equals_batch_table(
        pelorix.calculate(pelorix.read_input(path), calibration=calibration), header, rows)


def error_model(**attributes):
    c = pelorix.Calibration()
    for name, value in attributes.items():
        setattr(c, name, value)
    return c


MODELS = {
    "rel 2 %": (error_model(oxide_sd_basis="wt%", oxide_rel_sd=0.02, oxide_abs_sd=0),
                ["--oxide-sd", "rel:0.02"]),
    "single oxides": (error_model(oxide_sds={"SiO2": 0.3, "Na2O": 0.05}),
                      ["--oxide-sd", "SiO2=0.3,Na2O=0.05"]),
    "minerals and ferric share": (error_model(mineral_rel_sd=0.05, mineral_abs_sd=0,
                                              ferric_share_sd=0.3),
                                  ["--mineral-sd", "rel:0.05", "--ferric-sd", "rel:0.3"]),
}


@pytest.mark.parametrize("name", list(MODELS))
def test_error_models_equal_batch(batch, tmp_path, name):
    calibration, batch_options = MODELS[name]
    path = EXAMPLES / "amphibolite.txt"
    header, rows = batch_table(batch, path, tmp_path, *batch_options)
    assert_equals_batch_table(pelorix.calculate(pelorix.read_input(path),
                                                calibration=calibration), header, rows)
    table = tmp_path / "run.csv"
    result = pelorix.run(path, tmp_path / "run_o.txt", table, calibration=calibration)
    assert_equals_batch_table(result, header, rows)


def test_garnet_mn_and_table_sds_equal_batch(batch, tmp_path):
    probe = tmp_path / "sd.csv"
    probe.write_text("Sample,Phase,SiO2,SiO2 sd,Al2O3,FeO,FeO_sd,MnO,MgO,CaO,Na2O,K2O\n"
                     "A,Amp,43.5,0.3,12.5,15.5,,0.25,10.5,11.2,1.6,0.5\n"
                     "A,Amp,42.8,,13.1,16.1,0.2,0.27,9.9,11.35,1.72,0.61\n"
                     "A,Grt,37.5,,21,31,,1.5,3.5,6,0,0\n"
                     "A,Pl,60.5,,24.8,0.1,,0,0,6.2,7.9,0.1\n")
    for options, batch_options in (({}, []), ({"garnet_mn": "dilute"},
                                               ["--garnet-mn", "dilute"])):
        frame = pelorix.read_table(probe, **options)
        assert np.isnan(frame["SiO2_sd"][1]) and frame["SiO2_sd"][0] == 0.3
        header, rows = batch_table(batch, probe, tmp_path, *batch_options)
        result = pelorix.calculate(frame)
        assert "SiO2_sd" not in result.columns
        assert_equals_batch_table(result, header, rows)
        ran = pelorix.run(probe, tmp_path / "p_o.txt", **options)
        for name in ("xMgGt", "T_5kbar_sd_C", "intersection_P_kbar"):
            assert (ran[name] == result[name]).all()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pelorix.InputWarning)
        assert "SiO2_sd" not in pelorix.read_table(EXAMPLES / "probe_export.csv").columns


# A frame's sd of an oxide that the table reader would refuse in a cell: a
# ValueError with its words, naming the row (the frame's index) and the
# column. -1 was once used as an sd of 1 and inf gave infinite sds.
BAD_FRAME_SDS = {
    "minus one": ("SiO2_sd", -1.0, "-1 is not an sd from 0 to 100 wt%"),
    "minus zero point one": ("FeO sd", -0.1, "-0.1 is not an sd from 0 to 100 wt%"),
    "infinite": ("SiO2_sd", float("inf"), "inf is not an sd from 0 to 100 wt%"),
    "minus infinite": ("±Al2O3", float("-inf"), "-inf is not an sd from 0 to 100 wt%"),
    "above 100 wt%": ("SiO2_sd", 100.5, "100.5 is not an sd from 0 to 100 wt%"),
    "1e308": ("SiO2_sd", 1e308, "1e+308 is not an sd from 0 to 100 wt%"),
}


def sd_frame():
    """Two analyses of sample A with sd columns in three spellings, indexed
    by names."""
    pd = pytest.importorskip("pandas")
    analyses = pelorix.read_input(EXAMPLES / "small.txt")
    frame = pd.concat([analyses, analyses], ignore_index=True)
    frame.index = ["first", "second"]
    frame["sample"] = "A"
    frame["SiO2_sd"] = [0.3, 0.4]
    frame["±Al2O3"] = [0.1, np.nan]
    frame["FeO sd"] = [np.nan, 0.2]
    return frame


@pytest.mark.parametrize("function", ["calculate", "samples"])
@pytest.mark.parametrize("name", list(BAD_FRAME_SDS))
def test_frame_sds_are_checked_as_the_table_reader_checks_cells(name, function):
    column, value, detail = BAD_FRAME_SDS[name]
    frame = sd_frame()
    frame.loc["second", column] = value
    with pytest.raises(ValueError) as raised:
        getattr(pelorix, function)(frame)
    assert str(raised.value) == f"column {column!r} row 'second': {detail}"


def test_frame_sds_take_the_ends_of_their_range_and_nan_is_none():
    frame = sd_frame()
    frame["SiO2_sd"] = [0.0, 100.0]
    result = pelorix.calculate(frame)
    assert np.isfinite(result["T_5kbar_sd_C"]).all()
    # NaN throughout is the error model's, as no column.
    frame["SiO2_sd"] = frame["±Al2O3"] = frame["FeO sd"] = np.nan
    plain = pelorix.calculate(frame.drop(columns=["SiO2_sd", "±Al2O3", "FeO sd"]))
    numbers = list(pelorix.result_columns())[2:]
    assert pelorix.calculate(frame)[numbers].equals(plain[numbers])


BAD_VALUES = {
    "correlation of 5": ("constant_correlations",
                         [[1, 5, 0, 0], [5, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
                         "must lie within -1..1, not 5.0"),
    "correlation not a number": ("constant_correlations",
                                 [[1, 0, 0, float("nan")], [0, 1, 0, 0], [0, 0, 1, 0],
                                  [float("nan"), 0, 0, 1]], "not nan"),
    "not semi-definite": ("constant_correlations",
                          [[1, 0.9, 0.9, 0], [0.9, 1, -0.9, 0], [0.9, -0.9, 1, 0],
                           [0, 0, 0, 1]], "not positive semi-definite"),
    "negative constant sd": ("constant_sds", [2.2, -1, 1.1, 1.74],
                             "the sd of P (tr-pa) must be an sd from 0 to 100 kJ"),
    "sd not a number": ("oxide_rel_sd", float("nan"),
                        "oxide_rel_sd must be an sd from 0 to 1 (0 switches it off), not nan"),
    # Each value within its range (run/model_ranges.h): beyond these the
    # average pressure came out as Nan with an sd of 0.
    "constant not a number": ("reaction_constants", [-12.25, float("nan"), 26.17, 117.78],
                              "the reaction constant of P (tr-pa) must lie from -1000 to "
                              "1000 kJ, not nan"),
    "constant 1e308": ("reaction_constants", [1e308, -6.41, 26.17, 117.78],
                       "the reaction constant of P (tr-ts) must lie from -1000 to 1000 kJ, "
                       "not 1e+308"),
    "constant infinite": ("reaction_constants", [-12.25, -6.41, 26.17, float("-inf")],
                          "must lie from -1000 to 1000 kJ, not -inf"),
    "constant sd of 1000 kJ": ("constant_sds", [2.2, 1, 1000, 1.74],
                               "must be an sd from 0 to 100 kJ (0 switches it off), not 1000.0"),
    "oxide abs sd 1e300": ("oxide_abs_sd", 1e300,
                           "oxide_abs_sd must be an sd from 0 to 100 wt% (0 switches it off), "
                           "not 1e+300"),
    "oxide rel sd 1e5": ("oxide_rel_sd", 1e5, "oxide_rel_sd must be an sd from 0 to 1"),
    "ferric rel sd above 1": ("ferric_rel_sd", 1.5, "ferric_rel_sd must be an sd from 0 to 1"),
    "mineral rel sd above 1": ("mineral_rel_sd", 2, "mineral_rel_sd must be an sd from 0 to 1"),
    "mineral abs sd above 1": ("mineral_abs_sd", 1.01, "mineral_abs_sd must be an sd from 0 to 1"),
    "share above 1": ("ferric_share_sd", 1.2, "ferric_share_sd must be an sd from 0 to 1"),
    "oxide sd 1e50": ("oxide_sds", {"SiO2": 1e50},
                      "the sd of SiO2 must be an sd from 0 to 100 wt%"),
    "infinite sd": ("mineral_abs_sd", float("inf"), "not inf"),
    "negative share": ("ferric_share_sd", -0.1, "not -0.1"),
    "unknown oxide": ("oxide_sds", {"SIO2": 0.3}, "'SIO2' is not an oxide"),
    "negative oxide sd": ("oxide_sds", {"SiO2": -0.3}, "the sd of SiO2"),
    "basis": ("oxide_sd_basis", "relative", "takes 'cations' or 'wt%'"),
    "ferric": ("amphibole_ferric", "half", "amphibole_ferric (--amphibole-ferric) takes midpoint, min, max or none, not half"),
}


@pytest.mark.parametrize("name", list(BAD_VALUES))
def test_calibration_refuses_bad_values(name):
    attribute, value, words = BAD_VALUES[name]
    c = pelorix.Calibration()
    before = getattr(c, attribute)
    with pytest.raises(ValueError, match=re.escape(words)):
        setattr(c, attribute, value)
    after = getattr(c, attribute)
    assert after == before or (isinstance(before, float) and math.isnan(before))


def test_calibration_takes_the_ends_of_its_ranges():
    c = pelorix.Calibration()
    c.reaction_constants = [-1000, 1000, 26.17, 117.78]
    c.constant_sds = [0, 100, 1.1, 1.74]
    c.oxide_abs_sd = 100
    c.oxide_sds = {"SiO2": 100}
    for name in ("oxide_rel_sd", "ferric_rel_sd", "mineral_rel_sd", "mineral_abs_sd",
                 "ferric_share_sd"):
        setattr(c, name, 1)
        assert getattr(c, name) == 1
    assert c.reaction_constants == [-1000, 1000, 26.17, 117.78]


def test_calibration_takes_zero_and_copies():
    import copy
    c = pelorix.Calibration()
    c.oxide_abs_sd = 0  # switches the term off
    c.constant_correlations = [[1, 1, 1, 1]] * 4  # rank one, semi-definite
    d = copy.copy(c)
    d.amphibole_ferric = "max"
    assert c.amphibole_ferric == "midpoint" and d.oxide_abs_sd == 0
    assert pelorix.Calibration().oxide_sd_basis == "cations"
    assert pelorix.Calibration().ferric_share_sd is None


def test_options_are_checked():
    frame = pelorix.read_input(EXAMPLES / "worked.txt")
    with pytest.raises(ValueError, match=r"amphibole_ferric \(--amphibole-ferric\) takes .*, not least"):
        pelorix.calculate(frame, amphibole_ferric="least")
    with pytest.raises(ValueError, match=r"garnet_mn \(--garnet-mn\) takes exclude or dilute, not excluded"):
        pelorix.read_table(EXAMPLES / "probe_export.csv", garnet_mn="excluded")


CHOICES = [o for o in pelorix._core.option_description() if o["kind"] == "choice"]


@pytest.mark.parametrize("option", CHOICES, ids=[o["name"] for o in CHOICES])
def test_keywords_take_the_batch_commands_words(option):
    # The keyword is the option's name with '_' for '-'; every word the batch
    # command takes is taken, another is refused in its words.
    keyword = option["name"][2:].replace("-", "_")
    for choice in option["choices"]:
        pelorix._core.check_options({keyword: choice["word"]})
    words = [c["word"] for c in option["choices"]]
    listed = ", ".join(words[:-1]) + " or " + words[-1]
    with pytest.raises(ValueError) as info:
        pelorix._core.check_options({keyword: "x"})
    assert str(info.value) == f"{keyword} ({option['name']}) takes {listed}, not x"
