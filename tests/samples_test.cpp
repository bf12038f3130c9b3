// Results per sample: the estimate from a sample's spots against the cases
// whose answer is known (spots placed symmetrically about one hornblende,
// identical spots, a replicate study with a known truth), its independence
// of the pairing, its shared-error floor, its Monte Carlo check, and the
// sample table of the batch command.
#include "calc/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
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

// One spot's input: the worked example's amphibole with its MgO and FeO
// moved, and the given garnet and plagioclase.
AnalysisInput Spot(double mgoFactor = 1, double xMg = 0.2, double xAb = 0.7) {
  AnalysisInput in;
  const Vector20 x = test::WorkedExample(xAb);
  for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = x[i];
  for (int m = 1; m <= kMineralCount; ++m) in.minerals[m] = x[kOxideCount + m];
  const double moved = in.oxides[MgO] * (mgoFactor - 1);
  in.oxides[MgO] += moved;
  in.oxides[FeO] -= moved;  // FeO against it
  in.minerals[1] = xMg;
  in.minerals[3] = 1 - xMg - in.minerals[2];
  return in;
}

// The analyses of one sample as a text input's are collected: each
// evaluated, its spots told apart by their values.
SampleRow CollectOne(const std::vector<AnalysisInput>& analyses, const SampleOptions& options = {},
                     const MonteCarloOptions* mc = nullptr,
                     const Calibration& calibration = DefaultCalibration()) {
  SampleCollector collector(nullptr, mc != nullptr, calibration, options);
  TableOrigin origin;
  origin.sample = "S-1";
  for (const AnalysisInput& a : analyses) {
    collector.Add(0, a, EvaluateAnalysis(a, calibration), &origin);
  }
  EXPECT_EQ(collector.SampleCount(), 1u);
  return collector.Combine(0, mc);
}

