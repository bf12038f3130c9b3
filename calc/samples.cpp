#include "calc/samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/average_pressure.h"
#include "calc/grids.h"
#include "calc/intersection.h"
#include "calc/linear_algebra.h"
#include "calc/oxides.h"
#include "calc/uncertainty.h"

namespace pelorix {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// FitLimit95 solves for its percentile by bisection: remembered per degrees
// of freedom, once per thread.
double CachedFitLimit(int dof) {
  constexpr int kRemembered = 256;
  thread_local std::array<double, kRemembered> limits{};
  if (dof >= kRemembered) return FitLimit95(dof);
  double& limit = limits[dof];
  if (limit == 0) limit = FitLimit95(dof);
  return limit;
}

// The mean of values as x1 + sum (xi - x1) / n, so that equal values give
// themselves exactly, and their sample variance (n - 1; 0 for one value).
struct MeanVar {
  double mean = 0, var = 0;
};
template <class Get>
MeanVar MeanOf(std::size_t n, Get get) {
  MeanVar m;
  if (n == 0) return m;
  const double x1 = get(0);
  double sum = 0;
  for (std::size_t i = 1; i < n; ++i) sum += get(i) - x1;
  m.mean = x1 + sum / static_cast<double>(n);
  if (n > 1) {
    double ss = 0;
    for (std::size_t i = 0; i < n; ++i) ss += (get(i) - m.mean) * (get(i) - m.mean);
    m.var = ss / static_cast<double>(n - 1);
  }
  return m;
}

bool InGrid(double t, double p) {
  return t >= TGridCelsius(1) && t <= TGridCelsius(kGridPoints) && p >= PGrid(1) &&
         p <= PGrid(kGridPoints);
}

// The intersection of x with the base evaluation's weights of the average.
void CrossOf(Vector20 x, const AverageWeights& weights, AmphiboleFerric ferric,
             EvaluationResults& scratch, double& t, double& p) {
  Vector20 avP;
  Intersection cross;
  EvaluateDrawn(x, weights, ferric, scratch, avP, cross);
  t = cross.CrossT;
  p = cross.CrossP;
}

// J V J^T for the 2 x 19 Jacobian j (rows T, P) over the variables listed.
std::array<double, 3> Propagate(const std::array<Vector20, 2>& j, const Matrix20& v,
                                const std::vector<int>& vars) {
  double tt = 0, tp = 0, pp = 0;
  for (const int a : vars) {
    for (const int b : vars) {
      const double c = v(a, b);
      if (c == 0) continue;
      tt += j[0][a] * c * j[0][b];
      tp += j[0][a] * c * j[1][b];
      pp += j[1][a] * c * j[1][b];
    }
  }
  return {tt, tp, pp};
}

void NoResult(SampleResult& s, std::string reason) {
  s.t = s.p = s.sdT = s.sdP = s.sdTUnscaled = s.sdPUnscaled = s.corr = kNaN;
  s.fit = s.fitLimit = s.mswd = s.ellipseK = kNaN;
  s.sharedSdT = s.sharedSdP = s.noCalSdT = s.noCalSdP = kNaN;
  s.tMin = s.tMax = s.pMin = s.pMax = kNaN;
  s.ferricMinT = s.ferricMaxT = s.ferricMinP = s.ferricMaxP = kNaN;
  s.cov = {kNaN, kNaN, kNaN};
  s.noResultReason = std::move(reason);
}

// The statistics of a sample's draws and linear_ok against the linear
// (unscaled) sds and the estimate.
void FinishMonteCarlo(const std::vector<double>& tValues, const std::vector<double>& pValues,
                      double t, double p, double sdT, double sdP, SampleMonteCarloResult& mc) {
  const long draws = static_cast<long>(tValues.size());
  std::vector<double> work;
  work.reserve(tValues.size());
  mc.samples = draws;
  mc.t = SampleStatistics(tValues.data(), draws, work);
  mc.p = SampleStatistics(pValues.data(), draws, work);
  mc.nonfinite = 0;
  for (long d = 0; d < draws; ++d) {
    if (!std::isfinite(tValues[d]) || !std::isfinite(pValues[d])) ++mc.nonfinite;
  }
  mc.shiftT = (mc.t.p50 - t) / sdT;
  mc.shiftP = (mc.p.p50 - p) / sdP;
  mc.linearOk = LinearSdAgrees(mc.t.sd, sdT) && LinearSdAgrees(mc.p.sd, sdP) &&
                IntervalSymmetric(mc.t) && IntervalSymmetric(mc.p) &&
                std::fabs(mc.shiftT) <= kSampleShiftLimit &&
                std::fabs(mc.shiftP) <= kSampleShiftLimit &&
                static_cast<double>(mc.nonfinite) <=
                    kLinearNonfiniteLimit * static_cast<double>(draws);
}

// The spots' estimate: the two-tier weighted mean of the hornblende spots'
// intersections, each with the mean garnet and plagioclase, the weights from
// each spot's own covariance (its oxides) alone, the shared inputs (the mean
// garnet and plagioclase, the constants, the standardisation) propagated
// through them. Replaces the value, the covariance, the fit and the spread of
// s; the counts, the bracket and the flags of the mean stay but for those
// the spots redefine.
struct SpotsContext {
  const std::vector<const HornblendeSpot*>& used;
  const AnalysisResult& mean;
  const Matrix20& V;       // the mean's input covariance
  const Matrix20& shared;  // its constants' and standardisation's part
  const std::vector<int>& vars;
  const AverageWeights& weights;
  double t0, p0;  // the mean's intersection by the path of the spots'
};

// One used spot of the spots' estimate.
struct SpotPart {
  double t = 0, p = 0;
  std::array<Vector20, 2> J;  // its intersection's Jacobian
  Sym2 D, Dinv;               // its own covariance (its oxides) and its inverse
  Matrix20 own;               // its oxides' covariance
  Vector20 x;                 // its variables
  std::array<double, 4> w{};  // its weight W_i (row-major 2 x 2)
};

// What the spots' Monte Carlo needs of their estimate: the used spots and
// the covariance S of what they share.
struct SpotsState {
  std::vector<SpotPart> parts;
  Matrix20 S;
};

// 2 F(2, nu; 0.95) = nu ((0.05)^(-2/nu) - 1): the squared radius of the 95 %
// region of a covariance scaled by an MSWD of nu degrees of freedom.
double ScaledEllipseK(int nu) { return std::sqrt(nu * (std::pow(0.05, -2.0 / nu) - 1)); }

void EstimateSpots(const SpotsContext& c, Workspace& workspace, SampleResult& s,
                   SpotsState& state) {
  std::vector<SpotPart>& parts = state.parts;
  parts.clear();
  int outside = 0;
  for (const HornblendeSpot* h : c.used) {
    SpotPart part;
    part.x = c.mean.variables;
    for (int k = 1; k <= kOxideCount; ++k) part.x[k] = h->used[k - 1];
    CrossOf(part.x, c.weights, c.mean.ferric, workspace.scratch, part.t, part.p);
    // On the mean's normal evaluation (t0, p0 its intersection by the same
    // path), so that identical spots give the mean's value exactly.
    part.t = c.mean.intersection.CrossT + (part.t - c.t0);
    part.p = c.mean.intersection.CrossP + (part.p - c.p0);
    if (!std::isfinite(part.t) || !std::isfinite(part.p)) {
      ++s.notFinite;
      continue;
    }
    if (!InGrid(part.t, part.p)) {
      ++outside;
      continue;
    }
    for (int k = 1; k <= kOxideCount; ++k) part.own(k, k) = h->var[k - 1];
    part.own(Fe2O3, FeO) = part.own(FeO, Fe2O3) = h->ironCov;
    std::vector<int> steps = c.vars;
    for (int k = 1; k <= kOxideCount; ++k) {
      if (part.own(k, k) > 0 && std::find(steps.begin(), steps.end(), k) == steps.end()) {
        steps.push_back(k);
      }
    }
    for (const int v : steps) {
      Vector20 x = part.x;
      const double step = JacobianStep(x[v]);
      x[v] += step;
      double t, p;
      CrossOf(x, c.weights, c.mean.ferric, workspace.scratch, t, p);
      part.J[0][v] = (t - c.t0 - (part.t - c.mean.intersection.CrossT)) / step;
      part.J[1][v] = (p - c.p0 - (part.p - c.mean.intersection.CrossP)) / step;
    }
    std::vector<int> oxides;
    for (int k = 1; k <= kOxideCount; ++k) oxides.push_back(k);
    const std::array<double, 3> d = Propagate(part.J, part.own, oxides);
    part.D = {d[0], d[1], d[2]};
    if (!PositiveDefinite(part.D)) {
      ++s.notFinite;
      continue;
    }
    part.Dinv = Inverse(part.D);
    parts.push_back(part);
  }
  s.extrapolatedSpots = outside;
  const int n = static_cast<int>(parts.size());
  s.analyses = s.hornblende = n;
  s.leftOut = s.warned + s.notFinite + outside;
  if (n == 0) {
    const int total = s.leftOut;
    NoResult(s, "all " + std::to_string(total) +
                    " hornblende spots are warned or lie outside the grid with the mean garnet "
                    "and plagioclase");
    return;
  }
  // W_i = (sum D_j^-1)^-1 D_i^-1; theta = y_1 + sum W_i (y_i - y_1).
  Sym2 A;
  for (const SpotPart& q : parts) {
    A.a += q.Dinv.a;
    A.b += q.Dinv.b;
    A.c += q.Dinv.c;
  }
  const Sym2 C = Inverse(A);
  std::vector<std::array<double, 4>> W(n);
  double dT = 0, dP = 0;
  std::array<Vector20, 2> Ubar;
  for (int i = 0; i < n; ++i) {
    std::array<double, 4>& w = W[i];
    w = Product(C, parts[i].Dinv);
    parts[i].w = w;
    const double rt = parts[i].t - parts[0].t, rp = parts[i].p - parts[0].p;
    dT += w[0] * rt + w[1] * rp;
    dP += w[2] * rt + w[3] * rp;
    for (int v = 1; v <= kVariableCount; ++v) {
      Ubar[0][v] += w[0] * parts[i].J[0][v] + w[1] * parts[i].J[1][v];
      Ubar[1][v] += w[2] * parts[i].J[0][v] + w[3] * parts[i].J[1][v];
    }
  }
  s.t = parts[0].t + dT;
  s.p = parts[0].p + dP;
  double chi2 = 0;
  s.tMin = s.tMax = parts[0].t;
  s.pMin = s.pMax = parts[0].p;
  for (const SpotPart& q : parts) {
    const double et = q.t - s.t, ep = q.p - s.p;
    chi2 += et * (q.Dinv.a * et + q.Dinv.b * ep) + ep * (q.Dinv.b * et + q.Dinv.c * ep);
    s.tMin = std::min(s.tMin, q.t);
    s.tMax = std::max(s.tMax, q.t);
    s.pMin = std::min(s.pMin, q.p);
    s.pMax = std::max(s.pMax, q.p);
  }
  double scale = 1;
  s.ellipseK = std::sqrt(-2 * std::log(0.05));
  if (n > 1) {
    const int nu = 2 * n - 2;
    s.mswd = chi2 / nu;
    s.fit = std::sqrt(s.mswd);
    s.fitLimit = CachedFitLimit(nu);
    if (s.mswd > 1) {
      scale = s.mswd;
      s.ellipseK = ScaledEllipseK(nu);
    }
  } else {
    s.fit = s.fitLimit = s.mswd = kNaN;
  }
  // What the spots share: the mean garnet and plagioclase as the mean has
  // them, the constants, and the hornblende's standardisation (its random
  // part is each spot's own, in D).
  Matrix20& S = state.S;
  S = c.V;
  for (int a = 1; a <= kOxideCount; ++a) {
    for (int b = 1; b <= kOxideCount; ++b) S(a, b) = c.shared(a, b);
  }
  std::vector<int> all, noConstants;
  for (int v = 1; v <= kVariableCount; ++v) {
    all.push_back(v);
    if (v < kFirstConstant) noConstants.push_back(v);
  }
  const std::array<double, 3> sharedAll = Propagate(Ubar, S, all);
  const std::array<double, 3> floor = Propagate(Ubar, c.shared, all);
  const std::array<double, 3> sharedNoCal = Propagate(Ubar, S, noConstants);
  s.cov = {scale * C.a + sharedAll[0], scale * C.b + sharedAll[1], scale * C.c + sharedAll[2]};
  s.sdT = std::sqrt(s.cov[0]);
  s.sdP = std::sqrt(s.cov[2]);
  s.corr = s.cov[1] / (s.sdT * s.sdP);
  s.sdTUnscaled = std::sqrt(C.a + sharedAll[0]);
  s.sdPUnscaled = std::sqrt(C.c + sharedAll[2]);
  s.sharedSdT = std::sqrt(floor[0]);
  s.sharedSdP = std::sqrt(floor[2]);
  s.noCalSdT = std::sqrt(scale * C.a + sharedNoCal[0]);
  s.noCalSdP = std::sqrt(scale * C.c + sharedNoCal[2]);
  s.outsideAnalyses = s.t < s.tMin || s.t > s.tMax || s.p < s.pMin || s.p > s.pMax;
  s.extrapolated = !InGrid(s.t, s.p);
  s.noResultReason.clear();
}

// The spots' Monte Carlo: per draw the shared inputs once (the mean garnet
// and plagioclase, the constants, the standardisation, from S) and every
// spot's own oxides from its own covariance, and the estimator run again on
// the drawn spots: each one's intersection, its own covariance through its
// Jacobian at the draw (its oxides' variances those of the estimate), the
// weights from those.
void SpotsMonteCarlo(const SpotsState& state, const AverageWeights& weights,
                     AmphiboleFerric ferric, double offsetT, double offsetP,
                     const MonteCarloOptions& options,
                     std::uint64_t samplePosition, const SampleResult& s,
                     SampleMonteCarloResult& mc) {
  std::vector<int> sharedVars;
  for (int v = 1; v <= kVariableCount; ++v) {
    if (state.S(v, v) > 0) sharedVars.push_back(v);
  }
  const int m = static_cast<int>(sharedVars.size());
  std::vector<double> L(static_cast<std::size_t>(m * m));
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) L[a * m + b] = state.S(sharedVars[a], sharedVars[b]);
  }
  SemiDefiniteCholesky(L, m);
  const int n = static_cast<int>(state.parts.size());
  std::vector<std::vector<double>> ownL(n);
  for (int i = 0; i < n; ++i) {
    ownL[i].assign(kOxideCount * kOxideCount, 0.0);
    for (int a = 0; a < kOxideCount; ++a) {
      for (int b = 0; b < kOxideCount; ++b) {
        ownL[i][a * kOxideCount + b] = state.parts[i].own(a + 1, b + 1);
      }
    }
    SemiDefiniteCholesky(ownL[i], kOxideCount);
  }
  const long draws = options.samples;
  std::vector<double> tValues(static_cast<std::size_t>(draws)),
      pValues(static_cast<std::size_t>(draws));
  const long blocks = (draws + kMonteCarloBlock - 1) / kMonteCarloBlock;
  ForEachBlock(blocks, options, [&](long block, EvaluationResults& scratch) {
    NormalSampler normal(StreamSeed(options.seed, kSampleStreams + samplePosition,
                                    static_cast<std::uint64_t>(block)));
    const long start = block * kMonteCarloBlock;
    const long end = std::min<long>(draws, start + kMonteCarloBlock);
    std::vector<double> z(static_cast<std::size_t>(std::max(m, kOxideCount)));
    struct DrawnSpot {
      double t = 0, p = 0;
      Sym2 Dinv;
    };
    std::vector<DrawnSpot> drawn(static_cast<std::size_t>(n));
    std::vector<int> oxides;
    for (int k = 1; k <= kOxideCount; ++k) oxides.push_back(k);
    for (long d = start; d < end; ++d) {
      Vector20 dev;
      for (int a = 0; a < m; ++a) z[a] = normal.Next();
      for (int a = 0; a < m; ++a) {
        double sum = 0;
        for (int b = 0; b <= a; ++b) sum += L[a * m + b] * z[b];
        dev[sharedVars[a]] = sum;
      }
      // Each drawn spot's intersection and its own covariance at the draw:
      // the estimator again, its weights included.
      Sym2 A;
      for (int i = 0; i < n; ++i) {
        const SpotPart& q = state.parts[i];
        Vector20 x = q.x;
        for (int v = 1; v <= kVariableCount; ++v) x[v] += dev[v];
        for (int a = 0; a < kOxideCount; ++a) z[a] = normal.Next();
        for (int a = 0; a < kOxideCount; ++a) {
          double sum = 0;
          for (int b = 0; b <= a; ++b) sum += ownL[i][a * kOxideCount + b] * z[b];
          x[a + 1] += sum;
        }
        DrawnSpot& y = drawn[i];
        CrossOf(x, weights, ferric, scratch, y.t, y.p);
        std::array<Vector20, 2> J;
        for (int v = 1; v <= kOxideCount; ++v) {
          if (!(q.own(v, v) > 0)) continue;
          Vector20 xs = x;
          const double step = JacobianStep(xs[v]);
          xs[v] += step;
          double ts, ps;
          CrossOf(xs, weights, ferric, scratch, ts, ps);
          J[0][v] = (ts - y.t) / step;
          J[1][v] = (ps - y.p) / step;
        }
        const std::array<double, 3> dd = Propagate(J, q.own, oxides);
        y.Dinv = Inverse({dd[0], dd[1], dd[2]});
        A.a += y.Dinv.a;
        A.b += y.Dinv.b;
        A.c += y.Dinv.c;
      }
      const Sym2 C = Inverse(A);
      double t = drawn[0].t, p = drawn[0].p;
      for (int i = 1; i < n; ++i) {
        const std::array<double, 4> w = Product(C, drawn[i].Dinv);
        const double rt = drawn[i].t - drawn[0].t, rp = drawn[i].p - drawn[0].p;
        t += w[0] * rt + w[1] * rp;
        p += w[2] * rt + w[3] * rp;
      }
      // On the mean's normal evaluation, as the estimate's spots are.
      t += offsetT;
      p += offsetP;
      tValues[d] = t;
      pValues[d] = p;
    }
  });
  FinishMonteCarlo(tValues, pValues, s.t, s.p, s.sdTUnscaled, s.sdPUnscaled, mc);
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

