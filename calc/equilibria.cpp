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

// The plagioclase terms at one grid temperature T (K), shared by the
// barometers: below the critical anorthite content xAnCrit the ideal
// mixing of the low structural state, above it the high state's terms.
struct PlagioclaseTerms {
  double T = 0;
  double tAbPl = 0, tAnPl = 0;  // kJ
};

PlagioclaseTerms PlagioclaseAt(double T, double xAb, double xAn) {
  PlagioclaseTerms g;
  g.T = T;
  const double xAnCrit = static_cast<double>(EXT(0.12) + EXT(0.00038) * T);
  if (xAn > xAnCrit) {
    g.tAbPl = Pow2(xAb) * 10;
    g.tAnPl = Pow2(xAn) * 10 - Pow2(xAnCrit) * 9;
  } else {
    g.tAbPl = Pow2(1 - xAnCrit) * 9 + Pow2(xAb) * 1;
    g.tAnPl = Pow2(xAn) * 1;
  }
  return g;
}

// The equilibrium constants K of the ideal-activity terms, from the
// amphibole's site fractions, garnet xMg, xCa, xFe and plagioclase xAb, xAn.
struct Activities {
  const AmphiboleFormula& f;
  double xMgGt, xCaGt, xFeGt, xAb, xAn;
};

// K of tr-ts, tr-pa, tr-gl and gt-hb: the activity products of each reaction.
double KTrts(const Activities& a) {
  const AmphiboleFormula& f = a.f;
  return Pow4(a.xAn) * (Pow2(f.xMgM2) * (1 - f.xAlT1) / (4 * f.xAlT1 * Pow2(f.xAlM2))) /
         (Pow4(a.xCaGt) * Pow2(a.xMgGt));
}

double KTrpa(const Activities& a) {
  const AmphiboleFormula& f = a.f;
  return Pow2(a.xAn) * (1 - f.xAlT1) * f.xvac * f.xMgM2 * a.xAb /
         (16 * f.xNaA * f.xAlM2 * f.xAlT1 * Pow2(a.xCaGt) * a.xMgGt);
}

double KTrgl(const Activities& a) {
  const AmphiboleFormula& f = a.f;
  return Pow2(a.xAn) * Pow2(a.xAb) * Pow2(f.xMgM2) * Pow2(f.xCaM4) /
         (Pow2(a.xMgGt) * Pow4(a.xCaGt) * Pow2(f.xAlM2) * Pow2(f.xNaM4));
}

double KGthb(const Activities& a) {
  const AmphiboleFormula& f = a.f;
  return Pow5(a.xMgGt) * Pow2(f.xFeM2) * Pow3(f.XFe) /
         (Pow5(a.xFeGt) * Pow2(f.xMgM2) * Pow3(1 - f.XFe));
}

// The amphibole's proportions times the decimal coefficients of the
// barometers and the thermometer, in extended precision: the same at every
// grid point, so formed once per formula. Each term's sign is applied where
// its sum adds or subtracts it (PressureTrts ... ThermometerPoint), in the
// order listed here.
struct FormulaTerms {
  Extended trts[6], trpa[3], trgl[5], thermometer[5];
};

FormulaTerms FormulaTermsOf(const AmphiboleFormula& f) {
  FormulaTerms t;
  t.trts[0] = EXT(20.8) * (f.pAlM2 - f.pRest);
  t.trts[1] = EXT(20.3) * f.pNaM4;
  t.trts[2] = EXT(11.4) * f.pFe2;
  t.trts[3] = EXT(11.1) * f.pNaA;
  t.trts[4] = EXT(88.3) * f.pFe3M2;
  t.trts[5] = EXT(35.8) * f.pKA;
  t.trpa[0] = EXT(29.3) * (f.pNaA - f.pRest);
  t.trpa[1] = EXT(2.6) * f.pAlM2;
  t.trpa[2] = EXT(49.2) * f.pNaM4;
  t.trgl[0] = EXT(35.3) * (f.pNaM4 - f.pRest);
  t.trgl[1] = EXT(5.8) * f.pAlM2;
  t.trgl[2] = EXT(55.2) * f.pNaA;
  t.trgl[3] = EXT(3.6) * f.pFe2;
  t.trgl[4] = EXT(38.8) * f.pKA;
  t.thermometer[0] = EXT(11.4) * (f.pRest - f.pFe2);
  t.thermometer[1] = EXT(20.8) * f.pAlM2;
  t.thermometer[2] = EXT(17.9) * f.pNaA;
  t.thermometer[3] = EXT(20.3) * f.pNaM4;
  t.thermometer[4] = EXT(49.8) * f.pKA;
  return t;
}

