"""Pelorix: garnet-hornblende-plagioclase thermobarometry with propagated
uncertainties, the optimal average pressure and the P-T intersection.

The functions give the numbers of Pelorix's report and results table, bit for
bit:

    calculate(frame)          a DataFrame of analyses in, one row of results out;
                              monte_carlo=N adds the Monte Carlo check
    calculate_arrays(...)     the same on numpy arrays, without pandas
    read_input(path)          a text input of analyses as a DataFrame
    read_table(path)          a microprobe table (.csv, .tsv, .xlsx), paired
                              into analyses, as a DataFrame
    run(path, report, table)  a report (and a results table) of a text input
                              or a table, as pelorix-batch writes them
    samples(frame)            one T and P per sample, the analyses combined
                              with their shared errors counted once, as
                              pelorix-batch --samples writes them
    cross_check(frame)        six published calibrations of the same minerals
                              and their garnet-free P-T, as pelorix-batch
                              --cross-check adds them to its table
    grids()                   the temperature and pressure grids
    Calibration               the calibration and the analytical error model

Temperatures are in degrees C, pressures in kbar.
"""

import os
import warnings as _warnings

import numpy as np

from . import _core
from ._frame import (MINERALS, MISSING, OXIDES, ColumnMap, column_names, float_column,
                     frame_columns, typed_columns)

__version__ = _core.version
__all__ = [
    "Calibration", "CROSS_CHECK_ORIGIN_COLUMNS", "InputError", "InputWarning", "calculate",
    "calculate_arrays", "cross_check", "cross_check_columns", "grids", "ORIGIN_COLUMNS", "read_input", "read_table", "result_columns", "run",
    "sample_columns", "samples", "TableSpots",
]

# Most Monte Carlo samples per analysis, as for the batch command: every
# sample is kept for the percentiles, 56 bytes each.

Calibration = _core.Calibration
_DEFAULT_CALIBRATION = Calibration()


class InputError(Exception):
    """An input that cannot be read, or a file that cannot be opened or written.

    The same errors as the program's, with their place:

    code         the error code (106 "Invalid input", 2 "File not found", ...)
    message      the code's words ("Invalid input")
    detail       what was wrong ('"12,5" is not a number (use a point as the
                 decimal separator)'), or ""
    file         the file
    line, column 1-based place in the file, or None when unknown
    column_name  the header of the table column at fault (read_table); None
                 for text inputs and for errors of a whole row or table
    analysis     the label of the analysis being read, or None

    For a table, line is the row (as a spreadsheet numbers it, the header
    row included) and column the column's number from 1 (A = 1).

    str() of the error is the line pelorix-batch prints after its name:
    'rock.txt:114:23: Invalid input (code 106): analysis "hbl 38": ...'.
    """

    def __init__(self, text, *, code, message, detail="", file=None, line=None, column=None,
                 column_name=None, analysis=None):
        super().__init__(text)
        self.code = code
        self.message = message
        self.detail = detail
        self.file = file
        self.line = line
        self.column = column
        self.column_name = column_name
        self.analysis = analysis

    @classmethod
    def _from_record(cls, r):
        return cls(r["text"], code=r["code"], message=r["message"], detail=r["detail"],
                   file=r["file"], line=r["line"], column=r["column"],
                   column_name=r.get("column_name"), analysis=r["analysis"])


class InputWarning(UserWarning):
    """A notice that does not stop a run, as pelorix-batch writes it to standard
    error: header names that match no oxide, implausible garnet or plagioclase
    values, site occupancies of the amphibole formula. The text starts with
    'FILE:LINE: '."""


def _emit(path, notices):
    """Warns of the notices that are not information (those are returned)."""
    notes = []
    for line, text, kind in notices:
        where = f"{path}:{line}" if line > 0 else path
        if kind == "info":
            notes.append(f"{where}: {text}")
        else:
            _warnings.warn(f"{where}: {text}", InputWarning, stacklevel=3)
    return notes


def _option_words(doc):
    """doc with each '<words --NAME>' replaced by the words the option takes
    ("'mean', 'all' or 'row'") and each '<default --NAME>' by its default,
    as the options' description gives them."""
    import re
    described = {o["name"]: o for o in _core.option_description()}

    def words(match):
        option = described[match.group(2)]
        if match.group(1) == "default":
            return option["default"]
        quoted = [repr(c["word"]) for c in option["choices"]]
        return ", ".join(quoted[:-1]) + " or " + quoted[-1]

    return re.sub(r"<(words|default) (--[a-z-]+)>", words, doc)


def _described(function):
    function.__doc__ = _option_words(function.__doc__)
    return function


def result_columns(monte_carlo=False):
    """The names of calculate's result columns, in order: label, warnings and
    the numbers of the batch command's results table (with their units); with
    monte_carlo=True the Monte Carlo columns; then the details of every
    analysis as the table has them: xMgGt, xCaGt, xFeGt, xAb as used, the
    amphibole on 23 oxygens (amp_Si ... amp_K) and the flags (warned ...
    avP_outside_barometers_600C, bool)."""
    names = column_names(_core.text_columns) + column_names(_core.number_columns)
    if monte_carlo:
        names += column_names(_core.monte_carlo_columns)
    return names + column_names(_core.detail_columns)


