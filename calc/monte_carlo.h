// Monte Carlo propagation of the input covariance, beside the linear one:
// samples of the input variables from N(x, V), each evaluated through the
// equilibria, the average pressure and the intersection.
//
// Reproducible by construction: the generator (xoshiro256**, seeded by
// SplitMix64) and the normal sampler (Marsaglia's polar method with a
// logarithm written out in plain arithmetic) give the same bits on any
// x86-64 machine, and every block of samples has its own stream derived from
// (seed, analysis index, block index), never from the thread that runs it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "calc/analysis.h"

namespace pelorix {

// The seed when none is given.
constexpr std::uint64_t kDefaultMonteCarloSeed = 20240607;

// What each sample keeps for the statistics and percentiles: the
// thermometer, each barometer, the average pressure at 600 °C and the
// intersection's T and P, and one more double while the percentiles are
// sorted: 64 bytes a sample with three barometers.
constexpr int kMonteCarloQuantities = kBarometerCount + 4;
constexpr std::size_t kMonteCarloBytesPerSample = (kMonteCarloQuantities + 1) * sizeof(double);
// The most samples of one analysis: about 640 MB at most.
constexpr long kMaxMonteCarloSamples = 10000000;

// Samples are drawn and evaluated in blocks of this many; each block has its
// own random stream.
constexpr int kMonteCarloBlock = 1024;

// SplitMix64 (Steele, Lea and Flood 2014): state += 0x9e3779b97f4a7c15, then
// z = state; z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
// z = (z ^ (z >> 27)) * 0x94d049bb133111eb; return z ^ (z >> 31).
struct SplitMix64 {
  std::uint64_t state = 0;
  std::uint64_t Next();
};

// xoshiro256** (Blackman and Vigna 2018): 256 bits of state, output
// rotl(s1 * 5, 7) * 9.
class Xoshiro256StarStar {
 public:
  // The four state words are four successive outputs of SplitMix64(seed).
  explicit Xoshiro256StarStar(std::uint64_t seed);
  // A given state (not all zero).
  explicit Xoshiro256StarStar(const std::array<std::uint64_t, 4>& state)
      : s_{state[0], state[1], state[2], state[3]} {}
  std::uint64_t Next();
  // A double in [0, 1): the top 53 bits times 2^-53.
  double Uniform();

 private:
  std::uint64_t s_[4];
};

// The seed of the stream of one block of samples of one analysis: SplitMix64
// from seed gives h; SplitMix64 from h ^ analysis gives h'; SplitMix64 from
// h' ^ block gives the stream's seed.
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t analysis, std::uint64_t block);

// Standard normal deviates by Marsaglia's polar method: u, v uniform in
// [-1, 1) (2 Uniform() - 1 each), rejected unless 0 < s = u^2 + v^2 < 1, then
// u f and v f with f = sqrt(-2 ln s / s), the second kept for the next call.
class NormalSampler {
 public:
  explicit NormalSampler(std::uint64_t seed) : generator_(seed) {}
  double Next();

 private:
  Xoshiro256StarStar generator_;
  double spare_ = 0;
  bool haveSpare_ = false;
};

// ln s for 0 < s < infinity in +, *, / and frexp only (no library logarithm,
// whose last bits may depend on the machine): s = m 2^e with m in
// [sqrt(1/2), sqrt(2)), ln m = 2 atanh(f), f = (m - 1) / (m + 1), by its
// series to f^25, plus e ln 2 in two parts. Within 2 units in the last place.
double PortableLog(double s);

// Progress of a Monte Carlo: called after each block of draws with the draws
// finished so far and all the draws asked for (options.samples), one call
// at a time even when several threads sample, done increasing from call to
// call and reaching total when every block is done. Returning false stops
// the sampling as options.cancel does. It only reads: the draws and their
// results are the same with or without it.
using MonteCarloProgress = std::function<bool(long done, long total)>;

struct MonteCarloOptions {
  long samples = 0;
  std::uint64_t seed = kDefaultMonteCarloSeed;
  int threads = 0;  // 0: all cores
  // How many intersections (the first ones, in sample order) to keep for
  // drawing the cloud.
  int cloudSize = 0;
  // Set by another thread to stop the sampling after its current blocks
  // (RunMonteCarlo then raises MonteCarloCancelled); null when nobody stops it.
  const std::atomic<bool>* cancel = nullptr;
  // Told the draws done as the sampling goes; empty when nobody asks.
  MonteCarloProgress progress;
};

// Raised by RunMonteCarlo when options.cancel was set or options.progress
// returned false before every draw was done (a stop that comes after the
// last block leaves the result whole).
class MonteCarloCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Monte Carlo cancelled"; }
};

// Statistics of one quantity over its finite samples.
struct MonteCarloStats {
  long finite = 0;  // samples that gave a finite value
  double mean = 0, sd = 0;
  double p2_5 = 0, p50 = 0, p97_5 = 0;  // percentiles, linear between order statistics
};

struct MonteCarloResult {
  long samples = 0;
  long nonfinite = 0;  // samples with any of the quantities below not finite

