"""Finding the oxide and mineral columns of a DataFrame."""

import re

import numpy as np

from . import _core

OXIDES = list(_core.oxide_names)      # SiO2 ... K2O, the oxide table's order
MINERALS = list(_core.mineral_names)  # xMgGt, xCaGt, xFeGt, xAb

# Other spellings of the garnet and plagioclase columns, compared after
# lower-casing and removing underscores: "XMg_Gt", "xmg_grt", "XAb_Plag".
_MINERAL_KEYS = {
    "xMgGt": {"xmggt", "xmggrt"},
    "xCaGt": {"xcagt", "xcagrt"},
    "xFeGt": {"xfegt", "xfegrt"},
    "xAb": {"xab", "xabpl", "xabplg", "xabplag"},
}


def _oxide_candidates(oxide):
    names = [oxide, oxide + "_Amp"]
    if oxide == "FeO":
        # Total iron as FeO: Fe2O3 must then be absent, and is estimated.
        names += ["FeOt", "FeOt_Amp"]
    return names


def _mineral_key(name):
    return re.sub(r"[_\s]", "", name).lower()


class ColumnMap:
    """Which column of a frame holds each of the fifteen inputs.

    columns[i] is the column's name, or None for an Fe2O3 the frame leaves
    out (read as 0, so that the ferric iron is estimated). used holds every
    name taken, so that the rest can be carried through.
    """

    def __init__(self, frame_columns):
        names = [c for c in frame_columns if isinstance(c, str)]
        present = set(names)
        self.columns = []
        self.used = set()
        self.total_iron = None
        for oxide in OXIDES:
            found = [n for n in _oxide_candidates(oxide) if n in present]
            if len(found) > 1:
                raise ValueError(
                    f"columns {', '.join(map(repr, found))} all give {oxide}: keep one")
            if not found:
                if oxide == "Fe2O3":
                    self.columns.append(None)
                    continue
                alternatives = " or ".join(repr(n) for n in _oxide_candidates(oxide))
                raise ValueError(f"missing column {oxide!r} (looked for {alternatives})")
            if found[0].startswith("FeOt"):
                self.total_iron = found[0]
            self.columns.append(found[0])
        if self.total_iron is not None and self.columns[OXIDES.index("Fe2O3")] is not None:
            raise ValueError(
                f"column {self.total_iron!r} is total iron as FeO and cannot go with "
                f"{self.columns[OXIDES.index('Fe2O3')]!r}: give FeO and Fe2O3, or FeOt alone")
        for mineral in MINERALS:
            if mineral in present:
                found = [mineral]
            else:
                found = [n for n in names if _mineral_key(n) in _MINERAL_KEYS[mineral]]
            if len(found) > 1:
                raise ValueError(
                    f"columns {', '.join(map(repr, found))} all could be {mineral}: keep one")
            if not found:
                raise ValueError(f"missing column {mineral!r}")
            self.columns.append(found[0])
        self.used = {c for c in self.columns if c is not None}


def float_column(values, name, length):
    """A column as a 1-D float64 array: a view when it is one already.

    Missing values of pandas' nullable types become NaN, as a NaN in a text
    input does."""
    dtype = getattr(values, "dtype", None)
    try:
        if dtype is not None and not isinstance(dtype, np.dtype):
            array = values.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as e:
        raise ValueError(f"column {name!r} holds values that are not numbers ({e})") from None
    if array.ndim != 1 or array.shape[0] != length:
        raise ValueError(f"column {name!r} must be one-dimensional with {length} values, "
                         f"not of shape {array.shape}")
    return array