def grids():
    """The grids of the equilibria, as numpy arrays.

    'T_C': the barometers' nine temperatures, 400 ... 800 degrees C;
    'T_K': the same in kelvin (the offset is 273, as in the report);
    'P_kbar': the thermometer's nine pressures, 0 ... 20 kbar.
    """
    return {"T_C": np.array(_core.grid_T_C, dtype=np.int64), "T_K": np.array(_core.grid_T_K),
            "P_kbar": np.array(_core.grid_P_kbar)}


def _pandas():
    import pandas
    return pandas


def _results_frame(numbers, warnings, labels, index, details, monte_carlo=None):
    """The result columns around the numbers block (number columns x rows),
    which becomes the frame's float block without a copy; the Monte Carlo
    block, when given, follows, then the details (columns x rows)."""
    pd = _pandas()
    out = pd.DataFrame(numbers.T, index=index, columns=column_names(_core.number_columns),
                       copy=False)
    label_name, warnings_name = column_names(_core.text_columns)
    out.insert(0, warnings_name, warnings)
    out.insert(0, label_name, labels)
    blocks = [out]
    if monte_carlo is not None:
        blocks.append(pd.DataFrame(typed_columns(_core.monte_carlo_columns, monte_carlo),
                                   index=out.index, copy=False))
    blocks.append(pd.DataFrame(typed_columns(_core.detail_columns, details), index=out.index,
                               copy=False))
    return pd.concat(blocks, axis=1, copy=False)


def cross_check_columns():
    """The names of cross_check's columns, in order: the batch command's
    --cross-check columns without their prefix 'xc_'."""
    return column_names(_core.cross_check_columns)


def _places(value, n, name):
    """P_kbar or T_C of cross_check as one float per row: NaN (the default
    place) for None, a number for every row, or one number per row."""
    if value is None:
        return np.full(n, np.nan)
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a number or one number per row, not a bool")
    if np.ndim(value) == 0:
        if not isinstance(value, (int, float, np.integer, np.floating)):
            raise TypeError(f"{name} must be a number or one number per row, "
                            f"not {type(value).__name__}")
        return np.full(n, float(value))
    values = float_column(value, name, n)
    if not np.isfinite(values).all():
        raise ValueError(f"{name} must be finite (None: the default places)")
    return values


def cross_check(frame, P_kbar=None, T_C=None, *, calibration=None, missing="raise",
                amphibole_ferric=None):
    """Six published calibrations of the same minerals beside the program's
    own, one row per analysis of frame, as pelorix-batch --cross-check adds
    them to its table (docs/calibrations.md writes each out).

    frame: as calculate takes it, or read_table's frame. A table's analyses
      (read_table's columns xMnGt, xOr, pl_Al, pl_Si, gt_Fe3 and gt_Fe2) take
      their paired garnet's X_Mn and total iron and their plagioclase's X_or
      and Al/Si; any other frame the rule of a text input, which gives the
      plagioclase's xAb alone: X_an = 1 - xAb, X_or = 0, the ideal
      plagioclase's Al/Si (1 + X_an)/(3 - X_an), and the garnet's X_Mn what
      xMgGt, xCaGt and xFeGt leave of 1.
    P_kbar: the pressure (kbar) of HblPl94A and HblPl94B, a number or one per
      row; None: their intersection with the average-pressure line.
    T_C: the temperature (degrees C) of HblPl15, likewise; None: its
      intersection with the program's thermometer.
    calibration, missing, amphibole_ferric: as for calculate (the error model
      of the analytical sds, the program's own ferric-iron convention).

    Returns a DataFrame with the frame's index and the columns of
    cross_check_columns(): for each of GrtHbl84, GrtHbl85a, GrtHbl85b,
    HblPl94A, HblPl94B (T_<key>_C) and HblPl15 (P_HblPl15_kbar) its value,
    its analytical sd (_sd_C, _sd_kbar), its quoted sd (_cal_sd_C, NaN where
    the paper quotes none), whether it lies inside the calibrated range
    (_in_range, bool) and the criteria it fails (_range_note, str); then the
    garnet-free intersection of HblPl94B with HblPl15 (T_HblPl94B_HblPl15_C,
    P_HblPl94B_HblPl15_kbar, their sds, HblPl94B_HblPl15_TP_corr, their
    quoted sds, HblPl94B_HblPl15_in_range and _range_note). The numbers are
    the doubles of the batch command's table for the same input and options.
    """
    pd = _pandas()
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"cross_check takes a pandas DataFrame, not {type(frame).__name__}")
    cmap, inputs = _frame_inputs(frame, missing)
    _, sds = _frame_sds(frame, cmap)
    n = len(frame)
    pressure = _places(P_kbar, n, "P_kbar")
    temperature = _places(T_C, n, "T_C")
    names = ["xMnGt", "xOr", *CROSS_CHECK_ORIGIN_COLUMNS]
    minerals = []
    if all(name in frame.columns for name in names):
        minerals = [float_column(frame[name], name, n, frame.index) for name in names]
    columns = _core.cross_check(inputs, _calibration(calibration), pressure, temperature,
                                minerals, sds=sds,
                                amphibole_ferric=amphibole_ferric)
    return pd.DataFrame(frame_columns(_core.cross_check_columns, columns, frame.index),
                        index=frame.index)


