"""P-T conditions of the analyses of examples/amphibolite.txt with pandas and
matplotlib: a tidy table of the results, and each analysis' intersection of
the thermometer with the average pressure, with its 2-sigma ellipse.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/pt_from_dataframe.py [FIGURE]

writes the figure to FIGURE (default docs/python_example.png). The notebook
pt_from_dataframe.ipynb holds the same code and shows the figure instead.
"""
import sys
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from matplotlib.patches import Ellipse

import pelorix

# The repository, from this file (a script) or the working folder (a notebook).
here = Path(__file__).resolve().parent if "__file__" in globals() else Path.cwd()
repo = here.parents[1]

# A DataFrame of analyses: here read from a text input, but any frame with the
# oxide and mineral columns will do (SiO2 or SiO2_Amp, FeOt, XMg_Gt, ...).
analyses = pelorix.read_input(repo / "examples" / "amphibolite.txt")
results = pelorix.calculate(analyses)

tidy = pd.DataFrame({
    "analysis": results["label"].str.split(",").str[0],
    "T at 5 kbar (°C)": results["T_5kbar_C"].round(0),
    "± sd": results["T_5kbar_sd_C"].round(0),
    "avP at 600 °C (kbar)": results["avP_600C_kbar"].round(2),
    "± sd ": results["avP_600C_sd_kbar"].round(2),
    "fit": results["avP_600C_fit"].round(2),
    "T (°C)": results["intersection_T_C"].round(0),
    "P (kbar)": results["intersection_P_kbar"].round(2),
    "corr": results["intersection_TP_corr"].round(2),
})
print(tidy.to_string(index=False))


def covariance_ellipse(x, y, sd_x, sd_y, corr, k=2.0, **style):
    """The k-sigma ellipse of a point with the given sds and correlation."""
    cov = np.array([[sd_x**2, corr * sd_x * sd_y], [corr * sd_x * sd_y, sd_y**2]])
    values, vectors = np.linalg.eigh(cov)  # ascending
    angle = np.degrees(np.arctan2(vectors[1, 1], vectors[0, 1]))
    return Ellipse((x, y), 2 * k * np.sqrt(values[1]), 2 * k * np.sqrt(values[0]),
                   angle=angle, fill=False, **style)


fig, ax = plt.subplots(figsize=(8, 5.5))
for (_, r), colour in zip(results.iterrows(), plt.cm.tab10.colors):
    if not np.isfinite([r["intersection_T_C"], r["intersection_P_kbar"]]).all():
        continue
    ax.add_patch(covariance_ellipse(r["intersection_T_C"], r["intersection_P_kbar"],
                                    r["intersection_T_sd_C"], r["intersection_P_sd_kbar"],
                                    r["intersection_TP_corr"], edgecolor=colour, lw=1.5,
                                    ls="--"))
    ax.plot(r["intersection_T_C"], r["intersection_P_kbar"], "o", color=colour,
            label=f'{r["label"]}: {r["intersection_T_C"]:.0f} °C, '
                  f'{r["intersection_P_kbar"]:.1f} kbar')
ax.autoscale_view()
ax.set_xlabel("Temperature (°C)")
ax.set_ylabel("Pressure (kbar)")
ax.set_title("examples/amphibolite.txt: intersections with 2σ ellipses")
ax.grid(alpha=0.3)
ax.legend(fontsize=8, loc="upper left")
fig.tight_layout()

if "__file__" in globals():
    figure = Path(sys.argv[1]) if len(sys.argv) > 1 else repo / "docs" / "python_example.png"
    fig.savefig(figure, dpi=100)
    print(f"figure: {figure}")
else:
    plt.show()