HornblendeSpot MakeHornblendeSpot(const AnalysisInput& input, const AnalysisResult& r) {
  HornblendeSpot h;
  for (int k = 1; k <= kOxideCount; ++k) {
    h.oxides[k - 1] = input.oxides[k];
    h.measuredSd[k - 1] = input.measuredSd.given[k] ? input.measuredSd.sd[k] : kNaN;
    h.used[k - 1] = r.variables[k];
    h.var[k - 1] = r.inputCov(k, k);
  }
  h.ironCov = r.inputCov(Fe2O3, FeO);
  h.givenAsCations = r.givenAsCations;
  h.warned = r.Warned();
  h.finite = std::isfinite(r.intersection.CrossT) && std::isfinite(r.intersection.CrossP);
  return h;
}

SampleResult EstimateSample(const SampleSpots& spots, const Calibration& calibration,
                            const SampleOptions& options, const MonteCarloOptions* monteCarlo,
                            std::uint64_t samplePosition, SampleMonteCarloResult* mc) {
  SampleResult s;
  s.method = options.method;
  std::vector<const HornblendeSpot*> used;
  for (const HornblendeSpot& h : spots.hornblende) {
    if (h.warned) {
      ++s.warned;
    } else if (!h.finite) {
      ++s.notFinite;
    } else {
      used.push_back(&h);
    }
  }
  const int total = static_cast<int>(spots.hornblende.size());
  s.analyses = s.hornblende = static_cast<int>(used.size());
  s.leftOut = total - s.analyses;
  s.garnet = static_cast<int>(spots.garnet.size());
  s.plagioclase = static_cast<int>(spots.plagioclase.size());
  const bool drawing = monteCarlo != nullptr && monteCarlo->samples > 0 && mc != nullptr;
  if (drawing) {
    mc->samples = monteCarlo->samples;
    mc->nonfinite = monteCarlo->samples;
    mc->t = mc->p = MonteCarloStats{0, kNaN, kNaN, kNaN, kNaN, kNaN};
    mc->shiftT = mc->shiftP = kNaN;
    mc->linearOk = false;
  }
  if (used.empty() || spots.garnet.empty() || spots.plagioclase.empty()) {
    std::string why;
    if (total == 0) {
      why = "no hornblende spots";
    } else if (!used.empty()) {
      why = spots.garnet.empty() ? "no garnet spots" : "no plagioclase spots";
    } else if (s.notFinite == 0) {
      why = total == 1 ? "its hornblende spot warned"
                       : "all " + std::to_string(total) + " hornblende spots warned";
    } else {
      why = "no hornblende spot is usable (" + Counted(s.warned, "warned", "warned") + ", " +
            Counted(s.notFinite, "without a finite intersection",
                    "without a finite intersection") +
            ")";
    }
    NoResult(s, why);
    return s;
  }
  const std::size_t nH = used.size(), nG = spots.garnet.size(), nP = spots.plagioclase.size();

  // The mean assemblage, evaluated once through the normal calculation; its
  // oxide sds the root mean square of the spots' own where any spot gives
  // one, the error model's otherwise.
  AnalysisInput mean;
  mean.label = "sample mean";
  for (int k = 1; k <= kOxideCount; ++k) {
    mean.oxides[k] = MeanOf(nH, [&](std::size_t i) { return used[i]->oxides[k - 1]; }).mean;
    // A spot without its own sd of the oxide counts with its error model's.
    bool given = false;
    double ss = 0;
    for (const HornblendeSpot* h : used) {
      const double sd = h->measuredSd[k - 1];
      given = given || !std::isnan(sd);
      ss += std::isnan(sd) ? h->var[k - 1] : sd * sd;
    }
    mean.measuredSd.given[k] = given;
    mean.measuredSd.sd[k] = given ? std::sqrt(ss / static_cast<double>(nH)) : 0;
  }
  MeanVar garnet[3], plag;
  for (int k = 0; k < 3; ++k) {
    garnet[k] = MeanOf(nG, [&](std::size_t i) { return spots.garnet[i][k]; });
    mean.minerals[1 + k] = garnet[k].mean;
  }
  plag = MeanOf(nP, [&](std::size_t i) { return spots.plagioclase[i]; });
  mean.minerals[4] = plag.mean;
  // A table's spots: the mean oxides recalculated once, the fractions of
  // the mean garnet and plagioclase that --pairing mean pairs.
  const auto meanOxides = [](const MineralOxideSum& m) {
    Vector20 wt;
    for (int k = 1; k <= kOxideCount; ++k) {
      wt[k] = m.count > 1 ? m.sum[k - 1] / static_cast<double>(m.count) : m.sum[k - 1];
    }
    return wt;
  };
  // The cross-checks' minerals: those of the mean garnet and plagioclase
  // where they are recalculated, a text input's rule otherwise.
  CrossCheckMinerals crossMinerals;
  if (spots.garnetOxides.count == static_cast<int>(nG)) {
    const GarnetFractions g = RecalculateGarnet(OxideTable(), meanOxides(spots.garnetOxides),
                                                spots.garnetFerric, spots.garnetMn);
    mean.minerals[1] = g.xMg;
    mean.minerals[2] = g.xCa;
    mean.minerals[3] = g.xFe;
    crossMinerals.garnetXMn = g.xMn;
    crossMinerals.garnetFeTotalPerFe2 = GarnetFeTotalPerFe2(g.cations[Fe3], g.cations[Fe2]);
  }
  if (spots.plagioclaseOxides.count == static_cast<int>(nP)) {
    const PlagioclaseFractions p =
        RecalculatePlagioclase(OxideTable(), meanOxides(spots.plagioclaseOxides));
    mean.minerals[4] = p.xAb;
    crossMinerals.plagioclaseXOr = p.xOr;
    crossMinerals.plagioclaseAlSi = p.cations[Al] / p.cations[Si];
  }

  Workspace workspace;
  AnalysisResult r;
  EvaluateAnalysis(mean, calibration, workspace, r);
  if (r.Warned()) {
    NoResult(s, "the mean hornblende's formula warns:" + WarningWords(r.base.Formula.Warnings));
    return s;
  }
  s.t = r.intersection.CrossT;
  s.p = r.intersection.CrossP;
  if (!std::isfinite(s.t) || !std::isfinite(s.p)) {
    NoResult(s, "the mean assemblage has no finite intersection");
    return s;
  }
  s.extrapolated = !InGrid(s.t, s.p);

  // The mean's input covariance: max(model, spots) / n plus the
  // standardisation per variable; the constants as the model gives them.
  const double R = options.systematicRel;
  Matrix20 V, shared;
  const auto spotsVar = [&](int v) -> double {
    if (v <= kOxideCount) {
      return MeanOf(nH, [&](std::size_t i) { return used[i]->used[v - 1]; }).var;
    }
    if (v < kXAb) return garnet[v - kXMgGt].var;
    return plag.var;
  };
  const auto count = [&](int v) {
    return static_cast<double>(v <= kOxideCount ? nH : v < kXAb ? nG : nP);
  };
  // The iron split by the ferric-iron estimate (Fe2O3 not analysed): a
  // standardisation error of the analysed total iron moves both parts alike.
  const bool ironSplit = mean.oxides[Fe2O3] == 0 && r.variables[Fe2O3] != 0;
  for (int v = 1; v < kFirstConstant; ++v) {
    if (!r.inputActive[v]) continue;
    const double model = r.inputCov(v, v);
    const double sys = R * r.variables[v];
    V(v, v) = std::max(model, spotsVar(v)) / count(v) + sys * sys;
    shared(v, v) = sys * sys;
  }
  if (r.inputActive[Fe2O3] && r.inputActive[FeO]) {
    const double c = r.inputCov(Fe2O3, FeO) / static_cast<double>(nH) +
                     (ironSplit ? R * R * r.variables[Fe2O3] * r.variables[FeO] : 0);
    V(Fe2O3, FeO) = V(FeO, Fe2O3) = c;
    if (ironSplit) {
      shared(Fe2O3, FeO) = shared(FeO, Fe2O3) = R * R * r.variables[Fe2O3] * r.variables[FeO];
    }
  }
  for (int a = kFirstConstant; a <= kVariableCount; ++a) {
    for (int b = kFirstConstant; b <= kVariableCount; ++b) {
      V(a, b) = shared(a, b) = r.inputCov(a, b);
    }
  }
  std::vector<int> vars, oxides, noConstants;
  for (int v = 1; v <= kVariableCount; ++v) {
    if (!(V(v, v) > 0)) continue;
    vars.push_back(v);
    if (v <= kOxideCount) oxides.push_back(v);
    if (v < kFirstConstant) noConstants.push_back(v);
  }

  // The Jacobian of the intersection itself, each variable stepped as the
  // outputs' Jacobian steps it.
  const AverageWeights weights = BaseAverageWeights(r);
  double t0, p0;
  CrossOf(r.variables, weights, r.ferric, workspace.scratch, t0, p0);
  std::array<Vector20, 2> J;
  for (const int v : vars) {
    Vector20 x = r.variables;
    const double h = JacobianStep(x[v]);
    x[v] += h;
    double t, p;
    CrossOf(x, weights, r.ferric, workspace.scratch, t, p);
    J[0][v] = (t - t0) / h;
    J[1][v] = (p - p0) / h;
  }
  s.cov = Propagate(J, V, vars);
  s.sdT = s.sdTUnscaled = std::sqrt(s.cov[0]);
  s.sdP = s.sdPUnscaled = std::sqrt(s.cov[2]);
  s.corr = s.cov[1] / (s.sdT * s.sdP);
  const std::array<double, 3> sh = Propagate(J, shared, vars);
  s.sharedSdT = std::sqrt(sh[0]);
  s.sharedSdP = std::sqrt(sh[2]);
  const std::array<double, 3> nocal = Propagate(J, V, noConstants);
  s.noCalSdT = std::sqrt(nocal[0]);
  s.noCalSdP = std::sqrt(nocal[2]);
  s.ellipseK = std::sqrt(-2 * std::log(0.05));

  // The spots' intersections with the mean garnet and plagioclase, their own
  // covariances through the same Jacobian, and their fit about the value.
  double chi2 = 0;
  int fitted = 0;
  s.tMin = s.pMin = std::numeric_limits<double>::infinity();
  s.tMax = s.pMax = -std::numeric_limits<double>::infinity();
  for (const HornblendeSpot* h : used) {
    Vector20 x = r.variables;
    for (int k = 1; k <= kOxideCount; ++k) x[k] = h->used[k - 1];
    double t, p;
    CrossOf(x, weights, r.ferric, workspace.scratch, t, p);
    if (!std::isfinite(t) || !std::isfinite(p)) continue;
    if (!InGrid(t, p)) ++s.extrapolatedSpots;
    s.tMin = std::min(s.tMin, t);
    s.tMax = std::max(s.tMax, t);
    s.pMin = std::min(s.pMin, p);
    s.pMax = std::max(s.pMax, p);
    Matrix20 own;
    for (int k = 1; k <= kOxideCount; ++k) own(k, k) = h->var[k - 1];
    own(Fe2O3, FeO) = own(FeO, Fe2O3) = h->ironCov;
    const std::array<double, 3> d = Propagate(J, own, oxides);
    const double det = d[0] * d[2] - d[1] * d[1];
    if (!(d[0] > 0 && det > 0 && std::isfinite(det))) continue;
    // About the value as the same evaluation gives it (t0, p0: s.t and s.p
    // but for the rounding of the average's weights).
    const double et = t - t0, ep = p - p0;
    chi2 += (d[2] * et * et - 2 * d[1] * et * ep + d[0] * ep * ep) / det;
    ++fitted;
  }
  if (fitted > 1) {
    const int dof = 2 * fitted - 2;
    s.mswd = chi2 / dof;
    s.fit = std::sqrt(s.mswd);
    s.fitLimit = CachedFitLimit(dof);
  } else {
    s.fit = s.fitLimit = s.mswd = kNaN;
  }
  if (s.tMin > s.tMax) {
    s.tMin = s.tMax = s.pMin = s.pMax = kNaN;
  } else {
    s.outsideAnalyses = s.t < s.tMin || s.t > s.tMax || s.p < s.pMin || s.p > s.pMax;
  }

  // The ferric-iron bracket: the mean assemblage evaluated as
  // --ferric-bracket evaluates an analysis, with the amphibole's ferric iron
  // at its least and at its most.
  {
    AnalysisResult scratch;
    const FerricBracket b = EvaluateFerricBracket(mean, calibration, workspace, scratch);
    s.ferricMinT = b.minT;
    s.ferricMinP = b.minP;
    s.ferricMaxT = b.maxT;
    s.ferricMaxP = b.maxP;
  }

  // The cross-checks of the mean assemblage, with the mean's covariance of
  // the oxides and the minerals in place of one analysis'.
  if (options.crossCheck) {
    AnalysisResult withMeanCov = r;
    for (int i = 1; i <= kOxideCount + kMineralCount; ++i) {
      withMeanCov.inputActive[i] = V(i, i) > 0;
      for (int j = 1; j <= kOxideCount + kMineralCount; ++j) withMeanCov.inputCov(i, j) = V(i, j);
    }
    s.crossCheck = EvaluateCrossChecks(mean, withMeanCov, CrossCheckPlaces(), crossMinerals);
  }

  if (options.method == SampleMethod::kSpots) {
    SpotsState state;
    EstimateSpots({used, r, V, shared, vars, weights, t0, p0}, workspace, s, state);
    if (drawing && s.noResultReason.empty()) {
      SpotsMonteCarlo(state, weights, r.ferric, r.intersection.CrossT - t0,
                      r.intersection.CrossP - p0, *monteCarlo, samplePosition, s, *mc);
    }
    return s;
  }
  if (!drawing) return s;
  // The Monte Carlo: the mean's inputs drawn from V, the mean assemblage
  // evaluated again on every draw.
  const int m = static_cast<int>(vars.size());
  std::vector<double> L(static_cast<std::size_t>(m * m));
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) L[a * m + b] = V(vars[a], vars[b]);
  }
  SemiDefiniteCholesky(L, m);
  const long draws = monteCarlo->samples;
  std::vector<double> tValues(static_cast<std::size_t>(draws)),
      pValues(static_cast<std::size_t>(draws));
  const long blocks = (draws + kMonteCarloBlock - 1) / kMonteCarloBlock;
  const Vector20 centre = r.variables;
  const AmphiboleFerric ferric = r.ferric;
  ForEachBlock(blocks, *monteCarlo, [&](long block, EvaluationResults& scratch) {
    NormalSampler normal(StreamSeed(monteCarlo->seed, kSampleStreams + samplePosition,
                                    static_cast<std::uint64_t>(block)));
    const long start = block * kMonteCarloBlock;
    const long end = std::min<long>(draws, start + kMonteCarloBlock);
    std::vector<double> z(static_cast<std::size_t>(m));
    for (long d = start; d < end; ++d) {
      for (int a = 0; a < m; ++a) z[a] = normal.Next();
      Vector20 x = centre;
      for (int a = 0; a < m; ++a) {
        double dev = 0;
        for (int b = 0; b <= a; ++b) dev += L[a * m + b] * z[b];
        x[vars[a]] += dev;
      }
      CrossOf(x, weights, ferric, scratch, tValues[d], pValues[d]);
    }
  });
  FinishMonteCarlo(tValues, pValues, s.t, s.p, s.sdTUnscaled, s.sdPUnscaled, *mc);
  return s;
}

}  // namespace pelorix
