#!/usr/bin/env python3
"""Writes a corpus of input files for pelorix-batch, for comparing the output
of two builds byte for byte (see compare_batch.py).

usage: gen_corpus.py OUTDIR [COUNT] [SEED]

COUNT files (default 2400) go into OUTDIR, in four categories of roughly equal
share, each file name starting with its category:

  real_  1-30 realistic analyses; shuffled header orders, CRLF line ends,
         numbers split over several lines, tabs, Fe2O3 given
  wild_  realistic analyses with odd values: NaN and Inf, zeros, negative
         values, Si above 8, analyses in cations, huge and tiny exponents,
         implausible site occupancies, long numbers, rounding ties
  head_  header variants: quotes, commas, split lines, misspelt, duplicated or
         missing names, an extra Total column, a UTF-8 byte-order mark
  bad_   malformed files: decimal commas, missing end line, empty file, header
         only, empty lines, truncated analyses, letters in numbers

OUTDIR/MANIFEST.tsv lists every file with its category, header_ok and the
variants used. header_ok is 1 when the header consists of the eleven oxide
names, each exactly once, spelt exactly, separated by blanks (spaces) or
commas, optionally in double quotes, with nothing else on the header lines and
no byte-order mark; else 0.

The same COUNT and SEED always give the same bytes. Each file has its own
random generator seeded from SEED and the file's number, so a file does not
change when COUNT does.
"""

import math
import os
import random
import re
import sys

# gen_analyses sits beside this script; importing it leaves no bytecode behind.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_analyses import FEO_PER_FE2O3, HEADER, analysis  # noqa: E402

OXIDES = HEADER.split()  # the program's order: SiO2 TiO2 ... K2O
NOX = len(OXIDES)
IDX = {name: i for i, name in enumerate(OXIDES)}
XMG, XCA, XFE, XAB = 11, 12, 13, 14  # the mineral values after the oxides
CATEGORIES = ("real", "wild", "head", "bad")


class Analysis:
    """One analysis: a label and fifteen number tokens, the oxides in the
    program's order and then garnet xMg, xCa, xFe and plagioclase xAb."""

    def __init__(self, label, tokens):
        self.label = label
        self.tokens = tokens

    @classmethod
    def realistic(cls, rng, index):
        label, oxides, minerals = analysis(rng, index).splitlines()
        tokens = oxides.split() + minerals.split()
        assert len(tokens) == 15
        return cls(label, tokens)


