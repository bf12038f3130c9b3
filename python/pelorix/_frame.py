"""Finding the oxide and mineral columns of a DataFrame, and reading them as
the numbers of the calculation."""

import re

import numpy as np

from . import _core

OXIDES = list(_core.oxide_names)      # SiO2 ... K2O, the oxide table's order
MINERALS = list(_core.mineral_names)  # xMgGt, xCaGt, xFeGt, xAb


def column_names(columns):
    """The names of a table of result columns, as _core gives each column:
    (name, unit, format)."""
    return [name for name, _unit, _format in columns]


# What a column of each format becomes in a frame: counts and a table's row
# numbers int64, flags bool (a flag without a value, NaN, False), numbers
# float64 (text columns are str objects).
_CONVERT = {
    "number": lambda values: values,
    "optional": lambda values: values,
    "fixed4": lambda values: values,
    "count": lambda values: values.astype(np.int64),
    "row": lambda values: values.astype(np.int64),
    "flag": lambda values: values == 1,
}


def typed_columns(columns, block):
    """A block of values (one row per column, as _core gives the results
    table's numbers) as a dict of columns by name, each of its format's
    dtype."""
    return {name: _CONVERT[format](block[k])
            for k, (name, _unit, format) in enumerate(columns)}


def frame_columns(columns, values, index=None):
    """Columns as _core gives them for many rows (a list of str or a float64
    array per column, as a table's origin or the sample table) as a dict of
    columns by name: text as str objects, the rest of its format's dtype."""
    import pandas as pd
    out = {}
    for (name, _unit, format), v in zip(columns, values):
        if format == "text":
            out[name] = pd.Series(v, dtype=object, index=index)
        else:
            out[name] = _CONVERT[format](np.asarray(v))
    return out

# Other spellings of the garnet and plagioclase columns, compared after
# lower-casing and removing underscores: "XMg_Gt", "xmg_grt", "XAb_Plag".
_MINERAL_KEYS = {
    "xMgGt": {"xmggt", "xmggrt"},
    "xCaGt": {"xcagt", "xcagrt"},
    "xFeGt": {"xfegt", "xfegrt"},
    "xAb": {"xab", "xabpl", "xabplg", "xabplag"},
}

# What missing= takes: a NaN (or pandas' NA) in an oxide or mineral column
# raises ValueError, reads as 0 (as "n.d." in a table), or goes into the
# calculation as a text input's NaN does.
MISSING = ("raise", "zero", "keep")

# Integers beyond 2**53 are not all doubles.
_EXACT_INTEGER = 2 ** 53


def _mineral_key(name):
    return re.sub(r"[_\s]", "", name).lower()


class ColumnMap:
    """Which columns of a frame hold the amphibole's oxides and the garnet and
    plagioclase values.

    Oxide columns are recognised as the table import recognises them
    ("SiO2", "SiO2_Amp", "SiO2 wt%", "FeO*" ...); columns with a garnet or
    plagioclase suffix ("MgO_Gt") are not the amphibole's. Total iron follows
    the table import's iron rule (docs/import.md): FeO and Fe2O3 as given
    when FeO is given (total iron then ignored), FeO = FeOt alone, or
    FeO = FeOt - 0.8998 Fe2O3. used holds every name taken, so that the rest
    can be carried through; ignored the total-iron column set aside.
    """

    def __init__(self, frame_columns):
        names = [c for c in frame_columns if isinstance(c, str)]
        present = set(names)
        found = {oxide: [] for oxide in OXIDES}
        totals = []
        for name in names:
            kind, oxide, phase = _core.recognise_column(name)
            if phase not in (None, "amphibole"):
                continue
            if kind == "oxide":
                found[oxide].append(name)
            elif kind == "total iron":
                totals.append(name)
        for oxide, columns in found.items():
            if len(columns) > 1:
                raise ValueError(
                    f"columns {', '.join(map(repr, columns))} all give {oxide}: keep one")
        if len(totals) > 1:
            raise ValueError(
                f"columns {', '.join(map(repr, totals))} all give total iron: keep one")
        self.oxides = {oxide: (columns[0] if columns else None)
                       for oxide, columns in found.items()}
        self.total_iron = totals[0] if totals else None
        for oxide in OXIDES:
            if self.oxides[oxide] is None and oxide not in ("Fe2O3", "FeO"):
                raise ValueError(f"missing column {oxide!r} (looked for {oxide}, {oxide}_Amp, "
                                 f"{oxide} wt% and the like)")
        if self.oxides["FeO"] is None and self.total_iron is None:
            raise ValueError("missing column 'FeO' (looked for FeO, FeO_Amp, and total iron "
                             "as FeOt, FeO* or FeO total)")
        self.minerals = {}
        for mineral in MINERALS:
            if mineral in present:
                candidates = [mineral]
            else:
                candidates = [n for n in names if _mineral_key(n) in _MINERAL_KEYS[mineral]]
            if len(candidates) > 1:
                raise ValueError(
                    f"columns {', '.join(map(repr, candidates))} all could be {mineral}: "
                    "keep one")
            if not candidates:
                raise ValueError(f"missing column {mineral!r}")
            self.minerals[mineral] = candidates[0]
        taken = [c for c in self.oxides.values() if c is not None]
        taken += list(self.minerals.values())
        self.ignored = None
        if self.total_iron is not None:
            if self.oxides["FeO"] is not None:
                self.ignored = self.total_iron  # FeO is given: total iron is not read
            else:
                taken.append(self.total_iron)
        self.used = set(taken)

    def notes(self):
        """What the frame's columns made the reading do, as InputWarning texts."""
        if self.ignored is None:
            return []
        return [f"column {self.ignored!r} (total iron) is ignored: FeO and Fe2O3 are read as "
                "given"]

    def inputs(self, frame, missing):
        """The fifteen input columns as float64 arrays, in the calculation's
        order: the oxides (FeO by the iron rule), then the minerals."""
        n = len(frame)

        def column(name):
            return float_column(frame[name], name, n, frame.index, missing)

        zeros = np.zeros(n)
        arrays = {oxide: (column(name) if name is not None else zeros)
                  for oxide, name in self.oxides.items()}
        if self.total_iron is not None:
            total = column(self.total_iron) if self.ignored is None else zeros
            rule, ferrous = _core.iron_columns(self.oxides["FeO"] is not None,
                                               self.oxides["Fe2O3"] is not None,
                                               self.ignored is None,
                                               arrays["FeO"], arrays["Fe2O3"], total)
            if rule == "total less ferric":
                negative = np.flatnonzero(ferrous < 0)
                if negative.size:
                    k = negative[0]
                    raise ValueError(
                        f"row {frame.index[k]!r}: {self.oxides['Fe2O3']!r} holds more iron than "
                        f"the total iron {self.total_iron!r} (FeO = FeOt - 0.8998 Fe2O3 = "
                        f"{ferrous[k]:.4g})")
            arrays["FeO"] = ferrous
        return [arrays[o] for o in OXIDES] + [column(self.minerals[m]) for m in MINERALS]


