// The Monte Carlo beside the linear propagation: its generator and sampler,
// its agreement with the unscaled linear sds on the worked analysis, its
// disagreement near a non-linearity, its reproducibility over thread counts,
// its progress hook (which changes no drawn number), and the batch command's
// options and table.
#include "calc/monte_carlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "batch_process.h"
#include "calc/grids.h"
#include "report/csv.h"
#include "report/results_columns.h"
#include "run/sample_table.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

AnalysisInput Input(std::initializer_list<double> minerals) {
  AnalysisInput in;
  in.label = "test";
  const double oxides[11] = {43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5};
  for (int i = 1; i <= 11; ++i) in.oxides[i] = oxides[i - 1];
  int i = 1;
  for (double v : minerals) in.minerals[i++] = v;
  return in;
}

const AnalysisInput kWorked = Input({0.2, 0.2, 0.58, 0.7});
// The worked amphibole with plagioclase An5: xAn = 0.05 against an sd of
// 0.029 (that of xAb = 0.95), and the barometers go as ln xAn^4 and ln xAn^2.
const AnalysisInput kAn5 = Input({0.2, 0.2, 0.58, 0.95});

MonteCarloOptions Options(long samples, int threads) {
  MonteCarloOptions o;
  o.samples = samples;
  o.threads = threads;
  return o;
}

double RelDiff(double mc, double linear) { return mc / linear - 1; }

TEST(MonteCarloGenerator, SplitMix64AndXoshiroReferenceOutputs) {
  // SplitMix64 from 0: the published first output.
  SplitMix64 m{0};
  EXPECT_EQ(m.Next(), 0xe220a8397b1dcdafULL);
  // xoshiro256** from the state {1, 2, 3, 4}: the reference sequence.
  Xoshiro256StarStar x({1, 2, 3, 4});
  EXPECT_EQ(x.Next(), 11520u);
  EXPECT_EQ(x.Next(), 0u);
  EXPECT_EQ(x.Next(), 1509978240u);
  EXPECT_EQ(x.Next(), 1215971899390074240u);
  // Streams differ by seed, analysis and block, and repeat exactly.
  EXPECT_NE(StreamSeed(1, 0, 0), StreamSeed(1, 1, 0));
  EXPECT_NE(StreamSeed(1, 0, 0), StreamSeed(1, 0, 1));
  EXPECT_NE(StreamSeed(1, 0, 0), StreamSeed(2, 0, 0));
  EXPECT_EQ(StreamSeed(7, 3, 5), StreamSeed(7, 3, 5));
  Xoshiro256StarStar a(42), b(42);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(a.Next(), b.Next());
  for (int k = 0; k < 1000; ++k) {
    const double u = a.Uniform();
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 1);
  }
}

TEST(MonteCarloGenerator, PortableLogMatchesTheLibraryWithinTwoUlp) {
  for (double s : {1e-300, 1e-10, 0.001, 0.1, 0.3, 0.5, 0.70710678, 0.7071068, 0.9, 0.999999,
                   1.0, 1.5, 2.0, 10.0, 12345.678}) {
    const double expected = std::log(s);
    const double ulp = std::fabs(std::nextafter(expected, 2 * expected) - expected);
    EXPECT_LE(std::fabs(PortableLog(s) - expected), 2 * (ulp > 0 ? ulp : 1e-300)) << s;
  }
  EXPECT_EQ(PortableLog(1.0), 0.0);
}

TEST(MonteCarloGenerator, NormalSamplerHasStandardMoments) {
  NormalSampler normal(StreamSeed(kDefaultMonteCarloSeed, 0, 0));
  const int n = 200000;
  double sum = 0, sum2 = 0, sum4 = 0;
  int beyond196 = 0;
  for (int k = 0; k < n; ++k) {
    const double z = normal.Next();
    sum += z;
    sum2 += z * z;
    sum4 += z * z * z * z;
    beyond196 += std::fabs(z) > 1.959964;
  }
  // Standard errors: mean 0.0022, variance 0.0032, kurtosis 0.011, tail 0.0004.
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(sum2 / n, 1, 0.015);
  EXPECT_NEAR(sum4 / n, 3, 0.05);
  EXPECT_NEAR(static_cast<double>(beyond196) / n, 0.05, 0.002);
}