class InputFile:
    """Everything needed to write one input file.

    order[k] is the oxide (index into OXIDES) whose value stands in column k;
    header_names[k] is what the header says for column k. Extra columns (a
    Total) are given by extra_values, a function of the analysis."""

    def __init__(self, rng, analyses):
        self.rng = rng
        self.analyses = analyses
        self.order = list(range(NOX))
        self.header_names = None  # None: the names of self.order
        self.header_sep = " "
        self.header_quote = ""
        self.header_split = None  # column after which the header breaks its line
        self.header_lead = ""
        self.header_trail = ""
        self.header_prefix = b""  # raw bytes before the header (a byte-order mark)
        self.header_blank_lines = []  # lines before the header
        self.extra_total = False
        self.eol = "\n"
        self.style = "plain"
        self.end_line = "*end of data"
        self.final_eol = True
        self.after_end = ""
        self.header_ok = True
        self.variants = []
        # Analysis positions before which a raw line is inserted, and raw text
        # used in place of the whole body when set.
        self.inserted_lines = {}
        self.truncate = None  # (analysis position, tokens kept, raw tail)
        self.raw = None

    # ---- header ----

    def header_lines(self):
        return self.header_blank_lines + self._header_name_lines()

    def _header_name_lines(self):
        names = self.header_names or [OXIDES[i] for i in self.order]
        if self.extra_total:
            names = names + ["Total"]
        q = self.header_quote
        words = [q + n + q for n in names]
        if self.header_split is None:
            return [self.header_lead + self.header_sep.join(words) + self.header_trail]
        s = self.header_split
        return [
            self.header_lead + self.header_sep.join(words[:s]),
            self.header_sep.join(words[s:]) + self.header_trail,
        ]

    # ---- numbers ----

    def column_tokens(self, a):
        toks = [a.tokens[i] for i in self.order]
        if self.extra_total:
            total = 0.0
            for t in toks:
                try:
                    total += float(t)
                except ValueError:
                    pass
            toks.append("%.2f" % total if math.isfinite(total) else "0")
        return toks + a.tokens[NOX:]

    def number_lines(self, toks):
        rng = self.rng
        style = self.style
        if style == "mixed":
            style = rng.choice(("plain", "oneline", "split", "tabs", "wide"))
        n_ox = len(toks) - 4
        if style == "plain":
            return [" ".join(toks[:n_ox]), " ".join(toks[n_ox:])]
        if style == "oneline":
            return [" ".join(toks)]
        if style == "split":
            lines, i = [], 0
            while i < len(toks):
                k = rng.randint(1, 8)
                sep = rng.choice((" ", "  ", " "))
                lines.append(sep.join(toks[i:i + k]))
                i += k
            return lines
        if style == "tabs":
            sep = rng.choice(("\t", "\t", " \t", "\t\t"))
            return [sep.join(toks[:n_ox]), sep.join(toks[n_ox:])]
        if style == "wide":
            lead = " " * rng.randint(0, 4)
            trail = rng.choice(("", " ", "   ", "\t"))
            return [lead + "".join(" %7s" % t for t in toks[:n_ox]) + trail,
                    lead + "".join(" %7s" % t for t in toks[n_ox:]) + trail]
        raise ValueError(style)

    def render(self):
        if self.raw is not None:
            return self.raw
        lines = list(self.header_lines())
        for pos, a in enumerate(self.analyses):
            lines.extend(self.inserted_lines.get(pos, []))
            toks = self.column_tokens(a)
            if self.truncate is not None and self.truncate[0] == pos:
                _, keep, tail = self.truncate
                lines.append(a.label)
                body = self.number_lines(toks[:keep]) if keep else []
                if tail:
                    if body:
                        body[-1] += tail
                    else:
                        body.append(tail)
                lines.extend(body)
                break
            lines.append(a.label)
            lines.extend(self.number_lines(toks))
        lines.extend(self.inserted_lines.get(len(self.analyses), []))
        if self.end_line is not None:
            lines.append(self.end_line)
        text = self.eol.join(lines)
        if self.final_eol:
            text += self.eol
        text += self.after_end
        return self.header_prefix + text.encode("utf-8")


# ---------------------------------------------------------------------------
# helpers


PLAIN_NUMBER = re.compile(r"[0-9]+(\.[0-9]*)?")


def is_plain(token):
    """True for an unsigned decimal without exponent, as gen_analyses writes."""
    return PLAIN_NUMBER.fullmatch(token) is not None


def fmt(value, places=2):
    return "0" if value == 0 else "%.*f" % (places, value)


def realistic_analyses(rng, count):
    return [Analysis.realistic(rng, i + 1) for i in range(count)]


def give_fe2o3(rng, a):
    """Moves part of the iron of an analysis without Fe2O3 into Fe2O3."""
    if a.tokens[IDX["Fe2O3"]] != "0":
        return
    feo = float(a.tokens[IDX["FeO"]])
    fe2o3 = rng.uniform(2.0, 4.0)
    a.tokens[IDX["Fe2O3"]] = fmt(fe2o3)
    a.tokens[IDX["FeO"]] = fmt(max(feo - fe2o3 * FEO_PER_FE2O3, 0.0))


def shuffled_order(rng):
    order = list(range(NOX))
    while order == list(range(NOX)):
        rng.shuffle(order)
    return order


def pick_eol(rng, crlf_share):
    return "\r\n" if rng.random() < crlf_share else "\n"


def pick_end_line(rng):
    return rng.choice(("*end of data", "*end of data", "*", "  *", "***", "* end"))


# ---------------------------------------------------------------------------
# real_: realistic files in every layout the format allows


