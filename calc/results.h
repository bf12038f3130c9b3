// One analysis' results as a value: what the report prints, plus the output
// covariance and the uncertainty of the intersection, for receivers such as
// the results table and the P-T diagram.
#pragma once

#include <array>
#include <string>

#include "calc/state.h"

namespace pelorix {

// The 2 x 2 covariance of the intersection (T in °C, P in kbar): the
// thermometer's sd at 5 kbar and the average pressure's sd at 600 °C, with
// their covariance, carried through the slopes of the two lines.
struct IntersectionUncertainty {
  double sdT = 0;       // thermometer at 5 kbar, °C
  double sdP = 0;       // average pressure at 600 °C, kbar
  double covTP = 0;     // their covariance, °C kbar
  double crossSdT = 0;  // intersection, °C
  double crossSdP = 0;  // intersection, kbar
  double crossCovTP = 0;
  double crossCorr = 0;
};

struct AnalysisResults {
  std::string label;
  bool warningFlag = false;
  std::string warningList;
  std::array<double, 9> thermometer{};  // °C at 0, 2.5, ..., 20 kbar
  std::array<double, 9> ptrts{};        // kbar at 400, 450, ..., 800 °C
  std::array<double, 9> ptrpa{};
  std::array<double, 9> ptrgl{};
  std::array<double, 4> outputSd{};     // P (tr-ts), P (tr-pa), P (tr-gl) kbar; T (gt-hb) K
  std::array<std::array<double, 4>, 4> outputCov{};
  std::array<double, 9> avP{};          // kbar at 400, ..., 800 °C
  std::array<double, 9> avPSd{};
  std::array<double, 9> avPFit{};
  double thermoSlope = 0, thermoIntercept = 0;  // P = intercept + slope * T, kbar, °C
  double avPSlope = 0, avPIntercept = 0;
  double crossT = 0, crossP = 0;                // °C, kbar
  IntersectionUncertainty cross;
};

// The intersection's covariance from the state after an analysis' block.
IntersectionUncertainty IntersectionCovariance(const CalcState& state);

// Everything above, copied from the state after an analysis' block.
AnalysisResults CollectResults(const CalcState& state);

}  // namespace pelorix
