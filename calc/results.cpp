#include "calc/results.h"

#include <cmath>

#include "calc/average_pressure.h"

namespace pelorix {

IntersectionUncertainty IntersectionCovariance(const CalcState& s) {
  IntersectionUncertainty u;
  const Matrix20& W = s.OutputCov;

  // Weights of the average: the inverse of the barometers' block times a
  // vector of ones, divided by S2 (the sum of the inverse's elements).
  Matrix20 M;
  bool singular = false;
  InvertMatrix(W, M, 3, 3, 3, singular);
  double S2 = 0;
  std::array<double, 3> w{};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      w[i - 1] += M(i, j);
      S2 += M(i, j);
    }
  }
  const double nan = std::nan("");
  const double fit = s.AvPFit[5];
  const double scale = fit > 1 ? fit : 1;  // as the average's sd is scaled
  double cov = 0;
  for (int i = 1; i <= 3; ++i) cov += w[i - 1] / S2 * W(4, i);
  u.sdT = s.OutputSd[4];
  u.sdP = s.AvPSd[5];
  u.covTP = singular ? nan : cov * scale;

  // Shifting the thermometer line by dT in temperature and the average line
  // by dP in pressure moves the intersection by
  //   dT* = (dP + b dT) / (b - d),  dP* = d dT* + dP,
  // b and d being the slopes of the two lines in kbar per °C.
  const double b = s.ThermoSlope, d = s.AvPSlope;
  const double g11 = b / (b - d), g12 = 1 / (b - d);
  const double g21 = d * g11, g22 = d * g12 + 1;
  const double c11 = u.sdT * u.sdT, c22 = u.sdP * u.sdP, c12 = u.covTP;
  const double varT = g11 * g11 * c11 + 2 * g11 * g12 * c12 + g12 * g12 * c22;
  const double varP = g21 * g21 * c11 + 2 * g21 * g22 * c12 + g22 * g22 * c22;
  u.crossCovTP = g11 * g21 * c11 + (g11 * g22 + g12 * g21) * c12 + g12 * g22 * c22;
  u.crossSdT = std::sqrt(varT);
  u.crossSdP = std::sqrt(varP);
  u.crossCorr = u.crossCovTP / (u.crossSdT * u.crossSdP);
  return u;
}

AnalysisResults CollectResults(const CalcState& s) {
  AnalysisResults r;
  r.label = s.AnalysisLabel;
  r.warningFlag = s.WarningFlag;
  r.warningList = s.WarningList;
  for (int i = 1; i <= kGridPoints; ++i) {
    r.thermometer[i - 1] = s.TgthbGrid[i];
    r.ptrts[i - 1] = s.PtrtsGrid[i];
    r.ptrpa[i - 1] = s.PtrpaGrid[i];
    r.ptrgl[i - 1] = s.PtrglGrid[i];
    r.avP[i - 1] = s.AvP[i];
    r.avPSd[i - 1] = s.AvPSd[i];
    r.avPFit[i - 1] = s.AvPFit[i];
  }
  for (int k = 1; k <= kOutputCount; ++k) {
    r.outputSd[k - 1] = s.OutputSd[k];
    for (int l = 1; l <= kOutputCount; ++l) r.outputCov[k - 1][l - 1] = s.OutputCov(k, l);
  }
  r.thermoSlope = s.ThermoSlope;
  r.thermoIntercept = s.ThermoIntercept;
  r.avPSlope = s.AvPSlope;
  r.avPIntercept = s.AvPIntercept;
  r.crossT = s.CrossT;
  r.crossP = s.CrossP;
  r.cross = IntersectionCovariance(s);
  return r;
}

}  // namespace pelorix