// The worked analysis (8.9 kbar, 741 °C) with 100,000 samples. The figures
// of docs/uncertainty.md: the thermometer, the barometers and the average
// pressure agree with the linear sds within 0.4 %; the intersection's Monte
// Carlo sds are larger (T +2.1 %, P +7.5 %) since the linear propagation
// holds the slopes of the two lines fixed and the samples do not.
TEST(MonteCarlo, WorkedAnalysisAgreesWithTheUnscaledLinearSds) {
  const AnalysisResult base = EvaluateAnalysis(kWorked);
  const MonteCarloResult mc = RunMonteCarlo(base, Options(100000, 2), 0);
  EXPECT_EQ(mc.samples, 100000);
  EXPECT_EQ(mc.nonfinite, 0);
  EXPECT_TRUE(mc.linearOk);

  struct Case {
    const char* what;
    double mcSd, linearSd, low, high;  // measured relative difference within [low, high]
  };
  const Case cases[] = {
      {"thermometer at 5 kbar", mc.thermometer.sd, base.outputSd[kOutThermometer], -0.01, 0.01},
      {"tr-ts at 600 C", mc.barometers[0].sd, base.outputSd[1], -0.01, 0.01},
      {"tr-pa at 600 C", mc.barometers[1].sd, base.outputSd[2], -0.01, 0.01},
      {"tr-gl at 600 C", mc.barometers[2].sd, base.outputSd[3], -0.01, 0.01},
      {"average pressure at 600 C", mc.avP600.sd, mc.avP600SdUnscaled, -0.01, 0.01},
      {"intersection T", mc.crossT.sd, mc.crossSdTUnscaled, 0.01, 0.035},
      {"intersection P", mc.crossP.sd, mc.crossSdPUnscaled, 0.06, 0.09},
  };
  for (const Case& c : cases) {
    const double d = RelDiff(c.mcSd, c.linearSd);
    EXPECT_GE(d, c.low) << c.what << ": Monte Carlo " << c.mcSd << ", linear " << c.linearSd;
    EXPECT_LE(d, c.high) << c.what << ": Monte Carlo " << c.mcSd << ", linear " << c.linearSd;
  }

  // The unscaled linear values: the average's sd is the report's divided by
  // its fit (2.23 here), and the means lie at the linear values.
  EXPECT_NEAR(mc.avP600SdUnscaled * base.avPFit[kT600C], base.avPSd[kT600C], 1e-12);
  EXPECT_NEAR(mc.crossSdTUnscaled, 28.368, 1e-3);
  EXPECT_NEAR(mc.crossSdPUnscaled, 0.46822, 1e-5);
  EXPECT_NEAR(mc.crossT.mean, base.intersection.CrossT, 1.0);
  EXPECT_NEAR(mc.crossP.mean, base.intersection.CrossP, 0.01);
  EXPECT_NEAR(mc.avP600.mean, base.avP[kT600C], 0.01);
  EXPECT_NEAR(mc.crossCorr, 0.859, 0.005);
  EXPECT_LT(mc.crossT.p2_5, mc.crossT.p50);
  EXPECT_LT(mc.crossT.p50, mc.crossT.p97_5);
  // The table's own values are not touched: the linear ones with the
  // average's part scaled by the fit at the intersection's 741 °C (3.58).
  const IntersectionUncertainty scaled = base.crossUncertainty;
  EXPECT_NEAR(scaled.crossSdT, 31.067, 1e-3);
  EXPECT_NEAR(scaled.crossSdP, 1.17001, 1e-5);
}

// Plagioclase An5: the barometers' Monte Carlo sds are 40 % above the linear
// ones and their intervals lean towards high pressure.
TEST(MonteCarlo, SmallAnorthiteFractionIsNotLinear) {
  const AnalysisResult base = EvaluateAnalysis(kAn5);
  const MonteCarloResult mc = RunMonteCarlo(base, Options(20000, 2), 0);
  EXPECT_FALSE(mc.linearOk);
  EXPECT_EQ(mc.nonfinite, 0);
  for (int b = 0; b < 3; ++b) {
    const double d = RelDiff(mc.barometers[b].sd, base.outputSd[b + 1]);
    EXPECT_GT(d, 0.35) << "barometer " << b + 1;
    EXPECT_LT(d, 0.55) << "barometer " << b + 1;
  }
  EXPECT_NEAR(base.outputSd[1], 2.385, 1e-3);
  // The thermometer does not see plagioclase: it still agrees.
  EXPECT_NEAR(RelDiff(mc.thermometer.sd, base.outputSd[kOutThermometer]), 0, 0.02);
}