def new_file(rng, most, shuffle_p, crlf_p):
    """A file of 1..most realistic analyses, its header shuffled with
    probability shuffle_p and its lines ending in CR LF with crlf_p."""
    f = InputFile(rng, realistic_analyses(rng, rng.randint(1, most)))
    if rng.random() < shuffle_p:
        f.order = shuffled_order(rng)
        f.variants.append("shuffled-header")
    f.eol = pick_eol(rng, crlf_p)
    if f.eol == "\r\n":
        f.variants.append("crlf")
    return f


def make_real(rng):
    f = new_file(rng, 30, 0.35, 0.3)
    f.style = rng.choice(("plain", "plain", "oneline", "split", "tabs", "wide", "mixed"))
    f.variants.append("style-" + f.style)
    if rng.random() < 0.3:
        for a in f.analyses:
            if rng.random() < 0.7:
                give_fe2o3(rng, a)
        f.variants.append("fe2o3")
    if rng.random() < 0.2:
        for a in f.analyses:
            a.label = " " * rng.randint(1, 6) + a.label
        f.variants.append("indented-labels")
    f.end_line = pick_end_line(rng)
    if rng.random() < 0.1:
        f.final_eol = False
        f.variants.append("no-final-eol")
    return f


# ---------------------------------------------------------------------------
# wild_: realistic files with odd values

NONFINITE = ("NaN", "nan", "NAN", "Inf", "inf", "INF", "-Inf", "-inf", "+Inf", "+nan", "-nan", "iNf")
EXTREMES = ("1e300", "1e-320", "1E+308", "2e308", "4.9e-324", "1e-400", "1e400", "-1e300",
            "1.7976931348623157e308", "2.2250738585072014e-308", "1e-5", "0e999", "1e-300",
            "3.5e-310", "-1e-320", "9.99e307")
TIES_2 = ("42.125", "1.125", "13.375", "0.625", "16.875", "10.375", "11.625", "0.875", "2.125",
          "9.875", "0.375", "44.625")
TIES_1 = ("2.25", "0.75", "12.25", "0.25", "10.75", "43.25")
TIES_3 = ("0.0625", "0.1875", "0.3125", "0.5625", "0.6875", "0.8125", "0.2375", "0.1125")
CATION_BASE = (6.5, 0.15, 2.1, 0.0, 0.3, 1.6, 0.03, 2.3, 1.8, 0.45, 0.1)
NUMBER_SPELLINGS = (
    lambda v: "+" + v,
    lambda v: v.split(".")[0] + ".",
    lambda v: "%se1" % (float(v) / 10),
    lambda v: "%.4E" % float(v),
    lambda v: "00" + v,
    lambda v: v + "000000",
    lambda v: "%.6e" % float(v),
)


def w_nonfinite(rng, a):
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        a.tokens[rng.randrange(15)] = rng.choice(NONFINITE)


def w_all_zero(rng, a):
    z = rng.choice(("0", "0.0", "0e0", "0.00", "-0"))
    if rng.random() < 0.5:
        a.tokens = [z] * 15
    else:
        a.tokens[:NOX] = [z] * NOX


def w_zero_garnet(rng, a):
    which = rng.choice(((XMG,), (XCA,), (XFE,), (XMG, XCA, XFE), (XMG, XCA)))
    for i in which:
        a.tokens[i] = rng.choice(("0", "0.000"))


def w_xab_edge(rng, a):
    a.tokens[XAB] = rng.choice(("0", "0.000", "1", "1.000", "1.0"))


def w_negative(rng, a):
    for _ in range(rng.randint(1, 3)):
        i = rng.randrange(15)
        t = a.tokens[i]
        a.tokens[i] = rng.choice(("-" + t if is_plain(t) else "-0.5", "-0", "-0.5", "-1e-3"))


def w_high_si(rng, a):
    a.tokens[IDX["SiO2"]] = fmt(rng.uniform(58.0, 65.0))
    if rng.random() < 0.5:
        a.tokens[IDX["Al2O3"]] = fmt(rng.uniform(0.5, 3.0))


