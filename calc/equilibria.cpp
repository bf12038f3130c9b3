#include "calc/equilibria.h"

#include <cmath>

#include "calc/extended.h"

namespace pelorix {

namespace {

// Powers by repeated multiplication from the left: x^4 = ((x*x)*x)*x.
double Pow2(double x) { return x * x; }
double Pow3(double x) { return x * x * x; }
double Pow4(double x) { return x * x * x * x; }
double Pow5(double x) { return x * x * x * x * x; }

constexpr Extended kR = EXT(0.0083143);  // gas constant, kJ/(K mol)

// R ln K in kJ/(K mol): logarithm and product in extended precision.
double RlnK(double k) { return static_cast<double>(Log(static_cast<Extended>(k)) * kR); }

// The fractions of the garnet terms, held as doubles.
constexpr double kOneThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kFourThirds = 4.0 / 3.0;
constexpr double kFiveThirds = 5.0 / 3.0;

}  // namespace

namespace {

// The amphibole formula, the garnet and plagioclase terms and the four
// R ln K terms into r.
void EvaluateTerms(const OxideTableType& table, Vector20& x, EvaluationResults& r) {
  RecalculateAmphibole(table, x, r.Formula);
  const AmphiboleFormula& f = r.Formula;

  const double xMgGt = x[kXMgGt], xCaGt = x[kXCaGt], xFeGt = x[kXFeGt], xAb = x[kXAb];

  // Garnet: regular-solution terms, 33 kJ Mg-Ca and 2.55 kJ Mg-Fe.
  r.tCaGt = (1 - xCaGt) * 33 * xMgGt - 2.55 * xFeGt * xMgGt;
  r.tMgGt = (1 - xMgGt) * 33 * xCaGt + (1 - xMgGt) * 2.55 * xFeGt;
  r.tFeGt = (1 - xFeGt) * 2.55 * xMgGt + (-33) * xMgGt * xCaGt;
  const double xAn = r.xAn = 1 - xAb;

  // Ideal-activity terms of the four equilibria.
  const double kTrts = Pow4(xAn) *
                       (Pow2(f.xMgM2) * (1 - f.xAlT1) / (4 * f.xAlT1 * Pow2(f.xAlM2))) /
                       (Pow4(xCaGt) * Pow2(xMgGt));
  const double kTrpa = Pow2(xAn) * (1 - f.xAlT1) * f.xvac * f.xMgM2 * xAb /
                       (16 * f.xNaA * f.xAlM2 * f.xAlT1 * Pow2(xCaGt) * xMgGt);
  const double kTrgl = Pow2(xAn) * Pow2(xAb) * Pow2(f.xMgM2) * Pow2(f.xCaM4) /
                       (Pow2(xMgGt) * Pow4(xCaGt) * Pow2(f.xAlM2) * Pow2(f.xNaM4));
  const double kGthb = Pow5(xMgGt) * Pow2(f.xFeM2) * Pow3(f.XFe) /
                       (Pow5(xFeGt) * Pow2(f.xMgM2) * Pow3(1 - f.XFe));
  r.RlnK_trts = RlnK(kTrts);
  r.RlnK_trpa = RlnK(kTrpa);
  r.RlnK_trgl = RlnK(kTrgl);
  r.RlnK_gthb = RlnK(kGthb);
}

// The three barometers at TGrid point i, kbar. Each sum is accumulated in
// extended precision; products with decimal constants are extended, the
// other terms are doubles before they are added.
void BarometerPoint(int i, const Vector20& x, EvaluationResults& r) {
  const AmphiboleFormula& f = r.Formula;
  const double xAb = x[kXAb], xAn = r.xAn, tMgGt = r.tMgGt, tCaGt = r.tCaGt;
  const double T = TGrid(i);
  const double xAnCrit = static_cast<double>(EXT(0.12) + EXT(0.00038) * T);
  double tAbPl, tAnPl;
  if (xAn > xAnCrit) {
    tAbPl = Pow2(xAb) * 10;
    tAnPl = Pow2(xAn) * 10 - Pow2(xAnCrit) * 9;
  } else {
    tAbPl = Pow2(1 - xAnCrit) * 9 + Pow2(xAb) * 1;
    tAnPl = Pow2(xAn) * 1;
  }

  Extended s = x[kFirstConstant] - EXT(0.1225) * T;
  s += T * r.RlnK_trts;
  s += 4 * tAbPl;
  s -= kTwoThirds * tMgGt;
  s -= kFourThirds * tCaGt;
  s += EXT(20.8) * (f.pAlM2 - f.pRest);
  s += EXT(20.3) * f.pNaM4;
  s += EXT(11.4) * f.pFe2;
  s += EXT(11.1) * f.pNaA;
  s += EXT(88.3) * f.pFe3M2;
  s += EXT(35.8) * f.pKA;
  const double pTrts = static_cast<double>(-s / EXT(7.082));

  s = x[kFirstConstant + 1] - EXT(0.0454) * T;
  s += T * r.RlnK_trpa;
  s += 2 * tAbPl;
  s += tAnPl;
  s -= kOneThird * tMgGt;
  s -= kTwoThirds * tCaGt;
  s += EXT(29.3) * (f.pNaA - f.pRest);
  s += EXT(2.6) * f.pAlM2;
  s -= EXT(49.2) * f.pNaM4;
  const double pTrpa = static_cast<double>(-s / EXT(4.189));

  s = x[kFirstConstant + 2] - EXT(0.1729) * T;
  s += T * r.RlnK_trgl;
  s += 2 * tAbPl;
  s += 2 * tAnPl;
  s -= kTwoThirds * tMgGt;
  s -= kFourThirds * tCaGt;
  s += EXT(35.3) * (f.pNaM4 - f.pRest);
  s += EXT(5.8) * f.pAlM2;
  s -= EXT(55.2) * f.pNaA;
  s -= EXT(3.6) * f.pFe2;
  s -= EXT(38.8) * f.pKA;
  const double pTrgl = static_cast<double>(-s / EXT(7.89));

  r.PtrtsGrid[i] = pTrts;
  r.PtrpaGrid[i] = pTrpa;
  r.PtrglGrid[i] = pTrgl;
  r.BaroCopy(1, i) = pTrts;
  r.BaroCopy(2, i) = pTrpa;
  r.BaroCopy(3, i) = pTrgl;
}

// The thermometer at PGrid point i: T = N / (0.0578 - R ln K) in kelvin,
// stored in °C.
void ThermometerPoint(int i, const Vector20& x, EvaluationResults& r) {
  const AmphiboleFormula& f = r.Formula;
  const Extended denominator = EXT(0.0578) - r.RlnK_gthb;
  const double P = PGrid(i);
  Extended s = EXT(0.7224) * P + x[kFirstConstant + 3];
  s += kFiveThirds * r.tMgGt;
  s -= kFiveThirds * r.tFeGt;
  s += EXT(11.4) * (f.pRest - f.pFe2);
  s -= EXT(20.8) * f.pAlM2;
  s -= EXT(17.9) * f.pNaA;
  s -= EXT(20.3) * f.pNaM4;
  s -= EXT(49.8) * f.pKA;
  const double N = static_cast<double>(s);
  // Kelvin to °C with the offset 273, not 273.15.
  r.TgthbGrid[i] = static_cast<double>(N / denominator - EXT(273.0));
}

}  // namespace

void EvaluateEquilibria(const OxideTableType& table, Vector20& x, Vector20& out,
                        EvaluationResults& r) {
  EvaluateTerms(table, x, r);
  for (int i = 1; i <= kGridPoints; ++i) BarometerPoint(i, x, r);
  out[kOutTrts] = r.PtrtsGrid[kT600C];
  out[kOutTrpa] = r.PtrpaGrid[kT600C];
  out[kOutTrgl] = r.PtrglGrid[kT600C];
  for (int i = 1; i <= kGridPoints; ++i) ThermometerPoint(i, x, r);
  out[kOutThermometer] = r.TgthbGrid[kP5kbar] + kKelvinOffset;
}

// The perturbed evaluations of the Jacobian need only the four outputs: the
// barometers at 600 °C and the thermometer at 5 kbar.
void EvaluateOutputs(const OxideTableType& table, Vector20& x, Vector20& out,
                     EvaluationResults& r) {
  EvaluateTerms(table, x, r);
  BarometerPoint(kT600C, x, r);
  out[kOutTrts] = r.PtrtsGrid[kT600C];
  out[kOutTrpa] = r.PtrpaGrid[kT600C];
  out[kOutTrgl] = r.PtrglGrid[kT600C];
  ThermometerPoint(kP5kbar, x, r);
  out[kOutThermometer] = r.TgthbGrid[kP5kbar] + kKelvinOffset;
}

}  // namespace pelorix