  MonteCarloStats thermometer;              // T at 5 kbar, °C
  // the barometers of kEquilibria at 600 °C, kbar
  std::array<MonteCarloStats, kBarometerCount> barometers;
  MonteCarloStats avP600;                   // average pressure at 600 °C, kbar
  MonteCarloStats crossT, crossP;           // intersection, °C and kbar
  double crossCorr = 0;                     // T-P correlation of the intersection

  // The linear counterparts before the fit's scaling.
  double avP600SdUnscaled = 0;
  double crossSdTUnscaled = 0, crossSdPUnscaled = 0;
  double crossCorrUnscaled = 0;  // the intersection's T-P correlation, likewise
  // The linear sds of the report that need no scaling: outputSd 1..kOutputCount.
  std::array<double, kOutputCount> outputSd{};

  bool linearOk = true;  // see LinearAgrees

  std::vector<std::array<double, 2>> cloud;  // intersections (°C, kbar) for drawing
};

// The largest relative difference of a Monte Carlo sd from its linear
// counterpart that still counts as agreement, and the largest ratio of the
// two halves of a 95 % interval around its median.
constexpr double kLinearSdTolerance = 0.25;
constexpr double kLinearAsymmetryLimit = 1.5;
constexpr double kLinearNonfiniteLimit = 0.01;  // fraction of the samples

// One Monte Carlo sd against its linear counterpart: within
// kLinearSdTolerance (false when either is not finite or the linear sd is 0).
bool LinearSdAgrees(double mcSd, double linearSd);
// The 95 % interval's halves (p97.5 - p50 and p50 - p2.5) within a factor
// kLinearAsymmetryLimit of each other (true for a quantity that does not vary).
bool IntervalSymmetric(const MonteCarloStats& s);

// linear_ok: every Monte Carlo sd (thermometer, the barometers, the
// average pressure at 600 °C, the intersection's T and P) within 25 % of its
// unscaled linear sd, every 95 % interval's halves (p97.5 - p50 and
// p50 - p2.5) within a factor 1.5 of each other, and at most 1 % of the
// samples without a finite value.
bool LinearAgrees(const MonteCarloResult& r);

// The first test of LinearAgrees's rule that fails, in the rule's order
// (quantity by quantity the sd, then the interval; then the share of
// non-finite samples), with the numbers that make it fail.
struct LinearCheck {
  enum class Test : std::uint8_t {
    kNone,       // the linear sds agree
    kSd,         // quantity's Monte Carlo sd mc differs from its linear sd by value (mc / linear - 1)
    kAsymmetry,  // quantity's 95 % interval: upper half / lower half = value
    kNonfinite,  // value: the share of the samples without a finite value
  };
  Test test = Test::kNone;
  int quantity = -1;  // 0 the thermometer, 1.. the barometers, then the average and the intersection
  double mc = 0, linear = 0;  // the quantity's Monte Carlo and linear (unscaled) sds
  double value = 0;
};
LinearCheck CheckLinear(const MonteCarloResult& r);

// The name of quantity q of LinearCheck: "T (gt-hb) at 5 kbar", "P (tr-ts) at
// 600 °C", "average pressure at 600 °C", "intersection T", "intersection P".
const char* MonteCarloQuantityName(int q);
// Mean, sd (n - 1), 2.5th, 50th and 97.5th percentiles of the finite values
// of v[0..n), summed in their order; work is scratch space.
MonteCarloStats SampleStatistics(const double* v, long n, std::vector<double>& work);

// The weights of the average pressure that every sample of an analysis
// keeps: those of its base evaluation, from the inverse of the barometers'
// covariance at 600 °C.
struct AverageWeights {
  double colSum[kBarometerCount] = {};  // column sums of the inverse
  double s2 = 0;                        // the sum of all its elements
  bool singular = false;
};
AverageWeights BaseAverageWeights(const AnalysisResult& base);

// One sampled vector of variables x through the equilibria (scratch holds
// the grids afterwards), the average pressure at 400, 600 and 800 °C with the
// given weights, and the intersection; avP receives those three averages.
void EvaluateDrawn(Vector20& x, const AverageWeights& weights, AmphiboleFerric ferric,
                   EvaluationResults& scratch, Vector20& avP, Intersection& cross);

// Runs work(block, scratch) for every block 0..blocks - 1 on up to
// options.threads threads (0: all cores), each with a scratch of its own;
// block b holds draws [b kMonteCarloBlock, (b + 1) kMonteCarloBlock) of
// options.samples, which options.progress is told as each block ends.
// Stops taking blocks when options.cancel is set or options.progress
// returned false (and then, unless every block was done, raises
// MonteCarloCancelled) or when a block raised (which is raised here, after
// every thread has ended).
void ForEachBlock(long blocks, const MonteCarloOptions& options,
                  const std::function<void(long block, EvaluationResults& scratch)>& work);

// Runs the Monte Carlo of one analysis evaluated by EvaluateAnalysis.
// analysisIndex selects the analysis's random streams (its position in the
// run); the result depends on the seed, the index and the number of samples
// only, not on the number of threads. What a sampling thread raises (out of
// memory) is raised here, after every thread has ended.
MonteCarloResult RunMonteCarlo(const AnalysisResult& base, const MonteCarloOptions& options,
                               std::uint64_t analysisIndex);

}  // namespace pelorix
