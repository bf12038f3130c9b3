#include "calc/calibration.h"

namespace pelorix {

namespace {

// In the order of kEquilibria: P (tr-ts), P (tr-pa), P (tr-gl), T (gt-hb).
Calibration BuildDefaultCalibration() {
  Calibration c;
  const double constants[kConstantCount] = {-12.25, -6.41, 26.17, 117.78};  // kJ
  const double sd[kConstantCount] = {2.2, 1, 1.1, 1.74};                  // kJ
  for (int i = 1; i <= kConstantCount; ++i) {
    c.ReactionConstants[i] = constants[i - 1];
    c.ConstSd[i] = sd[i - 1];
  }
  c.ConstCorr(1, 2) = 0.61;   // P (tr-ts), P (tr-pa)
  c.ConstCorr(1, 3) = 0.83;   // P (tr-ts), P (tr-gl)
  c.ConstCorr(1, 4) = -0.4;   // P (tr-ts), T (gt-hb)
  c.ConstCorr(2, 3) = 0.65;   // P (tr-pa), P (tr-gl)
  c.ConstCorr(2, 4) = -0.35;  // P (tr-pa), T (gt-hb)
  c.ConstCorr(3, 4) = -0.43;  // P (tr-gl), T (gt-hb)
  return c;
}

}  // namespace

const Calibration& DefaultCalibration() {
  static const Calibration calibration = BuildDefaultCalibration();
  return calibration;
}

}  // namespace pelorix