TEST(MonteCarlo, SameSeedSameBitsWithOneAndTwoThreads) {
  const AnalysisResult base = EvaluateAnalysis(kWorked);
  MonteCarloOptions one = Options(5000, 1), two = Options(5000, 2);
  one.cloudSize = two.cloudSize = 300;
  const MonteCarloResult a = RunMonteCarlo(base, one, 3);
  const MonteCarloResult b = RunMonteCarlo(base, two, 3);
  auto same = [](const MonteCarloStats& x, const MonteCarloStats& y) {
    return x.finite == y.finite && std::memcmp(&x.mean, &y.mean, sizeof x.mean) == 0 &&
           std::memcmp(&x.sd, &y.sd, sizeof x.sd) == 0 &&
           std::memcmp(&x.p2_5, &y.p2_5, sizeof x.p2_5) == 0 &&
           std::memcmp(&x.p97_5, &y.p97_5, sizeof x.p97_5) == 0;
  };
  EXPECT_TRUE(same(a.thermometer, b.thermometer));
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(a.barometers[k], b.barometers[k]));
  EXPECT_TRUE(same(a.avP600, b.avP600));
  EXPECT_TRUE(same(a.crossT, b.crossT));
  EXPECT_TRUE(same(a.crossP, b.crossP));
  EXPECT_EQ(std::memcmp(&a.crossCorr, &b.crossCorr, sizeof a.crossCorr), 0);
  ASSERT_EQ(a.cloud.size(), 300u);
  EXPECT_EQ(a.cloud, b.cloud);

  // Another seed or another analysis index draws other samples.
  MonteCarloOptions other = one;
  other.seed = 1;
  EXPECT_NE(RunMonteCarlo(base, other, 3).crossT.mean, a.crossT.mean);
  EXPECT_NE(RunMonteCarlo(base, one, 4).crossT.mean, a.crossT.mean);
}

// --- the progress hook -------------------------------------------------------

// Every double of a result, bit for bit.
bool SameStats(const MonteCarloStats& x, const MonteCarloStats& y) {
  return x.finite == y.finite && std::memcmp(&x.mean, &y.mean, sizeof x.mean) == 0 &&
         std::memcmp(&x.sd, &y.sd, sizeof x.sd) == 0 &&
         std::memcmp(&x.p2_5, &y.p2_5, sizeof x.p2_5) == 0 &&
         std::memcmp(&x.p50, &y.p50, sizeof x.p50) == 0 &&
         std::memcmp(&x.p97_5, &y.p97_5, sizeof x.p97_5) == 0;
}

bool SameResult(const MonteCarloResult& a, const MonteCarloResult& b) {
  bool same = a.samples == b.samples && a.nonfinite == b.nonfinite &&
              SameStats(a.thermometer, b.thermometer) && SameStats(a.avP600, b.avP600) &&
              SameStats(a.crossT, b.crossT) && SameStats(a.crossP, b.crossP) &&
              std::memcmp(&a.crossCorr, &b.crossCorr, sizeof a.crossCorr) == 0 &&
              a.cloud == b.cloud && a.linearOk == b.linearOk;
  for (int k = 0; k < kBarometerCount; ++k) {
    same = same && SameStats(a.barometers[k], b.barometers[k]);
  }
  return same;
}

// What a hook was told: each call's (done, total), in order of the calls.
struct ProgressLog {
  std::vector<std::pair<long, long>> calls;
  MonteCarloProgress Hook(long stopAfter = -1) {
    return [this, stopAfter](long done, long total) {
      calls.emplace_back(done, total);
      return stopAfter < 0 || static_cast<long>(calls.size()) < stopAfter;
    };
  }
};

