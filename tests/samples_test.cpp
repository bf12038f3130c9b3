// Results per sample: the combination of a sample's intersections against
// the cases whose answer is known (identical spots), against a dense
// generalised least-squares solve, its bounds (never below the shared part,
// never above the best spot), its Monte Carlo check, and the sample table of
// the batch command.
#include "calc/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "batch_process.h"
#include "calc/average_pressure.h"
#include "calc/intersection.h"
#include "calc/uncertainty.h"
#include "report/sample_csv.h"
#include "run/sample_table.h"
#include "run/table_input.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::TempDir;

constexpr const char* kTableHeader =
    "No.,Comment,Phase,SiO2(Mass%),TiO2(Mass%),Al2O3(Mass%),Cr2O3(Mass%),FeO(Mass%),"
    "MnO(Mass%),MgO(Mass%),CaO(Mass%),Na2O(Mass%),K2O(Mass%)\n";

// Rows of a long-form microprobe export, numbered as they are added.
class Export {
 public:
  void Add(const std::string& sample, const char* phase, std::initializer_list<double> oxides) {
    char cell[32];
    text_ += std::to_string(++rows_) + "," + sample + "," + phase;
    for (double v : oxides) {
      std::snprintf(cell, sizeof cell, ",%.2f", v);
      text_ += cell;
    }
    text_ += "\n";
  }
  std::string Text() const { return kTableHeader + text_; }

 private:
  std::string text_;
  int rows_ = 0;
};

// A garnet amphibolite as a petrologist exports it: 4 garnet rims, 2 garnet
// cores, 3 plagioclase and 4 hornblende spots, the spots of one mineral
// differing by a few tenths of a per cent; sample k shifts the rock's
// compositions so that the samples span the grid.
void AddAmphibolite(Export& e, int k) {
  const std::string name = "GA-" + std::to_string(k + 1);
  const double s = k * 0.37;  // the rock's own shift
  for (int i = 0; i < 6; ++i) {
    const double rim = i < 4 ? 1 : 0;  // cores richer in Mn, poorer in Mg
    e.Add(name, "Grt",
          {37.5 + 0.05 * i, 0.04, 21.1 - 0.03 * i, 0, 30.6 + 0.4 * s - 0.3 * rim + 0.05 * i,
           1.3 + 0.6 * (1 - rim), 3.3 + 0.3 * s + 0.4 * rim, 6.2 - 0.2 * s + 0.04 * i, 0, 0});
  }
  for (int i = 0; i < 3; ++i) {
    e.Add(name, "Pl",
          {60.4 - 0.8 * s + 0.1 * i, 0, 24.8 + 0.5 * s - 0.05 * i, 0, 0.1, 0, 0,
           6.2 + 0.6 * s - 0.05 * i, 7.9 - 0.35 * s + 0.04 * i, 0.1});
  }
  for (int i = 0; i < 4; ++i) {
    e.Add(name, "Hbl",
          {43.4 - 0.3 * s + 0.25 * i, 1.2 + 0.05 * i, 12.6 + 0.2 * s - 0.15 * i, 0.02,
           15.6 - 0.2 * s + 0.1 * i, 0.25, 10.4 + 0.15 * s - 0.08 * i, 11.25, 1.6 + 0.05 * i,
           0.5});
  }
}

// One analysis of a table, evaluated, with its origin.
struct Evaluated {
  AnalysisResult result;
  TableOrigin origin;
};

std::vector<Evaluated> EvaluateTable(const std::string& path, Pairing pairing) {
  TableOptions options;
  options.pairing = pairing;
  TableSource source(path, options);
  std::vector<Evaluated> out;
  SourceAnalysis a;
  while (source.Next(a)) out.push_back({EvaluateAnalysis(a.input), a.origin});
  return out;
}

SampleCollector Collect(const std::string& inputName, const std::vector<Evaluated>& analyses,
                        bool drawPlans = false) {
  SampleCollector collector(nullptr, drawPlans);
  for (const Evaluated& e : analyses) collector.Add(inputName, 0, e.result, &e.origin);
  return collector;
}

IntersectionUncertainty SpotUnscaled(const AnalysisResult& r) {
  return UnscaledIntersectionCovariance(r.outputCov, r.outputSd, r.intersection);
}

