#include "calc/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/average_pressure.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "calc/uncertainty.h"

namespace pelorix {

void EvaluateAnalysis(const AnalysisInput& input, const Calibration& calibration,
                      Workspace& workspace, AnalysisResult& r) {
  const OxideTableType& table = OxideTable();
  r.label = input.label;
  r.minerals = input.minerals;
  r.ferric = calibration.Ferric;

  // The VarVector: oxides (converted when given in cations; the mineral
  // values and the constants never enter that sum), minerals, constants.
  Vector20& x = r.variables;
  // The result may still hold an earlier analysis, so the whole vector is cleared before its slots
  // are filled.
  x = Vector20{};
  for (int i = 1; i <= kOxideCount; ++i) x[i] = input.oxides[i];
  r.givenAsCations = CationsToWtPercent(table, x, kOxideCount);
  for (int m = 1; m <= kMineralCount; ++m) x[kXMgGt + m - 1] = input.minerals[m];
  for (int p = kFirstConstant; p <= kVariableCount; ++p) {
    x[p] = calibration.ReactionConstants[p - kFirstConstant + 1];
  }

  // The base evaluation may replace Fe2O3 and FeO by its ferric-iron estimate;
  // the uncertainties are taken at that vector.
  EvaluateEquilibria(table, x, r.outputs, r.base, r.ferric);

  // The analysis' own oxide sds are weight per cent: not for a formula
  // given in cations.
  const OxideSds* measured = r.givenAsCations ? nullptr : &input.measuredSd;
  // This has to follow the base evaluation, whose cations and outputs it takes, and precede the
  // Jacobian, which is handed the same active flags.
  BuildInputCovariance(x, r.outputs, r.base.Formula.Cations, calibration, r.inputActive,
                       r.outputActive, r.inputCov, measured);
  // The perturbed evaluations work in the workspace's scratch, so r.base keeps the unperturbed
  // formula and grids that the steps below read.
  NumericJacobian(table, x, r.outputs, r.inputActive, r.outputActive, kVariableCount,
                  kOutputCount, r.jacobian, workspace.scratch, &r.perturbedWarnings, r.ferric);
  PropagateCov(r.inputCov, r.jacobian, r.outputCov, kVariableCount, kOutputCount);
  for (int i = 1; i <= kVariableCount; ++i) r.inputSd[i] = std::sqrt(r.inputCov(i, i));
  for (int k = 1; k <= kOutputCount; ++k) r.outputSd[k] = std::sqrt(r.outputCov(k, k));

  AveragePressureGrid(r.outputCov, r.base.BaroGrid, r.avP, r.avPSd, r.avPFit,
                      r.avPSingular);

  ComputeIntersection(r.base.TgthbGrid, r.avP, r.intersection);
  // This step takes the fit from AveragePressureGrid and the crossing from ComputeIntersection, so
  // both must have run.
  r.crossUncertainty =
      IntersectionCovariance(r.outputCov, r.outputSd, r.avPFit, r.intersection);
}

AnalysisResult EvaluateAnalysis(const AnalysisInput& input, const Calibration& calibration) {
  Workspace workspace;
  AnalysisResult result;
  EvaluateAnalysis(input, calibration, workspace, result);
  return result;
}

FerricBracket EvaluateFerricBracket(const AnalysisInput& input, const Calibration& calibration,
                                    Workspace& workspace, AnalysisResult& scratch) {
  FerricBracket b;
  // A copy, because the caller's calibration is const; apart from Ferric, both runs use its values
  // unchanged.
  Calibration limit = calibration;
  limit.Ferric = AmphiboleFerric::kMin;
  EvaluateAnalysis(input, limit, workspace, scratch);
  b.minT = scratch.intersection.CrossT;
  b.minP = scratch.intersection.CrossP;
  limit.Ferric = AmphiboleFerric::kMax;
  // This run overwrites scratch, so the kMin crossing had to be saved first; afterwards scratch
  // holds the kMax result.
  EvaluateAnalysis(input, limit, workspace, scratch);
  b.maxT = scratch.intersection.CrossT;
  b.maxP = scratch.intersection.CrossP;
  return b;
}

std::string WarningWords(const SiteWarnings& warnings) {
  std::string words;
  for (const SiteWarning& w : warnings) {
    words += ' ';
    words += SiteFractionName(w.site);
  }
  return words;
}

AnalysisSummary Summarize(const AnalysisResult& r) {
  AnalysisSummary s;
  s.label = r.label;
  s.warningFlag = r.Warned();
  s.warningList = WarningWords(r.base.Formula.Warnings);
  for (int i = 1; i <= kGridPoints; ++i) {
    s.thermometer[i - 1] = r.base.TgthbGrid[i];
    for (int b = 1; b <= kBarometerCount; ++b) s.barometers[b - 1][i - 1] = r.base.BaroGrid(b, i);
    s.avP[i - 1] = r.avP[i];
    s.avPSd[i - 1] = r.avPSd[i];
    s.avPFit[i - 1] = r.avPFit[i];
    // Without a reduced chi-square (not a number, as for every average of a
    // not-a-number barometer, or below 0) the average pressure has no fit
    // and no sd: AveragePressure leaves both 0, which the report prints as
    // 0.0 and 0.00; the summary, which the results table, the diagram and
    // the Python module show, says not-a-number. A real fit of 0 has an sd.
    if (r.avPSd[i] == 0 && r.avPFit[i] == 0) {
      s.avPSd[i - 1] = s.avPFit[i - 1] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  for (int k = 1; k <= kOutputCount; ++k) {
    s.outputSd[k - 1] = r.outputSd[k];
    for (int l = 1; l <= kOutputCount; ++l) s.outputCov[k - 1][l - 1] = r.outputCov(k, l);
  }
  s.thermoSlope = r.intersection.ThermoSlope;
  s.thermoIntercept = r.intersection.ThermoIntercept;
  s.avPSlope = r.intersection.AvPSlope;
  s.avPIntercept = r.intersection.AvPIntercept;
  s.crossT = r.intersection.CrossT;
  s.crossP = r.intersection.CrossP;
  s.cross = r.crossUncertainty;
  for (int m = 1; m <= kMineralCount; ++m) s.minerals[m - 1] = r.minerals[m];
  for (int i = 1; i <= kOxideCount; ++i) s.cations[i - 1] = r.base.Formula.Cations[i];
  s.flags = FlagResult(s);
  return s;
}

double AveragePressureFitLimit() {
  static const double limit = FitLimit95(kBarometerCount - 1);
  return limit;
}

ResultFlags FlagResult(const AnalysisSummary& s) {
  ResultFlags f;
  // Either the flag or a single word in the list is enough; a list of blanks alone does not count.
  f.warned = s.warningFlag || s.warningList.find_first_not_of(" \t") != std::string::npos;
  const double limit = AveragePressureFitLimit();
  // Comparisons with not-a-number are false: no flag without a value.
  f.fitAboveLimit600C = s.avPFit[kT600C - 1] > limit;
  // Stays not-a-number unless the crossing is finite, which makes the comparison with the limit
  // below false.
  f.fitAtIntersection = std::nan("");
  if (std::isfinite(s.crossT) && std::isfinite(s.crossP)) {
    const double tLow = TGridCelsius(1), tHigh = TGridCelsius(kGridPoints);
    const double pLow = PGrid(1), pHigh = PGrid(kGridPoints);
    // A crossing exactly on the border, say at 800 °C, still counts as inside.
    f.intersectionExtrapolated =
        s.crossT < tLow || s.crossT > tHigh || s.crossP < pLow || s.crossP > pHigh;
    f.fitAtIntersection = FitAtTemperature(s.avPFit.data(), s.crossT);
  }
  f.fitAboveLimitAtIntersection = f.fitAtIntersection > limit;
  // With barometers at 6, 7 and 8 kbar an average of 8.5 sets the flag and one of 8 does not; a
  // not-a-number average, left by a singular covariance, does not set it either.
  double low = s.barometers[0][kT600C - 1], high = low;
  for (int b = 1; b < kBarometerCount; ++b) {
    low = std::min(low, s.barometers[b][kT600C - 1]);
    high = std::max(high, s.barometers[b][kT600C - 1]);
  }
  const double avP = s.avP[kT600C - 1];
  f.avPOutsideBarometers600C = avP < low || avP > high;
  return f;
}

}  // namespace pelorix