// A hook's calls: one a block, done rising by one block's draws at a time
// (the short last block, in whatever order the threads end them) to total,
// total the draws asked for.
void ExpectEveryBlockTold(const ProgressLog& log, long draws) {
  const long blocks = (draws + kMonteCarloBlock - 1) / kMonteCarloBlock;
  ASSERT_EQ(static_cast<long>(log.calls.size()), blocks);
  const long shortBlock = draws % kMonteCarloBlock;
  int shortSteps = 0;
  long before = 0;
  for (const auto& [done, total] : log.calls) {
    EXPECT_EQ(total, draws);
    const long step = done - before;
    if (step != kMonteCarloBlock) {
      EXPECT_EQ(step, shortBlock) << done;
      ++shortSteps;
    }
    before = done;
  }
  EXPECT_EQ(shortSteps, shortBlock > 0 ? 1 : 0);
  EXPECT_EQ(log.calls.back().first, draws);
}

// Draws, threads: the hook told of every block, and the same bits as on
// one thread without it.
class MonteCarloProgressHook : public ::testing::TestWithParam<std::pair<long, int>> {};

TEST_P(MonteCarloProgressHook, ChangesNoDrawnNumber) {
  const auto [draws, threads] = GetParam();
  const AnalysisResult base = EvaluateAnalysis(kWorked);
  MonteCarloOptions plain = Options(draws, 1);
  plain.cloudSize = 500;
  const MonteCarloResult reference = RunMonteCarlo(base, plain, 2);
  MonteCarloOptions hooked = plain;
  hooked.threads = threads;
  ProgressLog log;
  hooked.progress = log.Hook();
  EXPECT_TRUE(SameResult(RunMonteCarlo(base, hooked, 2), reference));
  ExpectEveryBlockTold(log, draws);
}

INSTANTIATE_TEST_SUITE_P(DrawsAndThreads, MonteCarloProgressHook,
                         ::testing::Values(std::pair<long, int>{100, 1},
                                           std::pair<long, int>{5000, 1},
                                           std::pair<long, int>{5000, 3},
                                           std::pair<long, int>{3 * kMonteCarloBlock, 2}));

// A stop that comes once every block is done, by the hook's answer or by
// the cancel flag, keeps the whole result (it was once thrown away).
TEST(MonteCarloProgress, AStopAfterTheLastBlockKeepsTheResult) {
  const AnalysisResult base = EvaluateAnalysis(kWorked);
  const long draws = 3 * kMonteCarloBlock;
  const MonteCarloResult reference = RunMonteCarlo(base, Options(draws, 1), 0);
  for (int threads : {1, 2}) {
    MonteCarloOptions byAnswer = Options(draws, threads);
    byAnswer.progress = [](long done, long total) { return done < total; };
    EXPECT_TRUE(SameResult(RunMonteCarlo(base, byAnswer, 0), reference)) << threads;
    std::atomic<bool> cancel{false};
    MonteCarloOptions byFlag = Options(draws, threads);
    byFlag.cancel = &cancel;
    byFlag.progress = [&cancel](long done, long total) {
      if (done == total) cancel = true;
      return true;
    };
    EXPECT_TRUE(SameResult(RunMonteCarlo(base, byFlag, 0), reference)) << threads;
  }
}

// A hook that answers false stops the sampling as the cancel flag does: no
// block is taken after it on one thread.
TEST(MonteCarloProgress, FalseStopsTheSampling) {
  const AnalysisResult base = EvaluateAnalysis(kWorked);
  for (int threads : {1, 3}) {
    MonteCarloOptions o = Options(20 * kMonteCarloBlock, threads);
    ProgressLog log;
    o.progress = log.Hook(2);
    EXPECT_THROW(RunMonteCarlo(base, o, 0), MonteCarloCancelled) << threads;
    if (threads == 1) {
      EXPECT_EQ(log.calls.size(), 2u);
    }
    EXPECT_LT(log.calls.size(), 20u) << threads;
  }
}