double RelDiff(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// --- four identical spots --------------------------------------------------

TEST(SampleCombination, FourIdenticalSpotsGiveTheSpotWithItsOwnPartQuartered) {
  TempDir dir;
  Export e;
  e.Add("ID-1", "Grt", {37.5, 0.04, 21.1, 0, 30.9, 1.45, 3.45, 6.05, 0, 0});
  e.Add("ID-1", "Pl", {60.3, 0, 24.9, 0, 0.12, 0, 0, 6.3, 7.8, 0.1});
  for (int i = 0; i < 4; ++i) {
    e.Add("ID-1", "Hbl", {43.5, 1.2, 12.5, 0.02, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5});
  }
  const std::vector<Evaluated> spots =
      EvaluateTable(dir.Write("identical.csv", e.Text()), Pairing::kMean);
  ASSERT_EQ(spots.size(), 4u);
  const SampleCollector collector = Collect("identical.csv", spots);
  ASSERT_EQ(collector.SampleCount(), 1u);
  const SampleResult s = collector.Combine(0).result;
  const AnalysisResult& spot = spots[0].result;

  EXPECT_EQ(s.analyses, 4);
  EXPECT_EQ(s.leftOut, 0);
  EXPECT_LE(RelDiff(s.t, spot.intersection.CrossT), 1e-12);
  EXPECT_LE(RelDiff(s.p, spot.intersection.CrossP), 1e-12);
  EXPECT_EQ(s.fit, 0);
  EXPECT_NEAR(s.fitLimit, std::sqrt(ChiSquare95(6) / 6), 1e-15);

  // The spot's own part D from its oxides alone, in matrix form: the inputs'
  // covariance with every block but the oxides' cleared, through J, then
  // through the shifts of the two lines (A) to the intersection (G).
  Matrix20 oxidesOnly;
  for (int i = 1; i <= kOxideCount; ++i) {
    for (int j = 1; j <= kOxideCount; ++j) oxidesOnly(i, j) = spot.inputCov(i, j);
  }
  Matrix20 w;
  PropagateCov(oxidesOnly, spot.jacobian, w, kVariableCount, kOutputCount);
  Matrix20 inverse;
  bool singular = false;
  InvertMatrix(spot.outputCov, inverse, kBarometerCount, kBarometerCount, kBarometerCount,
               singular);
  ASSERT_FALSE(singular);
  double a[2][kOutputCount] = {};  // rows: the thermometer line, the average line
  double s2 = 0;
  for (int i = 1; i <= kBarometerCount; ++i) {
    for (int j = 1; j <= kBarometerCount; ++j) s2 += inverse(i, j);
  }
  for (int i = 1; i <= kBarometerCount; ++i) {
    for (int j = 1; j <= kBarometerCount; ++j) a[1][i - 1] += inverse(i, j) / s2;
  }
  a[0][kOutThermometer - 1] = 1;
  const double b = spot.intersection.ThermoSlope, d = spot.intersection.AvPSlope;
  const double g[2][2] = {{b / (b - d), 1 / (b - d)}, {d * b / (b - d), d / (b - d) + 1}};
  double ga[2][kOutputCount] = {};
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < kOutputCount; ++k) ga[r][k] = g[r][0] * a[0][k] + g[r][1] * a[1][k];
  }
  double own[2][2] = {};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      for (int k = 1; k <= kOutputCount; ++k) {
        for (int l = 1; l <= kOutputCount; ++l) own[r][c] += ga[r][k - 1] * w(k, l) * ga[c][l - 1];
      }
    }
  }
  // The spot's whole covariance, S + D, as the results table has it.
  const IntersectionUncertainty total = SpotUnscaled(spot);
  const double totalTT = total.crossSdT * total.crossSdT;
  const double totalPP = total.crossSdP * total.crossSdP;
  const double sharedTT = totalTT - own[0][0], sharedPP = totalPP - own[1][1];
  const double sharedTP = total.crossCovTP - own[0][1];
  EXPECT_LE(RelDiff(s.cov[0], sharedTT + own[0][0] / 4), 1e-9);
  EXPECT_LE(RelDiff(s.cov[2], sharedPP + own[1][1] / 4), 1e-9);
  EXPECT_LE(RelDiff(s.cov[1], sharedTP + own[0][1] / 4), 1e-9);
  EXPECT_LE(RelDiff(s.sharedSdT * s.sharedSdT, sharedTT), 1e-9);
  EXPECT_LE(RelDiff(s.sharedSdP * s.sharedSdP, sharedPP), 1e-9);
  // One spot alone is the spot, with no fit.
  const SampleResult one = CombineSample({MakeSampleMember(spot)}, ConstantsOf(spot));
  EXPECT_EQ(one.t, spot.intersection.CrossT);
  EXPECT_LE(RelDiff(one.sdTUnscaled, total.crossSdT), 1e-12);
  EXPECT_LE(RelDiff(one.sdPUnscaled, total.crossSdP), 1e-12);
  EXPECT_TRUE(std::isnan(one.fit));
  EXPECT_TRUE(std::isnan(one.fitLimit));
}

