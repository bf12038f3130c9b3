#include "calc/analysis.h"

#include <cmath>

#include "calc/average_pressure.h"
#include "calc/oxides.h"
#include "calc/uncertainty.h"

namespace pelorix {

void EvaluateAnalysis(const AnalysisInput& input, const Calibration& calibration,
                      Workspace& workspace, AnalysisResult& r) {
  const OxideTableType& table = OxideTable();
  r.label = input.label;
  r.minerals = input.minerals;

  // The VarVector: oxides (converted when given in cations; the mineral
  // values and the constants never enter that sum), minerals, constants.
  Vector20& x = r.variables;
  x = Vector20{};
  for (int i = 1; i <= kOxideCount; ++i) x[i] = input.oxides[i];
  r.givenAsCations = CationsToWtPercent(table, x, kOxideCount);
  for (int m = 1; m <= kMineralCount; ++m) x[kXMgGt + m - 1] = input.minerals[m];
  for (int p = kFirstConstant; p <= kVariableCount; ++p) {
    x[p] = calibration.ReactionConstants[p - kFirstConstant + 1];
  }

  // The base evaluation may replace Fe2O3 and FeO by its ferric-iron estimate;
  // the uncertainties are taken at that vector.
  EvaluateEquilibria(table, x, r.outputs, r.base);

  BuildInputCovariance(x, r.outputs, r.base.Formula.Cations, calibration, r.inputActive,
                       r.outputActive, r.inputCov);
  NumericJacobian(table, x, r.outputs, r.inputActive, r.outputActive, kVariableCount,
                  kOutputCount, r.jacobian, workspace.scratch, &r.perturbedWarnings);
  PropagateCov(r.inputCov, r.jacobian, r.outputCov, kVariableCount, kOutputCount);
  for (int i = 1; i <= kVariableCount; ++i) r.inputSd[i] = std::sqrt(r.inputCov(i, i));
  for (int k = 1; k <= kOutputCount; ++k) r.outputSd[k] = std::sqrt(r.outputCov(k, k));

  AveragePressureGrid(r.outputCov, r.base.BaroGrid, r.avP, r.avPSd, r.avPFit,
                      r.avPSingular);

  ComputeIntersection(r.base.TgthbGrid, r.avP, r.intersection);
  r.crossUncertainty =
      IntersectionCovariance(r.outputCov, r.outputSd, r.avPSd, r.avPFit, r.intersection);
}

AnalysisResult EvaluateAnalysis(const AnalysisInput& input, const Calibration& calibration) {
  Workspace workspace;
  AnalysisResult result;
  EvaluateAnalysis(input, calibration, workspace, result);
  return result;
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
  return s;
}

}  // namespace pelorix