def _monte_carlo_options(monte_carlo, seed, threads):
    """calculate's Monte Carlo arguments, checked as the batch command checks
    --monte-carlo, --seed and --threads: (samples, seed, threads)."""
    def whole(value, what):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
            raise TypeError(f"{what} must be a whole number, not {type(value).__name__}")
        return int(value)

    if monte_carlo is None:
        if seed is not None or threads is not None:
            name = "seed" if seed is not None else "threads"
            raise ValueError(f"{name} (--{name}) needs monte_carlo (--monte-carlo)")
        return 0, _core.default_seed, 0
    samples = whole(monte_carlo, "monte_carlo")
    seed = None if seed is None else whole(seed, "seed")
    threads = None if threads is None else whole(threads, "threads")
    _core.check_options({"monte_carlo": samples, "seed": seed, "threads": threads})
    seed = _core.default_seed if seed is None else seed
    threads = 0 if threads is None else threads  # 0: all cores
    shortfall = _core.memory_shortfall(samples * _core.monte_carlo_bytes_per_sample,
                                       f"monte_carlo={samples} "
                                       f"({_core.monte_carlo_bytes_per_sample} bytes a sample)")
    if shortfall:
        raise MemoryError(shortfall)
    return samples, seed, threads


@_described
def calculate(frame, *, calibration=None, monte_carlo=None, seed=None, threads=None,
              missing="raise", amphibole_ferric=None):
    """The calculation of each row of a pandas DataFrame.

    Input columns:
      the eleven oxides SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O, in
        weight per cent, or cations per formula unit when the eleven sum to
        less than 45, recognised as the table import recognises them
        (docs/import.md): "SiO2", "SiO2_Amp", "SiO2 wt%", "SiO2(Mass%)" ...;
        columns with a garnet or plagioclase suffix (MgO_Gt) are not the
        amphibole's. Total iron (FeOt, FeO*, FeO total) follows the table
        import's iron rule: with FeO given it is ignored (an InputWarning says
        so), alone it is FeO, beside Fe2O3 without FeO it gives
        FeO = FeOt - 0.8998 Fe2O3. A frame without Fe2O3 reads it as 0, and
        Pelorix estimates the ferric iron.
      xMgGt, xCaGt, xFeGt (garnet) and xAb (plagioclase); also spelt
        XMg_Gt, xMg_Grt, XAb_Plag and the like, when only one column fits.
      label (optional): the analysis' name, as the label line of a text input.

    Returns a DataFrame with the frame's index: label, warnings (the site
    fractions of the amphibole formula that were raised, as 'xvac xNaA', or
    ''), then the columns of pelorix-batch's results table with the same names
    and units: T_5kbar_C and T_5kbar_sd_C; P_tr-ts_600C_kbar and its sd, the
    same for each other barometer (P_<key>_600C_kbar); avP_<T>C_kbar,
    avP_<T>C_sd_kbar and avP_<T>C_fit at each grid temperature;
    intersection_T_C, intersection_P_kbar, their sds and
    intersection_TP_corr; then the details as the table has them: xMgGt,
    xCaGt, xFeGt, xAb (the values used), the amphibole's cations on 23
    oxygens amp_Si ... amp_K (amp_Fe3, amp_Fe2 among them), and the flags
    warned, fit_above_limit_600C, fit_above_limit_at_intersection,
    intersection_extrapolated, avP_outside_barometers_600C (bool). The
    numbers are the doubles the report and the table are printed from. Every
    other input column follows, untouched.

    Columns SiO2_sd ... K2O_sd (as read_table gives a table's sd columns) are
    the analyses' own sds of those oxides in weight per cent, in place of the
    error model; NaN where none is given. An sd the table reader would refuse
    in a cell (outside 0 to 100 wt%, or infinite) raises ValueError naming its
    row and column, with the table reader's words: "column 'SiO2_sd' row 3:
    -1 is not an sd from 0 to 100 wt%".

    Missing or ambiguous columns raise ValueError naming them, as do columns
    of dates, durations, complex numbers or true/false values, and integers
    that are not exactly doubles. The rows are calculated in C++ with the GIL
    released; float64 columns are read in place.

    missing: what a missing oxide or mineral value (NaN, pandas' NA) does:
      "raise" (the default) raises ValueError naming its row and column;
      "zero" reads it as 0, as "n.d." in a microprobe table; "keep"
      calculates with it as a text input's NaN (its results are NaN), as
      pelorix-batch does with a "nan" in a text input. An infinite value
      raises unless missing is "keep".

    calibration: a pelorix.Calibration (the error model, the ferric-iron
      convention), or None for the program's own.
    amphibole_ferric: <words --amphibole-ferric> in place of the
      calibration's ferric-iron convention (pelorix-batch --amphibole-ferric);
      None keeps it.

    monte_carlo: a number of samples (1 to 10,000,000), or None. Each analysis
      then also gets the Monte Carlo check of its linear uncertainties, as
      pelorix-batch --csv TABLE --monte-carlo N --seed S writes it: the
      columns of result_columns(monte_carlo=True) after the table's numbers
      (mc_T_5kbar_sd_C ... mc_nonfinite as int, ..., linear_ok as bool), the
      same doubles as the batch command's table when each analysis has the
      same position in the frame as in the batch command's run (its random
      streams follow from the seed and that position, counted from 0 over
      the run).
    seed: the Monte Carlo's seed, a whole number from 0 to 2**64 - 1; None is
      the batch command's default. The same seed gives the same numbers with
      any number of threads.
    threads: threads for the samples of each analysis; None uses all cores.
      The sampling runs without the GIL; Ctrl+C stops it within a second.
      Before any sampling, the memory the samples of one analysis keep
      (64 bytes each) is compared with what the process may still allocate:
      too little raises MemoryError.
    """
    pd = _pandas()
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"calculate takes a pandas DataFrame, not {type(frame).__name__}; "
                        "calculate_arrays takes numpy arrays")
    cmap, inputs = _frame_inputs(frame, missing)
    n = len(frame)
    samples, seed, threads = _monte_carlo_options(monte_carlo, seed, threads)
    sd_names, sds = _frame_sds(frame, cmap)
    numbers, warnings, details, *mc = _core.calculate(
        inputs, _calibration(calibration), samples, seed, threads, sds=sds,
        amphibole_ferric=amphibole_ferric)

    if "label" in frame.columns:
        labels = frame["label"].to_numpy()
    else:
        labels = np.full(n, "", dtype=object)
    out = _results_frame(numbers, warnings, labels, frame.index, details, mc[0] if mc else None)
    carried = [c for c in frame.columns
               if c not in cmap.used and c != "label" and c not in sd_names.values()]
    if carried:
        out = pd.concat([out, frame[carried]], axis=1, copy=False)
    return out