// --- against a dense solve -------------------------------------------------

// The same combination with the stacked 2n x 2n covariances written out: the
// analytical one (own parts inflated) inverted whole for the weights, the
// constants' one propagated through them.
struct Dense {
  double t, p, tt, tp, pp, chi2;
};

Dense DenseCombination(const std::vector<SampleMember>& all, const ConstantCovariance& constants,
                       double ownInflation = 1) {
  std::vector<const SampleMember*> m;
  for (const SampleMember& x : all) {
    if (x.exclusion == SampleExclusion::kNone) m.push_back(&x);
  }
  const int n = static_cast<int>(m.size()), size = 2 * n;
  std::vector<double> sigma(size * size, 0.0), cons(size * size, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool sameGarnet = m[i]->garnet == m[j]->garnet;
      const bool samePlag = m[i]->plagioclase == m[j]->plagioclase;
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
          double v = 0, vc = 0;
          for (int k = 0; k < kSampleSharable; ++k) {
            for (int l = 0; l < kSampleSharable; ++l) {
              const double si = m[i]->sens[r][k], sj = m[j]->sens[c][l];
              if (k >= kMineralCount && l >= kMineralCount) {
                vc += si * constants[k - kMineralCount][l - kMineralCount] * sj;
              } else if (k == l && k < 3 && (i == j || sameGarnet)) {
                v += si * m[i]->mineralVar[k] * sj;
              } else if (k == l && k == 3 && (i == j || samePlag)) {
                v += si * m[i]->mineralVar[k] * sj;
              }
            }
          }
          if (i == j) v += ownInflation * m[i]->own[r + c];
          sigma[(2 * i + r) * size + 2 * j + c] = v;
          cons[(2 * i + r) * size + 2 * j + c] = vc;
        }
      }
    }
  }
  // Gauss-Jordan with partial pivoting.
  std::vector<double> inv(size * size, 0.0);
  for (int i = 0; i < size; ++i) inv[i * size + i] = 1;
  for (int k = 0; k < size; ++k) {
    int p = k;
    for (int q = k + 1; q < size; ++q) {
      if (std::fabs(sigma[q * size + k]) > std::fabs(sigma[p * size + k])) p = q;
    }
    for (int j = 0; j < size; ++j) {
      std::swap(sigma[k * size + j], sigma[p * size + j]);
      std::swap(inv[k * size + j], inv[p * size + j]);
    }
    const double pivot = sigma[k * size + k];
    for (int j = 0; j < size; ++j) {
      sigma[k * size + j] /= pivot;
      inv[k * size + j] /= pivot;
    }
    for (int q = 0; q < size; ++q) {
      if (q == k) continue;
      const double f = sigma[q * size + k];
      for (int j = 0; j < size; ++j) {
        sigma[q * size + j] -= f * sigma[k * size + j];
        inv[q * size + j] -= f * inv[k * size + j];
      }
    }
  }
  // G = X^T Sigma^-1 (2 x 2n), F = G X, g = G y.
  std::vector<double> G(2 * size, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < 2; ++r) {
      for (int col = 0; col < size; ++col) G[r * size + col] += inv[(2 * i + r) * size + col];
    }
  }
  double f[2][2] = {}, g[2] = {};
  for (int col = 0; col < size; ++col) {
    const double y = col % 2 == 0 ? m[col / 2]->t : m[col / 2]->p;
    for (int r = 0; r < 2; ++r) {
      f[r][col % 2] += G[r * size + col];
      g[r] += G[r * size + col] * y;
    }
  }
  const double det = f[0][0] * f[1][1] - f[0][1] * f[1][0];
  const double c00 = f[1][1] / det, c11 = f[0][0] / det, c01 = -f[0][1] / det;
  Dense d;
  d.t = c00 * g[0] + c01 * g[1];
  d.p = c01 * g[0] + c11 * g[1];
  // The weights W = F^-1 G; the covariance F^-1 + W C W^T.
  std::vector<double> W(2 * size);
  for (int col = 0; col < size; ++col) {
    W[col] = c00 * G[col] + c01 * G[size + col];
    W[size + col] = c01 * G[col] + c11 * G[size + col];
  }
  double wc[2][2] = {};
  for (int a = 0; a < size; ++a) {
    for (int b = 0; b < size; ++b) {
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) wc[r][c] += W[r * size + a] * cons[a * size + b] * W[c * size + b];
      }
    }
  }
  d.tt = c00 + wc[0][0];
  d.pp = c11 + wc[1][1];
  d.tp = c01 + wc[0][1];
  d.chi2 = 0;
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      const double ei = (i % 2 == 0 ? m[i / 2]->t - d.t : m[i / 2]->p - d.p);
      const double ej = (j % 2 == 0 ? m[j / 2]->t - d.t : m[j / 2]->p - d.p);
      d.chi2 += ei * inv[i * size + j] * ej;
    }
  }
  return d;
}

