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
};

// Everything the report, the results table, the P-T diagram and the Python
// module show of one analysis. Temperatures in °C, pressures in kbar, except
// outputs[4] (the thermometer at 5 kbar in kelvin, as differentiated).
struct AnalysisResult {
  std::string label;
  bool givenAsCations = false;  // the oxides were a formula in cations
  Vector20 minerals;            // 1..kMineralCount as given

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

// The words of the report's warnings line: " xvac xNaA" (each with a blank
// in front), empty without warnings.
std::string WarningWords(const SiteWarnings& warnings);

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
};

AnalysisSummary Summarize(const AnalysisResult& result);

}  // namespace pelorix
