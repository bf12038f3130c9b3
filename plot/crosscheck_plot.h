// The cross-check calibrations (calc/crosscheck.h) on the P–T diagram, in
// plain numbers: each thermometer as a line of T against P (a vertical line
// for those without a P term), the barometer as its line of P against T,
// the quoted ±1 calibration sd as a band where one is quoted, the parts
// outside the calibrated range marked, each value as a point where it was
// evaluated, and the garnet-free intersection. The window and the page map
// these to series; nothing is drawn here.
#pragma once

#include <string>
#include <vector>

#include "calc/crosscheck.h"
#include "plot/plot_model.h"

namespace pelorix::plot {

// The span the lines cover, wide enough for any view of one analysis (the
// chart clips them): P 0–25 kbar for the thermometers, T 300–1100 °C for
// the barometer.
Range CrossCheckLineP();
Range CrossCheckLineT();

// A stretch of a line on which the range verdict does not change. The
// pieces of a line meet: where the verdict changes, one ends and the next
// begins at the same point, found to within 1e-6 of the span.
struct CrossCheckPiece {
  Polyline line;         // (°C, kbar)
  bool inRange = false;  // inside the calibrated range (drawn solid, else dashed)
};

struct CrossCheckCurve {
  CrossCheckKey key = CrossCheckKey::kGrtHbl84;
  CrossCheckKind kind = CrossCheckKind::kThermometer;
  std::string legend;  // "GrtHbl84 (1984)": the key and the year of its paper
  // The line, split where a value is not finite and where the verdict of
  // TestCrossCheckRange at the line's own (T, P) changes; empty when the
  // calibration gives no value anywhere on the span.
  std::vector<CrossCheckPiece> pieces;
  // ±1 calibration sd around the line (in T for a thermometer, in P for the
  // barometer); empty where no sd is quoted.
  std::vector<Band> band;
  // The value where it was evaluated by default: a thermometer at
  // (value, its P), the barometer at (its T, value); hasPoint false when
  // not finite.
  bool hasPoint = false;
  Point point;
  bool pointInRange = false;
  std::string text;  // the mark's tooltip (CrossCheckMarkText)
};

struct CrossCheckPlot {
  std::vector<CrossCheckCurve> curves;  // CrossCheckKey order, all six
  // HblPl94B × HblPl15: the P–T of hornblende and plagioclase alone.
  bool hasGarnetFree = false;
  Point garnetFree;
  bool garnetFreeInRange = false;
  std::string garnetFreeText;  // its tooltip (GarnetFreeText)
};

// "GrtHbl84 (1984)".
std::string CrossCheckLegend(CrossCheckKey key);

// The lines, bands and marks of one analysis' cross-checks.
CrossCheckPlot BuildCrossChecks(const CrossCheckResult& r);

// A mark's tooltip, one line each: the key and year; the value ± its
// analytical sd (1 sd) and the calibration sd (or "none quoted"); where it
// was evaluated; the range verdict with the failing criteria in the
// calculation's words. E.g.
//   HblPl94A (1994): 712 ± 24 °C (1 sd, analytical)
//   calibration sd 40 °C
//   at 8.3 kbar, on the average pressure line
//   outside its calibrated range: T 912 °C above 900 °C
std::string CrossCheckMarkText(const CrossCheckResult& r, CrossCheckKey key);
// The same for the garnet-free intersection: T and P ± their analytical and
// calibration sds, and the verdict of both calibrations there.
std::string GarnetFreeText(const GarnetFreeIntersection& g);

// What hovering a line at `at` (°C, kbar) says: a thermometer's T at the
// cursor's P, the barometer's P at the cursor's T, and whether the line is
// inside its calibrated range there ("HblPl94A (1994): 705 °C at 9.0 kbar,
// inside its calibrated range" or "..., outside its calibrated range:
// P 16.0 kbar above 15 kbar"). The point on the line is stored in `onLine`
// when given (not finite where the calibration gives no value).
std::string CrossCheckLineText(const CrossCheckResult& r, CrossCheckKey key, Point at,
                               Point* onLine = nullptr);

// The marks drawn (the six values and the garnet-free intersection), finite
// ones only.
Polyline CrossCheckMarks(const CrossCheckPlot& plot);

// Axes as FitAnalysis(curves, extra), with the cross-checks' marks widening
// them as the ellipse may (by at most half the span of the rest on either
// side); their lines and bands do not count, since they run across the span.
Axes FitAnalysis(const AnalysisCurves& curves, const Polyline& extra,
                 const CrossCheckPlot& crossChecks);

}  // namespace pelorix::plot