TEST(SampleCombination, WoodburyAgreesWithTheDenseSolve) {
  TempDir dir;
  Export e;
  for (int k = 0; k < 3; ++k) AddAmphibolite(e, k);
  const std::string path = dir.Write("export.csv", e.Text());
  // Mean pairing: one garnet and one plagioclase shared by all four spots;
  // every combination: six garnets and three plagioclases each shared by
  // some of the 72 analyses.
  for (const Pairing pairing : {Pairing::kMean, Pairing::kAll}) {
    const std::vector<Evaluated> analyses = EvaluateTable(path, pairing);
    std::map<std::string, std::vector<SampleMember>> bySample;
    std::map<std::string, std::map<std::string, int>> garnets, plags;
    for (const Evaluated& a : analyses) {
      SampleMember m = MakeSampleMember(a.result);
      auto& gs = garnets[a.origin.sample];
      auto& ps = plags[a.origin.sample];
      m.garnet = gs.try_emplace(a.origin.garnetRows, static_cast<int>(gs.size())).first->second;
      m.plagioclase =
          ps.try_emplace(a.origin.plagioclaseRows, static_cast<int>(ps.size())).first->second;
      bySample[a.origin.sample].push_back(m);
    }
    const ConstantCovariance constants = ConstantsOf(analyses[0].result);
    for (const auto& [name, members] : bySample) {
      const SCOPED_TRACE(name + (pairing == Pairing::kAll ? " all" : " mean"));
      const SampleResult s = CombineSample(members, constants);
      ASSERT_GT(s.analyses, 1);
      // The fit of the analyses as propagated; the combination and its
      // reported covariance with their own errors inflated to a fit of 1
      // (the dense solve's chi2 is then the degrees of freedom).
      const double dof = 2.0 * s.analyses - 2;
      EXPECT_LE(RelDiff(s.fit * s.fit * dof, DenseCombination(members, constants).chi2), 1e-6);
      const Dense d = DenseCombination(members, constants, s.ownInflation);
      EXPECT_EQ(s.ownInflation > 1, s.fit > 1);
      if (s.ownInflation > 1) {
        EXPECT_LE(RelDiff(d.chi2, dof), 1e-6);
      }
      EXPECT_LE(RelDiff(s.t, d.t), 1e-9);
      EXPECT_LE(RelDiff(s.p, d.p), 1e-9);
      EXPECT_LE(RelDiff(s.sdT * s.sdT, d.tt), 1e-7);
      EXPECT_LE(RelDiff(s.sdP * s.sdP, d.pp), 1e-7);
      EXPECT_LE(RelDiff(s.corr * s.sdT * s.sdP, d.tp), 1e-7);
      // The weights sum to the identity.
      double sum[4] = {};
      for (const auto& w : s.weights) {
        for (int k = 0; k < 4; ++k) sum[k] += w[k];
      }
      EXPECT_NEAR(sum[0], 1, 1e-9);
      EXPECT_NEAR(sum[1], 0, 1e-9 * s.sdTUnscaled / s.sdPUnscaled);
      EXPECT_NEAR(sum[2], 0, 1e-9 * s.sdPUnscaled / s.sdTUnscaled);
      EXPECT_NEAR(sum[3], 1, 1e-9);
    }
  }
}