def _refuse_kind(values, name):
    """Raises ValueError for a column whose values are not plain numbers:
    dates, durations, complex numbers, booleans."""
    import pandas as pd
    api = pd.api.types
    dtype = getattr(values, "dtype", None)
    what = None
    if dtype is not None:
        if api.is_bool_dtype(dtype):
            what = "true/false values"
        elif api.is_datetime64_any_dtype(dtype):
            what = "dates"
        elif api.is_timedelta64_dtype(dtype):
            what = "durations"
        elif api.is_complex_dtype(dtype):
            what = "complex numbers"
        elif dtype == object:
            inferred = api.infer_dtype(values, skipna=True)
            what = {"boolean": "true/false values", "datetime": "dates", "datetime64": "dates",
                    "date": "dates", "timedelta": "durations", "timedelta64": "durations",
                    "complex": "complex numbers", "time": "times", "period": "periods",
                    "interval": "intervals", "mixed": "values of mixed kinds"}.get(inferred)
    if what is not None:
        raise ValueError(f"column {name!r} holds {what}, not numbers")


def float_column(values, name, length, index=None, missing="keep"):
    """A column as a 1-D float64 array: a view when it is one already.

    Missing values of pandas' nullable types become NaN, as a NaN in a text
    input does; then missing decides: "raise" (ValueError naming the row and
    column), "zero" (read as 0) or "keep". An infinity always raises unless
    missing is "keep". Integers that are not exactly doubles raise."""
    _refuse_kind(values, name)
    dtype = getattr(values, "dtype", None)
    try:
        if dtype is not None and not isinstance(dtype, np.dtype):
            array = values.to_numpy(dtype=np.float64, na_value=np.nan)
            integers = values.to_numpy() if getattr(dtype, "kind", "") in "iu" else None
        else:
            raw = np.asarray(values)
            integers = raw if raw.dtype.kind in "iu" else None
            array = np.asarray(raw, dtype=np.float64)
    except (TypeError, ValueError) as e:
        raise ValueError(f"column {name!r} holds values that are not numbers ({e})") from None
    if array.ndim != 1 or array.shape[0] != length:
        raise ValueError(f"column {name!r} must be one-dimensional with {length} values, "
                         f"not of shape {array.shape}")

    def row(k):
        return repr(index[k]) if index is not None else str(k)

    if integers is not None and integers.size:
        big = np.flatnonzero(np.abs(array) > _EXACT_INTEGER)
        for k in big:
            if int(integers[k]) != int(array[k]):
                raise ValueError(f"column {name!r} row {row(k)}: {int(integers[k])} is not "
                                 "exactly a double (integers beyond 2**53)")
    if missing == "keep":
        return array
    bad = np.flatnonzero(~np.isfinite(array))
    if bad.size == 0:
        return array
    infinite = bad[np.isinf(array[bad])]
    if infinite.size:
        k = infinite[0]
        raise ValueError(f"column {name!r} row {row(k)}: {array[k]} is not a number one can "
                         "analyse (missing='keep' calculates it as a text input's inf)")
    if missing == "zero":
        array = array.copy()
        array[bad] = 0
        return array
    k = bad[0]
    raise ValueError(f"column {name!r} row {row(k)} is missing (NaN); missing='zero' reads "
                     "such cells as 0, as n.d. in a table, and missing='keep' calculates with "
                     "them as a text input's NaN")
