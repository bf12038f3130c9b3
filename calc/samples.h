// One temperature and pressure per sample (a rock): the generalised
// least-squares combination of the intersections of its analyses, with the
// errors they share (the same garnet or plagioclase, the calibration's
// reaction constants) counted once. docs/samples.md writes it out.
//
// Analysis i's intersection y_i = (T, P) (°C, kbar) moves with the 19
// variables by H_i = G_i A_i J_i: J_i the 4 x 19 Jacobian of the outputs,
// A_i the map from the outputs to the shift of the thermometer line (its
// output, the thermometer at 5 kbar) and of the average-pressure line (the
// average's weights at 600 °C), G_i the map from those shifts to the
// intersection (calc/intersection.cpp). The stacked intersections have the
// covariance Sigma = D + U S U^T: D block-diagonal (each analysis' own
// variables: its oxides, and a garnet or plagioclase no other analysis of the
// sample uses), S the covariance of the shared variables and U their
// sensitivities. The sample's (T, P) is
//   theta = (X^T Sa^-1 X)^-1 X^T Sa^-1 y,   X the n stacked 2 x 2 identities,
// over the analytical covariance Sa = lambda D + Um Sm Um^T (the shared
// minerals; the constants, shared by all, do not weigh but are propagated),
// lambda >= 1 bringing chi2 to its degrees of freedom when the analyses
// scatter beyond their own errors. Solved through the Woodbury identity, in
// time linear in n.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"

namespace pelorix {

// Why an analysis does not enter its sample's result.
enum class SampleExclusion {
  kNone,          // used
  kWarned,        // its amphibole formula warned (the report masks its grid values)
  kExtrapolated,  // its intersection lies outside 400–800 °C or 0–20 kbar
  kNotFinite,     // its intersection or its covariance is not finite, or it has no
                  // independent part (an own covariance that is not positive definite)
};

// The variables that analyses of one sample may share: the garnet's xMg,
// xCa, xFe and the plagioclase's xAb (shared by the analyses that use the
// same spots), then the reaction constants (shared by all).
constexpr int kSampleSharable = kMineralCount + kConstantCount;
// Variable kXMgGt + k is sharable slot k (0-based).
constexpr int kFirstSharable = kXMgGt;
static_assert(kFirstSharable + kSampleSharable - 1 == kVariableCount,
              "the minerals and then the constants end the variables");

// What the combination keeps of one analysis (a few hundred bytes, so that a
// run of 100,000 analyses keeps them all).
struct SampleMember {
  SampleExclusion exclusion = SampleExclusion::kNone;
  double t = 0, p = 0;  // the intersection, °C and kbar
  // The covariance of (T, P) from the analysis' oxides alone: TT, TP, PP.
  std::array<double, 3> own{};
  // dT and dP per sharable variable (garnet xMg, xCa, xFe, plagioclase xAb,
  // the constants), °C and kbar per unit of the variable.
  std::array<std::array<double, kSampleSharable>, 2> sens{};
  // The variances of the garnet and plagioclase variables (0 when inactive).
  std::array<double, kMineralCount> mineralVar{};
  // Which garnet and plagioclase the analysis uses, numbered within its
  // sample by the caller: analyses with the same number share those
  // variables.
  int garnet = 0, plagioclase = 0;
};

// The sensitivities, own covariance and exclusion of one evaluated analysis
// (garnet and plagioclase numbers left 0 for the caller to set).
SampleMember MakeSampleMember(const AnalysisResult& result);

// The covariance of the reaction constants (kJ²), as every analysis' input
// covariance holds it.
using ConstantCovariance = std::array<std::array<double, kConstantCount>, kConstantCount>;
ConstantCovariance ConstantsOf(const AnalysisResult& result);

// What a sample's Monte Carlo needs of one analysis besides its member: the
// centre of its variables, their sds (the oxides and minerals are
// independent), which are active, and the average's weights.
struct SampleDrawPlan {
  Vector20 centre;
  Vector20 sd;
  Flags20 active;
  // FeO drawn as ironL21 z(Fe2O3) + ironL22 z(FeO) where a split of the iron
  // moves it against Fe2O3 (the Cholesky factor of their covariance); else
  // by its sd alone.
  bool ironSplit = false;
  double ironL21 = 0, ironL22 = 0;
  AverageWeights weights;
  AmphiboleFerric ferric = AmphiboleFerric::kMidpoint;  // as the analysis was evaluated
};
SampleDrawPlan MakeSampleDrawPlan(const AnalysisResult& result);

// The sample's result. Temperatures in °C, pressures in kbar.
struct SampleResult {
  int analyses = 0;  // used
  int leftOut = 0;   // warned, extrapolated or not finite
  double t = 0, p = 0;
  // The covariance of (T, P) with the own errors as propagated: TT, TP, PP.
  std::array<double, 3> cov{};
  // The sds as reported: with the analyses' own errors inflated until the
  // fit is 1 where it is above 1 (ownInflation), as propagated otherwise.
  double sdT = 0, sdP = 0;
  // The sds of the combination with the own errors as propagated.
  double sdTUnscaled = 0, sdPUnscaled = 0;
  double corr = 0;            // T-P correlation, as reported
  // sqrt(chi2 / (2n - 2)) over the analytical covariance (without the
  // constants'); not-a-number for n = 1
  double fit = 0;
  double fitLimit = 0;        // FitLimit95(2n - 2); not-a-number for n = 1
  double sharedSdT = 0, sharedSdP = 0;  // the shared variables' part, W S W^T
  double noCalSdT = 0, noCalSdP = 0;    // without the constants' part, as reported
  // The factor on the analyses' own covariances that brings the fit to 1
  // (1 where the fit is at most 1).
  double ownInflation = 1;
  double tMin = 0, tMax = 0, pMin = 0, pMax = 0;  // of the analyses used
  // The weights of the used analyses in member order: theta moves by
  // weights[k] (y_k - its value) (row-major 2 x 2).
  std::vector<std::array<double, 4>> weights;
};

// The combination of members (all analyses of one sample, left-out ones
// included, which are only counted). constants: their covariance. The
// weights are the generalised least-squares weights of the analytical
// covariance (own and shared minerals); the constants' part is propagated
// through them. With no analysis used every number is not-a-number.
SampleResult CombineSample(const std::vector<SampleMember>& members,
                           const ConstantCovariance& constants);

// The Monte Carlo of a sample's combination.
struct SampleMonteCarloResult {
  long samples = 0;
  long nonfinite = 0;  // draws in which any used analysis gave no finite intersection
  MonteCarloStats t, p;
  bool linearOk = true;  // the rule of LinearAgrees on T and P against the unscaled sds
};

// Each draw samples the shared variables once and every used analysis' own
// variables separately, evaluates every used analysis as RunMonteCarlo does
// (the equilibria, the average at 400/600/800 °C with its base weights, the
// intersection) and combines them with linear's weights. plans: one per
// member. Draw block b of the sample at position k of the run (from 0) takes
// the stream StreamSeed(seed, kSampleStreams + k, b).
constexpr std::uint64_t kSampleStreams = std::uint64_t{1} << 63;
SampleMonteCarloResult RunSampleMonteCarlo(const std::vector<SampleMember>& members,
                                           const std::vector<SampleDrawPlan>& plans,
                                           const ConstantCovariance& constants,
                                           const SampleResult& linear,
                                           const MonteCarloOptions& options,
                                           std::uint64_t samplePosition);

}  // namespace pelorix