// --- bounds and the Monte Carlo, on a generated export ---------------------

TEST(SampleCombination, NeverBelowTheSharedPartNorAboveTheBestSpot) {
  TempDir dir;
  Export e;
  for (int k = 0; k < 6; ++k) AddAmphibolite(e, k);
  const std::string path = dir.Write("export.csv", e.Text());
  for (const Pairing pairing : {Pairing::kMean, Pairing::kAll}) {
    const std::vector<Evaluated> analyses = EvaluateTable(path, pairing);
    const SampleCollector collector = Collect("export.csv", analyses, true);
    ASSERT_EQ(collector.SampleCount(), 6u);
    MonteCarloOptions mc;
    mc.samples = pairing == Pairing::kMean ? 4000 : 500;
    mc.threads = 2;
    int checked = 0;
    for (std::size_t k = 0; k < collector.SampleCount(); ++k) {
      const SampleRow row = collector.Combine(k, &mc);
      const SCOPED_TRACE(row.sample + (pairing == Pairing::kAll ? " all" : " mean"));
      const SampleResult& s = row.result;
      ASSERT_GT(s.analyses, 0);
      double bestT = std::numeric_limits<double>::infinity(), bestP = bestT;
      for (const Evaluated& a : analyses) {
        if (a.origin.sample != row.sample) continue;
        if (MakeSampleMember(a.result).exclusion != SampleExclusion::kNone) continue;
        bestT = std::min(bestT, SpotUnscaled(a.result).crossSdT);
        bestP = std::min(bestP, SpotUnscaled(a.result).crossSdP);
      }
      constexpr double kRounding = 1e-9;
      EXPECT_GE(s.sdTUnscaled, s.sharedSdT * (1 - kRounding));
      EXPECT_GE(s.sdPUnscaled, s.sharedSdP * (1 - kRounding));
      EXPECT_LE(s.noCalSdT, s.sdT * (1 + kRounding));
      EXPECT_LE(s.noCalSdP, s.sdP * (1 + kRounding));
      EXPECT_GE(s.sdT, s.sdTUnscaled * (1 - kRounding));
      if (s.ownInflation == 1) {
        // The generalised least-squares combination is never less certain
        // than its best analysis.
        EXPECT_LE(s.sdTUnscaled, bestT * (1 + kRounding));
        EXPECT_LE(s.sdPUnscaled, bestP * (1 + kRounding));
      } else {
        // Analyses that scatter beyond their own errors: their own errors
        // are inflated, so that the scatter is not read as an error of what
        // they share, and the result stays among them (it once fell far
        // outside: 491 °C from spots at 553 and 570 °C). With the weights
        // of the inflated errors, the propagated sd comes close to the best
        // analysis', never far above it.
        EXPECT_LE(s.sdTUnscaled, bestT * 1.05);
        EXPECT_LE(s.sdPUnscaled, bestP * 1.05);
        EXPECT_GE(s.t, s.tMin);
        EXPECT_LE(s.t, s.tMax);
      }
      ASSERT_TRUE(row.monteCarlo.has_value());
      if (pairing == Pairing::kMean && row.monteCarlo->linearOk) {
        EXPECT_LE(std::fabs(row.monteCarlo->t.sd / s.sdTUnscaled - 1), 0.10);
        EXPECT_LE(std::fabs(row.monteCarlo->p.sd / s.sdPUnscaled - 1), 0.10);
        ++checked;
      }
    }
    if (pairing == Pairing::kMean) {
      EXPECT_GE(checked, 3) << "too few samples linear_ok";
    }
  }
}