def _sd_columns(columns, cmap):
    """The amphibole's oxide sd columns of a frame, by oxide, as the table
    import recognises them ("SiO2_sd", "SiO2 1s", "±SiO2"); the total iron's
    ("FeOt_sd") stands for FeO's when FeO is read from the total iron."""
    found = {}
    for name in columns:
        if not isinstance(name, str):
            continue
        kind, oxide, phase = _core.recognise_column(name)
        if phase not in (None, "amphibole"):
            continue
        from_total = cmap.oxides.get("FeO") is None
        if kind == "oxide sd" and not (oxide == "FeO" and from_total):
            found.setdefault(oxide, []).append(name)
        elif kind == "total iron sd" and from_total:
            found.setdefault("FeO", []).append(name)
    for oxide, names in found.items():
        if len(names) > 1:
            raise ValueError(f"columns {', '.join(map(repr, names))} all give the sd of "
                             f"{oxide}: keep one")
    return {oxide: names[0] for oxide, names in found.items()}


def _frame_sds(frame, cmap):
    """The frame's sd columns by oxide and the eleven sd arrays (none
    without sd columns; NaN for an oxide without one), each sd checked as
    the table reader checks an sd cell (run/model_ranges.h): ValueError
    naming the row and column of the first it would refuse. NaN is no sd
    (the error model's)."""
    n = len(frame)
    names = _sd_columns(frame.columns, cmap)
    if not names:
        return names, []
    sds = [float_column(frame[names[oxide]], names[oxide], n, frame.index)
           if oxide in names else np.full(n, np.nan) for oxide in OXIDES]
    bad = _core.first_bad_sd(sds)
    if bad is not None:
        k, i, wrong = bad
        raise ValueError(f"column {names[OXIDES[k]]!r} row {frame.index[i]!r}: {wrong}")
    return names, sds