// A sample's Monte Carlo, by the mean assemblage and by its spots, tells the
// same hook and draws the same numbers with it as without it.
TEST(MonteCarloProgress, SampleMonteCarloTellsItsDraws) {
  const Vector20 worked = test::WorkedExample();
  std::vector<AnalysisInput> spots;
  for (double f : {1.01, 0.99, 1.02}) {
    AnalysisInput in;
    for (int i = 1; i <= kOxideCount; ++i) in.oxides[i] = worked[i];
    for (int m = 1; m <= kMineralCount; ++m) in.minerals[m] = worked[kOxideCount + m];
    in.oxides[MgO] *= f;
    spots.push_back(in);
  }
  for (SampleMethod method : {SampleMethod::kMean, SampleMethod::kSpots}) {
    SampleOptions sampleOptions;
    sampleOptions.method = method;
    auto combine = [&](const MonteCarloOptions& mc) {
      SampleCollector collector(nullptr, true, DefaultCalibration(), sampleOptions);
      TableOrigin origin;
      origin.sample = "S-1";
      for (const AnalysisInput& a : spots) collector.Add(0, a, EvaluateAnalysis(a), &origin);
      return collector.Combine(0, &mc);
    };
    const long draws = 2500;
    const SampleRow plain = combine(Options(draws, 1));
    MonteCarloOptions hooked = Options(draws, 2);
    ProgressLog log;
    hooked.progress = log.Hook();
    const SampleRow told = combine(hooked);
    ASSERT_TRUE(plain.monteCarlo && told.monteCarlo);
    EXPECT_EQ(plain.monteCarlo->t.finite, draws);
    EXPECT_TRUE(SameStats(plain.monteCarlo->t, told.monteCarlo->t));
    EXPECT_TRUE(SameStats(plain.monteCarlo->p, told.monteCarlo->p));
    ExpectEveryBlockTold(log, draws);
  }
}

TEST(MonteCarlo, LinearOkRule) {
  const MonteCarloResult r = test::AgreeingMonteCarlo();
  EXPECT_TRUE(LinearAgrees(r));

  MonteCarloResult t = r;
  t.crossSdPUnscaled = 1 / 1.24;  // Monte Carlo 24 % above
  EXPECT_TRUE(LinearAgrees(t));
  t.crossSdPUnscaled = 1 / 1.26;
  EXPECT_FALSE(LinearAgrees(t));
  t = r;
  t.outputSd[1] = 1 / 0.74;  // 26 % below
  EXPECT_FALSE(LinearAgrees(t));
  t = r;
  t.barometers[2].p97_5 = 1.96 * 1.6;  // upper half 1.6 times the lower
  EXPECT_FALSE(LinearAgrees(t));
  t.barometers[2].p97_5 = 1.96 * 1.4;
  EXPECT_TRUE(LinearAgrees(t));
  t = r;
  t.nonfinite = 11;  // 1.1 % of the samples
  EXPECT_FALSE(LinearAgrees(t));
  t.nonfinite = 10;
  EXPECT_TRUE(LinearAgrees(t));
  t = r;
  t.crossT.sd = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(LinearAgrees(t));
}

// CheckLinear names the first test of the rule that fails, with its numbers.
TEST(MonteCarlo, CheckLinearNamesTheTestThatFailed) {
  const MonteCarloResult r = test::AgreeingMonteCarlo();
  using Test = LinearCheck::Test;
  EXPECT_EQ(CheckLinear(r).test, Test::kNone);

  struct Case {
    const char* what;
    std::function<void(MonteCarloResult&)> change;
    Test test;
    std::string quantity;
    double value;
  };
  const Case cases[] = {
      {"P (tr-gl) sd 40 % above", [](MonteCarloResult& t) { t.outputSd[2] = 1 / 1.4; },
       Test::kSd, "P (tr-gl) at 600 °C", 0.4},
      {"intersection P sd 30 % below", [](MonteCarloResult& t) { t.crossP.sd = 0.7; },
       Test::kSd, "intersection P", -0.3},
      {"average's interval twice as long above",
       [](MonteCarloResult& t) { t.avP600.p97_5 = 2 * 1.96; }, Test::kAsymmetry,
       "average pressure at 600 °C", 2},
      // The thermometer comes first in the rule, before the intersection.
      {"two fail: the first is named",
       [](MonteCarloResult& t) {
         t.crossT.sd = 2;
         t.thermometer.p2_5 = -1.96 * 1.6;
       },
       Test::kAsymmetry, "T (gt-hb) at 5 kbar", 1 / 1.6},
      {"3 % of the samples not finite", [](MonteCarloResult& t) { t.nonfinite = 30; },
       Test::kNonfinite, "", 0.03},
  };
  for (const Case& c : cases) {
    MonteCarloResult t = r;
    c.change(t);
    const LinearCheck check = CheckLinear(t);
    EXPECT_EQ(check.test, c.test) << c.what;
    EXPECT_EQ(MonteCarloQuantityName(check.quantity), c.quantity) << c.what;
    EXPECT_NEAR(check.value, c.value, 1e-12) << c.what;
    EXPECT_FALSE(LinearAgrees(t)) << c.what;
  }
}