def w_cations(rng, a):
    values = []
    for base in CATION_BASE:
        v = base * rng.uniform(0.85, 1.15)
        values.append(v)
    if rng.random() < 0.4:
        values[IDX["Fe2O3"]] = 0.0
    if rng.random() < 0.3:
        values[IDX["Cr2O3"]] = rng.uniform(0.0, 0.02)
    places = rng.choice((2, 3, 4))
    a.tokens[:NOX] = [fmt(v, places) for v in values]


def w_extreme(rng, a):
    for _ in range(rng.choice((1, 1, 2))):
        a.tokens[rng.randrange(15)] = rng.choice(EXTREMES)


def w_site_warning(rng, a):
    kind = rng.choice(("low-na", "high-ca", "both", "high-k", "low-al", "high-mg"))
    if kind in ("low-na", "both"):
        a.tokens[IDX["Na2O"]] = fmt(rng.uniform(0.0, 0.3))
    if kind in ("high-ca", "both"):
        a.tokens[IDX["CaO"]] = fmt(rng.uniform(13.0, 17.0))
    if kind == "high-k":
        a.tokens[IDX["K2O"]] = fmt(rng.uniform(2.5, 5.0))
    if kind == "low-al":
        a.tokens[IDX["Al2O3"]] = fmt(rng.uniform(0.1, 2.0))
    if kind == "high-mg":
        a.tokens[IDX["MgO"]] = fmt(rng.uniform(20.0, 25.0))
        a.tokens[IDX["FeO"]] = fmt(rng.uniform(1.0, 4.0))


def w_many_digits(rng, a):
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(15)
        if not is_plain(a.tokens[i]):
            continue
        v = float(a.tokens[i])
        kind = rng.random()
        if kind < 0.4:
            a.tokens[i] = "%.*f" % (rng.randint(15, 30), v + rng.uniform(-1e-3, 1e-3))
        elif kind < 0.7:
            a.tokens[i] = repr(v * (1 + rng.uniform(-1e-9, 1e-9)))
        elif kind < 0.95:
            a.tokens[i] = "%s%s" % (a.tokens[i] if "." in a.tokens[i] else a.tokens[i] + ".",
                                    "".join(rng.choice("0123456789") for _ in range(rng.randint(20, 60))))
        else:
            # longer than the reader's number field
            a.tokens[i] = "0." + "0" * rng.randint(250, 300) + "1"


def w_ties(rng, a):
    for _ in range(rng.randint(1, 5)):
        i = rng.randrange(15)
        if i < NOX:
            a.tokens[i] = rng.choice(TIES_2 + TIES_1)
        else:
            a.tokens[i] = rng.choice(TIES_3 + ("0.125", "0.375", "0.625", "0.875"))


def w_spelling(rng, a):
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(15)
        t = a.tokens[i]
        if not is_plain(t):
            continue
        if "." not in t:
            t = t + ".0"
        a.tokens[i] = rng.choice(NUMBER_SPELLINGS)(t)
    if rng.random() < 0.3:
        i = rng.randrange(15)
        if re.fullmatch(r"0\.[0-9]+", a.tokens[i]):
            a.tokens[i] = a.tokens[i][1:]


def w_label(rng, a):
    kind = rng.choice(("long", "utf8", "utf8-long", "star-inside", "numeric", "blank-tail"))
    if kind == "long":
        a.label = (a.label + " ") * 8
    elif kind == "utf8":
        a.label = a.label + " Grt–Hbl µm ±0.5 °C"
    elif kind == "utf8-long":
        a.label = "x" * rng.randint(60, 69) + "äöü–µ"
    elif kind == "star-inside":
        a.label = a.label + " *"
    elif kind == "numeric":
        a.label = "42.1 1.3 13.2"
    else:
        a.label = a.label + " " * rng.randint(1, 80)


WILD = (
    ("nonfinite", w_nonfinite, 3),
    ("all-zero", w_all_zero, 1),
    ("zero-garnet", w_zero_garnet, 2),
    ("xab-edge", w_xab_edge, 2),
    ("negative", w_negative, 2),
    ("high-si", w_high_si, 2),
    ("cations", w_cations, 3),
    ("extreme-exponent", w_extreme, 3),
    ("site-warning", w_site_warning, 3),
    ("many-digits", w_many_digits, 2),
    ("ties", w_ties, 3),
    ("number-spelling", w_spelling, 2),
    ("label", w_label, 1),
)