double RelDiff(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// --- known truths ------------------------------------------------------------

// Four spots placed symmetrically about one hornblende: their mean is that
// hornblende, and so is the sample's P-T.
TEST(SampleMean, SymmetricSpotsGiveTheirCentre) {
  const AnalysisInput centre = Spot();
  const AnalysisResult own = EvaluateAnalysis(centre);
  const SampleRow row = CollectOne({Spot(1.01), Spot(0.99), Spot(1.02), Spot(0.98)});
  const SampleResult& s = row.result;
  EXPECT_EQ(s.hornblende, 4);
  EXPECT_EQ(s.garnet, 1);
  EXPECT_EQ(s.plagioclase, 1);
  EXPECT_LE(RelDiff(s.t, own.intersection.CrossT), 1e-9);
  EXPECT_LE(RelDiff(s.p, own.intersection.CrossP), 1e-9);
  // The spots lie on both sides of it.
  EXPECT_LT(s.tMin, s.t);
  EXPECT_GT(s.tMax, s.t);
  EXPECT_FALSE(s.outsideAnalyses);
  EXPECT_EQ(s.method, SampleMethod::kMean);
  EXPECT_NEAR(s.ellipseK, 2.448, 5e-4);
  EXPECT_EQ(s.sdT, s.sdTUnscaled);
  EXPECT_TRUE(std::isfinite(s.fit));
  EXPECT_EQ(s.fitLimit, FitLimit95(6));
}

// Identical spots give their value; more of them lower the hornblende's
// part, never the shared floor (the constants and the standardisation).
TEST(SampleMean, IdenticalSpotsGiveTheirValueAndKeepTheFloor) {
  const AnalysisInput spot = Spot();
  const AnalysisResult own = EvaluateAnalysis(spot);
  const SampleRow one = CollectOne({spot});
  // Collected from four analyses of the same values: one spot; values
  // within a relative 1e-9 are the same spot, 1e-7 apart two.
  EXPECT_EQ(CollectOne({spot, spot, spot, spot}).result.hornblende, 1);
  EXPECT_EQ(CollectOne({spot, Spot(1 + 1e-11, 0.2 * (1 + 1e-10))}).result.hornblende, 1);
  EXPECT_EQ(CollectOne({spot, Spot(1 + 1e-11, 0.2 * (1 + 1e-10))}).result.garnet, 1);
  EXPECT_EQ(CollectOne({spot, Spot(1 + 1e-7, 0.2 * (1 + 1e-7))}).result.hornblende, 2);
  EXPECT_EQ(CollectOne({spot, Spot(1 + 1e-7, 0.2 * (1 + 1e-7))}).result.garnet, 2);
  // Four identical spots of a table, told apart by their rows.
  SampleCollector collector;
  TableOrigin origin;
  origin.sample = "S-1";
  collector.AddMineralSpots(0, "S-1", "", {{spot.minerals[1], spot.minerals[2], spot.minerals[3]}},
                            {spot.minerals[4]});
  for (int k = 0; k < 4; ++k) {
    origin.amphiboleRow = std::to_string(k + 2);
    collector.Add(0, spot, own, &origin);
  }
  const SampleResult four = collector.Combine(0).result;
  EXPECT_EQ(four.hornblende, 4);
  EXPECT_EQ(four.analyses, 4);
  for (const SampleResult* s : {&one.result, &four}) {
    EXPECT_LE(RelDiff(s->t, own.intersection.CrossT), 1e-9);
    EXPECT_LE(RelDiff(s->p, own.intersection.CrossP), 1e-9);
  }
  EXPECT_TRUE(std::isnan(one.result.fit));
  EXPECT_TRUE(std::isnan(one.result.fitLimit));
  EXPECT_LE(four.fit, 1e-6);
  EXPECT_EQ(four.tMin, four.tMax);
  EXPECT_LE(RelDiff(four.sharedSdT, one.result.sharedSdT), 1e-9);
  EXPECT_LE(RelDiff(four.sharedSdP, one.result.sharedSdP), 1e-9);
  EXPECT_LT(four.sdT, one.result.sdT);
  EXPECT_GE(four.sdT, four.sharedSdT);
  // Without the standardisation the floor is the constants' part alone,
  // which the sds without the constants leave out.
  SampleOptions none;
  none.systematicRel = 0;
  const SampleResult bare = CollectOne({spot}, none).result;
  EXPECT_LT(bare.sharedSdT, one.result.sharedSdT);
  EXPECT_LE(RelDiff(bare.sdT * bare.sdT, bare.sharedSdT * bare.sharedSdT +
                                             bare.noCalSdT * bare.noCalSdT),
            1e-9);
}

// One spot without the standardisation is one analysis: its linear sds
// agree with the Monte Carlo of that analysis, and so does the sample's
// Monte Carlo, the same for any number of threads.
TEST(SampleMean, OneSpotAgreesWithTheAnalysisMonteCarlo) {
  const AnalysisInput spot = Spot();
  Calibration calibration = DefaultCalibration();
  calibration.FerricShare = true;  // FeO moving against Fe2O3
  calibration.FerricShareSd = 0.5;
  const AnalysisResult r = EvaluateAnalysis(spot, calibration);
  SampleOptions none;
  none.systematicRel = 0;
  MonteCarloOptions mc;
  mc.samples = 20000;
  mc.threads = 2;
  const SampleRow row = CollectOne({spot}, none, &mc, calibration);
  ASSERT_TRUE(row.monteCarlo);
  const MonteCarloResult single = RunMonteCarlo(r, mc, 1);
  EXPECT_LE(std::fabs(row.monteCarlo->t.sd / single.crossT.sd - 1), 0.05);
  EXPECT_LE(std::fabs(row.monteCarlo->p.sd / single.crossP.sd - 1), 0.05);
  // With the error model's own ferric iron the spot is near linear: the
  // Jacobian of the intersection gives the Monte Carlo's sds.
  const SampleRow plain = CollectOne({spot}, none, &mc);
  EXPECT_LE(std::fabs(plain.result.sdT / plain.monteCarlo->t.sd - 1), 0.1);
  EXPECT_LE(std::fabs(plain.result.sdP / plain.monteCarlo->p.sd - 1), 0.1);
  EXPECT_TRUE(plain.monteCarlo->linearOk);
  MonteCarloOptions one = mc;
  one.threads = 1;
  one.samples = 3000;
  MonteCarloOptions two = one;
  two.threads = 3;
  const SampleRow a = CollectOne({spot, Spot(1.02)}, {}, &one, calibration);
  const SampleRow b = CollectOne({spot, Spot(1.02)}, {}, &two, calibration);
  EXPECT_EQ(a.monteCarlo->t.sd, b.monteCarlo->t.sd);
  EXPECT_EQ(a.monteCarlo->p.p97_5, b.monteCarlo->p.p97_5);
  two.seed = 7;
  EXPECT_NE(CollectOne({spot, Spot(1.02)}, {}, &two, calibration).monteCarlo->t.sd,
            a.monteCarlo->t.sd);
}

// n noisy copies of the hornblende of base, each oxide drawn at the error
// model's sd of the noise-free analysis (truth), as spots of a sample.
void AddNoisyHornblende(const AnalysisInput& base, const AnalysisResult& truth, int n,
                        std::mt19937_64& random, std::normal_distribution<double>& normal,
                        Workspace& workspace, AnalysisResult& r, SampleSpots& spots) {
  for (int i = 0; i < n; ++i) {
    AnalysisInput a = base;
    for (int o = 1; o <= kOxideCount; ++o) {
      if (a.oxides[o] > 0) a.oxides[o] += truth.inputSd[o] * normal(random);
    }
    EvaluateAnalysis(a, DefaultCalibration(), workspace, r);
    spots.hornblende.push_back(MakeHornblendeSpot(a, r));
  }
}

// The replicate study at a fixed seed: noisy copies of one assemblage at
// the error model's sds (n hornblende, 4 garnet, 3 plagioclase spots), the
// truth the noise-free assemblage's P-T. The mean's T is unbiased within 3
// standard errors and 1 °C and does not drift with n; its P within 0.03 kbar,
// its bias not growing with n.
TEST(SampleMean, ReplicatesAreUnbiasedAtAnyNumberOfSpots) {
  const AnalysisInput base = Spot(1, 0.16, 0.68);
  const AnalysisResult truth = EvaluateAnalysis(base);
  ASSERT_TRUE(std::isfinite(truth.intersection.CrossT));
  std::mt19937_64 random(20261230);
  std::normal_distribution<double> normal;
  constexpr int kReplicates = 2000;
  double biasT[2], biasP[2], seT[2], seP[2];
  const int counts[2] = {4, 16};
  Workspace workspace;
  AnalysisResult r;
  for (int c = 0; c < 2; ++c) {
    double sumT = 0, sumP = 0, ssT = 0, ssP = 0;
    for (int k = 0; k < kReplicates; ++k) {
      SampleSpots spots;
      AddNoisyHornblende(base, truth, counts[c], random, normal, workspace, r, spots);
      for (int i = 0; i < 4; ++i) {
        GarnetSpot g;
        for (int m = 0; m < 3; ++m) g[m] = base.minerals[1 + m] + truth.inputSd[kXMgGt + m] * normal(random);
        spots.garnet.push_back(g);
      }
      for (int i = 0; i < 3; ++i) {
        spots.plagioclase.push_back(base.minerals[4] + truth.inputSd[kXAb] * normal(random));
      }
      const SampleResult s = EstimateSample(spots, DefaultCalibration(), {});
      ASSERT_TRUE(std::isfinite(s.t)) << s.noResultReason;
      const double eT = s.t - truth.intersection.CrossT, eP = s.p - truth.intersection.CrossP;
      sumT += eT;
      sumP += eP;
      ssT += eT * eT;
      ssP += eP * eP;
    }
    biasT[c] = sumT / kReplicates;
    biasP[c] = sumP / kReplicates;
    seT[c] = std::sqrt((ssT / kReplicates - biasT[c] * biasT[c]) / (kReplicates - 1));
    seP[c] = std::sqrt((ssP / kReplicates - biasP[c] * biasP[c]) / (kReplicates - 1));
    EXPECT_LE(std::fabs(biasT[c]), std::min(3 * seT[c], 1.0)) << counts[c] << " spots";
    EXPECT_LE(std::fabs(biasP[c]), 0.03) << counts[c] << " spots";
  }
  EXPECT_LE(std::fabs(biasT[1] - biasT[0]), 2 * std::hypot(seT[0], seT[1]));
  // P is curved in the hornblende's oxides: the mean hornblende's noise of
  // var / n gives a second-order bias that falls as 1 / n (+0.008 kbar at 4
  // spots, +0.002 at 16, in 10,000 replicates of this assemblage: 4 and 1
  // standard errors), not one that grows with n.
  EXPECT_LE(std::fabs(biasP[1]), std::fabs(biasP[0]) + 2 * std::hypot(seP[0], seP[1]));
}

// --- the spots' weighted mean ------------------------------------------------

SampleOptions Spots(double systematic = 0.01) {
  SampleOptions o;
  o.method = SampleMethod::kSpots;
  o.systematicRel = systematic;
  return o;
}

TEST(SampleSpots, SymmetricSpotsGiveTheirCentre) {
  const AnalysisResult own = EvaluateAnalysis(Spot());
  const SampleResult s =
      CollectOne({Spot(1.01), Spot(0.99), Spot(1.02), Spot(0.98)}, Spots()).result;
  EXPECT_EQ(s.method, SampleMethod::kSpots);
  EXPECT_EQ(s.analyses, 4);
  EXPECT_NEAR(s.t, own.intersection.CrossT, 0.5);
  EXPECT_NEAR(s.p, own.intersection.CrossP, 0.02);
  EXPECT_FALSE(s.outsideAnalyses);
}

// Identical spots give their value, and their random part is one spot's
// divided by n: cov(1) - cov(4) = 3 (cov(2) - cov(4)).
TEST(SampleSpots, IdenticalSpotsGiveTheirValueAndDOverN) {
  const AnalysisInput spot = Spot();
  const AnalysisResult own = EvaluateAnalysis(spot);
  std::array<double, 3> cov[5];
  for (const int n : {1, 2, 4}) {
    SampleCollector collector(nullptr, false, DefaultCalibration(), Spots());
    TableOrigin origin;
    origin.sample = "S-1";
    collector.AddMineralSpots(0, "S-1", "", {{spot.minerals[1], spot.minerals[2], spot.minerals[3]}},
                              {spot.minerals[4]});
    for (int k = 0; k < n; ++k) {
      origin.amphiboleRow = std::to_string(k + 2);
      collector.Add(0, spot, own, &origin);
    }
    const SampleResult s = collector.Combine(0).result;
    ASSERT_EQ(s.analyses, n);
    EXPECT_LE(RelDiff(s.t, own.intersection.CrossT), 1e-9) << n;
    EXPECT_LE(RelDiff(s.p, own.intersection.CrossP), 1e-9) << n;
    if (n > 1) {
      EXPECT_LE(s.fit, 1e-6);
      EXPECT_NEAR(s.ellipseK, 2.448, 5e-4);  // not scaled
    }
    cov[n] = s.cov;
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(RelDiff(cov[1][k] - cov[4][k], 3 * (cov[2][k] - cov[4][k])), 1e-6) << k;
  }
}

TEST(SampleSpots, ScatteredSpotsAreScaledByTheirMswd) {
  // Spots that differ by far more than their own errors: the random part
  // grows by the MSWD and the 95 % region by k^2 = nu ((0.05)^(-2/nu) - 1).
  const SampleResult s = CollectOne({Spot(1.06), Spot(0.94), Spot(1.0)}, Spots()).result;
  ASSERT_GT(s.mswd, 1);
  EXPECT_GT(s.sdT, s.sdTUnscaled);
  EXPECT_NEAR(s.ellipseK * s.ellipseK, 4 * (std::pow(0.05, -2.0 / 4) - 1), 1e-12);
  EXPECT_FALSE(s.outsideAnalyses);
}

// The spots' Monte Carlo runs the estimator again on every draw, weights
// included: a near-linear sample passes, with the same bits on any number
// of threads.
TEST(SampleSpots, MonteCarloRunsTheEstimatorAgain) {
  MonteCarloOptions one;
  one.samples = 2000;
  one.threads = 1;
  MonteCarloOptions three = one;
  three.threads = 3;
  const std::vector<AnalysisInput> spots = {Spot(1.01), Spot(0.99), Spot(1.02), Spot(0.98)};
  const SampleRow a = CollectOne(spots, Spots(), &one);
  const SampleRow b = CollectOne(spots, Spots(), &three);
  ASSERT_TRUE(a.monteCarlo && b.monteCarlo);
  EXPECT_EQ(a.monteCarlo->t.sd, b.monteCarlo->t.sd);
  EXPECT_EQ(a.monteCarlo->p.p50, b.monteCarlo->p.p50);
  EXPECT_TRUE(a.monteCarlo->linearOk)
      << a.monteCarlo->t.sd << " " << a.result.sdTUnscaled << " " << a.monteCarlo->shiftT;
  EXPECT_LE(std::fabs(a.monteCarlo->shiftT), kSampleShiftLimit);
}

// Replicates of one assemblage at a fixed seed, the hornblende spots noisy at
// the error model and the garnet and plagioclase at the truth: the weights
// add no bias to the spots' own. Each spot's intersection is curved in its
// oxides (here -0.34 °C on average, whatever n: the plain mean of the spots'
// intersections has it), and the weighted mean has that bias, within
// 0.15 °C, 1 °C in all, and no drift with n; P within 0.03 kbar.
TEST(SampleSpots, ReplicatesAreUnbiased) {
  const AnalysisInput base = Spot(1, 0.16, 0.68);
  const AnalysisResult truth = EvaluateAnalysis(base);
  std::mt19937_64 random(20261231);
  std::normal_distribution<double> normal;
  constexpr int kReplicates = 2000;
  Workspace workspace;
  AnalysisResult r;
  double bias[2], se[2];
  const int counts[2] = {4, 16};
  for (int c = 0; c < 2; ++c) {
    double sum = 0, ss = 0, sumP = 0, plain = 0;
    for (int k = 0; k < kReplicates; ++k) {
      SampleSpots spots;
      AddNoisyHornblende(base, truth, counts[c], random, normal, workspace, r, spots);
      // The garnet and plagioclase as one spot each at the truth: the test
      // is of the hornblende spots' weights.
      spots.garnet.push_back({base.minerals[1], base.minerals[2], base.minerals[3]});
      spots.plagioclase.push_back(base.minerals[4]);
      const SampleResult s = EstimateSample(spots, DefaultCalibration(), Spots());
      ASSERT_TRUE(std::isfinite(s.t)) << s.noResultReason;
      const double e = s.t - truth.intersection.CrossT;
      {
        double pm = 0;
        for (const HornblendeSpot& h : spots.hornblende) {
          SampleSpots one = spots;
          one.hornblende = {h};
          pm += EstimateSample(one, DefaultCalibration(), {}).t - truth.intersection.CrossT;
        }
        plain += pm / counts[c];
      }
      sum += e;
      ss += e * e;
      sumP += s.p - truth.intersection.CrossP;
    }
    bias[c] = sum / kReplicates;
    se[c] = std::sqrt((ss / kReplicates - bias[c] * bias[c]) / (kReplicates - 1));
    EXPECT_LE(std::fabs(bias[c]), 1.0) << counts[c] << " spots";
    EXPECT_LE(std::fabs(bias[c] - plain / kReplicates), 0.15) << counts[c] << " spots";
    EXPECT_LE(std::fabs(sumP / kReplicates), 0.03) << counts[c] << " spots";
  }
  EXPECT_LE(std::fabs(bias[1] - bias[0]), 2 * std::hypot(se[0], se[1]));
}

// --- what is left out and what is said of it ---------------------------------

TEST(SampleMean, WarnedSpotsAreLeftOutAndSaid) {
  const AnalysisInput spot = Spot();
  const AnalysisResult r = EvaluateAnalysis(spot);
  AnalysisResult warned = r;
  warned.base.Formula.Warnings.items[0] = {SiteFraction::xNaA, 0.001, true};
  warned.base.Formula.Warnings.count = 1;
  AnalysisInput far = Spot(1.3);  // a warned spot far away would move the value if it counted
  SampleSpots spots;
  spots.hornblende = {MakeHornblendeSpot(spot, r), MakeHornblendeSpot(far, warned)};
  spots.garnet = {{spot.minerals[1], spot.minerals[2], spot.minerals[3]}};
  spots.plagioclase = {spot.minerals[4]};
  const SampleResult s = EstimateSample(spots, DefaultCalibration(), {});
  EXPECT_EQ(s.analyses, 1);
  EXPECT_EQ(s.leftOut, 1);
  EXPECT_EQ(s.warned, 1);
  EXPECT_LE(RelDiff(s.t, r.intersection.CrossT), 1e-9);
  EXPECT_EQ(s.noResultReason, "");

  spots.hornblende = {MakeHornblendeSpot(far, warned), MakeHornblendeSpot(far, warned)};
  const SampleResult none = EstimateSample(spots, DefaultCalibration(), {});
  EXPECT_EQ(none.analyses, 0);
  EXPECT_EQ(none.leftOut, 2);
  EXPECT_TRUE(std::isnan(none.t) && std::isnan(none.sdT) && std::isnan(none.fit));
  EXPECT_EQ(none.noResultReason, "all 2 hornblende spots warned");
  spots.hornblende = {MakeHornblendeSpot(spot, r)};
  spots.garnet.clear();
  EXPECT_EQ(EstimateSample(spots, DefaultCalibration(), {}).noResultReason, "no garnet spots");
}

// A rock hotter than the grid still has its mean assemblage evaluated, and
// the table says that it is extrapolated.
TEST(SampleMean, AboveTheGridIsEvaluatedAndMarked) {
  const SampleResult s = CollectOne({Spot(1, 0.42), Spot(1.01, 0.42), Spot(0.99, 0.42)}).result;
  ASSERT_EQ(s.noResultReason, "");
  EXPECT_GT(s.t, 800);
  EXPECT_TRUE(s.extrapolated);
  EXPECT_EQ(s.extrapolatedSpots, 3);
  EXPECT_EQ(s.hornblende, 3);
}

// The ferric-iron bracket of the mean hornblende: the least and the most
// ferric iron lie on either side of the calibration's own convention, and
// one spot's bracket is its analysis' --ferric-bracket.
TEST(SampleMean, FerricBracketSurroundsTheValue) {
  const SampleResult s = CollectOne({Spot(1.01), Spot(0.99)}).result;
  EXPECT_LE(std::min(s.ferricMinT, s.ferricMaxT), s.t);
  EXPECT_GE(std::max(s.ferricMinT, s.ferricMaxT), s.t);
  EXPECT_NE(s.ferricMinT, s.ferricMaxT);
  Workspace workspace;
  AnalysisResult scratch;
  const AnalysisInput spot = Spot();
  const FerricBracket b = EvaluateFerricBracket(spot, DefaultCalibration(), workspace, scratch);
  const SampleResult one = CollectOne({spot}).result;
  EXPECT_LE(RelDiff(one.ferricMinT, b.minT), 1e-12);
  EXPECT_LE(RelDiff(one.ferricMaxT, b.maxT), 1e-12);
  EXPECT_LE(RelDiff(one.ferricMinP, b.minP), 1e-12);
  EXPECT_LE(RelDiff(one.ferricMaxP, b.maxP), 1e-12);
}

// --- the labels of a text input --------------------------------------------

struct LabelCase {
  const char* what;
  const char* pattern;
  const char* label;
  const char* sample;  // null: no match
  const char* group;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class SampleLabelPattern : public testing::TestWithParam<LabelCase> {};

TEST_P(SampleLabelPattern, GivesTheSampleAndGroup) {
  const LabelCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    SampleLabels, SampleLabelPattern,
    testing::Values(
        LabelCase{"sample at the start", "^(?<sample>[A-Z]+-[0-9]+)", "GA-12 hbl 3", "GA-12", ""},
        LabelCase{"sample and group", "^(?<sample>\\S+) (?<group>rim|core)", "GA-12 rim 3",
                  "GA-12", "rim"},
        LabelCase{"unnamed groups before the named ones",
                  "(x)(?:y)(?<group>[a-z])_(?<sample>[0-9]+)", "xyq_77", "77", "q"},
        LabelCase{"parentheses in brackets", "[(](?<sample>[0-9]+)[)]", "spot (42)", "42", ""},
        LabelCase{"escaped parentheses", "\\((?<sample>[0-9]+)\\)", "spot (42)", "42", ""},
        LabelCase{"no match", "^(?<sample>[A-Z]+-[0-9]+)", "hbl of GA-12", nullptr, nullptr},
        LabelCase{"matched without the sample group", "^a|(?<sample>b)", "a", nullptr,
                  nullptr}),
    [](const auto& info) { return test::CaseName(info.param.what); });

struct LabelRefusal {
  const char* what;
  const char* pattern;
  const char* error;  // the start of the refusal
};

void PrintTo(const LabelRefusal& c, std::ostream* os) { *os << c.what; }

class SampleLabelRefusal : public testing::TestWithParam<LabelRefusal> {};

TEST_P(SampleLabelRefusal, SaysWhatIsWrong) {
  const LabelRefusal& c = GetParam();
  EXPECT_EQ(LabelSamplePattern::Check(c.pattern).rfind(c.error, 0), 0u)
      << c.pattern << ": " << LabelSamplePattern::Check(c.pattern);
}

INSTANTIATE_TEST_SUITE_P(
    SampleLabels, SampleLabelRefusal,
    testing::Values(
        LabelRefusal{"no sample group", "^\\S+", "needs a named group (?<sample>...)"},
        LabelRefusal{"another group name", "(?<rock>\\S+)",
                     "names a group other than (?<sample>...) and (?<group>...)"},
        LabelRefusal{"a group named twice", "(?<sample>a)(?<sample>b)",
                     "names the group sample twice"},
        LabelRefusal{"brackets not closed", "(?<sample>[a-", "is not a regular expression"}),
    [](const auto& info) { return test::CaseName(info.param.what); });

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

// The batch command's sample table: the old columns first, in their order
// (so that an older table is still recognised as one), then the new ones;
// the same spots paired by --pairing mean and --pairing all give the same
// sample table.
TEST(SampleTable, BatchWritesOneRowPerSampleWhateverThePairing) {
  TempDir dir;
  Export e;
  for (int k = 0; k < 3; ++k) AddAmphibolite(e, k);
  dir.Write("export.csv", e.Text());
  const test::BatchRun run =
      test::RunBatch(dir, {"--samples", "s.csv", "--garnet-spots", "all", "export.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string mean = test::ReadFile(dir.File("s.csv"));
  const std::vector<std::string> lines = Lines(mean);
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> header = Fields(lines[0]);
  const std::vector<std::string> expected = {
      "sample", "group", "n_analyses", "n_left_out", "T_C", "T_sd_C", "P_kbar", "P_sd_kbar",
      "TP_corr", "fit", "fit_limit", "T_sd_unscaled_C", "P_sd_unscaled_kbar", "T_shared_sd_C",
      "P_shared_sd_kbar", "T_sd_nocal_C", "P_sd_nocal_kbar", "T_min_C", "T_max_C",
      "P_min_kbar", "P_max_kbar", "method", "n_hbl", "n_grt", "n_pl", "n_warned",
      "n_extrapolated", "n_not_finite", "mswd", "ellipse_k", "outside_analyses", "extrapolated",
      "T_ferric_min_C", "T_ferric_max_C", "P_ferric_min_kbar", "P_ferric_max_kbar",
      "no_result_reason"};
  EXPECT_EQ(header, expected);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<std::string> f = Fields(lines[k + 1]);
    ASSERT_EQ(f.size(), expected.size());
    EXPECT_EQ(f[0], "GA-" + std::to_string(k + 1));
    EXPECT_EQ(f[21], "mean");
    EXPECT_EQ(f[22], "4");  // the hornblende spots
    EXPECT_EQ(f[23], "6");  // every garnet spot
    EXPECT_EQ(f[24], "3");
  }
  const test::BatchRun all =
      test::RunBatch(dir, {"--samples", "s.csv", "--pairing", "all", "--garnet-spots", "all",
                           "export.csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(test::ReadFile(dir.File("s.csv")), mean);
  for (const char* pairing : {"mean", "all"}) {
    const test::BatchRun spots =
        test::RunBatch(dir, {"--samples", pairing + std::string(".csv"), "--sample-method",
                             "spots", "--pairing", pairing, "--garnet-spots", "all",
                             "export.csv"});
    ASSERT_EQ(spots.status, 0) << spots.err;
  }
  EXPECT_EQ(test::ReadFile(dir.File("mean.csv")), test::ReadFile(dir.File("all.csv")));
  EXPECT_EQ(Fields(Lines(test::ReadFile(dir.File("all.csv")))[1])[21], "spots");
  // --systematic-sd rel:0 leaves the constants alone in the shared part.
  const test::BatchRun bare =
      test::RunBatch(dir, {"--samples", "s.csv", "--garnet-spots", "all", "--systematic-sd",
                           "rel:0", "export.csv"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_LT(std::stod(Fields(Lines(test::ReadFile(dir.File("s.csv")))[1])[13]),
            std::stod(Fields(lines[1])[13]));
  const test::BatchRun wrong = test::RunBatch(dir, {"--samples", "s.csv", "--sample-method",
                                                    "gls", "export.csv"});
  EXPECT_EQ(wrong.status, 2);
  const test::BatchRun alone = test::RunBatch(dir, {"--systematic-sd", "rel:0", "export.csv"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--systematic-sd needs --samples"), std::string::npos) << alone.err;

  // With the Monte Carlo its eleven columns follow; an existing sample table
  // is replaced without --force, a file that is not Pelorix's is not.
  const test::BatchRun mc = test::RunBatch(
      dir, {"--samples", "s.csv", "--monte-carlo", "200", "--threads", "1", "export.csv"});
  ASSERT_EQ(mc.status, 0) << mc.err;
  const std::vector<std::string> mcLines = Lines(test::ReadFile(dir.File("s.csv")));
  const std::vector<std::string> mcHeader = Fields(mcLines[0]);
  ASSERT_EQ(mcHeader.size(), expected.size() + 11);
  EXPECT_EQ(mcHeader[expected.size()], "mc_T_sd_C");
  EXPECT_EQ(mcHeader[expected.size() + 2], "mc_T_median_C");
  EXPECT_EQ(mcHeader[expected.size() + 9], "mc_P_shift_sd");
  EXPECT_EQ(mcHeader.back(), "linear_ok");
  const std::string last = Fields(mcLines[1]).back();
  EXPECT_TRUE(last == "true" || last == "false") << last;

  // A sample table of an earlier version, with the first 21 columns alone,
  // is one too: replaced without --force.
  dir.Write("old.csv", lines[0].substr(0, lines[0].find(",method,")) + "\r\nGA-1,,4,0\r\n");
  const test::BatchRun old = test::RunBatch(dir, {"--samples", "old.csv", "export.csv"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(test::ReadFile(dir.File("old.csv")).substr(0, 200), mean.substr(0, 200));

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

// A table's sample forms its mean garnet and plagioclase as --pairing mean
// does, from the spots' mean oxides recalculated once: with one hornblende
// spot the sample's mean assemblage is the one analysis that pairing makes,
// and its P-T that analysis' intersection to the last bit, with either
// garnet recalculation.
// The amphibolite's export with one hornblende spot, written to dir as
// one.csv.
void WriteOneSpotTable(const TempDir& dir) {
  Export e;
  AddAmphibolite(e, 1);
  std::string text = e.Text();
  // The rock's last three hornblende spots left out: one remains.
  for (int k = 0; k < 3; ++k) text.erase(text.rfind('\n', text.size() - 2) + 1);
  dir.Write("one.csv", text);
}

struct GarnetRecalculation {
  const char* name;
  GarnetFerric ferric;
  GarnetMn mn;
};

void PrintTo(const GarnetRecalculation& c, std::ostream* os) { *os << c.name; }

class SampleMeanMinerals : public testing::TestWithParam<GarnetRecalculation> {};

TEST_P(SampleMeanMinerals, AreThoseOfThePairingMean) {
  const GarnetRecalculation& c = GetParam();
  TempDir dir;
  WriteOneSpotTable(dir);
  TableOptions options;
  options.pairing = Pairing::kMean;
  options.garnetSpots = GarnetSpots::kAll;
  options.garnetFerric = c.ferric;
  options.garnetMn = c.mn;
  TableSource source(dir.File("one.csv"), options);
  ASSERT_EQ(source.Analyses().size(), 1u);
  SourceAnalysis a;
  ASSERT_TRUE(source.Next(a));
  Workspace workspace;
  AnalysisResult r;
  EvaluateAnalysis(a.input, DefaultCalibration(), workspace, r);
  SampleCollector collector;
  CollectTableSamples(dir.File("one.csv"), options, DefaultCalibration(), collector);
  ASSERT_EQ(collector.SampleCount(), 1u);
  const SampleResult s = collector.Combine(0).result;
  EXPECT_EQ(s.garnet, 6);
  EXPECT_EQ(s.plagioclase, 3);
  EXPECT_EQ(s.t, r.intersection.CrossT);
  EXPECT_EQ(s.p, r.intersection.CrossP);
}

INSTANTIATE_TEST_SUITE_P(
    SampleTable, SampleMeanMinerals,
    testing::Values(
        GarnetRecalculation{"as given", GarnetFerric::kNone, GarnetMn::kExclude},
        GarnetRecalculation{"charge balance, Mn dilutes", GarnetFerric::kChargeBalance,
                            GarnetMn::kDilute}),
    [](const auto& info) { return test::CaseName(info.param.name); });

// The batch command's results and sample tables of that one spot say the same
// intersection.
TEST(SampleTable, OneSpotsSampleTableSaysItsIntersection) {
  TempDir dir;
  WriteOneSpotTable(dir);
  const test::BatchRun run =
      test::RunBatch(dir, {"--pairing", "mean", "--garnet-spots", "all", "--csv", "r.csv",
                           "--samples", "s.csv", "one.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> results = Lines(test::ReadFile(dir.File("r.csv")));
  const std::vector<std::string> samples = Lines(test::ReadFile(dir.File("s.csv")));
  const std::vector<std::string> header = Fields(results[0]);
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                    header.begin());
  };
  ASSERT_LT(column("intersection_P_kbar"), header.size());
  // The results row's label is quoted: its commas split no field.
  std::vector<std::string> row(1);
  bool quoted = false;
  for (const char c : results[1]) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      row.emplace_back();
    } else if (c != '\r') {
      row.back() += c;
    }
  }
  ASSERT_EQ(row.size(), header.size());
  EXPECT_EQ(row[column("intersection_T_C")], Fields(samples[1])[4]);
  EXPECT_EQ(row[column("intersection_P_kbar")], Fields(samples[1])[6]);
}

// A sample in two tables averages the oxides of all its garnet and
// plagioclase spots; a table forgotten (an input that failed) takes its
// spots and their oxides away again.
TEST(SampleTable, SpotsOfSeveralInputsAreAveragedTogetherAndForgotten) {
  TempDir dir;
  Export a, b, both;
  AddAmphibolite(a, 0);
  AddAmphibolite(b, 1);
  AddAmphibolite(both, 0);
  AddAmphibolite(both, 1);
  // One sample name throughout.
  const auto renamed = [](std::string text) {
    for (std::size_t at; (at = text.find("GA-2")) != std::string::npos;) {
      text.replace(at, 4, "GA-1");
    }
    return text;
  };
  dir.Write("a.csv", a.Text());
  dir.Write("b.csv", renamed(b.Text()));
  dir.Write("both.csv", renamed(both.Text()));
  TableOptions options;
  options.garnetSpots = GarnetSpots::kAll;
  const auto collect = [&](SampleCollector& collector, const char* file, int input) {
    TableSource source(dir.File(file), options);
    HandTableSpots(source.Analyses(), input, collector);
    SourceAnalysis x;
    Workspace workspace;
    AnalysisResult r;
    while (source.Next(x)) {
      EvaluateAnalysis(x.input, DefaultCalibration(), workspace, r);
      collector.Add(input, x.input, r, &x.origin);
    }
  };
  SampleCollector one, two, merged;
  collect(one, "a.csv", 0);
  collect(two, "a.csv", 0);
  collect(two, "b.csv", 1);
  collect(merged, "both.csv", 0);
  const SampleResult spanning = two.Combine(0).result;
  const SampleResult single = merged.Combine(0).result;
  EXPECT_EQ(spanning.garnet, 12);
  EXPECT_EQ(spanning.plagioclase, 6);
  // The sums of two tables against one sum: equal but for their rounding.
  EXPECT_NEAR(spanning.t, single.t, 1e-9 * single.t);
  EXPECT_NEAR(spanning.p, single.p, 1e-9 * single.p);
  EXPECT_NEAR(spanning.sdT, single.sdT, 1e-9 * single.sdT);
  two.Forget(1);
  const SampleResult kept = two.Combine(0).result;
  const SampleResult alone = one.Combine(0).result;
  EXPECT_EQ(kept.garnet, 6);
  EXPECT_EQ(kept.t, alone.t);
  EXPECT_EQ(kept.p, alone.p);
  EXPECT_EQ(kept.sdT, alone.sdT);
}

TEST(SampleTable, TextInputsBySampleFromLabel) {
  TempDir dir;
  // Two rocks, two spots each; the garnet and plagioclase values of a rock
  // are the same, so they are one spot of each.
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
  EXPECT_EQ(Fields(lines[1])[23], "1");  // one garnet value: one spot
  EXPECT_EQ(Fields(lines[2])[0], "R2");
}

}  // namespace
}  // namespace pelorix