def calculate_arrays(oxides, garnet, plagioclase_xab, *, calibration=None, monte_carlo=None,
                     seed=None, threads=None, missing="raise", amphibole_ferric=None):
    """The calculation on numpy arrays, for code without pandas.

    oxides: shape (n, 11), the oxides in the order SiO2 TiO2 Al2O3 Cr2O3 Fe2O3
      FeO MnO MgO CaO Na2O K2O (weight per cent, or cations per formula unit
      when a row sums to less than 45; Fe2O3 = 0 lets Pelorix estimate it);
    garnet: shape (n, 3), xMg, xCa, xFe;
    plagioclase_xab: shape (n,), xAb.

    Returns a dict of 1-D arrays of length n named as calculate's columns
    (without label): 'warnings' (str objects), then the numbers; with
    monte_carlo, seed and threads (as for calculate; row i is analysis i of
    the run) also the Monte Carlo columns; then the details (the flags as
    bool). missing and amphibole_ferric as for calculate.
    """
    _check_missing(missing)
    ox = np.asarray(oxides, dtype=np.float64)
    gt = np.asarray(garnet, dtype=np.float64)
    ab = np.asarray(plagioclase_xab, dtype=np.float64)
    if ox.ndim != 2 or ox.shape[1] != len(OXIDES):
        raise ValueError(f"oxides must have shape (n, {len(OXIDES)}), not {ox.shape}")
    n = ox.shape[0]
    if gt.shape != (n, 3):
        raise ValueError(f"garnet must have shape ({n}, 3) for xMg, xCa, xFe, not {gt.shape}")
    if ab.shape != (n,):
        raise ValueError(f"plagioclase_xab must have shape ({n},), not {ab.shape}")
    names = OXIDES + MINERALS
    columns = [ox[:, k] for k in range(ox.shape[1])] + [gt[:, k] for k in range(3)] + [ab]
    inputs = [float_column(c, name, n, None, missing) for c, name in zip(columns, names)]
    samples, seed, threads = _monte_carlo_options(monte_carlo, seed, threads)
    numbers, warnings, details, *mc = _core.calculate(
        inputs, _calibration(calibration), samples, seed, threads,
        amphibole_ferric=amphibole_ferric)
    _label_name, warnings_name = column_names(_core.text_columns)
    result = {warnings_name: warnings}
    result.update(typed_columns(_core.number_columns, numbers))
    if mc:
        result.update(typed_columns(_core.monte_carlo_columns, mc[0]))
    result.update(typed_columns(_core.detail_columns, details))
    return result


def _check_missing(missing):
    if missing not in MISSING:
        raise ValueError(f"missing takes {', '.join(map(repr, MISSING))}, not {missing!r}")


def _frame_inputs(frame, missing):
    """A frame's columns as calculate reads them: names checked to be unique,
    the column map (its notes warned of, at the caller's caller) and the input
    columns."""
    if not frame.columns.is_unique:
        twice = sorted({repr(c) for c in frame.columns[frame.columns.duplicated()]})
        raise ValueError(f"column names must be unique: {', '.join(twice)} appear twice")
    _check_missing(missing)
    cmap = ColumnMap(frame.columns)
    for note in cmap.notes():
        _warnings.warn(note, InputWarning, stacklevel=3)
    return cmap, cmap.inputs(frame, missing)


def _calibration(calibration):
    if calibration is None:
        return _DEFAULT_CALIBRATION
    if not isinstance(calibration, Calibration):
        raise TypeError("calibration must be a pelorix.Calibration or None")
    return calibration


def read_input(path):
    """A text input of analyses (the program's format) as a DataFrame.

    Columns: label, the eleven oxides SiO2 ... K2O as given (an oxide the
    header leaves out reads as 0; cations stay cations), xMgGt, xCaGt, xFeGt,
    xAb; ready for calculate. Header names that match no oxide and garnet or
    plagioclase values that cannot be mole fractions give an InputWarning;
    what the program refuses raises InputError with its code and place.
    """
    return _read(path, {"format": "text"})


def _read(path, options):
    """The analyses of path as the batch command reads them (options as
    read_table's keyword arguments), as a DataFrame: the inputs, and for a
    table the origin columns and attrs['notes']."""
    pd = _pandas()
    path = os.fspath(path)
    if "\0" in path:
        raise ValueError("the input's file name holds a NUL character")
    r = _core.read(os.fsencode(path), options)
    notes = _emit(path, r["notices"])
    if r["error"] is not None:
        raise InputError._from_record(r["error"])
    frame = pd.DataFrame(r["values"], columns=OXIDES + MINERALS)
    frame.insert(0, "label", pd.Series(r["labels"], dtype=object))
    if not r["table"]:
        return frame
    _add_origin(frame, r)
    # A table's sd columns, as calculate reads them.
    for k, oxide in enumerate(OXIDES):
        if len(r["sds"]):
            frame[f"{oxide}_sd"] = r["sds"][:, k]
    frame.attrs["notes"] = notes
    frame.attrs["spots"] = TableSpots(r["spots"])
    return frame


class TableSpots:
    """The garnet and plagioclase spots that read_table paired each sample's
    analyses from, as its frame's attrs['spots'] carries them to samples().
    .data: per sample and group that pairs any (sample, group), the number
    of garnet and plagioclase spots (n_garnet, n_plagioclase), the spots'
    fractions one sample after the other (garnet: xMg, xCa, xFe per spot;
    plagioclase: xAb), the sums of the spots' oxides per sample
    (garnet_oxides, plagioclase_oxides: SiO2 ... K2O, weight per cent) and
    the garnet's recalculation (garnet_ferric, garnet_mn). Compared by
    identity, so that pandas can compare frames' attrs."""

    __slots__ = ("data",)

    def __init__(self, data):
        self.data = data

    def __repr__(self):
        return f"<TableSpots of {len(self.data['sample'])} samples>"


def _add_origin(frame, r):
    """The origin columns of a table's analyses, as the batch command's
    results table has them."""
    for name, values in frame_columns(_core.origin_columns, r["origin"], frame.index).items():
        frame[name] = values
    if "cross_check_origin" in r:
        for name, values in frame_columns(_core.cross_check_origin_columns,
                                          r["cross_check_origin"], frame.index).items():
            frame[name] = values


