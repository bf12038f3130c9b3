// One temperature and pressure per sample (a rock) from its spots: the
// accepted hornblende spots, the garnet spots and the plagioclase spots that
// the sample's analyses were paired from. docs/samples.md writes it out.
//
// The sample's value is the P-T of its mean assemblage (the mean hornblende,
// the mean garnet and the mean plagioclase) evaluated once through the
// normal calculation. No error that the spots share (the garnet, the
// plagioclase, the calibration's constants, the standardisation) ever
// weighs a spot: a weighted combination of the spots' intersections whose
// weights carry the shared garnet moves against the hotter spots, which are
// the more garnet-sensitive ones, and falls below them the more the spots.
//
// Each mean's inputs have per variable the variance
//   max(s_model^2, s_spots^2) / n + s_sys^2,
// s_model the error model's sd of one analysis at the mean composition,
// s_spots the sample sd of the n spots, s_sys = R x value the
// standardisation part that no number of spots averages away. The sample's
// covariance is J V J^T with J the Jacobian of the intersection itself (each
// input perturbed and the intersection solved again, the average pressure's
// weights those of the base evaluation).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/crosscheck.h"
#include "calc/equilibria.h"
#include "calc/mineral_fractions.h"
#include "calc/monte_carlo.h"

namespace pelorix {

// How a sample's spots become its P-T: the P-T of the mean assemblage, or
// the two-tier weighted mean of the hornblende spots' intersections (each
// with the mean garnet and plagioclase), weighted by each spot's own
// covariance alone.
enum class SampleMethod { kMean, kSpots };

struct SampleOptions {
  SampleMethod method = SampleMethod::kMean;
  // The standardisation's relative sd of each analysed oxide's weight per
  // cent and of each mineral fraction, common to all samples of a run and
  // independent between the phases (--systematic-sd rel:R); 0: none.
  double systematicRel = 0.01;
  // The cross-check calibrations on the mean assemblage (--cross-check).
  bool crossCheck = false;
};

// What a sample keeps of one hornblende spot as the run evaluated it.
struct HornblendeSpot {
  std::array<double, kOxideCount> oxides{};  // as given (weight per cent or cations)
  // The analysis' own sds of its oxides (a table's sd columns), not-a-number
  // where none is given.
  std::array<double, kOxideCount> measuredSd{};
  // The oxides as used (weight per cent, Fe2O3 and FeO as the ferric-iron
  // estimate split them), their variances in the error model, and the
  // covariance of Fe2O3 with FeO.
  std::array<double, kOxideCount> used{};
  std::array<double, kOxideCount> var{};
  double ironCov = 0;
  bool givenAsCations = false;
  bool warned = false;  // its amphibole formula warned
  bool finite = true;   // its analysis gave a finite intersection
};
HornblendeSpot MakeHornblendeSpot(const AnalysisInput& input, const AnalysisResult& result);

// A garnet spot's xMg, xCa and xFe.
using GarnetSpot = std::array<double, 3>;

// The sum of some garnet or plagioclase spots' oxides (weight per cent, in
// oxide-table order) and how many were summed.
struct MineralOxideSum {
  std::array<double, kOxideCount> sum{};
  int count = 0;
};

// The spots of one sample.
struct SampleSpots {
  std::vector<HornblendeSpot> hornblende;
  std::vector<GarnetSpot> garnet;
  std::vector<double> plagioclase;  // xAb
  // The oxides of the garnet and plagioclase spots, where a table gives
  // them: when every spot of a phase is counted here, its mean is the mean
  // oxides recalculated once (with the garnet's recalculation), as a
  // table's --pairing mean forms its mean garnet; otherwise the mean of the
  // spots' fractions. The spots' spread is that of their fractions either way.
  MineralOxideSum garnetOxides, plagioclaseOxides;
  GarnetFerric garnetFerric = GarnetFerric::kNone;
  GarnetMn garnetMn = GarnetMn::kExclude;
};

// The sample's result. Temperatures in °C, pressures in kbar; not-a-number
// where there is no value.
struct SampleResult {
  SampleMethod method = SampleMethod::kMean;
  int analyses = 0;  // hornblende spots used
  int leftOut = 0;   // hornblende spots left out: warned or without a finite intersection
  int hornblende = 0, garnet = 0, plagioclase = 0;  // spots used
  int warned = 0, extrapolatedSpots = 0, notFinite = 0;
  double t = 0, p = 0;
  // The covariance of (T, P): TT, TP, PP.
  std::array<double, 3> cov{};
  double sdT = 0, sdP = 0;
  // Before a scaling by the MSWD: the mean is not scaled, so the same.
  double sdTUnscaled = 0, sdPUnscaled = 0;
  double corr = 0;
  // sqrt(MSWD) of the hornblende spots' intersections (each with the mean
  // garnet and plagioclase) about the sample's value with their own
  // covariances, and its limit FitLimit95(2n - 2); not-a-number for n = 1.
  double fit = 0, fitLimit = 0, mswd = 0;
  // The radius of the 95 % region in sds of the covariance: sqrt(-2 ln 0.05).
  double ellipseK = 0;
  // The constants' and the standardisation's part: the floor that no
  // number of spots lowers.
  double sharedSdT = 0, sharedSdP = 0;
  double noCalSdT = 0, noCalSdP = 0;  // without the constants' part
  // The range of the hornblende spots' intersections with the mean garnet
  // and plagioclase.
  double tMin = 0, tMax = 0, pMin = 0, pMax = 0;
  bool outsideAnalyses = false;  // the value lies outside that range
  bool extrapolated = false;     // the value lies outside the grid: 400–800 °C, 0–20 kbar
  // The sample's intersection at the least and at the most ferric iron of
  // its mean hornblende (the average's weights of the base evaluation).
  double ferricMinT = 0, ferricMaxT = 0, ferricMinP = 0, ferricMaxP = 0;
  std::string noResultReason;  // empty when there is a value
  // With SampleOptions::crossCheck, of a sample with a value: the
  // cross-checks of its mean assemblage at their default places, their sds
  // from the mean's input covariance.
  std::optional<CrossCheckResult> crossCheck;
};

// The Monte Carlo of a sample: its estimator run again on every draw.
struct SampleMonteCarloResult {
  long samples = 0;
  long nonfinite = 0;  // draws without a finite intersection
  MonteCarloStats t, p;
  // The medians' shifts from the estimate in sds of the linear covariance.
  double shiftT = 0, shiftP = 0;
  // Monte Carlo and linear sds within 25 %, the medians within 0.2 sd of
  // the estimate, the 95 % intervals symmetric within a factor 1.5, at most
  // 1 % of the draws without a finite value.
  bool linearOk = true;
};

// A median shifted by more than this many linear sds fails linear_ok.
constexpr double kSampleShiftLimit = 0.2;

// The estimate of one sample from its spots. With monteCarlo (samples > 0)
// also its Monte Carlo into mc: every draw takes the mean's inputs from
// their covariance (the constants and the standardisation once per draw
// with them) and evaluates the mean assemblage again. Draw block b of the
// sample at position k of the run (from 0) takes the stream
// StreamSeed(seed, kSampleStreams + k, b).
constexpr std::uint64_t kSampleStreams = std::uint64_t{1} << 63;
SampleResult EstimateSample(const SampleSpots& spots, const Calibration& calibration,
                            const SampleOptions& options,
                            const MonteCarloOptions* monteCarlo = nullptr,
                            std::uint64_t samplePosition = 0,
                            SampleMonteCarloResult* mc = nullptr);

}  // namespace pelorix