TEST(SampleCombination, MonteCarloIsReproducibleOverThreads) {
  TempDir dir;
  Export e;
  AddAmphibolite(e, 1);
  const SampleCollector collector =
      Collect("export.csv", EvaluateTable(dir.Write("export.csv", e.Text()), Pairing::kMean),
              true);
  MonteCarloOptions one, two;
  one.samples = two.samples = 3000;
  one.threads = 1;
  two.threads = 2;
  const SampleRow a = collector.Combine(0, &one), b = collector.Combine(0, &two);
  EXPECT_EQ(a.monteCarlo->t.sd, b.monteCarlo->t.sd);
  EXPECT_EQ(a.monteCarlo->p.sd, b.monteCarlo->p.sd);
  EXPECT_EQ(a.monteCarlo->t.p97_5, b.monteCarlo->t.p97_5);
  two.seed = 7;
  EXPECT_NE(collector.Combine(0, &two).monteCarlo->t.sd, a.monteCarlo->t.sd);
}

// The split of the iron (--ferric-sd) moves FeO against Fe2O3: the sample's
// draws keep that covariance, as the Monte Carlo of one analysis does. Drawn
// apart, a sample of one analysis once missed its own linear sd.
TEST(SampleCombination, MonteCarloKeepsTheIronSplitsCovariance) {
  AnalysisInput in;
  const Vector20 x = test::WorkedExample();
  for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = x[i];
  for (int m = 1; m <= kMineralCount; ++m) in.minerals[m] = x[kOxideCount + m];
  Calibration calibration = DefaultCalibration();
  calibration.FerricShare = true;
  calibration.FerricShareSd = 0.5;
  const AnalysisResult r = EvaluateAnalysis(in, calibration);
  const SampleMember member = MakeSampleMember(r);
  ASSERT_EQ(member.exclusion, SampleExclusion::kNone);
  const std::vector<SampleMember> members{member};
  const ConstantCovariance constants = ConstantsOf(r);
  const SampleResult linear = CombineSample(members, constants);
  MonteCarloOptions mc;
  mc.samples = 20000;
  mc.threads = 2;
  const SampleMonteCarloResult drawn =
      RunSampleMonteCarlo(members, {MakeSampleDrawPlan(r)}, constants, linear, mc, 0);
  const MonteCarloResult single = RunMonteCarlo(r, mc, 1);
  EXPECT_LE(std::fabs(drawn.t.sd / single.crossT.sd - 1), 0.05);
  EXPECT_LE(std::fabs(drawn.p.sd / single.crossP.sd - 1), 0.05);
}

// --- what is left out ------------------------------------------------------

TEST(SampleCombination, LeftOutAnalysesAreCountedNotUsed) {
  const AnalysisResult worked = EvaluateAnalysis([] {
    AnalysisInput in;
    const Vector20 x = test::WorkedExample();
    for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = x[i];
    for (int m = 1; m <= kMineralCount; ++m) in.minerals[m] = x[kOxideCount + m];
    return in;
  }());
  const SampleMember used = MakeSampleMember(worked);
  ASSERT_EQ(used.exclusion, SampleExclusion::kNone);
  const ConstantCovariance constants = ConstantsOf(worked);
  struct Case {
    const char* what;
    std::vector<SampleExclusion> exclusions;
    int analyses;
  };
  const Case cases[] = {
      {"all used", {SampleExclusion::kNone, SampleExclusion::kNone}, 2},
      {"one warned", {SampleExclusion::kNone, SampleExclusion::kWarned}, 1},
      {"extrapolated and not finite",
       {SampleExclusion::kExtrapolated, SampleExclusion::kNone, SampleExclusion::kNotFinite}, 1},
      {"none used", {SampleExclusion::kWarned, SampleExclusion::kExtrapolated}, 0},
  };
  for (const Case& c : cases) {
    std::vector<SampleMember> members;
    for (const SampleExclusion x : c.exclusions) {
      SampleMember m = used;
      m.exclusion = x;
      // A left-out analysis far away would move the result if it counted.
      if (x != SampleExclusion::kNone) m.t += 300;
      members.push_back(m);
    }
    const SampleResult s = CombineSample(members, constants);
    EXPECT_EQ(s.analyses, c.analyses) << c.what;
    EXPECT_EQ(s.leftOut, static_cast<int>(c.exclusions.size()) - c.analyses) << c.what;
    if (c.analyses > 0) {
      EXPECT_DOUBLE_EQ(s.t, used.t) << c.what;
      EXPECT_EQ(s.tMin, used.t) << c.what;
      EXPECT_EQ(s.tMax, used.t) << c.what;
      EXPECT_EQ(std::isnan(s.fit), c.analyses == 1) << c.what;
    } else {
      EXPECT_TRUE(std::isnan(s.t) && std::isnan(s.sdT) && std::isnan(s.fit)) << c.what;
    }
  }
  // The rules of MakeSampleMember.
  AnalysisResult warned = worked;
  warned.base.Formula.Warnings.items[0] = {SiteFraction::xNaA, 0.001, true};
  warned.base.Formula.Warnings.count = 1;
  EXPECT_EQ(MakeSampleMember(warned).exclusion, SampleExclusion::kWarned);
  for (const auto& [t, p, expected] :
       std::vector<std::tuple<double, double, SampleExclusion>>{
           {399.9, 8, SampleExclusion::kExtrapolated},
           {800.1, 8, SampleExclusion::kExtrapolated},
           {600, -0.1, SampleExclusion::kExtrapolated},
           {600, 20.1, SampleExclusion::kExtrapolated},
           {std::nan(""), 8, SampleExclusion::kNotFinite},
           {400, 0, SampleExclusion::kNone},
           {800, 20, SampleExclusion::kNone}}) {
    AnalysisResult moved = worked;
    moved.intersection.CrossT = t;
    moved.intersection.CrossP = p;
    EXPECT_EQ(MakeSampleMember(moved).exclusion, expected) << t << " °C " << p << " kbar";
  }
}