def pick_weighted(rng, table):
    total = sum(w for _, _, w in table)
    r = rng.uniform(0, total)
    for entry in table:
        r -= entry[2]
        if r <= 0:
            return entry
    return table[-1]


def make_wild(rng):
    f = new_file(rng, 12, 0.25, 0.15)
    f.style = rng.choice(("plain", "plain", "plain", "split", "mixed"))
    used = []
    # At least one analysis is perturbed; each of the others with a chance.
    targets = [rng.randrange(len(f.analyses))]
    targets += [i for i in range(len(f.analyses)) if rng.random() < 0.4]
    for pos in targets:
        for _ in range(rng.choice((1, 1, 1, 2))):
            name, func, _ = pick_weighted(rng, WILD)
            func(rng, f.analyses[pos])
            used.append(name)
    f.variants.extend(sorted(set(used)))
    f.end_line = pick_end_line(rng)
    return f


# ---------------------------------------------------------------------------
# head_: header variants

MISSPELLINGS = {
    "SiO2": ("sio2", "SIO2", "Si02", "SiO", "SiO2wt"),
    "TiO2": ("Ti02", "tio2", "TIO2"),
    "Al2O3": ("Al203", "AL2O3", "al2o3", "Al2O3%", "Al2O3wt"),
    "Cr2O3": ("Cr203", "cr2o3", "Cr2O"),
    "Fe2O3": ("Fe203", "fe2o3", "Fe2O3T", "Fe2O3*"),
    "FeO": ("FeOT", "FeO*", "Feo", "FEO", "FeOt"),
    "MnO": ("Mno", "MNO", "mno"),
    "MgO": ("Mgo", "MGO", "mgo"),
    "CaO": ("Cao", "CAO", "CaO."),
    "Na2O": ("Na20", "NA2O", "na2o"),
    "K2O": ("K20", "k2o", "K2o"),
}
NOWHERE_NAMES = ("X", "Fe3", "FeO*", "Fe_3", "LOI", "F", "P2O5", "-", "BaO")


def h_quoted(rng, f):
    f.header_quote = '"'
    return "quoted", True


def h_partly_quoted(rng, f):
    if not f.header_quote:
        for k in rng.sample(range(NOX), rng.randint(1, 5)):
            f.header_names[k] = '"' + f.header_names[k] + '"'
    return "partly-quoted", True


def h_commas(rng, f):
    f.header_sep = rng.choice((",", ", ", " , ", ",,", " ,"))
    if rng.random() < 0.3 and not any('"' in n for n in f.header_names):
        f.header_quote = '"'
    return "commas", True


def h_spacing(rng, f):
    f.header_sep = " " * rng.randint(2, 6)
    f.header_lead = rng.choice(("", " ", "   ", ",", " , "))
    f.header_trail = rng.choice(("", " ", "  ", ",", " ,"))
    return "spacing", True


def h_split(rng, f):
    f.header_split = rng.randint(1, NOX - 1)
    if rng.random() < 0.3:
        f.header_trail = " "
    return "split-two-lines", True


# The functions that change names work on f.header_names, which make_head sets
# to the names of f.order first; a column keeps the value of the oxide of
# f.order whatever its header says.


def h_misspelt(rng, f):
    k = rng.randrange(NOX)
    f.header_names[k] = rng.choice(MISSPELLINGS[OXIDES[f.order[k]]])
    return "misspelt", False


def h_lower_all(rng, f):
    f.header_names = [n.lower() for n in f.header_names]
    return "lowercase", False


def h_duplicated(rng, f):
    k, j = rng.sample(range(NOX), 2)
    f.header_names[k] = OXIDES[f.order[j]]
    return "duplicated", False


def h_missing_fe(rng, f):
    which = rng.choice(("Fe2O3", "FeO"))
    f.header_names[f.order.index(IDX[which])] = rng.choice(NOWHERE_NAMES)
    return "missing-" + which, False


