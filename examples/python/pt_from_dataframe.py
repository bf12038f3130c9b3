"""P-T conditions of a microprobe table, examples/probe_export.csv, with
pandas and matplotlib: the table paired into analyses, a tidy table of the
results with their flags, and each analysis' intersection of the thermometer
with the average pressure, with its 95 % ellipse, coloured by sample as the
window's P-T diagram draws them.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/pt_from_dataframe.py [FIGURE]

writes the figure to FIGURE (default docs/python_example.png). The notebook
pt_from_dataframe.ipynb holds the same code and shows the figure instead.
"""
import sys
import warnings
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from matplotlib.patches import Ellipse

import pelorix

# The repository, from this file (a script) or the working folder (a notebook).
here = Path(__file__).resolve().parent if "__file__" in globals() else Path.cwd()
repo = here.parents[1]

# The microprobe table as the batch command pairs it: each amphibole with the
# mean garnet and plagioclase of its sample (garnet xMg, xCa, xFe over
# Fe + Mg + Ca). Its notices (cells read as 0 ...) come as InputWarnings.
with warnings.catch_warnings(record=True) as notices:
    warnings.simplefilter("always", pelorix.InputWarning)
    analyses = pelorix.read_table(repo / "examples" / "probe_export.csv")
for notice in notices:
    print("note:", notice.message)
results = pelorix.calculate(analyses)

tidy = pd.DataFrame({
    "sample": results["sample"],
    "amphibole row": results["amphibole_row"],
    "T (°C)": results["intersection_T_C"].round(0),
    "± sd": results["intersection_T_sd_C"].round(0),
    "P (kbar)": results["intersection_P_kbar"].round(2),
    "± sd ": results["intersection_P_sd_kbar"].round(2),
    "corr": results["intersection_TP_corr"].round(2),
    "fit at 600 °C": results["avP_600C_fit"].round(2),
    "fit > 1.73 there": results["fit_above_limit_at_intersection"],
    "avP outside barometers": results["avP_outside_barometers_600C"],
})
print(tidy.to_string(index=False))

# The ellipse that holds 95 % of a two-dimensional normal distribution:
# k = sqrt(-2 ln 0.05) = 2.448 sds (the 2-sigma ellipse holds only 86 %).
K95 = np.sqrt(-2 * np.log(1 - 0.95))


def covariance_ellipse(x, y, sd_x, sd_y, corr, k=K95, **style):
    """The k-sigma ellipse of a point with the given sds and correlation."""
    cov = np.array([[sd_x**2, corr * sd_x * sd_y], [corr * sd_x * sd_y, sd_y**2]])
    values, vectors = np.linalg.eigh(cov)  # ascending
    angle = np.degrees(np.arctan2(vectors[1, 1], vectors[0, 1]))
    return Ellipse((x, y), 2 * k * np.sqrt(values[1]), 2 * k * np.sqrt(values[0]),
                   angle=angle, fill=False, **style)


# The window's colour-blind-safe palette, one colour per sample.
PALETTE = ["#0072b2", "#e69f00", "#009e73", "#d55e00", "#56b4e9", "#cc79a7", "#000000"]
colours = {s: PALETTE[k % len(PALETTE)] for k, s in enumerate(results["sample"].unique())}

fig, ax = plt.subplots(figsize=(8, 5.5))
for _, r in results.iterrows():
    t, p = r["intersection_T_C"], r["intersection_P_kbar"]
    if not np.isfinite([t, p]).all():
        continue
    colour = colours[r["sample"]]
    ax.add_patch(covariance_ellipse(t, p, r["intersection_T_sd_C"], r["intersection_P_sd_kbar"],
                                    r["intersection_TP_corr"], edgecolor=colour, lw=1.5))
    # An intersection to read with care (the barometers disagree there beyond
    # their sds, or it lies outside the grid) is ringed.
    flagged = r["fit_above_limit_at_intersection"] or r["intersection_extrapolated"]
    label = f'{r["sample"]}, amp row {r["amphibole_row"]}: {t:.0f} °C, {p:.1f} kbar'
    if r["fit_above_limit_at_intersection"]:
        label += " (fit above 1.73)"
    if r["intersection_extrapolated"]:
        label += " (extrapolated)"
    ax.plot(t, p, "o", color=colour, markeredgecolor="white", label=label)
    if flagged:
        ax.plot(t, p, "o", markersize=12, markerfacecolor="none", markeredgecolor="black")
ax.autoscale_view()
ax.set_xlabel("Temperature (°C)")
ax.set_ylabel("Pressure (kbar)")
ax.set_title("examples/probe_export.csv: intersections with 95 % ellipses")
ax.grid(alpha=0.3)
ax.legend(fontsize=8, loc="upper left")
fig.tight_layout()

if "__file__" in globals():
    figure = Path(sys.argv[1]) if len(sys.argv) > 1 else repo / "docs" / "python_example.png"
    fig.savefig(figure, dpi=100)
    print(f"figure: {figure}")
else:
    plt.show()
