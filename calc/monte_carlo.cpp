#include "calc/monte_carlo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <mutex>
#include <system_error>
#include <thread>

#include "calc/average_pressure.h"
#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/intersection.h"
#include "calc/linear_algebra.h"
#include "calc/oxides.h"

namespace pelorix {

// The state only steps by an odd constant, so it passes through all 2^64 values before repeating;
// the mixing works on a copy and never feeds back into the state.
std::uint64_t SplitMix64::Next() {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The four state words must not all be zero, or the generator would return zero for ever.
// Consecutive SplitMix64 outputs differ from one another, so at most one of them can be zero.
Xoshiro256StarStar::Xoshiro256StarStar(std::uint64_t seed) {
  SplitMix64 m{seed};
  for (std::uint64_t& w : s_) w = m.Next();
}

namespace {
// k must lie in 1..63: with k = 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

std::uint64_t Xoshiro256StarStar::Next() {
  const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  // Taken before s_[1] is changed below; the order of the following updates is part of the
  // generator, and changing it gives another sequence.
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result is an exact multiple of
// 2^-53 in [0, 1) and never rounds up to 1.
double Xoshiro256StarStar::Uniform() {
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

// Mixes between the two xors so that the numbers cannot cancel or change places: a plain xor of
// all three would give analysis 1, block 2 the same seed as analysis 2, block 1.
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t analysis, std::uint64_t block) {
  SplitMix64 m{seed};
  m.state = m.Next() ^ analysis;
  m.state = m.Next() ^ block;
  return m.Next();
}

// Natural logarithm from frexp and basic arithmetic alone, so that the samples do not hang on the
// C library's log. Zero gives minus infinity, a negative number or NaN gives NaN. For s = 8, frexp
// returns m = 0.5 and e = 4; the adjustment makes them 1 and 3, f is 0 and the result is 3 ln 2.
double PortableLog(double s) {
  if (!(s > 0)) return s == 0 ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(s)) return s;
  int e = 0;
  double m = std::frexp(s, &e);  // exact: s = m 2^e, m in [0.5, 1)
  // Moves m into about [0.707, 1.414), centred on 1, which keeps f small enough for the short
  // series.
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  const double f = (m - 1) / (m + 1);  // |f| <= 0.1716; m - 1 is exact
  const double f2 = f * f;
  // 2 atanh(f) = 2 f (1 + f^2/3 + f^4/5 + ... + f^24/25), by Horner.
  double sum = 1.0 / 25;
  for (int k = 11; k >= 0; --k) sum = sum * f2 + 1.0 / (2 * k + 1);
  // ln 2 split so that e * kLn2Hi is exact for |e| < 2^11.
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  // The small parts are added together first and the large exact part last, which keeps the low
  // bits of kLn2Lo from being lost early.
  return e * kLn2Hi + (2 * f * sum + e * kLn2Lo);
}

// The polar method: a point drawn evenly inside the unit circle yields two independent standard
// normals, u * f and v * f. The second is kept for the next call, so every other call draws no
// uniforms.
double NormalSampler::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    // u is drawn before v in separate statements, which fixes the order in which the stream is
    // used. Points outside the circle are rejected, as is s = 0, where the division below would
    // fail.
    u = 2 * generator_.Uniform() - 1;
    v = 2 * generator_.Uniform() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double f = std::sqrt(-2 * PortableLog(s) / s);  // sqrt is correctly rounded
  spare_ = v * f;
  haveSpare_ = true;
  return u * f;
}

namespace {

// The per-sample quantities, in this order in the value table.
// The thermometer, then barometer b at kQThermometer + b, then the average
// pressure and the intersection.
enum Quantity : int {
  // With three barometers the thermometer is 0, the barometers 1 to 3, the average pressure 4 and
  // the intersection 5 and 6, seven quantities in all.
  kQThermometer = 0,
  kQAvP600 = kBarometerCount + 1,
  kQCrossT,
  kQCrossP,
  kQuantityCount
};
static_assert(kQuantityCount == kMonteCarloQuantities);

// What every sample shares: the centre, the Cholesky factor of the active
// block of the input covariance and the weights of the average.
struct Plan {
  Vector20 centre;
  // Maps a position in the factor, from 0, to a variable's slot in a Vector20, from 1.
  int active[kVariableCount];
  int activeCount = 0;
  double chol[kVariableCount][kVariableCount] = {};
  AverageWeights weights;
  AmphiboleFerric ferric = AmphiboleFerric::kMidpoint;  // as the base evaluation's
};

void BuildPlan(const AnalysisResult& base, Plan& plan) {
  plan.centre = base.variables;
  for (int i = 1; i <= kVariableCount; ++i) {
    if (base.inputActive[i]) plan.active[plan.activeCount++] = i;
  }
  // Cholesky factor L (lower) of the active block: V = L L^T. A pivot that is
  // not positive (a degenerate block) leaves its column zero.
  const int n = plan.activeCount;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      plan.chol[i][j] = base.inputCov(plan.active[i], plan.active[j]);
    }
  }
  SemiDefiniteCholesky(&plan.chol[0][0], n, kVariableCount);
  plan.weights = BaseAverageWeights(base);
  plan.ferric = base.ferric;
}

// The weights of 600 °C serve at every grid temperature t. Dividing by s2 makes them sum to 1; a
// singular covariance gives NaN, which the statistics later leave out.
double Average(const AverageWeights& w, const Matrix20& baroGrid, int t) {
  if (w.singular) return std::numeric_limits<double>::quiet_NaN();
  double s1 = 0;
  for (int i = 1; i <= kBarometerCount; ++i) s1 += baroGrid(i, t) * w.colSum[i - 1];
  return s1 / w.s2;
}

// Samples [first, first + count) into values (quantity q of sample k at
// q * total + k).
void RunBlock(const Plan& plan, std::uint64_t streamSeed, long first, long count, long total,
              EvaluationResults& scratch, double* values) {
  // A new sampler for each block also drops any spare normal, so no block depends on what was
  // drawn before it.
  NormalSampler normal(streamSeed);
  const int n = plan.activeCount;
  double z[kVariableCount];
  for (long k = first; k < first + count; ++k) {
    // All n normals are drawn before any is used, so each sample takes the same number from the
    // stream whatever the factor holds.
    for (int a = 0; a < n; ++a) z[a] = normal.Next();
    Vector20 x = plan.centre;
    for (int a = 0; a < n; ++a) {
      double d = 0;
      // The factor is lower triangular, so variable a depends only on z[0..a]; the sums L z have
      // the covariance L L^T.
      for (int b = 0; b <= a; ++b) d += plan.chol[a][b] * z[b];
      x[plan.active[a]] = plan.centre[plan.active[a]] + d;
    }
    Vector20 avP;
    Intersection cross;
    EvaluateDrawn(x, plan.weights, plan.ferric, scratch, avP, cross);
    // Each quantity occupies a contiguous run of the table, as SampleStatistics expects: with
    // total = 10000, quantity 4 of sample 3 is at 40003. Blocks cover separate ranges of k, so
    // their writes need no lock.
    values[kQThermometer * total + k] = scratch.TgthbGrid[kP5kbar];
    for (int b = 1; b <= kBarometerCount; ++b) {
      values[(kQThermometer + b) * total + k] = scratch.BaroGrid(b, kT600C);
    }
    values[kQAvP600 * total + k] = avP[kT600C];
    values[kQCrossT * total + k] = cross.CrossT;
    values[kQCrossP * total + k] = cross.CrossP;
  }
}

// Percentile p (0..1) of sorted values, linear between order statistics
// (the (n - 1) p-th, counted from 0).
double Percentile(const std::vector<double>& sorted, double p) {
  // Five values and p = 0.025 give h = 0.1, a tenth of the way from the smallest to the second.
  // sorted must not be empty; a single value is returned as it is.
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

}  // namespace

// Non-finite values are dropped first and s.finite tells how many remain. None left gives NaN
// throughout, and a single one gives a NaN sd because of the division by n - 1. work is a buffer
// reused between calls; its former contents are lost.
MonteCarloStats SampleStatistics(const double* v, long n, std::vector<double>& work) {
  MonteCarloStats s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  work.clear();
  for (long k = 0; k < n; ++k) {
    if (std::isfinite(v[k])) work.push_back(v[k]);
  }
  s.finite = static_cast<long>(work.size());
  if (work.empty()) {
    s.mean = s.sd = s.p2_5 = s.p50 = s.p97_5 = nan;
    return s;
  }
  // Sums in sample order.
  double sum = 0;
  for (double x : work) sum += x;
  s.mean = sum / static_cast<double>(work.size());
  double ss = 0;
  for (double x : work) ss += (x - s.mean) * (x - s.mean);
  s.sd = work.size() > 1 ? std::sqrt(ss / static_cast<double>(work.size() - 1)) : nan;
  // Sorting comes after the sums, since adding in another order could change their last bits.
  std::sort(work.begin(), work.end());
  s.p2_5 = Percentile(work, 0.025);
  s.p50 = Percentile(work, 0.5);
  s.p97_5 = Percentile(work, 0.975);
  return s;
}

AverageWeights BaseAverageWeights(const AnalysisResult& base) {
  // The inverse of the barometers' covariance at 600 °C, as the report's
  // average takes it; the weights sum its columns, as that average does.
  AverageWeights w;
  Matrix20 m;
  InvertMatrix(base.outputCov, m, kBarometerCount, kBarometerCount, kBarometerCount,
               w.singular);
  AverageWeightSums(m, kBarometerCount, SumOrder::kColumns, w.colSum, w.s2);
  return w;
}

void EvaluateDrawn(Vector20& x, const AverageWeights& weights, AmphiboleFerric ferric,
                   EvaluationResults& scratch, Vector20& avP, Intersection& cross) {
  // Fe2O3 as the base evaluation left it counts as given: no new estimate
  // unless a sample draws it below the estimate's threshold.
  Vector20 out;
  // The full grids are computed because the two lines need the points at 5 and 15 kbar and at 400
  // and 800 °C. x may come back with its iron oxides rewritten.
  EvaluateEquilibria(OxideTable(), x, out, scratch, ferric);
  // Only these three slots of avP are filled: the line uses 400 and 800 °C, while 600 °C is a
  // result of its own.
  avP[kT400C] = Average(weights, scratch.BaroGrid, kT400C);
  avP[kT600C] = Average(weights, scratch.BaroGrid, kT600C);
  avP[kT800C] = Average(weights, scratch.BaroGrid, kT800C);
  ComputeIntersection(scratch.TgthbGrid, avP, cross);
}

// The difference is relative to the linear sd: 1.1 against 1 gives 0.1. A ratio that is not finite
// counts as disagreement.
bool LinearSdAgrees(double mcSd, double linearSd) {
  const double d = std::fabs(mcSd / linearSd - 1);
  return std::isfinite(d) && d <= kLinearSdTolerance;
}

// Compares the two halves of the 95 % interval: percentiles 4, 6 and 9 give 3 / 2 = 1.5. The limit
// and its reciprocal bound the ratio, so a skew to either side is treated alike.
bool IntervalSymmetric(const MonteCarloStats& s) {
  const double upper = s.p97_5 - s.p50, lower = s.p50 - s.p2_5;
  if (upper == 0 && lower == 0) return true;  // a quantity that does not vary
  const double ratio = upper / lower;
  return std::isfinite(ratio) && ratio <= kLinearAsymmetryLimit &&
         ratio >= 1 / kLinearAsymmetryLimit;
}

const char* MonteCarloQuantityName(int q) {
  // Built once, on the first call, and kept to the end of the program, so the returned pointers
  // stay valid.
  static const std::array<std::string, kMonteCarloQuantities> kNames = [] {
    std::array<std::string, kMonteCarloQuantities> names;
    names[kQThermometer] = std::string(EquilibriumAt(kOutThermometer).name) + " at 5 kbar";
    for (int b = 1; b <= kBarometerCount; ++b) {
      names[kQThermometer + b] = std::string(EquilibriumAt(b).name) + " at 600 °C";
    }
    names[kQAvP600] = "average pressure at 600 °C";
    names[kQCrossT] = "intersection T";
    names[kQCrossP] = "intersection P";
    return names;
  }();
  return q >= 0 && q < kMonteCarloQuantities ? kNames[q].c_str() : "";
}

// Stops at the first failure and reports only that one: for each quantity the sd is tested before
// the asymmetry, and the share of non-finite samples comes last. With no samples the first sd is
// NaN, so the check fails there.
LinearCheck CheckLinear(const MonteCarloResult& r) {
  // The quantities in the order of the rule, each with its linear sd.
  std::array<std::pair<const MonteCarloStats*, double>, kMonteCarloQuantities> pairs;
  // outputSd counts from 0 here, so output k is at k - 1.
  pairs[kQThermometer] = {&r.thermometer, r.outputSd[kOutThermometer - 1]};
  for (int b = 0; b < kBarometerCount; ++b) {
    pairs[kQThermometer + 1 + b] = {&r.barometers[b], r.outputSd[b]};
  }
  pairs[kQAvP600] = {&r.avP600, r.avP600SdUnscaled};
  pairs[kQCrossT] = {&r.crossT, r.crossSdTUnscaled};
  pairs[kQCrossP] = {&r.crossP, r.crossSdPUnscaled};
  LinearCheck c;
  for (int q = 0; q < kMonteCarloQuantities; ++q) {
    const MonteCarloStats& stats = *pairs[q].first;
    const double linear = pairs[q].second;
    const double d = std::fabs(stats.sd / linear - 1);
    if (!(std::isfinite(d) && d <= kLinearSdTolerance)) {
      c.test = LinearCheck::Test::kSd;
      c.quantity = q;
      c.mc = stats.sd;
      c.linear = linear;
      // Signed, unlike d, so the result shows whether the sampled sd is larger or smaller than the
      // linear one.
      c.value = stats.sd / linear - 1;
      return c;
    }
    const double upper = stats.p97_5 - stats.p50, lower = stats.p50 - stats.p2_5;
    if (upper == 0 && lower == 0) continue;  // a quantity that does not vary
    const double ratio = upper / lower;
    if (!(std::isfinite(ratio) && ratio <= kLinearAsymmetryLimit &&
          ratio >= 1 / kLinearAsymmetryLimit)) {
      c.test = LinearCheck::Test::kAsymmetry;
      c.quantity = q;
      c.mc = stats.sd;
      c.linear = linear;
      c.value = ratio;
      return c;
    }
  }
  if (!(static_cast<double>(r.nonfinite) <=
        kLinearNonfiniteLimit * static_cast<double>(r.samples))) {
    c.test = LinearCheck::Test::kNonfinite;
    c.value = static_cast<double>(r.nonfinite) / static_cast<double>(r.samples);
  }
  return c;
}

bool LinearAgrees(const MonteCarloResult& r) {
  return CheckLinear(r).test == LinearCheck::Test::kNone;
}

void ForEachBlock(long blocks, const MonteCarloOptions& options,
                  const std::function<void(long block, EvaluationResults& scratch)>& work) {
  std::atomic<long> nextBlock{0};
  // The first exception of a thread, raised once all have ended; the others
  // stop taking blocks when one has failed.
  std::exception_ptr failure;
  std::mutex failureLock;
  std::atomic<bool> failed{false};
  // The draws of the blocks done, told to options.progress under its own
  // lock, so that its calls follow one another with done increasing.
  long drawsDone = 0;
  std::mutex progressLock;
  std::atomic<bool> stopped{false};
  // A stop that lands once every block is done leaves the sampling whole.
  std::atomic<long> blocksDone{0};
  auto worker = [&] {
    try {
      auto scratch = std::make_unique<EvaluationResults>();
      for (;;) {
        if (failed.load() || stopped.load() ||
            (options.cancel != nullptr && options.cancel->load())) {
          break;
        }
        const long b = nextBlock.fetch_add(1);
        if (b >= blocks) break;
        work(b, *scratch);
        blocksDone.fetch_add(1);
        if (options.progress) {
          const long first = b * kMonteCarloBlock;
          const long count = std::clamp<long>(options.samples - first, 0, kMonteCarloBlock);
          const std::lock_guard<std::mutex> hold(progressLock);
          drawsDone += count;
          if (!options.progress(drawsDone, options.samples)) stopped = true;
        }
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  long threads = options.threads > 0 ? options.threads
                                     : static_cast<long>(std::thread::hardware_concurrency());
  threads = std::max(1L, std::min(threads, blocks));
  if (threads == 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    try {
      for (long t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the blocks are shared among those that
      // started, with the same results.
    }
    worker();
    for (std::thread& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (blocksDone.load() < blocks &&
      (stopped.load() || (options.cancel != nullptr && options.cancel->load()))) {
    throw MonteCarloCancelled();
  }
}

MonteCarloResult RunMonteCarlo(const AnalysisResult& base, const MonteCarloOptions& options,
                               std::uint64_t analysisIndex) {
  MonteCarloResult r;
  const long n = options.samples > 0 ? options.samples : 0;
  r.samples = n;

  // The linear counterparts.
  for (int k = 1; k <= kOutputCount; ++k) r.outputSd[k - 1] = base.outputSd[k];
  // The unscaled form is the one to compare with, since the samples' average pressure is not
  // widened by the fit either.
  const IntersectionUncertainty unscaled =
      UnscaledIntersectionCovariance(base.outputCov, base.outputSd, base.intersection);
  r.avP600SdUnscaled = unscaled.sdP;
  r.crossSdTUnscaled = unscaled.crossSdT;
  r.crossSdPUnscaled = unscaled.crossSdP;
  r.crossCorrUnscaled = unscaled.crossCorr;

  auto plan = std::make_unique<Plan>();
  BuildPlan(base, *plan);

  // Sized before the threads start, so the pointer they write through stays valid.
  std::vector<double> values(static_cast<std::size_t>(n) * kQuantityCount);
  // Rounded up: 1001 samples in blocks of 500 would make 3 blocks, the last with one sample.
  const long blocks = (n + kMonteCarloBlock - 1) / kMonteCarloBlock;
  ForEachBlock(blocks, options, [&](long b, EvaluationResults& scratch) {
    const long first = b * kMonteCarloBlock;
    const long count = std::min<long>(kMonteCarloBlock, n - first);
    RunBlock(*plan, StreamSeed(options.seed, analysisIndex, static_cast<std::uint64_t>(b)),
             first, count, n, scratch, values.data());
  });

  // Everything below runs in sample order, whatever thread made each sample.
  std::vector<double> work;
  work.reserve(static_cast<std::size_t>(n));
  const double* v = values.data();
  r.thermometer = SampleStatistics(v + kQThermometer * n, n, work);
  for (int b = 0; b < kBarometerCount; ++b) {
    r.barometers[b] = SampleStatistics(v + (kQThermometer + 1 + b) * n, n, work);
  }
  r.avP600 = SampleStatistics(v + kQAvP600 * n, n, work);
  r.crossT = SampleStatistics(v + kQCrossT * n, n, work);
  r.crossP = SampleStatistics(v + kQCrossP * n, n, work);

  for (long k = 0; k < n; ++k) {
    bool finite = true;
    for (int q = 0; q < kQuantityCount; ++q) finite = finite && std::isfinite(v[q * n + k]);
    // A sample counts once, however many of its quantities are not finite.
    if (!finite) ++r.nonfinite;
  }

  // The intersection's T-P correlation over the samples where both are finite.
  const double* ct = v + kQCrossT * n;
  const double* cp = v + kQCrossP * n;
  double st = 0, sp = 0;
  long pairs = 0;
  for (long k = 0; k < n; ++k) {
    if (std::isfinite(ct[k]) && std::isfinite(cp[k])) {
      st += ct[k];
      sp += cp[k];
      ++pairs;
    }
  }
  if (pairs > 1) {
    const double mt = st / static_cast<double>(pairs), mp = sp / static_cast<double>(pairs);
    double stt = 0, spp = 0, stp = 0;
    for (long k = 0; k < n; ++k) {
      if (std::isfinite(ct[k]) && std::isfinite(cp[k])) {
        stt += (ct[k] - mt) * (ct[k] - mt);
        spp += (cp[k] - mp) * (cp[k] - mp);
        stp += (ct[k] - mt) * (cp[k] - mp);
      }
    }
    // The divisors of the covariance and the variances cancel, so plain sums suffice. No spread in
    // T or P gives 0 / 0, a NaN.
    r.crossCorr = stp / std::sqrt(stt * spp);
  } else {
    r.crossCorr = std::numeric_limits<double>::quiet_NaN();
  }

  const long cloud = std::min<long>(std::max(options.cloudSize, 0), n);
  for (long k = 0; k < cloud; ++k) {
    // Skipped samples are not replaced by later ones, so the cloud may hold fewer points than
    // asked for.
    if (std::isfinite(ct[k]) && std::isfinite(cp[k])) r.cloud.push_back({ct[k], cp[k]});
  }

  // Has to come last, since it reads the statistics, linear sds and nonfinite count stored in r
  // above.
  r.linearOk = LinearAgrees(r);
  return r;
}

}  // namespace pelorix