# The columns of a table's origin, as in the batch command's results table.
ORIGIN_COLUMNS = column_names(_core.origin_columns)
# read_table's columns after those: what cross_check reads of a table's
# garnet and plagioclase, as in the batch command's table with --cross-check.
CROSS_CHECK_ORIGIN_COLUMNS = column_names(_core.cross_check_origin_columns)


@_described
def read_table(path, *, sheet=None, sample_column=None, phase_column=None, pairing=None,
               garnet_ferric="none", format=None, garnet_spots="auto", plagioclase_spots="all",
               comment_pattern=None, garnet_mn="exclude"):
    """A microprobe table as the paired analyses pelorix-batch makes of it.

    The table is a .csv or .tsv file (comma, semicolon or tab separated) or an
    .xlsx workbook, with one row per spot (a phase and a sample column, or one
    sheet per mineral) or one row per assemblage (SiO2_Amp, SiO2_Gt,
    SiO2_Plag, ...). Garnet and plagioclase are recalculated to mole fractions
    and paired with each amphibole of their sample (see docs/import.md).

    Options, as the batch command's:
      sheet          the sheet of a workbook to read (--sheet)
      sample_column  the header of the sample column (--sample-column)
      phase_column   the header of the phase column (--phase-column)
      pairing        <words --pairing>: each amphibole with the mean
                     garnet and mean plagioclase of its sample, with every
                     combination or within a row of a wide table; None:
                     <default --pairing> (--pairing)
      garnet_ferric  <words --garnet-ferric>: garnet Fe3+ none or from 8
                     cations and 12 oxygens (--garnet-ferric)
      garnet_mn      <words --garnet-mn>: xMg, xCa, xFe over Fe + Mg + Ca
                     (the default) or over Fe + Mg + Ca + Mn (--garnet-mn)
      format         <words --format>; None: <default --format> (.csv,
                     .tsv and .xlsx are tables); a text input is read as
                     read_input reads it (--format)
      garnet_spots   <words --garnet-spots>: the garnet spots
                     a mean takes by their position; the default, the rims
                     of a sample that marks any spot rim and all its spots
                     otherwise, then all, rims only or cores only
                     (--garnet-spots)
      plagioclase_spots  <words --plagioclase-spots>: all, those of the
                     matrix or the inclusions (--plagioclase-spots)
      comment_pattern    a regular expression with the named groups sample,
                     phase and position that reads a raw export's comments
                     (--comment-pattern)

    Returns a DataFrame ready for calculate, one row per analysis in the
    batch command's order: label ('S1: amp row 2, gt mean of 3, pl row 9'),
    the amphibole's eleven oxides SiO2 ... K2O (weight per cent; Fe2O3 0
    unless the table gives it), xMgGt, xCaGt, xFeGt, xAb,
    then the origin, carried through calculate as the batch command's table
    has it: sample, group, amphibole_row (int), garnet_rows and
    plagioclase_rows (the rows averaged, '14-16;20'), xMnGt, xAn, xOr; then
    what cross_check reads of the paired garnet and plagioclase, as the batch
    command's table has it with --cross-check (CROSS_CHECK_ORIGIN_COLUMNS):
    pl_Al and pl_Si (the plagioclase's cations on 8 oxygens), gt_Fe3 and
    gt_Fe2 (the garnet's on 12 oxygens, as its recalculation split them); and
    when the table has sd columns of the amphibole's oxides, SiO2_sd ...
    K2O_sd (weight per cent, NaN where none is given). So
    calculate(read_table(path)) gives the numbers of pelorix-batch --csv on
    the same table, bit for bit.

    The batch command's warnings (rows outside the usual ranges, samples
    skipped, implausible garnet or plagioclase values) come as InputWarning,
    'FILE:ROW: text'; its information (the columns used and ignored, cells
    read as 0) is in the frame's attrs['notes']. A table the program refuses
    raises InputError with .line the row, .column the column's number and
    .column_name its header; no analysis is returned then.
    """
    options = dict(sheet=sheet, sample_column=sample_column, phase_column=phase_column,
                   pairing=pairing, garnet_ferric=garnet_ferric, format=format,
                   garnet_spots=garnet_spots, plagioclase_spots=plagioclase_spots,
                   comment_pattern=comment_pattern, garnet_mn=garnet_mn)
    return _read(path, options)


