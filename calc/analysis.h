// One analysis through the whole calculation, in memory: the amphibole
// formula, the equilibria, the propagated uncertainties, the optimal average
// pressure and the intersection of the thermometer with the average line.
#pragma once

#include <array>
#include <string>

#include "calc/amphibole.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/intersection.h"
#include "calc/vector20.h"

namespace pelorix {

// One analysis as given.
struct AnalysisInput {
  std::string label;
  // 1..11 in oxide-table order: weight per cent, or cations per formula unit
  // when the eleven sum to less than 45.
  Vector20 oxides;
  // 1..kMineralCount: garnet xMg, xCa, xFe and plagioclase xAb.
  Vector20 minerals;
  // The analysis' own sds of oxides (weight per cent; a table's sd columns),
  // taking the place of the error model for those oxides. Not used for a
  // formula given in cations.
  OxideSds measuredSd;
};

// Everything the report, the results table, the P-T diagram and the Python
// module show of one analysis. Temperatures in °C, pressures in kbar, except
// outputs[4] (the thermometer at 5 kbar in kelvin, as differentiated).
struct AnalysisResult {
  std::string label;
  bool givenAsCations = false;  // the oxides were a formula in cations
  Vector20 minerals;            // 1..kMineralCount as given
  // The ferric-iron convention of the evaluations (the Monte Carlo's too).
  AmphiboleFerric ferric = AmphiboleFerric::kMidpoint;

  // The VarVector of the base evaluation: 1..11 the oxides in weight per
  // cent as used (after the conversion from cations and the ferric-iron
  // estimate), then the minerals and the reaction constants (equilibria.h).
  Vector20 variables;
  // The barometers at 600 °C (kbar), then the thermometer at 5 kbar (K).
  Vector20 outputs;
  EvaluationResults base;  // formula, site fractions, warnings, the four grids

  // Warnings of the Jacobian's evaluation perturbed in variable i (empty for
  // the inactive variables, which are not evaluated).
  Array20<SiteWarnings> perturbedWarnings;

  Flags20 inputActive, outputActive;
  Matrix20 inputCov;   // kVariableCount x kVariableCount
  Matrix20 jacobian;   // kOutputCount x kVariableCount
  Matrix20 outputCov;  // kOutputCount x kOutputCount
  Vector20 inputSd;    // square roots of inputCov's diagonal
  Vector20 outputSd;   // the barometers in kbar, the thermometer in K (the same number in °C)

  Vector20 avP, avPSd, avPFit;  // at the nine TGrid temperatures
  bool avPSingular = false;     // the barometers' covariance could not be inverted

  Intersection intersection;
  IntersectionUncertainty crossUncertainty;

  bool Warned() const { return base.Formula.Warnings.Any(); }
};

// Scratch space of the perturbed evaluations, reused from one analysis to
// the next so that an evaluation allocates nothing.
struct Workspace {
  EvaluationResults scratch;
};

// Evaluates one analysis into result (its previous contents are replaced).
void EvaluateAnalysis(const AnalysisInput& input, const Calibration& calibration,
                      Workspace& workspace, AnalysisResult& result);

// The same, for a single analysis.
AnalysisResult EvaluateAnalysis(const AnalysisInput& input,
                                const Calibration& calibration = DefaultCalibration());

// The intersection's temperature and pressure (°C, kbar) with the amphibole's
// ferric iron at its two limits (AmphiboleFerric kMin and kMax), beside the
// calibration's own convention: the systematic part of the ferric-iron
// estimate.
struct FerricBracket {
  double minT = 0, minP = 0;  // least ferric iron
  double maxT = 0, maxP = 0;  // most
};

// Evaluates the analysis twice more, with calibration.Ferric set to kMin and
// to kMax; scratch is overwritten.
FerricBracket EvaluateFerricBracket(const AnalysisInput& input, const Calibration& calibration,
                                    Workspace& workspace, AnalysisResult& scratch);

// The words of the report's warnings line: " xvac xNaA" (each with a blank
// in front), empty without warnings.
std::string WarningWords(const SiteWarnings& warnings);

// What a result should be read with: the results table's flags and the marks
// of the P-T diagram.
struct ResultFlags {
  bool warned = false;  // the formula warned (the report masks its grid values)
  // The average pressure's fit above its limit (FitLimit95 of the
  // barometers' degrees of freedom, 1.73) at 600 °C, and at the
  // intersection's temperature (FitAtTemperature).
  bool fitAboveLimit600C = false;
  bool fitAboveLimitAtIntersection = false;
  // The intersection outside the grid: 400-800 °C, 0-20 kbar.
  bool intersectionExtrapolated = false;
  // The average pressure at 600 °C below the lowest or above the highest of
  // the three barometers there. A generalised least-squares average of
  // strongly correlated values can lie outside them: with a positive
  // correlation the weights of the average may be negative.
  bool avPOutsideBarometers600C = false;
  double fitAtIntersection = 0;  // not-a-number without a finite intersection
};

// The average pressure's fit limit at the 95 % level: FitLimit95 of the
// barometers' degrees of freedom (1.73 for three barometers).
double AveragePressureFitLimit();

// A compact copy of what the P-T diagram and the results table of a whole
// run keep for each analysis.
struct AnalysisSummary {
  std::string label;
  bool warningFlag = false;
  std::string warningList;               // as WarningWords
  std::array<double, kGridPoints> thermometer{};  // °C at 0, 2.5, ..., 20 kbar
  // barometers[b]: barometer b + 1 of kEquilibria in kbar at 400, 450, ..., 800 °C
  std::array<std::array<double, kGridPoints>, kBarometerCount> barometers{};
  std::array<double, kOutputCount> outputSd{};  // the barometers in kbar, the thermometer in K
  std::array<std::array<double, kOutputCount>, kOutputCount> outputCov{};
  std::array<double, kGridPoints> avP{};  // kbar at 400, ..., 800 °C
  std::array<double, kGridPoints> avPSd{};
  std::array<double, kGridPoints> avPFit{};
  double thermoSlope = 0, thermoIntercept = 0;  // P = intercept + slope * T, kbar, °C
  double avPSlope = 0, avPIntercept = 0;
  double crossT = 0, crossP = 0;                // °C, kbar
  IntersectionUncertainty cross;
  std::array<double, kMineralCount> minerals{};  // garnet xMg, xCa, xFe and xAb as used
  std::array<double, kOxideCount> cations{};     // the amphibole on 23 oxygens, CationIndex order
  ResultFlags flags;
};

// The flags of a summary (its flags member unread).
ResultFlags FlagResult(const AnalysisSummary& summary);

AnalysisSummary Summarize(const AnalysisResult& result);

}  // namespace pelorix
