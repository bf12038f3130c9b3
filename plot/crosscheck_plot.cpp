/*
 * Turns one analysis' cross-check results into lines, bands, marks and tooltip texts, without
 * drawing anything. BuildCrossChecks steps along a fixed span for each calibration, takes the
 * position from LinePoint and the verdict from InRangeAt, and cuts the line where the verdict
 * changes or a value is not finite. CrossCheckLineText uses the same two helpers, so a hover text
 * and the drawn line rest on one calculation. Points are held as (°C, kbar), whichever of the two
 * the line is a function of.
 */
#include "plot/crosscheck_plot.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

namespace pelorix::plot {

namespace {

// Points along the span: 0.1 kbar and 2 °C apart.
constexpr int kLinePointsP = 251;
// Both counts include the two ends: 251 points make 250 steps of 25 / 250 = 0.1 kbar, 401 make 400
// steps of 800 / 400 = 2 °C. Changing the spans below changes these steps too.
constexpr int kLinePointsT = 401;
// The boundary of a verdict is bisected to this fraction of the span.
constexpr double kBoundaryTolerance = 1e-6;

bool Finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool IsThermometer(CrossCheckKey key) {
  return CrossCheckAt(key).kind == CrossCheckKind::kThermometer;
}

// The line's point at parameter s (P for a thermometer, T for the barometer).
Point LinePoint(const CrossCheckTerms& terms, CrossCheckKey key, double s) {
  if (IsThermometer(key)) return {CrossCheckTemperatureC(key, terms, s), s};
  return {s, HblPl15PressureKbar(terms, s)};
}

// BuildCrossChecks reuses one note for many points; it is emptied first so that the words of an
// earlier failure cannot stay behind.
bool InRangeAt(const CrossCheckTerms& terms, CrossCheckKey key, Point p, std::string& note) {
  note.clear();
  return TestCrossCheckRange(key, terms, p.x, p.y, note);
}

std::string Format(const char* format, double v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

std::string Degrees(double t) { return Format("%.0f", t) + " °C"; }
std::string Kbar(double p) { return Format("%.1f", p) + " kbar"; }

// "712 ± 24 °C" or "712 °C" without a finite sd.
std::string WithSd(double v, double sd, bool celsius) {
  const char* format = celsius ? "%.0f" : "%.1f";
  const char* unit = celsius ? " °C" : " kbar";
  std::string s = Format(format, v);
  if (std::isfinite(sd)) s += " ± " + Format(format, sd);
  return s + unit;
}

std::string Verdict(bool inRange, const std::string& note) {
  if (inRange) return "inside its calibrated range";
  return note.empty() ? "outside its calibrated range" : "outside its calibrated range: " + note;
}

}  // namespace

Range CrossCheckLineP() { return {0, 25}; }
Range CrossCheckLineT() { return {300, 1100}; }

std::string CrossCheckLegend(CrossCheckKey key) {
  const CrossCheckCalibration& c = CrossCheckAt(key);
  // The year is the citation's "(yyyy)".
  const std::string citation = c.citation;
  // Six characters are needed from i on, hence the bound; a shorter citation skips the loop and
  // the bare name is returned. In "Author (1984)" i stops at the bracket, index 7, the digits are
  // 8 to 11 and substr(7, 6) gives "(1984)".
  for (std::size_t i = 0; i + 5 < citation.size(); ++i) {
    if (citation[i] != '(' || citation[i + 5] != ')') continue;
    bool digits = true;
    for (std::size_t j = i + 1; j < i + 5; ++j) {
      digits = digits && std::isdigit(static_cast<unsigned char>(citation[j]));
    }
    if (digits) return std::string(c.name) + " " + citation.substr(i, 6);
  }
  return c.name;
}

std::string CrossCheckMarkText(const CrossCheckResult& r, CrossCheckKey key) {
  const CrossCheckCalibration& c = CrossCheckAt(key);
  const CrossCheckValue& v = r[key];
  const bool thermometer = c.kind == CrossCheckKind::kThermometer;
  std::string text = CrossCheckLegend(key) + ": ";
  if (!std::isfinite(v.value)) {
    text += "no value";
  } else {
    text += WithSd(v.value, v.sd, thermometer) + " (1 sd, analytical)";
  }
  text += "\ncalibration sd ";
  text += std::isfinite(v.calSd) ? (thermometer ? Degrees(v.calSd) : Kbar(v.calSd))
                                 : std::string("none quoted");
  if (key == CrossCheckKey::kHblPl15) {
    text += "\nat " + Degrees(v.temperatureC) + ", where it meets the default thermometer";
  } else if (key == CrossCheckKey::kHblPl94A || key == CrossCheckKey::kHblPl94B) {
    text += "\nat " + Kbar(v.pressureKbar) + ", where it meets the average pressure line";
  } else {
    text += "\nno P term; read at " + Kbar(v.pressureKbar) + " on the average pressure line";
  }
  text += '\n';
  text += Verdict(v.inRange, v.rangeNote);
  return text;
}

std::string GarnetFreeText(const GarnetFreeIntersection& g) {
  std::string text = "HblPl94B × HblPl15 (garnet-free): ";
  text += WithSd(g.temperatureC, g.sdT, true) + ", " + WithSd(g.pressureKbar, g.sdP, false) +
          " (1 sd, analytical)";
  text += "\ncalibration sd ";
  text += std::isfinite(g.calSdT) && std::isfinite(g.calSdP)
              ? Degrees(g.calSdT) + ", " + Kbar(g.calSdP)
              : std::string("none quoted");
  text += "\nwhere the two lines meet";
  text += '\n';
  text += Verdict(g.inRange, g.rangeNote);
  return text;
}

CrossCheckPlot BuildCrossChecks(const CrossCheckResult& r) {
  CrossCheckPlot plot;
  for (const CrossCheckCalibration& c : CrossCheckCalibrations()) {
    CrossCheckCurve curve;
    curve.key = c.key;
    curve.kind = c.kind;
    curve.legend = CrossCheckLegend(c.key);
    const bool thermometer = c.kind == CrossCheckKind::kThermometer;
    const Range span = thermometer ? CrossCheckLineP() : CrossCheckLineT();
    const int n = thermometer ? kLinePointsP : kLinePointsT;
    const double tolerance = kBoundaryTolerance * (span.hi - span.lo);
    std::string note;

    Polyline upper, lower;
    CrossCheckPiece piece;
    double lastS = 0;
    // A single point makes no line, so a piece of fewer than two is dropped. The reset is needed
    // either way: a moved-from line has unspecified contents, and the loop takes an empty line to
    // mean that a new stretch starts.
    auto flush = [&] {
      if (piece.line.size() >= 2) curve.pieces.push_back(std::move(piece));
      piece = CrossCheckPiece();
    };
    for (int i = 0; i < n; ++i) {
      const double s = span.lo + (span.hi - span.lo) * i / (n - 1);
      const Point p = LinePoint(r.terms, c.key, s);
      // Both edges get a point even where p is not finite, which keeps them equal in length and
      // leaves a gap at which SplitBand cuts.
      if (thermometer) {
        upper.push_back({p.x + c.calSd, p.y});
        lower.push_back({p.x - c.calSd, p.y});
      } else {
        upper.push_back({p.x, p.y + c.calSd});
        lower.push_back({p.x, p.y - c.calSd});
      }
      if (!Finite(p)) {
        flush();
        continue;
      }
      const bool in = InRangeAt(r.terms, c.key, p, note);
      // A non-empty piece means that lastS is the previous step and had a finite point, as flush
      // empties the piece at a gap; the bisection therefore never starts from a stale lastS.
      if (!piece.line.empty() && in != piece.inRange) {
        // The verdict changes between lastS and s: bisect for where, and let
        // both pieces share that point.
        double a = lastS, b = s;
        // Throughout, a has the old verdict, while b has the new one or no finite value. A step is
        // 1/250 or 1/400 of the span, so 12 halvings bring it under the tolerance. If the verdict
        // changes several times within one step, just one change is found.
        while (b - a > tolerance) {
          const double m = 0.5 * (a + b);
          const Point q = LinePoint(r.terms, c.key, m);
          if (Finite(q) && InRangeAt(r.terms, c.key, q, note) == piece.inRange) {
            a = m;
          } else {
            b = m;
          }
        }
        const Point boundary = LinePoint(r.terms, c.key, 0.5 * (a + b));
        if (Finite(boundary)) piece.line.push_back(boundary);
        // The verdict is read before flush resets the piece. For the next piece !was equals in,
        // since the two differed.
        const bool was = piece.inRange;
        flush();
        piece.inRange = !was;
        if (Finite(boundary)) piece.line.push_back(boundary);
      }
      // After a finite boundary the piece already holds a point and its verdict; this sets the
      // verdict at the start of the span, after a gap, or when the boundary was not finite.
      if (piece.line.empty()) piece.inRange = in;
      piece.line.push_back(p);
      lastS = s;
    }
    flush();
    if (std::isfinite(c.calSd)) curve.band = SplitBand(upper, lower);

    const CrossCheckValue& v = r[c.key];
    curve.point = thermometer ? Point{v.value, v.pressureKbar} : Point{v.temperatureC, v.value};
    curve.hasPoint = Finite(curve.point);
    curve.pointInRange = v.inRange;
    curve.text = CrossCheckMarkText(r, c.key);
    plot.curves.push_back(std::move(curve));
  }
  const GarnetFreeIntersection& g = r.garnetFree;
  plot.garnetFree = {g.temperatureC, g.pressureKbar};
  plot.hasGarnetFree = Finite(plot.garnetFree);
  plot.garnetFreeInRange = g.inRange;
  plot.garnetFreeText = GarnetFreeText(g);
  return plot;
}

std::string CrossCheckLineText(const CrossCheckResult& r, CrossCheckKey key, Point at,
                               Point* onLine) {
  const bool thermometer = IsThermometer(key);
  const Point p = LinePoint(r.terms, key, thermometer ? at.y : at.x);
  // Stored ahead of the early return, so the caller gets the point even when it is not finite.
  if (onLine != nullptr) *onLine = p;
  std::string note;
  const bool in = InRangeAt(r.terms, key, p, note);
  std::string text = CrossCheckLegend(key) + ": ";
  if (!Finite(p)) {
    text += "no value";
    if (!note.empty()) text += " (" + note + ")";
    return text;
  }
  text += thermometer ? Degrees(p.x) + " at " + Kbar(p.y) : Kbar(p.y) + " at " + Degrees(p.x);
  return text + ", " + Verdict(in, note);
}

Polyline CrossCheckMarks(const CrossCheckPlot& plot) {
  Polyline marks;
  for (const CrossCheckCurve& c : plot.curves) {
    if (c.hasPoint) marks.push_back(c.point);
  }
  if (plot.hasGarnetFree) marks.push_back(plot.garnetFree);
  return marks;
}

Axes FitAnalysis(const AnalysisCurves& curves, const Polyline& extra,
                 const CrossCheckPlot& crossChecks) {
  Polyline widening = extra;
  for (Point p : CrossCheckMarks(crossChecks)) widening.push_back(p);
  return FitAnalysis(curves, widening);
}

}  // namespace pelorix::plot