def run(path, report=None, table=None, *, force=False, sheet=None, sample_column=None,
        phase_column=None, pairing=None, garnet_ferric="none", format=None, garnet_spots="auto",
        plagioclase_spots="all", comment_pattern=None, garnet_mn="exclude", calibration=None,
        amphibole_ferric=None, methods=None):
    """Runs an input (a text input or a microprobe table) as pelorix-batch does
    and returns its results.

    report: the report's path; None writes it beside the input, the extension
      replaced by '_o.txt' (rock.txt gives rock_o.txt).
    table: a path for the results table (as pelorix-batch --csv), or None.
    force: replace an existing file that is not a Pelorix report or table.
    sheet, sample_column, phase_column, pairing, garnet_ferric, format,
      garnet_spots, plagioclase_spots, comment_pattern, garnet_mn: how a table
      is read, as for read_table; format None takes .csv, .tsv and .xlsx files
      as tables.
    calibration, amphibole_ferric: as for calculate (the batch command's
      --amphibole-ferric and sd options).
    methods: a path for the methods text (as pelorix-batch --methods), or None.

    The report and the table are byte for byte those of pelorix-batch, written
    aside and renamed into place. Before writing anything the outputs are
    checked as the batch command checks them: an output that is the input or
    two outputs in one file (devices such as /dev/null are written in place
    and never count as one file) raise ValueError; without force, an existing
    file that is not a Pelorix report or results table raises
    FileExistsError. Warnings come as InputWarning. A failing input raises
    InputError after the report (ending in a line 'Run stopped:') and the
    table with the analyses before the failure have been written.

    Returns the results of the analyses as calculate returns them (label,
    warnings, the table's numbers and the details), for a table's analyses
    followed by their origin (sample ... xOr, pl_Al ... gt_Fe2) as in
    read_table.
    """
    path = os.fspath(path)
    options = dict(sheet=sheet, sample_column=sample_column, phase_column=phase_column,
                   pairing=pairing, garnet_ferric=garnet_ferric, format=format,
                   garnet_spots=garnet_spots, plagioclase_spots=plagioclase_spots,
                   comment_pattern=comment_pattern, garnet_mn=garnet_mn,
                   amphibole_ferric=amphibole_ferric)
    _core.check_options(options)
    report = (os.fsdecode(_core.report_path(os.fsencode(path))) if report is None
              else os.fspath(report))
    table = None if table is None else os.fspath(table)
    methods = None if methods is None else os.fspath(methods)
    if _core.is_report(os.fsencode(path)):
        raise ValueError(_core.skipped_text(os.fsencode(path)))
    for out, kind in ((report, "the report"), (table, "the table"),
                      (methods, "the methods text")):
        if out is not None and not out:
            raise ValueError(f"{kind} needs a file name, not an empty one")
        if out is not None and "\0" in out:
            raise ValueError(f"{kind}'s file name holds a NUL character")
    if "\0" in path:
        raise ValueError("the input's file name holds a NUL character")

    r = _core.run(os.fsencode(path), os.fsencode(report),
                  os.fsencode(table) if table is not None else b"", force,
                  _calibration(calibration), options,
                  os.fsencode(methods) if methods is not None else b"")
    for reason, text in r["refusals"]:
        raise (FileExistsError if reason == "exists" else ValueError)(text)
    _emit(path, r["notices"])
    if r["error"] is not None:
        raise InputError._from_record(r["error"])
    if r["table_error"] is not None:
        raise InputError._from_record(r["table_error"])
    labels = np.array(r["labels"], dtype=object)
    frame = _results_frame(r["numbers"], r["warnings"], labels, None, r["details"])
    if r["table"]:
        _add_origin(frame, r)
    return frame


def sample_columns(monte_carlo=False, cross_check=False):
    """The names of samples()'s columns, in order, as pelorix-batch --samples
    writes them; with monte_carlo=True also the Monte Carlo columns, with
    cross_check=True then the cross-check columns (xc_T_GrtHbl84_C ...)."""
    names = column_names(_core.sample_columns)
    if monte_carlo:
        names += column_names(_core.sample_monte_carlo_columns)
    if cross_check:
        names += column_names(_core.sample_cross_check_columns)
    return names


def _text_column(frame, name):
    """A column as str per row ('' for a missing value)."""
    pd = _pandas()
    return ["" if v is None or (not isinstance(v, str) and pd.isna(v)) else str(v)
            for v in frame[name]]