// Each barometer's pressure (kbar) at one grid temperature: its reaction
// constant (kJ), the temperature terms, R ln K, the plagioclase and garnet
// terms and the amphibole's end-member proportions (their products from
// FormulaTerms, in its order). Each sum is accumulated in extended precision
// in the order written; products with decimal constants are extended, the
// other terms are doubles before they are added.
double PressureTrts(const EvaluationResults& r, const PlagioclaseTerms& g, double rlnK,
                    double constant, const FormulaTerms& t) {
  Extended s = constant - EXT(0.1225) * g.T;
  s += g.T * rlnK;
  s += 4 * g.tAbPl;
  s -= kTwoThirds * r.tMgGt;
  s -= kFourThirds * r.tCaGt;
  s += t.trts[0];
  s += t.trts[1];
  s += t.trts[2];
  s += t.trts[3];
  s += t.trts[4];
  s += t.trts[5];
  return static_cast<double>(-s / EXT(7.082));
}

double PressureTrpa(const EvaluationResults& r, const PlagioclaseTerms& g, double rlnK,
                    double constant, const FormulaTerms& t) {
  Extended s = constant - EXT(0.0454) * g.T;
  s += g.T * rlnK;
  s += 2 * g.tAbPl;
  s += g.tAnPl;
  s -= kOneThird * r.tMgGt;
  s -= kTwoThirds * r.tCaGt;
  s += t.trpa[0];
  s += t.trpa[1];
  s -= t.trpa[2];
  return static_cast<double>(-s / EXT(4.189));
}

double PressureTrgl(const EvaluationResults& r, const PlagioclaseTerms& g, double rlnK,
                    double constant, const FormulaTerms& t) {
  Extended s = constant - EXT(0.1729) * g.T;
  s += g.T * rlnK;
  s += 2 * g.tAbPl;
  s += 2 * g.tAnPl;
  s -= kTwoThirds * r.tMgGt;
  s -= kFourThirds * r.tCaGt;
  s += t.trgl[0];
  s += t.trgl[1];
  s -= t.trgl[2];
  s -= t.trgl[3];
  s -= t.trgl[4];
  return static_cast<double>(-s / EXT(7.89));
}

// Each equilibrium's terms are called below in the order of kEquilibria,
// written out rather than looped over, so that the compiler can inline them.
static_assert(kEquilibriumCount == 4 && kBarometerCount == 3,
              "a K for each equilibrium, a pressure for each barometer, called below");
// Their slots, found by key: a reordered or a new equilibrium moves them.
constexpr int kTrts = EquilibriumIndex("tr-ts"), kTrpa = EquilibriumIndex("tr-pa"),
              kTrgl = EquilibriumIndex("tr-gl");
static_assert(kTrts != 0 && kTrpa != 0 && kTrgl != 0 &&
                  EquilibriumIndex("gt-hb") == kOutThermometer,
              "every equilibrium called below is in kEquilibria, the thermometer last");