def h_total(rng, f):
    f.extra_total = True
    return "total-column", False


def h_bom(rng, f):
    f.header_prefix = b"\xef\xbb\xbf"
    return "bom", False


def h_tabs(rng, f):
    f.header_sep = "\t"
    return "tab-separated", False


def h_blank_line_first(rng, f):
    f.header_blank_lines = [rng.choice(("", " "))]
    return "blank-line-before", False


def h_ten_names(rng, f):
    del f.header_names[rng.randrange(len(f.header_names))]
    return "ten-names", False


HEAD = (
    ("quoted", h_quoted, 3),
    ("partly-quoted", h_partly_quoted, 1),
    ("commas", h_commas, 3),
    ("spacing", h_spacing, 2),
    ("split", h_split, 3),
    ("misspelt", h_misspelt, 4),
    ("lowercase", h_lower_all, 1),
    ("duplicated", h_duplicated, 2),
    ("missing-fe", h_missing_fe, 3),
    ("total", h_total, 2),
    ("bom", h_bom, 2),
    ("tabs", h_tabs, 1),
    ("blank-first", h_blank_line_first, 1),
    ("ten-names", h_ten_names, 1),
)


def make_head(rng):
    f = new_file(rng, 10, 0.4, 0.2)
    f.header_names = [OXIDES[i] for i in f.order]
    ok = True
    picks = [pick_weighted(rng, HEAD)]
    if rng.random() < 0.25:
        picks.append(pick_weighted(rng, HEAD))
    # Dropping a name goes last: the others address columns by position.
    picks.sort(key=lambda p: p[0] == "ten-names")
    done = set()
    for name, func, _ in picks:
        if name in done:
            continue
        done.add(name)
        variant, good = func(rng, f)
        f.variants.append(variant)
        ok = ok and good
    f.header_ok = ok
    return f


# ---------------------------------------------------------------------------
# bad_: malformed files

LETTER_FIELDS = ("4l.2", "O.5", "1.2.3", "12a", "e5", "--1", "1e", ".", "+", "1,5", "0x1A", "1e+",
                 "NaN1", "infinity", "1..2", "1e5.5", "l", "−1.2", "1_000", "12%")


def b_decimal_comma(rng, f):
    a = rng.choice(f.analyses)
    candidates = [i for i, t in enumerate(a.tokens) if "." in t]
    i = rng.choice(candidates) if candidates else 0
    a.tokens[i] = a.tokens[i].replace(".", ",") if "." in a.tokens[i] else a.tokens[i] + ",5"
    return "decimal-comma", True


def b_missing_end(rng, f):
    f.end_line = None
    if rng.random() < 0.3:
        f.final_eol = False
    return "missing-end", True


def b_empty(rng, f):
    f.raw = rng.choice((b"", b"", b"\n", b"   \n\n", b"\r\n"))
    return "empty", False


def b_header_only(rng, f):
    f.analyses = []
    f.end_line = None
    f.final_eol = rng.random() < 0.7
    return "header-only", True


def b_no_analyses(rng, f):
    f.analyses = []
    return "end-line-only", True


def b_empty_line(rng, f):
    if len(f.analyses) < 2:
        f.analyses.append(Analysis.realistic(rng, 2))
    pos = rng.randrange(1, len(f.analyses) + 1)
    f.inserted_lines.setdefault(pos, []).append(rng.choice(("", "", " ", "\t")))
    return "empty-line", True


def b_truncated(rng, f):
    pos = len(f.analyses) - 1
    keep = rng.randint(0, 14)
    tail = rng.choice(("", "", "", " 4", "42.", "-"))
    f.truncate = (pos, keep, tail)
    if rng.random() < 0.6:
        f.end_line = None
    return "truncated", True


def b_letter(rng, f):
    a = rng.choice(f.analyses)
    a.tokens[rng.randrange(15)] = rng.choice(LETTER_FIELDS)
    return "letter", True


