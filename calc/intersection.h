// The intersection of the thermometer line with the line of average
// pressures, and its covariance.
#pragma once

#include "calc/vector20.h"

namespace pelorix {

// The two lines as P = intercept + slope * T (kbar, °C) and where they meet.
struct Intersection {
  double ThermoSlope = 0, ThermoIntercept = 0;  // kbar per °C, kbar
  double AvPSlope = 0, AvPIntercept = 0;
  double CrossT = 0;  // °C
  double CrossP = 0;  // kbar
};

// The thermometer line through (T at 5 kbar, 5) and (T at 15 kbar, 15), the
// average-pressure line through (400 °C, avP) and (800 °C, avP); the grid
// values are taken unrounded, also for a warned analysis.
void ComputeIntersection(const Vector20& tgthbGrid, const Vector20& avP, Intersection& x);

// The 2 x 2 covariance of the intersection (T in °C, P in kbar): the
// thermometer's sd at 5 kbar and the average pressure's sd at 600 °C, with
// their covariance, carried through the slopes of the two lines
// (docs/uncertainty.md).
struct IntersectionUncertainty {
  double sdT = 0;       // thermometer at 5 kbar, °C
  double sdP = 0;       // average pressure at 600 °C, kbar, scaled as covTP
  double covTP = 0;     // their covariance, °C kbar
  double crossSdT = 0;  // intersection, °C
  double crossSdP = 0;  // intersection, kbar
  double crossCovTP = 0;
  double crossCorr = 0;
};

// outputCov: the 4 x 4 covariance of the outputs; outputSd[4] the
// thermometer's sd; avPFit the average pressure's fit at the nine grid
// temperatures. The average's sd 1/sqrt(S2) at 600 °C and its covariance with
// the thermometer are scaled by the fit at the intersection's temperature
// (FitAtTemperature) where it exceeds 1, since the barometers' disagreement
// there, not at 600 °C, says how far the average line can be trusted.
IntersectionUncertainty IntersectionCovariance(const Matrix20& outputCov,
                                               const Vector20& outputSd,
                                               const Vector20& avPFit,
                                               const Intersection& x);

// The same without the fit's scaling: sdP is the average pressure's sd
// 1/sqrt(S2) before the fit multiplies it, and the thermometer-average
// covariance is not scaled either; the lines' slopes are held fixed as above.
// This is the linear counterpart of a Monte Carlo over the input covariance.
IntersectionUncertainty UnscaledIntersectionCovariance(const Matrix20& outputCov,
                                                       const Vector20& outputSd,
                                                       const Intersection& x);

}  // namespace pelorix