// The samples estimate ferric iron by the base evaluation's convention: with
// the least ferric iron (none for the worked analysis, so every sample
// estimates it again) the cloud stays at the base values and agrees with the
// linear sds, which were taken by the same convention.
TEST(MonteCarlo, SamplesFollowTheFerricConvention) {
  Calibration least = DefaultCalibration();
  least.Ferric = AmphiboleFerric::kMin;
  const AnalysisResult base = EvaluateAnalysis(kWorked, least);
  ASSERT_EQ(base.variables[Fe2O3], 0);
  const MonteCarloResult mc = RunMonteCarlo(base, Options(5000, 2), 0);
  EXPECT_NEAR(mc.thermometer.mean, base.base.TgthbGrid[kP5kbar], 2);
  EXPECT_NEAR(RelDiff(mc.thermometer.sd, base.outputSd[kOutThermometer]), 0, 0.05);
  EXPECT_NEAR(mc.crossT.mean, base.intersection.CrossT, 5);
}

// --oxide-sd rel:0.02 on the worked analysis: every Monte Carlo sd lies
// within 25 % of its linear one. The 95 % interval of P (tr-gl) is not
// symmetric, though (its small xNaM4, 0.065, bends the barometer within 2 %
// of SiO2), so linear_ok is false for that reason alone.
TEST(MonteCarlo, TwoPerCentOfEachOxideAgreesInItsSds) {
  Calibration model = DefaultCalibration();
  model.OxideBasis = OxideSdBasis::kWtPercent;
  model.OxideRelSd = 0.02;
  model.OxideAbsSd = 0;
  const AnalysisResult base = EvaluateAnalysis(kWorked, model);
  for (int i = 1; i <= kOxideCount; ++i) {
    EXPECT_NEAR(base.inputSd[i], 0.02 * base.variables[i], 1e-15) << OxideName(i);
  }
  const MonteCarloResult mc = RunMonteCarlo(base, Options(20000, 2), 0);
  MonteCarloResult sdsOnly = mc;
  for (MonteCarloStats* q : {&sdsOnly.thermometer, &sdsOnly.barometers[0], &sdsOnly.barometers[1],
                             &sdsOnly.barometers[2], &sdsOnly.avP600, &sdsOnly.crossT,
                             &sdsOnly.crossP}) {
    q->p2_5 = q->p50 - 1;  // intervals made symmetric: only the sds are tested
    q->p97_5 = q->p50 + 1;
  }
  EXPECT_EQ(CheckLinear(sdsOnly).test, LinearCheck::Test::kNone)
      << MonteCarloQuantityName(CheckLinear(sdsOnly).quantity);
  const LinearCheck check = CheckLinear(mc);
  EXPECT_EQ(check.test, LinearCheck::Test::kAsymmetry);
  EXPECT_STREQ(MonteCarloQuantityName(check.quantity), "P (tr-gl) at 600 °C");
}