def b_blank_label_star(rng, f):
    if f.end_line is not None:
        f.end_line = " " * rng.randint(1, 20) + "*"
    if rng.random() < 0.5:
        # a blank label line before the numbers of an analysis
        rng.choice(f.analyses).label = " " * rng.randint(0, 10)
        return "blank-label", True
    return "blanks-then-star", True


def b_extra_number(rng, f):
    a = rng.choice(f.analyses)
    a.tokens = a.tokens + [rng.choice(("0.5", "100.0", "0"))]
    return "sixteen-numbers", True


def b_lone_cr(rng, f):
    f.eol = "\r"
    return "cr-line-ends", True


def b_after_end(rng, f):
    f.after_end = rng.choice(("trailing text\n", "0 0 0\n", "*\n", "\x00\x01binary\n", "\n\n\n"))
    return "text-after-end", True


def b_nul(rng, f):
    a = rng.choice(f.analyses)
    i = rng.randrange(15)
    a.tokens[i] = a.tokens[i] + "\x00"
    return "nul-in-number", True


BAD = (
    ("decimal-comma", b_decimal_comma, 4),
    ("missing-end", b_missing_end, 3),
    ("empty", b_empty, 1),
    ("header-only", b_header_only, 1),
    ("end-line-only", b_no_analyses, 1),
    ("empty-line", b_empty_line, 3),
    ("truncated", b_truncated, 3),
    ("letter", b_letter, 4),
    ("blank-label", b_blank_label_star, 2),
    ("sixteen-numbers", b_extra_number, 1),
    ("cr-line-ends", b_lone_cr, 1),
    ("text-after-end", b_after_end, 1),
    ("nul-in-number", b_nul, 1),
)


def make_bad(rng):
    f = new_file(rng, 8, 0.2, 0.2)
    f.style = rng.choice(("plain", "plain", "split"))
    picks = [pick_weighted(rng, BAD)]
    if rng.random() < 0.2:
        picks.append(pick_weighted(rng, BAD))
        # A file without analyses takes no second defect.
        if any(p[0] in BAD_WITHOUT_ANALYSES for p in picks):
            picks = picks[:1]
    ok = True
    done = set()
    for name, func, _ in picks:
        if name in done:
            continue
        done.add(name)
        variant, good = func(rng, f)
        f.variants.append(variant)
        ok = ok and good
        if f.raw is not None:
            break
    f.header_ok = ok
    return f


BAD_WITHOUT_ANALYSES = ("empty", "header-only", "end-line-only")


MAKERS = {"real": make_real, "wild": make_wild, "head": make_head, "bad": make_bad}


def category_plan(count, seed):
    """The category of each file: equal shares, in a shuffled order so that
    neighbouring files (the pairs of a two-input run) mix categories."""
    plan = [CATEGORIES[i % len(CATEGORIES)] for i in range(count)]
    random.Random("plan:%d" % seed).shuffle(plan)
    return plan


def main(argv):
    usage = "usage: gen_corpus.py OUTDIR [COUNT] [SEED]\n"
    if len(argv) not in (2, 3, 4):
        sys.stderr.write(usage)
        return 2
    try:
        count = int(argv[2]) if len(argv) > 2 else 2400
        seed = int(argv[3]) if len(argv) > 3 else 1
    except ValueError:
        sys.stderr.write(usage)
        return 2
    if count < 0:
        sys.stderr.write("gen_corpus.py: COUNT must not be negative\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    width = max(4, len(str(count - 1)))
    manifest = ["file\tcategory\theader_ok\tvariants\n"]
    for index, category in enumerate(category_plan(count, seed)):
        rng = random.Random("%d:%d" % (seed, index))
        f = MAKERS[category](rng)
        name = "%s_%0*d.txt" % (category, width, index)
        with open(os.path.join(outdir, name), "wb") as out:
            out.write(f.render())
        manifest.append("%s\t%s\t%d\t%s\n" % (name, category, 1 if f.header_ok else 0,
                                            ",".join(f.variants) or "-"))
    with open(os.path.join(outdir, "MANIFEST.tsv"), "w", encoding="utf-8", newline="\n") as out:
        out.writelines(manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