// --- the labels of a text input --------------------------------------------

TEST(SampleLabels, PatternsAndTheirErrors) {
  struct Case {
    const char* pattern;
    const char* label;
    const char* sample;  // null: no match
    const char* group;
  };
  const Case cases[] = {
      {"^(?<sample>[A-Z]+-[0-9]+)", "GA-12 hbl 3", "GA-12", ""},
      {"^(?<sample>\\S+) (?<group>rim|core)", "GA-12 rim 3", "GA-12", "rim"},
      {"(x)(?:y)(?<group>[a-z])_(?<sample>[0-9]+)", "xyq_77", "77", "q"},
      {"[(](?<sample>[0-9]+)[)]", "spot (42)", "42", ""},
      {"\\((?<sample>[0-9]+)\\)", "spot (42)", "42", ""},
      {"^(?<sample>[A-Z]+-[0-9]+)", "hbl of GA-12", nullptr, nullptr},
      {"^a|(?<sample>b)", "a", nullptr, nullptr},  // matched without the sample group
  };
  for (const Case& c : cases) {
    ASSERT_EQ(LabelSamplePattern::Check(c.pattern), "") << c.pattern;
    const LabelSamplePattern pattern(c.pattern);
    std::string sample, group;
    const bool matched = pattern.Match(c.label, sample, group);
    EXPECT_EQ(matched, c.sample != nullptr) << c.pattern;
    if (matched && c.sample != nullptr) {
      EXPECT_EQ(sample, c.sample) << c.pattern;
      EXPECT_EQ(group, c.group) << c.pattern;
    }
  }
  for (const auto& [pattern, error] : std::vector<std::pair<const char*, const char*>>{
           {"^\\S+", "needs a named group (?<sample>...)"},
           {"(?<rock>\\S+)", "names a group other than (?<sample>...) and (?<group>...)"},
           {"(?<sample>a)(?<sample>b)", "names the group sample twice"},
           {"(?<sample>[a-", "is not a regular expression"}}) {
    EXPECT_EQ(LabelSamplePattern::Check(pattern).rfind(error, 0), 0u)
        << pattern << ": " << LabelSamplePattern::Check(pattern);
  }
}