// The worked analysis, An5, and one with xAlM2 below 0.015 (a warning on
// standard error, from the base evaluation only).
const char* kAnalyses =
    "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n"
    "An5\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.95\n"
    "small xAlM2\n43.44 1.84 9.57 0.03 0 17.29 0.22 12.59 11.69 1.23 0.97\n"
    "0.220 0.277 0.460 0.614\n*\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(MonteCarloBatch, TableGainsItsColumnsAndTheReportStaysTheSame) {
  TempDir dir;
  dir.Write("rock.txt", test::kHeader + kAnalyses);
  const test::BatchRun plain = test::RunBatch(dir, {"--csv", "plain.csv", "rock.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string plainReport = ReadFile(dir.File("rock_o.txt"));
  const test::BatchRun one = test::RunBatch(
      dir, {"--csv", "one.csv", "--monte-carlo", "3000", "--threads", "1", "rock.txt"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadFile(dir.File("rock_o.txt")), plainReport);
  EXPECT_EQ(one.err, plain.err);
  const test::BatchRun two = test::RunBatch(
      dir, {"--csv", "two.csv", "--monte-carlo", "3000", "--threads", "2", "rock.txt"});
  ASSERT_EQ(two.status, 0) << two.err;

  const std::string plainTable = ReadFile(dir.File("plain.csv"));
  const std::string mcTable = ReadFile(dir.File("one.csv"));
  EXPECT_EQ(ReadFile(dir.File("two.csv")), mcTable);
  EXPECT_EQ(plainTable.find("mc_"), std::string::npos);
  EXPECT_EQ(plainTable, CsvHeader() + plainTable.substr(CsvHeader().size()));

  // Each line of the Monte Carlo table is the plain line with 20 more fields
  // before the details (whose fields hold no comma).
  const std::vector<std::string> p = Lines(plainTable), m = Lines(mcTable);
  ASSERT_EQ(p.size(), 4u);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0] + "\r\n", CsvHeaderMonteCarlo());
  std::vector<std::string> linearOk;
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::size_t cut = p[k].size();
    for (std::size_t d = 0; d < DetailColumns().size(); ++d) cut = p[k].rfind(',', cut - 1);
    const std::string head = p[k].substr(0, cut + 1), details = p[k].substr(cut);
    ASSERT_TRUE(m[k].starts_with(head)) << m[k];
    ASSERT_TRUE(m[k].ends_with(details)) << m[k];
    const std::string extra = m[k].substr(head.size(), m[k].size() - head.size() - details.size());
    EXPECT_EQ(std::count(extra.begin(), extra.end(), ','), 19) << extra;
    linearOk.push_back(extra.substr(extra.rfind(',') + 1));
  }
  EXPECT_EQ(linearOk, (std::vector<std::string>{"linear_ok", "true", "false", "false"}));
  // The samples write no warnings: standard error is that of the plain run,
  // one warning for the third analysis.
  EXPECT_NE(plain.err.find("xAlM2"), std::string::npos) << plain.err;

  // A table with the Monte Carlo columns is a results table: it may be
  // replaced without --force, by either kind.
  const test::BatchRun again = test::RunBatch(dir, {"--csv", "one.csv", "rock.txt"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir.File("one.csv")), plainTable);
}

TEST(MonteCarloBatch, UsageErrors) {
  TempDir dir;
  dir.Write("rock.txt", test::kHeader + kAnalyses);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--monte-carlo", "100", "rock.txt"}, "--monte-carlo needs --csv TABLE"},
      {{"--csv", "t.csv", "--monte-carlo", "0", "rock.txt"}, "needs a number of samples"},
      {{"--csv", "t.csv", "--monte-carlo", "1e3", "rock.txt"}, "needs a number of samples"},
      {{"--csv", "t.csv", "--monte-carlo", "10000001", "rock.txt"},
       "needs a number of samples from 1 to 10000000"},
      {{"--csv", "t.csv", "--seed", "5", "rock.txt"}, "--seed needs --monte-carlo"},
      {{"--csv", "t.csv", "--threads", "2", "rock.txt"}, "--threads needs --monte-carlo"},
      {{"--csv", "t.csv", "--monte-carlo", "10", "--threads", "0", "rock.txt"},
       "needs a number of threads"},
      {{"--csv", "t.csv", "--monte-carlo", "10", "--seed", "-1", "rock.txt"},
       "--seed needs a whole number"},
  };
  for (const Case& c : cases) {
    const test::BatchRun run = test::RunBatch(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("rock_o.txt"))) << c.message;
  }
  // The help states the default seed.
  const test::BatchRun help = test::RunBatch(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--seed S     seed of the Monte Carlo (default " +
                          std::to_string(kDefaultMonteCarloSeed) + ")"),
            std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace pelorix