def samples(frame, *, calibration=None, monte_carlo=None, seed=None, threads=None,
            missing="raise", sample_method="mean", systematic_sd=0.01, cross_check=False):
    """One temperature and pressure per sample, as pelorix-batch --samples.

    frame: the path of a table, or what read_table or read_input returns, or
      any frame of analyses that calculate takes with a 'sample' column (and
      a 'group' column when there is one). A table's path (read with
      read_table's defaults) or read_table's frame of it gives the batch
      command's sample table of that table bit for bit: its spots are the
      table's own, the accepted hornblende spots (by amphibole_row), the
      garnet and the plagioclase spots of each sample, which the frame
      carries in attrs['spots'] (TableSpots), its mean garnet and
      plagioclase the mean of those spots' oxides recalculated once. Another
      frame gives its garnet and plagioclase spots by the columns garnet_id
      and plagioclase_id (both), each distinct id of a sample one spot with
      the values of the first analysis naming it; without them by the value
      rule of a text input: its distinct garnet and plagioclase values
      (equal within a relative 1e-9: one spot), so that a frame of mean
      garnets has one garnet spot per sample. Id columns come before
      attrs['spots']. The hornblende spots are the analyses' distinct
      amphibole_row values where the frame has that column as integers,
      their distinct oxides otherwise. The rule used is the result's
      attrs['notes']; the value rule also warns (InputWarning). The frame's
      sd columns (SiO2_sd ...) are the analyses' own sds, as for calculate,
      and are checked as calculate checks them.

    sample_method: 'mean' (--sample-method mean), the P-T of the sample's
      mean assemblage with its covariance from the Jacobian of the
      intersection (docs/samples.md). systematic_sd: the standardisation's
      relative sd R of each analysed oxide and mineral fraction
      (--systematic-sd rel:R), 0 to 1.

    Returns a DataFrame, one row per sample in order of first appearance,
    with the columns of sample_columns(): sample, group, n_analyses and
    n_left_out (int64), T_C ... P_max_kbar, method, the spot counts n_hbl
    ... n_not_finite (int64), mswd, ellipse_k, outside_analyses and
    extrapolated (bool; False for a sample without a value), the ferric-iron
    bracket T_ferric_min_C ... P_ferric_max_kbar and no_result_reason; NaN
    where the batch command's table has an empty field.

    monte_carlo, seed, threads: as for calculate; each sample's draws take
      the mean's inputs from their covariance and evaluate the mean
      assemblage again, and add mc_T_sd_C, mc_P_sd_kbar, the medians and 2.5
      and 97.5 % points mc_T_median_C ... mc_P_hi_kbar, the medians' shifts
      in linear sds mc_T_shift_sd and mc_P_shift_sd, and linear_ok (bool;
      False for a sample without a value). Sample k of the result (from 0)
      takes the streams of row k of the batch command's sample table.
    cross_check: True (--cross-check) adds, after those, the six published
      calibrations of the same minerals and their garnet-free P-T on each
      sample's mean assemblage, with the mean's covariance, as the batch
      command's sample table has them (docs/calibrations.md): the columns of
      cross_check_columns() with the prefix 'xc_' (xc_T_GrtHbl84_C ...
      xc_HblPl94B_HblPl15_range_note), NaN, False and '' for a sample
      without a value.
    calibration, missing: as for calculate.
    """
    pd = _pandas()
    if isinstance(frame, (str, os.PathLike)):
        frame = read_table(frame)
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"samples takes a pandas DataFrame or a table's path, "
                        f"not {type(frame).__name__}")
    cmap, inputs = _frame_inputs(frame, missing)
    if "sample" not in frame.columns:
        raise ValueError("samples needs a 'sample' column naming each analysis' sample "
                         "(read_table's frame has one)")
    _, sds = _frame_sds(frame, cmap)
    n = len(frame)
    sample = _text_column(frame, "sample")
    group = _text_column(frame, "group") if "group" in frame.columns else [""] * n
    if "garnet_rows" in frame.columns and "plagioclase_rows" in frame.columns:
        garnet_rows = _text_column(frame, "garnet_rows")
        plagioclase_rows = _text_column(frame, "plagioclase_rows")
    else:
        garnet_rows = plagioclase_rows = []
    draws, seed, threads = _monte_carlo_options(monte_carlo, seed, threads)
    table_spots, garnet_ids, plagioclase_ids, rule = _sample_spots(frame)
    amphibole_rows = []
    if "amphibole_row" in frame.columns and pd.api.types.is_integer_dtype(frame["amphibole_row"]):
        amphibole_rows = [str(v) for v in frame["amphibole_row"]]
    if table_spots is None and not garnet_ids:
        _warnings.warn(f"samples: {rule}", InputWarning, stacklevel=2)
    r = _core.samples(inputs, sample, group, garnet_rows, plagioclase_rows,
                      _calibration(calibration), draws, seed, threads, sds=sds,
                      options={"sample_method": sample_method, "systematic_sd": systematic_sd,
                               "cross_check": cross_check},
                      table_spots=table_spots, garnet_ids=garnet_ids,
                      plagioclase_ids=plagioclase_ids, amphibole_rows=amphibole_rows)
    out = frame_columns(_core.sample_columns, r["columns"])
    if "monte_carlo" in r:
        out.update(frame_columns(_core.sample_monte_carlo_columns, r["monte_carlo"]))
    if "cross_check" in r:
        out.update(frame_columns(_core.sample_cross_check_columns, r["cross_check"]))
    out = pd.DataFrame(out)
    out.attrs["notes"] = [f"samples: {rule}"]
    return out


def _sample_spots(frame):
    """The garnet and plagioclase spots of a frame's samples as samples()
    takes them: (a table's spots or None, garnet ids, plagioclase ids, the
    rule in words)."""
    has = ("garnet_id" in frame.columns, "plagioclase_id" in frame.columns)
    if any(has):
        if not all(has):
            raise ValueError("samples takes a frame's spots by both garnet_id and "
                             "plagioclase_id columns, or by neither")
        return (None, _text_column(frame, "garnet_id"), _text_column(frame, "plagioclase_id"),
                "the garnet and plagioclase spots by the frame's garnet_id and "
                "plagioclase_id columns")
    spots = frame.attrs.get("spots")
    if isinstance(spots, TableSpots):
        return (spots.data, [], [],
                "the garnet and plagioclase spots of the table read (attrs['spots'])")
    return (None, [], [],
            "the frame has no garnet_id and plagioclase_id columns nor a table's "
            "attrs['spots']: its garnet and plagioclase spots are its distinct values "
            "(equal within a relative 1e-9: one spot)")