// --- the batch command's sample table --------------------------------------

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(SampleTable, BatchWritesOneRowPerSample) {
  TempDir dir;
  Export e;
  for (int k = 0; k < 3; ++k) AddAmphibolite(e, k);
  dir.Write("export.csv", e.Text());
  const test::BatchRun run = test::RunBatch(dir, {"--samples", "s.csv", "export.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(test::ReadFile(dir.File("s.csv")));
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> header = Fields(lines[0]);
  const std::vector<std::string> expected = {
      "sample", "group", "n_analyses", "n_left_out", "T_C", "T_sd_C", "P_kbar", "P_sd_kbar",
      "TP_corr", "fit", "fit_limit", "T_sd_unscaled_C", "P_sd_unscaled_kbar", "T_shared_sd_C",
      "P_shared_sd_kbar", "T_sd_nocal_C", "P_sd_nocal_kbar", "T_min_C", "T_max_C",
      "P_min_kbar", "P_max_kbar"};
  EXPECT_EQ(header, expected);
  // The numbers are those of the combination of the same analyses.
  const SampleCollector collector =
      Collect(dir.File("export.csv"), EvaluateTable(dir.File("export.csv"), Pairing::kMean));
  for (std::size_t k = 0; k < 3; ++k) {
    std::string row;
    const SampleRow s = collector.Combine(k);
    AppendSampleCsvRow(row, s.sample, s.group, s.result);
    EXPECT_EQ(lines[k + 1] + "\n", row);
    EXPECT_EQ(Fields(lines[k + 1])[0], "GA-" + std::to_string(k + 1));
  }

  // With the Monte Carlo its three columns follow; an existing sample table
  // is replaced without --force, a file that is not Pelorix's is not.
  const test::BatchRun mc = test::RunBatch(
      dir, {"--samples", "s.csv", "--monte-carlo", "200", "--threads", "1", "export.csv"});
  ASSERT_EQ(mc.status, 0) << mc.err;
  const std::vector<std::string> mcLines = Lines(test::ReadFile(dir.File("s.csv")));
  const std::vector<std::string> mcHeader = Fields(mcLines[0]);
  ASSERT_EQ(mcHeader.size(), expected.size() + 3);
  EXPECT_EQ(mcHeader[expected.size()], "mc_T_sd_C");
  EXPECT_EQ(mcHeader.back(), "linear_ok");
  const std::string last = Fields(mcLines[1]).back();
  EXPECT_TRUE(last == "true" || last == "false") << last;

  dir.Write("notes.csv", "my notes\n");
  const test::BatchRun refused = test::RunBatch(dir, {"--samples", "notes.csv", "export.csv"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("notes.csv (the sample table) exists and is not a Pelorix"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(test::ReadFile(dir.File("notes.csv")), "my notes\n");
  const test::BatchRun same =
      test::RunBatch(dir, {"--samples", "t.csv", "--csv", "t.csv", "export.csv"});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("would hold both the table and the sample table"), std::string::npos)
      << same.err;
}

TEST(SampleTable, TextInputsBySampleFromLabel) {
  TempDir dir;
  // Two rocks, two spots each; the garnet and plagioclase values of a rock
  // are the same bits, so its spots share them.
  std::string text = test::kHeader;
  const char* spots[] = {
      "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5", "42.8 1.35 13.1 0 0 16.1 0.27 9.9 11.35 1.72 0.61"};
  for (const char* rock : {"R1", "R2"}) {
    for (int i = 0; i < 2; ++i) {
      text += std::string(rock) + " hbl " + std::to_string(i + 1) + "\n" + spots[i] +
              (rock[1] == '1' ? " 0.14 0.2 0.63 0.7\n" : " 0.16 0.22 0.6 0.65\n");
    }
  }
  text += "stray analysis\n" + std::string(spots[0]) + " 0.14 0.2 0.63 0.7\n*\n";
  dir.Write("rocks.txt", text);

  const test::BatchRun without = test::RunBatch(dir, {"--samples", "s.csv", "rocks.txt"});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_NE(without.err.find("5 analyses belong to no sample (a text input needs "
                             "--sample-from-label)"),
            std::string::npos)
      << without.err;
  EXPECT_EQ(Lines(test::ReadFile(dir.File("s.csv"))).size(), 1u);

  const test::BatchRun with = test::RunBatch(
      dir, {"--samples", "s.csv", "--sample-from-label", "^(?<sample>R[0-9]+) ", "rocks.txt"});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.err.find("1 analysis belongs to no sample: --sample-from-label does not match "
                          "its label"),
            std::string::npos)
      << with.err;
  const std::vector<std::string> lines = Lines(test::ReadFile(dir.File("s.csv")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fields(lines[1])[0], "R1");
  EXPECT_EQ(Fields(lines[1])[2], "2");
  EXPECT_EQ(Fields(lines[2])[0], "R2");
}

}  // namespace
}  // namespace pelorix
