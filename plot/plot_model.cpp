/*
 * Turns calculated results into plot geometry, axes and texts, with no drawing. BuildAnalysis
 * samples the curves of one analysis on the grid and breaks them at values that are not finite;
 * FitAnalysis, FitIntersections and FitSamples gather ranges from such data and end in Finish,
 * which falls back to the grid and rounds to tick steps. Ellipses of analyses, samples and Monte
 * Carlo runs share CovarianceEllipse, which answers unusable input with an empty curve. The
 * functions keep no state between calls, and the calc headers' one-based indexes are shifted by
 * one where arrays are read.
 */
#include "plot/plot_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "calc/average_pressure.h"
#include "report/text.h"
#include "calc/equilibria.h"
#include "calc/grids.h"

namespace pelorix::plot {

namespace {

bool Finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Range::Include skips a coordinate that is not finite by itself, so a point with a NaN x still
// widens p by its y.
void IncludeAll(Range& t, Range& p, const Polyline& line) {
  for (Point q : line) {
    t.Include(q.x);
    p.Include(q.y);
  }
}

// The range widened to hold `extra`, by at most `limit` beyond `r` on each side.
Range WidenedAtMost(Range r, Range extra, double limit) {
  // With r 500–700, extra 300–720 and limit 100, the low end becomes max(300, 400) = 400 and the
  // high end min(720, 800) = 720. The outer min and max see to it that r never shrinks.
  if (extra.Empty()) return r;
  if (r.Empty()) return extra;
  r.lo = std::min(r.lo, std::max(extra.lo, r.lo - limit));
  r.hi = std::max(r.hi, std::min(extra.hi, r.hi + limit));
  return r;
}

// The q-quantile (0..1) of sorted values, interpolated between neighbours.
double Quantile(const std::vector<double>& sorted, double q) {
  // The values must not be empty, since size() - 1 would wrap round. For five values and q = 0.3,
  // at is 1.2, so the result lies a fifth of the way from sorted[1] to sorted[2]; q = 1 takes the
  // branch for the last value, which has no right neighbour.
  const double at = q * double(sorted.size() - 1);
  const std::size_t i = std::size_t(at);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (at - double(i)) * (sorted[i + 1] - sorted[i]);
}

Axes Finish(Range t, Range p) {
  if (t.Empty()) t = GridT();
  if (p.Empty()) p = GridP();
  Axes axes;
  axes.t = NiceRange(t, &axes.tStep);
  axes.p = NiceRange(p, &axes.pStep);
  return axes;
}

}  // namespace

void Range::Include(double v) {
  // One NaN or infinity would spoil the range for good, so it is ignored; the first finite value
  // then sets both ends.
  if (!std::isfinite(v)) return;
  if (Empty()) {
    lo = hi = v;
  } else {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

Range GridT() { return {double(TGridCelsius(1)), double(TGridCelsius(kGridPoints))}; }
Range GridP() { return {PGrid(1), PGrid(kGridPoints)}; }

// In two dimensions a normal distribution has the share 1 - exp(-k²/2) within k standard
// deviations, and this is its inverse: coverage 0.95 gives sqrt(-2 ln 0.05), about 2.45, not the
// 1.96 of a single variable. Coverage must stay below 1, where k becomes infinite.
double EllipseScale(double coverage) { return std::sqrt(-2 * std::log(1 - coverage)); }
double EllipseCoverage(double k) { return 1 - std::exp(-k * k / 2); }

Polyline CovarianceEllipse(Point centre, double varX, double covXY, double varY, double k,
                           int segments) {
  Polyline curve;
  if (!Finite(centre) || !std::isfinite(varX) || !std::isfinite(covXY) || !std::isfinite(varY) ||
      segments < 3) {
    return curve;
  }
  // Eigenvalues of the symmetric matrix; the smaller from the determinant,
  // which keeps it accurate for a strongly correlated pair.
  const double half = 0.5 * (varX + varY);
  const double root = std::hypot(0.5 * (varX - varY), covXY);
  const double large = half + root;
  const double det = varX * varY - covXY * covXY;
  // Written as negated comparisons so that a NaN is rejected as well. A fully correlated pair has
  // det = 0 and an ellipse without width, which also gives an empty curve.
  if (!(varX > 0) || !(varY > 0) || !(det > 0) || !(large > 0)) return curve;
  // The two eigenvalues multiply to the determinant. For varX = 4, varY = 1 and no covariance,
  // large is 2.5 + 1.5 = 4 and small 4 / 4 = 1; half - root would lose digits when the two are
  // nearly equal.
  const double small = det / large;
  if (!std::isfinite(large) || !std::isfinite(small) || !(small > 0)) return curve;

  // The major axis lies along the eigenvector of the larger eigenvalue.
  const double angle = 0.5 * std::atan2(2 * covXY, varX - varY);
  const double c = std::cos(angle), s = std::sin(angle);
  const double a = k * std::sqrt(large), b = k * std::sqrt(small);
  curve.reserve(std::size_t(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    // The remainder brings phi back to exactly 0 at i = segments, so the last point repeats the
    // first and the curve closes without a rounding gap.
    const double phi = 2 * std::numbers::pi * (i % segments) / segments;
    const double u = a * std::cos(phi), v = b * std::sin(phi);
    curve.push_back({centre.x + c * u - s * v, centre.y + s * u + c * v});
  }
  return curve;
}

// Repeats the eigenvalue steps and checks of CovarianceEllipse, so that the axes fit the curve
// drawn for the same k; a change to one must be made in the other. On rejected input the default
// axes are returned before valid is set.
EllipseAxes CovarianceEllipseAxes(double varX, double covXY, double varY, double k) {
  EllipseAxes axes;
  if (!std::isfinite(varX) || !std::isfinite(covXY) || !std::isfinite(varY)) return axes;
  // As CovarianceEllipse: the smaller eigenvalue from the determinant.
  const double half = 0.5 * (varX + varY);
  const double root = std::hypot(0.5 * (varX - varY), covXY);
  const double large = half + root;
  const double det = varX * varY - covXY * covXY;
  if (!(varX > 0) || !(varY > 0) || !(det > 0) || !(large > 0)) return axes;
  const double small = det / large;
  if (!std::isfinite(large) || !std::isfinite(small) || !(small > 0)) return axes;
  const double angle = 0.5 * std::atan2(2 * covXY, varX - varY);
  const double c = std::cos(angle), s = std::sin(angle);
  const double a = k * std::sqrt(large), b = k * std::sqrt(small);
  axes.valid = true;
  // Both vectors run from the centre to the curve, k standard deviations long, and are
  // perpendicular to each other.
  axes.major = {c * a, s * a};
  axes.minor = {-s * b, c * b};
  return axes;
}

std::vector<Polyline> SplitFinite(const Polyline& points) {
  std::vector<Polyline> pieces;
  Polyline run;
  for (Point p : points) {
    if (Finite(p)) {
      run.push_back(p);
    } else if (!run.empty()) {
      pieces.push_back(std::move(run));
      // A moved-from vector has unspecified contents; clearing it lets the next run start empty.
      run.clear();
    }
  }
  if (!run.empty()) pieces.push_back(std::move(run));
  return pieces;
}

std::vector<Band> SplitBand(const Polyline& upper, const Polyline& lower) {
  std::vector<Band> bands;
  Band band;
  // Closes the current band. It is kept if it has at least two points and its edges differ
  // somewhere; a band of zero width, as from an sd of 0, would add nothing to the line itself.
  auto flush = [&] {
    bool wide = false;
    for (std::size_t i = 0; i < band.upper.size(); ++i) {
      wide = wide || band.upper[i].x != band.lower[i].x || band.upper[i].y != band.lower[i].y;
    }
    if (band.upper.size() >= 2 && wide) bands.push_back(std::move(band));
    band = Band();
  };
  for (std::size_t i = 0; i < upper.size() && i < lower.size(); ++i) {
    // One bad edge is enough to end the band, which keeps upper and lower in step point by point.
    if (Finite(upper[i]) && Finite(lower[i])) {
      band.upper.push_back(upper[i]);
      band.lower.push_back(lower[i]);
    } else {
      flush();
    }
  }
  flush();
  return bands;
}

bool Masked(const AnalysisSummary& a) { return a.warningFlag; }

// Wider than Masked: a warning text counts even when warningFlag is not set, but one of blanks and
// tabs alone does not.
bool Warned(const AnalysisSummary& a) {
  return a.warningFlag || a.warningList.find_first_not_of(" \t") != std::string::npos;
}

Flags AnalysisFlags(const AnalysisSummary& a) {
  // The calculation's own flags (calc/analysis.h), from the summary's values.
  const ResultFlags r = FlagResult(a);
  Flags f;
  f.warned = r.warned;
  f.extrapolated = r.intersectionExtrapolated;
  f.poorFit = r.fitAboveLimitAtIntersection;
  f.fit = r.fitAtIntersection;
  f.outsideBarometers = r.avPOutsideBarometers600C;
  return f;
}

double FitLimit() { return AveragePressureFitLimit(); }

std::string FlagText(const Flags& flags) {
  std::string text;
  if (flags.extrapolated) text = "extrapolated beyond 400–800 °C, 0–20 kbar";
  if (flags.poorFit) {
    char fit[64];
    std::snprintf(fit, sizeof fit, "fit %.2f above its limit %.2f", flags.fit, FitLimit());
    if (!text.empty()) text += "; ";
    text += fit;
  }
  return text;
}

AnalysisCurves BuildAnalysis(const AnalysisSummary& a) {
  AnalysisCurves c;
  const bool masked = Masked(a);
  Polyline thermometer, thermoHigh, thermoLow, barometers[kBarometerCount], average, averageHigh,
      averageLow;
  // The kOut constants and EquilibriumAt count from 1, the arrays from 0, hence the - 1 here and
  // the b + 1 below.
  const double sdT = a.outputSd[kOutThermometer - 1];
  for (int i = 0; i < kGridPoints; ++i) {
    const double p = PGrid(i + 1);
    const double t = TGridCelsius(i + 1);
    thermometer.push_back({a.thermometer[i], p});
    // The bands are 2 sd to either side. If the sd is not finite, neither edge is, so SplitBand
    // returns no band while the line itself remains.
    thermoHigh.push_back({a.thermometer[i] + 2 * sdT, p});
    thermoLow.push_back({a.thermometer[i] - 2 * sdT, p});
    for (int b = 0; b < kBarometerCount; ++b) barometers[b].push_back({t, a.barometers[b][i]});
    average.push_back({t, a.avP[i]});
    averageHigh.push_back({t, a.avP[i] + 2 * a.avPSd[i]});
    averageLow.push_back({t, a.avP[i] - 2 * a.avPSd[i]});
  }
  const char* thermometerName = EquilibriumAt(kOutThermometer).name;
  // Masking leaves the thermometer and barometer curves empty and lists their names in masked
  // rather than leftOut. The average pressure and the intersection are still built.
  if (masked) {
    c.masked = {thermometerName};
    for (int b = 1; b <= kBarometerCount; ++b) c.masked.push_back(EquilibriumAt(b).name);
  } else {
    c.thermometerBand = SplitBand(thermoHigh, thermoLow);
    c.thermometer = SplitFinite(thermometer);
    if (c.thermometer.empty()) c.leftOut.push_back(thermometerName);
    for (int b = 0; b < kBarometerCount; ++b) {
      c.barometers[b] = SplitFinite(barometers[b]);
      if (c.barometers[b].empty()) c.leftOut.push_back(EquilibriumAt(b + 1).name);
    }
  }
  c.averageBand = SplitBand(averageHigh, averageLow);
  c.average = SplitFinite(average);
  if (c.average.empty()) c.leftOut.push_back("Average P");
  const IntersectionUncertainty& u = a.cross;
  c.point = {a.crossT, a.crossP};
  c.hasPoint = Finite(c.point);
  if (!c.hasPoint) c.leftOut.push_back("Intersection");
  // No check of hasPoint is needed, as CovarianceEllipse returns an empty curve for a centre that
  // is not finite.
  c.ellipse = CovarianceEllipse(c.point, u.crossSdT * u.crossSdT, u.crossCovTP,
                                u.crossSdP * u.crossSdP, EllipseScale(kEllipseCoverage));
  return c;
}

Axes FitAnalysis(const AnalysisCurves& c) { return FitAnalysis(c, {}); }

Axes FitAnalysis(const AnalysisCurves& c, const Polyline& extra) {
  Range t, p;
  for (const Band& b : c.thermometerBand) IncludeAll(t, p, b.upper), IncludeAll(t, p, b.lower);
  for (const Band& b : c.averageBand) IncludeAll(t, p, b.upper), IncludeAll(t, p, b.lower);
  for (const Polyline& l : c.thermometer) IncludeAll(t, p, l);
  for (const auto& lines : c.barometers) {
    for (const Polyline& l : lines) IncludeAll(t, p, l);
  }
  for (const Polyline& l : c.average) IncludeAll(t, p, l);
  if (c.hasPoint) t.Include(c.point.x), p.Include(c.point.y);
  Range et, ep;
  IncludeAll(et, ep, c.ellipse);
  IncludeAll(et, ep, extra);
  // The ellipse and the extra points may widen a range but not create one: without curves or a
  // point they are ignored and Finish falls back to the grid. T of 500–700 °C may grow by 100 °C
  // on either side; the minimum spans of 1 °C and 0.1 kbar leave some room when the range is a
  // single value.
  if (!t.Empty() && !p.Empty()) {
    t = WidenedAtMost(t, et, 0.5 * std::max(t.hi - t.lo, 1.0));
    p = WidenedAtMost(p, ep, 0.5 * std::max(p.hi - p.lo, 0.1));
  }
  return Finish(t, p);
}

namespace {

// The axes of many points (°C, kbar), each finite; FitIntersections' rule.
Axes FitPoints(std::vector<double> ts, std::vector<double> ps);

}  // namespace

Axes FitIntersections(const std::vector<AnalysisSummary>& results) {
  std::vector<Point> points;
  points.reserve(results.size());
  for (const AnalysisSummary& a : results) points.push_back({a.crossT, a.crossP});
  return FitIntersections(points);
}

Axes FitIntersections(const std::vector<Point>& intersections) {
  std::vector<double> ts, ps;
  for (const Point& a : intersections) {
    // A point counts if both coordinates are finite, so ts and ps stay equally long and FitPoints
    // need test just one of them for being empty.
    if (std::isfinite(a.x) && std::isfinite(a.y)) {
      ts.push_back(a.x);
      ps.push_back(a.y);
    }
  }
  return FitPoints(std::move(ts), std::move(ps));
}

Axes FitSamples(const std::vector<AnalysisSummary>& analyses,
                const std::vector<SampleMark>& marks) {
  std::vector<double> ts, ps;
  for (const AnalysisSummary& a : analyses) {
    if (std::isfinite(a.crossT) && std::isfinite(a.crossP)) {
      ts.push_back(a.crossT);
      ps.push_back(a.crossP);
    }
  }
  for (const SampleMark& m : marks) {
    if (m.hasPoint) {
      ts.push_back(m.point.x);
      ps.push_back(m.point.y);
    }
  }
  Axes axes = FitPoints(std::move(ts), std::move(ps));
  // The ferric brackets' ends, as an ellipse widens one analysis' axes: by at
  // most half the span on either side.
  Range ft, fp;
  for (const SampleMark& m : marks) {
    if (m.hasFerric) IncludeAll(ft, fp, {m.ferricLow, m.ferricHigh});
  }
  if (ft.Empty()) return axes;
  // FitPoints has already rounded these axes, so the limit is half of the rounded span; the
  // widened ranges then go through Finish again for new ends and steps.
  const Range t = WidenedAtMost(axes.t, ft, 0.5 * (axes.t.hi - axes.t.lo));
  const Range p = WidenedAtMost(axes.p, fp, 0.5 * (axes.p.hi - axes.p.lo));
  return Finish(t, p);
}

namespace {

Axes FitPoints(std::vector<double> ts, std::vector<double> ps) {
  // The ranges start as the whole grid and Include can only widen them, so the axes always cover
  // the grid.
  Range t = GridT(), p = GridP();
  if (!ts.empty()) {
    // Sorting the two lists apart breaks the pairs of T and P, which does no harm because each
    // axis is fitted by itself.
    std::sort(ts.begin(), ts.end());
    std::sort(ps.begin(), ps.end());
    // The 1st–99th percentiles once there are enough intersections for them;
    // within fences of three interquartile ranges (at least a tenth of the
    // grid) beyond the quartiles, so that a few absurd ones cannot set them.
    const double q = ts.size() >= 100 ? 0.01 : 0.0;
    auto bulk = [q](Range& r, const std::vector<double>& v, double minSpread) {
      // Quartiles of 500 and 600 °C, with a smaller minSpread, put the fences at 500 - 300 = 200
      // and 600 + 300 = 900 °C. minSpread keeps the fences from closing up when the values nearly
      // coincide.
      const double q1 = Quantile(v, 0.25), q3 = Quantile(v, 0.75);
      const double spread = 3 * std::max(q3 - q1, minSpread);
      const double lo = std::max(Quantile(v, q), q1 - spread);
      const double hi = std::min(Quantile(v, 1 - q), q3 + spread);
      // The nearest intersections inside those bounds.
      auto first = std::lower_bound(v.begin(), v.end(), lo);
      auto last = std::upper_bound(v.begin(), v.end(), hi);
      // The bounds are interpolated and need not be values themselves, so the outermost values
      // within them are taken. The test guards against there being none, when last - 1 could point
      // before the start.
      if (first < last) r.Include(*first), r.Include(*(last - 1));
    };
    bulk(t, ts, 0.1 * (GridT().hi - GridT().lo));
    bulk(p, ps, 0.1 * (GridP().hi - GridP().lo));
  }
  return Finish(t, p);
}

}  // namespace

SampleMark BuildSampleMark(const SampleResult& s) {
  SampleMark m;
  m.hasPoint = s.analyses > 0 && std::isfinite(s.t) && std::isfinite(s.p);
  if (!m.hasPoint) return m;
  m.point = {s.t, s.p};
  // The sample's own radius: for a random part scaled by an MSWD of few
  // degrees of freedom wider than the normal 95 % one.
  m.ellipseK = std::isfinite(s.ellipseK) && s.ellipseK > 0 ? s.ellipseK
                                                           : EllipseScale(kEllipseCoverage);
  // The covariance is the correlation times both sds. If any of these is not finite the ellipse
  // stays empty, but the mark keeps its point.
  m.ellipse = CovarianceEllipse(m.point, s.sdT * s.sdT, s.corr * s.sdT * s.sdP, s.sdP * s.sdP,
                                m.ellipseK);
  m.poorFit = s.fit > s.fitLimit;
  m.outsideSpread = s.outsideAnalyses;
  m.extrapolated = s.extrapolated;
  m.ferricLow = {s.ferricMinT, s.ferricMinP};
  m.ferricHigh = {s.ferricMaxT, s.ferricMaxP};
  m.hasFerric = Finite(m.ferricLow) && Finite(m.ferricHigh);
  // The bracket runs through the sample's own point, so it can bend there.
  if (m.hasFerric) m.ferric = {m.ferricLow, m.point, m.ferricHigh};
  return m;
}

SampleEmphasis EmphasisOf(int sample, int chosen) {
  SampleEmphasis e;
  // A negative chosen means that no sample is picked, and each keeps the default look; otherwise
  // those not chosen are dimmed.
  if (chosen < 0) return e;
  if (sample == chosen) {
    e.chosen = true;
    e.lineWidth = 2.5;
    e.markerSize = 14;
  } else {
    e.dimmed = true;
    e.alpha = 70;
    e.lineWidth = 0.8;
    e.markerSize = 9;
  }
  return e;
}

std::string MethodText(SampleMethod method) {
  return method == SampleMethod::kSpots ? "weighted mean of the spots" : "mean assemblage";
}

std::string SampleText(const std::string& sample, const std::string& group,
                       const SampleResult& s) {
  // Each formatted piece is cut at 199 bytes, where °, ± and – take more than one byte each in
  // UTF-8. The format is not a literal at the snprintf call, so its types must be matched to the
  // values by hand.
  auto line = [](const char* format, auto... values) {
    char text[200];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  std::string text = sample.empty() ? std::string("(no sample)") : sample;
  if (!group.empty()) text += " (" + group + ")";
  text += '\n';
  text += Counted(s.analyses, "analysis", "analyses");
  if (s.leftOut > 0) {
    text += line(", %d left out", s.leftOut);
    std::string why;
    // Reasons with a count of zero are left out: two warned and one not finite give " (2 warned, 1
    // not finite)", and no brackets appear if neither applies.
    auto reason = [&why](int n, const char* what) {
      if (n <= 0) return;
      if (!why.empty()) why += ", ";
      why.append(std::to_string(n)).append(" ").append(what);
    };
    reason(s.warned, "warned");
    reason(s.notFinite, "not finite");
    if (!why.empty()) text.append(" (").append(why).append(")");
  }
  text += '\n';
  text += MethodText(s.method);
  text += line("; spots: %d hornblende, %d garnet, %d plagioclase", s.hornblende, s.garnet,
               s.plagioclase);
  if (s.extrapolatedSpots > 0) {
    text += line("\n%s outside the grid", Counted(s.extrapolatedSpots, "spot", "spots").c_str());
  }
  const bool value = s.analyses > 0 && std::isfinite(s.t) && std::isfinite(s.p);
  if (!value) {
    text += "\nno result";
    if (!s.noResultReason.empty()) text.append(": ").append(s.noResultReason);
    return text;
  }
  // The same choice of radius as in BuildSampleMark, so that the k quoted is the one drawn.
  const double k = std::isfinite(s.ellipseK) && s.ellipseK > 0 ? s.ellipseK
                                                               : EllipseScale(kEllipseCoverage);
  text += line("\n%.0f ± %.0f °C, %.2f ± %.2f kbar (2 sd); 95 %% region drawn at k = %.2f", s.t,
               2 * s.sdT, s.p, 2 * s.sdP, k);
  if (s.analyses > 1 && std::isfinite(s.fit)) {
    text += line("\nfit %.2f, limit %.2f, MSWD %.2f%s", s.fit, s.fitLimit, s.mswd,
                 s.fit > s.fitLimit ? ": the analyses disagree" : "");
  }
  text += line("\nshared errors %.0f °C, %.2f kbar (1 sd)", s.sharedSdT, s.sharedSdP);
  text += line("\nwithout the calibration %.0f °C, %.2f kbar", s.noCalSdT, s.noCalSdP);
  text += line("\nanalyses %.0f–%.0f °C, %.2f–%.2f kbar", s.tMin, s.tMax, s.pMin, s.pMax);
  if (std::isfinite(s.ferricMinT) && std::isfinite(s.ferricMaxT) &&
      std::isfinite(s.ferricMinP) && std::isfinite(s.ferricMaxP)) {
    text += line("\nferric iron least to most: %.0f to %.0f °C, %.2f to %.2f kbar", s.ferricMinT,
                 s.ferricMaxT, s.ferricMinP, s.ferricMaxP);
  }
  if (s.outsideAnalyses) text += "\noutside the range of its analyses";
  if (s.extrapolated) text += "\nextrapolated beyond 400–800 °C or 0–20 kbar";
  return text;
}

Range NiceRange(Range r, double* step) {
  *step = 0;
  const double span = r.hi - r.lo;
  if (r.Empty() || !std::isfinite(span)) return r;
  // A range of a single value has no span to divide, so a tenth of its size is used, at least 1:
  // 600 gives a rough step of 60 and, after rounding up, s = 100.
  const double rough = span > 0 ? span / 10 : std::max(1.0, std::fabs(r.lo) / 10);
  const double decade = std::pow(10.0, std::floor(std::log10(rough)));
  // The step is the first of 1, 2, 2.5 and 5 decades to reach rough, or else 10. For 437–812 rough
  // is 37.5 and the decade 10, so s = 50 and the range becomes 400–850.
  double s = 10 * decade;
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * decade >= rough) {
      s = factor * decade;
      break;
    }
  }
  double from = std::floor(r.lo / s) * s;
  double to = std::ceil(r.hi / s) * s;
  // A single value that is a multiple of s rounds to itself both ways; 600 with s = 100 becomes
  // 500–700.
  if (to <= from) {
    from -= s;
    to += s;
  }
  // If rounding overflows, the range goes back as it came and *step stays 0, as in the early
  // return above.
  if (!std::isfinite(from) || !std::isfinite(to) || !(s > 0)) return r;
  *step = s;
  return {from, to};
}

SampleGroups AssignSamples(const std::vector<std::string>& samples, int colours) {
  SampleGroups g;
  bool any = false;
  for (const std::string& s : samples) any = any || !s.empty();
  if (!any || colours < 1) return g;
  // Samples in order of first appearance.
  std::vector<std::string> order;
  std::map<std::string, int> index;
  std::vector<int> sampleOf;
  sampleOf.reserve(samples.size());
  for (const std::string& s : samples) {
    const std::string name = s.empty() ? "(no sample)" : s;
    // emplace leaves an existing entry alone, so a name keeps the number of its first appearance,
    // which is also its place in order.
    auto [it, added] = index.emplace(name, int(order.size()));
    if (added) order.push_back(name);
    sampleOf.push_back(it->second);
  }
  const int count = int(order.size());
  // All fit, or the first colours - 1 keep their own and the rest share one.
  const int own = count <= colours ? count : colours - 1;
  // With 7 samples and 5 colours, own is 4: four names, then "other samples (3)". With one colour
  // and several samples own is 0 and they all share that group.
  g.names.assign(order.begin(), order.begin() + own);
  if (own < count) {
    g.otherCount = count - own;
    g.names.push_back("other samples (" + std::to_string(g.otherCount) + ")");
  }
  g.groupOf.reserve(samples.size());
  // Samples numbered own or higher fall into the shared group, whose index is own. If all fit,
  // every number is below own and stays as it is.
  for (int s : sampleOf) g.groupOf.push_back(std::min(s, own));
  return g;
}

Polyline MonteCarloContour(const MonteCarloResult& r, double coverage, int segments) {
  const double sdT = r.crossT.sd, sdP = r.crossP.sd;
  return CovarianceEllipse({r.crossT.mean, r.crossP.mean}, sdT * sdT, r.crossCorr * sdT * sdP,
                           sdP * sdP, EllipseScale(coverage), segments);
}

Polyline CloudPoints(const MonteCarloResult& r) {
  Polyline points;
  points.reserve(r.cloud.size());
  for (const auto& c : r.cloud) {
    if (std::isfinite(c[0]) && std::isfinite(c[1])) points.push_back({c[0], c[1]});
  }
  return points;
}

void UseUnscaledEllipse(AnalysisCurves& c, const AnalysisSummary& a, const MonteCarloResult& r) {
  const double sdT = r.crossSdTUnscaled, sdP = r.crossSdPUnscaled;
  // The centre stays at the analysis' own intersection, not at the Monte Carlo mean that
  // MonteCarloContour uses; just the size and tilt come from the run.
  c.ellipse = CovarianceEllipse({a.crossT, a.crossP}, sdT * sdT, r.crossCorrUnscaled * sdT * sdP,
                                sdP * sdP, EllipseScale(kEllipseCoverage));
  c.ellipseUnscaled = true;
}

namespace {

// A value of quantity q of LinearCheck with its unit: °C for the
// thermometer and the intersection's T, kbar for the pressures.
std::string Value(int q, double x) {
  const bool celsius = q == 0 || q == kBarometerCount + 2;
  char text[64];
  std::snprintf(text, sizeof text, celsius ? "%.0f °C" : "%.2f kbar", x);
  return text;
}

}  // namespace

std::string LinearCheckText(const MonteCarloResult& r) {
  const LinearCheck c = CheckLinear(r);
  const std::string name = MonteCarloQuantityName(c.quantity);
  char text[160];
  switch (c.test) {
    case LinearCheck::Test::kNone:
      return {};
    case LinearCheck::Test::kSd:
      if (!std::isfinite(c.mc)) return name + ": the Monte Carlo sd is not finite";
      // A relative difference from a linear sd of zero or NaN means nothing, so that sd is
      // reported instead of a percentage.
      if (!std::isfinite(c.linear) || c.linear == 0) {
        return name + ": the linear sd is " + Value(c.quantity, c.linear);
      }
      std::snprintf(text, sizeof text, " (%+.0f %%, more than %.0f %%)", c.value * 100,
                    kLinearSdTolerance * 100);
      return name + ": Monte Carlo sd " + Value(c.quantity, c.mc) + ", linear " +
             Value(c.quantity, c.linear) + text;
    case LinearCheck::Test::kAsymmetry:
      if (!std::isfinite(c.value) || c.value <= 0) {
        return name + ": its 95 % interval lies on one side of the median";
      }
      // Ratios below 1 are turned round so that the number printed is at least 1: 0.5 reads "2.0
      // times as far below the median as above".
      std::snprintf(text, sizeof text,
                    ": its 95 %% interval reaches %.1f times as far %s the median as %s",
                    c.value >= 1 ? c.value : 1 / c.value, c.value >= 1 ? "above" : "below",
                    c.value >= 1 ? "below" : "above");
      return name + text;
    case LinearCheck::Test::kNonfinite:
      std::snprintf(text, sizeof text, "%.1f %% of the samples gave no finite value",
                    c.value * 100);
      return text;
  }
  return {};
}

std::string OutsideBarometersText(const AnalysisSummary& a) {
  if (!FlagResult(a).avPOutsideBarometers600C) return {};
  // kT600C counts grid points from 1. The first barometer starts both ends, and the loop widens
  // them with the others.
  double low = a.barometers[0][kT600C - 1], high = low;
  for (int b = 1; b < kBarometerCount; ++b) {
    low = std::min(low, a.barometers[b][kT600C - 1]);
    high = std::max(high, a.barometers[b][kT600C - 1]);
  }
  const double avP = a.avP[kT600C - 1];
  char text[400];
  std::snprintf(text, sizeof text,
                "The average pressure at 600 °C, %.1f kbar, lies %s the %s barometers "
                "(%.1f to %.1f kbar). That can be right: the barometers are strongly "
                "correlated, and their optimal average then gives some of them negative "
                "weights; the fit (%.2f there) says how well they agree.",
                avP, avP < low ? "below" : "above", CountWord(kBarometerCount).c_str(), low,
                high, a.avPFit[kT600C - 1]);
  return text;
}

}  // namespace pelorix::plot
