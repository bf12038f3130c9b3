#!/usr/bin/python3
"""The figure of docs/uncertainty.md: the Monte Carlo cloud of intersections
of a well-behaved and a non-linear analysis beside their linear ellipses.

usage: /usr/bin/python3 scripts/mc_figure.py PELORIX_MC_CLOUD OUTPUT.png

PELORIX_MC_CLOUD is the tool built from tools/mc_cloud.cpp. Each analysis is
sampled 20,000 times (seed 20240607); 3,000 of the intersections are drawn.
The ellipses hold 95 % of a two-dimensional normal distribution
(chi-square 5.991 with two degrees of freedom): the linear one from the
unscaled linear sds and correlation, the Monte Carlo one from the samples'
means, sds and correlation.
"""
import subprocess
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

ANALYSES = [
    ("worked analysis (linear_ok true)",
     "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5 0.2 0.2 0.58 0.7"),
    ("hbl mantle 598, xAlM2 small (linear_ok false)",
     "43.44 1.84 9.57 0.03 0 17.29 0.22 12.59 11.69 1.23 0.97 0.220 0.277 0.460 0.614"),
]
SAMPLES = 20000
DRAWN = 3000
SEED = 20240607
CHI2_95_2DOF = 5.991


def run(tool, numbers):
    out = subprocess.run([tool, str(SAMPLES), str(SEED)] + numbers.split(),
                         check=True, capture_output=True, text=True).stdout
    linear = mc = None
    cloud = []
    for line in out.splitlines():
        f = line.split(",")
        if f[0] == "linear":
            linear = [float(v) for v in f[1:6]]
        elif f[0] == "mc":
            mc = [float(v) for v in f[1:6]] + [f[6]]
        else:
            cloud.append((float(f[1]), float(f[2])))
    return linear, mc, np.array(cloud)


def ellipse(t, p, sd_t, sd_p, corr):
    cov = np.array([[sd_t ** 2, corr * sd_t * sd_p], [corr * sd_t * sd_p, sd_p ** 2]])
    values, vectors = np.linalg.eigh(cov)
    angle = np.linspace(0, 2 * np.pi, 200)
    circle = np.stack([np.cos(angle), np.sin(angle)])
    points = vectors @ (np.sqrt(values * CHI2_95_2DOF)[:, None] * circle)
    return t + points[0], p + points[1]


def main():
    tool, output = sys.argv[1], sys.argv[2]
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.4))
    for ax, (title, numbers) in zip(axes, ANALYSES):
        linear, mc, cloud = run(tool, numbers)
        ax.scatter(cloud[:DRAWN, 0], cloud[:DRAWN, 1], s=2, color="0.6", alpha=0.5,
                   label="Monte Carlo intersections")
        ax.plot(*ellipse(*mc[:5]), color="tab:red", lw=1.6, label="Monte Carlo 95 %")
        ax.plot(*ellipse(*linear), color="tab:blue", lw=1.6, ls="--",
                label="linear 95 % (unscaled)")
        ax.plot(linear[0], linear[1], "+", color="tab:blue", ms=10)
        ax.plot(mc[0], mc[1], "x", color="tab:red", ms=7)
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("T (°C)")
        ax.set_ylabel("P (kbar)")
        ax.text(0.02, 0.98,
                "sd T: MC %.1f, linear %.1f °C\nsd P: MC %.2f, linear %.2f kbar"
                % (mc[2], linear[2], mc[3], linear[3]),
                transform=ax.transAxes, va="top", fontsize=8)
    axes[0].legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(output, dpi=110)


if __name__ == "__main__":
    main()