// The amphibole formula, the garnet and plagioclase terms and the R ln K of
// every equilibrium into r.
void EvaluateTerms(const OxideTableType& table, Vector20& x, EvaluationResults& r,
                   AmphiboleFerric ferric) {
  RecalculateAmphibole(table, x, r.Formula, ferric);

  const double xMgGt = x[kXMgGt], xCaGt = x[kXCaGt], xFeGt = x[kXFeGt], xAb = x[kXAb];

  // Garnet: regular-solution terms, 33 kJ Mg-Ca and 2.55 kJ Mg-Fe.
  r.tCaGt = (1 - xCaGt) * 33 * xMgGt - 2.55 * xFeGt * xMgGt;
  r.tMgGt = (1 - xMgGt) * 33 * xCaGt + (1 - xMgGt) * 2.55 * xFeGt;
  r.tFeGt = (1 - xFeGt) * 2.55 * xMgGt + (-33) * xMgGt * xCaGt;
  const double xAn = r.xAn = 1 - xAb;

  const Activities a{r.Formula, xMgGt, xCaGt, xFeGt, xAb, xAn};
  r.RlnK[kTrts] = RlnK(KTrts(a));
  r.RlnK[kTrpa] = RlnK(KTrpa(a));
  r.RlnK[kTrgl] = RlnK(KTrgl(a));
  r.RlnK[kOutThermometer] = RlnK(KGthb(a));
}

// The barometers at TGrid point i, kbar.
void BarometerPoint(int i, const Vector20& x, EvaluationResults& r, const FormulaTerms& t) {
  const PlagioclaseTerms g = PlagioclaseAt(TGrid(i), x[kXAb], r.xAn);
  auto constant = [&x](int b) { return x[kFirstConstant + b - 1]; };
  r.BaroGrid(kTrts, i) = PressureTrts(r, g, r.RlnK[kTrts], constant(kTrts), t);
  r.BaroGrid(kTrpa, i) = PressureTrpa(r, g, r.RlnK[kTrpa], constant(kTrpa), t);
  r.BaroGrid(kTrgl, i) = PressureTrgl(r, g, r.RlnK[kTrgl], constant(kTrgl), t);
}

// The thermometer at PGrid point i: T = N / (0.0578 - R ln K) in kelvin,
// stored in °C.
void ThermometerPoint(int i, const Vector20& x, EvaluationResults& r, const FormulaTerms& t) {
  const Extended denominator = EXT(0.0578) - r.RlnK[kOutThermometer];
  const double P = PGrid(i);
  Extended s = EXT(0.7224) * P + x[kFirstConstant + kOutThermometer - 1];
  s += kFiveThirds * r.tMgGt;
  s -= kFiveThirds * r.tFeGt;
  s += t.thermometer[0];
  s -= t.thermometer[1];
  s -= t.thermometer[2];
  s -= t.thermometer[3];
  s -= t.thermometer[4];
  const double N = static_cast<double>(s);
  // Kelvin to °C with the offset 273, not 273.15, subtracted in extended
  // precision.
  r.TgthbGrid[i] = static_cast<double>(N / denominator - static_cast<Extended>(kKelvinOffset));
}

void Outputs(const EvaluationResults& r, Vector20& out) {
  for (int b = 1; b <= kBarometerCount; ++b) out[b] = r.BaroGrid(b, kT600C);
  out[kOutThermometer] = r.TgthbGrid[kP5kbar] + kKelvinOffset;
}

}  // namespace

void EvaluateEquilibria(const OxideTableType& table, Vector20& x, Vector20& out,
                        EvaluationResults& r, AmphiboleFerric ferric) {
  EvaluateTerms(table, x, r, ferric);
  const FormulaTerms t = FormulaTermsOf(r.Formula);
  for (int i = 1; i <= kGridPoints; ++i) BarometerPoint(i, x, r, t);
  for (int i = 1; i <= kGridPoints; ++i) ThermometerPoint(i, x, r, t);
  Outputs(r, out);
}

// The perturbed evaluations of the Jacobian need only the outputs: the
// barometers at 600 °C and the thermometer at 5 kbar.
void EvaluateOutputs(const OxideTableType& table, Vector20& x, Vector20& out,
                     EvaluationResults& r, AmphiboleFerric ferric) {
  EvaluateTerms(table, x, r, ferric);
  EvaluateOutputsKeepingTerms(x, out, r);
}

void EvaluateOutputsKeepingTerms(const Vector20& x, Vector20& out, EvaluationResults& r) {
  const FormulaTerms t = FormulaTermsOf(r.Formula);
  BarometerPoint(kT600C, x, r, t);
  ThermometerPoint(kP5kbar, x, r, t);
  Outputs(r, out);
}

}  // namespace pelorix
