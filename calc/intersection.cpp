#include "calc/intersection.h"

#include <array>
#include <cmath>

#include "calc/average_pressure.h"
#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/linear_algebra.h"

namespace pelorix {

void ComputeIntersection(const Vector20& tgthbGrid, const Vector20& avP, Intersection& x) {
  // Each result is stored before the next step uses it, in double precision.
  x.ThermoSlope = 10 / (tgthbGrid[kP15kbar] - tgthbGrid[kP5kbar]);
  x.ThermoIntercept = 15 - x.ThermoSlope * tgthbGrid[kP15kbar];
  x.AvPSlope = (avP[kT800C] - avP[kT400C]) / 400;
  x.AvPIntercept = avP[kT800C] - x.AvPSlope * 800;
  x.CrossT = (x.AvPIntercept - x.ThermoIntercept) / (x.ThermoSlope - x.AvPSlope);
  x.CrossP = x.AvPSlope * x.CrossT + x.AvPIntercept;
}

namespace {

// The covariance of the intersection with the average pressure's sd at
// 600 °C, 1/sqrt(S2), and its covariance with the thermometer either scaled
// by the fit where the lines meet (as the table and the diagram give them)
// or not (the propagation alone).
IntersectionUncertainty CarryToIntersection(const Matrix20& W, const Vector20& outputSd,
                                            const Vector20* avPFit, const Intersection& x) {
  const bool scaled = avPFit != nullptr;
  IntersectionUncertainty u;

  // Weights of the average: the inverse of the barometers' block times a
  // vector of ones (its row sums), divided by S2 (the sum of its elements).
  Matrix20 M;
  bool singular = false;
  InvertMatrix(W, M, kBarometerCount, kBarometerCount, kBarometerCount, singular);
  double S2 = 0;
  std::array<double, kBarometerCount> w;
  AverageWeightSums(M, kBarometerCount, SumOrder::kRows, w.data(), S2);
  const double nan = std::nan("");
  double scale = 1;
  if (scaled) {
    // The fit at the intersection's temperature (the grid's end value beyond
    // it; at 600 °C when that temperature is not a number), applied as the
    // average's sd is scaled: where it exceeds 1.
    double fit = FitAtTemperature(avPFit->v.data(), x.CrossT);
    if (std::isnan(x.CrossT)) fit = (*avPFit)[kT600C];
    if (fit > 1) scale = fit;
  }
  double cov = 0;
  for (int i = 1; i <= kBarometerCount; ++i) cov += w[i - 1] / S2 * W(kOutThermometer, i);
  u.sdT = outputSd[kOutThermometer];
  u.sdP = singular ? nan : 1 / std::sqrt(S2) * scale;
  u.covTP = singular ? nan : cov * scale;

  // Shifting the thermometer line by dT in temperature and the average line
  // by dP in pressure moves the intersection by
  //   dT* = (dP + b dT) / (b - d),  dP* = d dT* + dP,
  // b and d being the slopes of the two lines in kbar per °C.
  const double b = x.ThermoSlope, d = x.AvPSlope;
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

}  // namespace

IntersectionUncertainty IntersectionCovariance(const Matrix20& W, const Vector20& outputSd,
                                               const Vector20& avPFit,
                                               const Intersection& x) {
  return CarryToIntersection(W, outputSd, &avPFit, x);
}

IntersectionUncertainty UnscaledIntersectionCovariance(const Matrix20& W,
                                                       const Vector20& outputSd,
                                                       const Intersection& x) {
  return CarryToIntersection(W, outputSd, nullptr, x);
}

}  // namespace pelorix
