#include "calc/crosscheck.h"

#include <cmath>

#include "calc/equilibria.h"
#include "calc/extended.h"
#include "calc/oxides.h"
#include "calc/uncertainty.h"

namespace pelorix {

namespace {

constexpr double kZeroCelsius = 273.15;  // these calibrations' T(K) - 273.15
constexpr double kR = 8.3144;            // J/(mol K), as published
constexpr double kRkJ = 0.0083144;       // kJ/(mol K)
constexpr double kFeOPerFe2O3 = 1 / 1.111341;  // Fe2O3 to FeO by weight, as the default splits it
constexpr int kMineralLast = kOxideCount + kMineralCount;  // the last variable the six read

// The oxide table with molecular weights from the standard atomic weights
// (O 15.999, Si 28.085, Ti 47.867, Al 26.9815385, Cr 51.9961, Fe 55.845,
// Mn 54.938044, Mg 24.305, Ca 40.078, Na 22.98976928, K 39.0983 g/mol): the
// published recalculations of these calibrations use them, and the default
// table's rounder weights move the hornblende-plagioclase sites enough to
// shift HblPl94B by 0.1 °C. The ratios of two minerals, K_D and D, are
// taken with the default table, the one the garnet and plagioclase fractions
// come from, so that the weights cancel as they do in the published ones.
const OxideTableType& CrossCheckOxideTable() {
  static const OxideTableType table = [] {
    OxideTableType t = OxideTable();
    constexpr double O = 15.999;
    const double weights[kOxideCount] = {
        28.085 + 2 * O,      47.867 + 2 * O,     2 * 26.9815385 + 3 * O, 2 * 51.9961 + 3 * O,
        2 * 55.845 + 3 * O,  55.845 + O,         54.938044 + O,          24.305 + O,
        40.078 + O,          2 * 22.98976928 + O, 2 * 39.0983 + O,
    };
    for (int i = 1; i <= kOxideCount; ++i) t[i].molWeight = weights[i - 1];
    return t;
  }();
  return table;
}

// The ideal plagioclase's Al/Si, NaAlSi3O8-CaAl2Si2O8 with K held out.
double IdealPlagioclaseAlSi(double xAn) { return (1 + xAn) / (3 - xAn); }

// The values of one evaluation at given places (T of HblPl15 and P of the
// others; the P-free thermometers ignore it).
struct PlacedValues {
  std::array<double, kCrossCheckCount> value{};
  double pairT = 0, pairP = 0;
};

// T (°C) of a thermometer linear in P as t0 + t1 P, from its values at 0 and
// 1 kbar; likewise HblPl15's P (kbar) as p0 + p1 T (°C).
struct Line {
  double at0 = 0, slope = 0;
};

Line ThermometerLine(CrossCheckKey key, const CrossCheckTerms& t) {
  const double t0 = CrossCheckTemperatureC(key, t, 0);
  return {t0, CrossCheckTemperatureC(key, t, 1) - t0};
}

Line BarometerLine(const CrossCheckTerms& t) {
  const double p0 = HblPl15PressureKbar(t, 0);
  return {p0, HblPl15PressureKbar(t, 1) - p0};
}

// Where HblPl94B meets HblPl15: T = tb.at0 + tb.slope P, P = pl.at0 + pl.slope T.
void IntersectPair(const CrossCheckTerms& t, double& tC, double& pKbar) {
  const Line tb = ThermometerLine(CrossCheckKey::kHblPl94B, t);
  const Line pl = BarometerLine(t);
  const double tLinear = (tb.at0 + tb.slope * pl.at0) / (1 - tb.slope * pl.slope);
  pKbar = HblPl15PressureKbar(t, tLinear);
  tC = CrossCheckTemperatureC(CrossCheckKey::kHblPl94B, t, pKbar);
}

void EvaluatePlaced(const CrossCheckTerms& t, const std::array<double, kCrossCheckCount>& place,
                    PlacedValues& v) {
  for (int k = 0; k < kCrossCheckCount; ++k) {
    const auto key = static_cast<CrossCheckKey>(k);
    v.value[k] = key == CrossCheckKey::kHblPl15 ? HblPl15PressureKbar(t, place[k])
                                                : CrossCheckTemperatureC(key, t, place[k]);
  }
  IntersectPair(t, v.pairT, v.pairP);
}

}  // namespace

void ComputeCrossCheckTerms(const Vector20& x, const CrossCheckMinerals& minerals,
                            bool ferricGiven, CrossCheckTerms& t) {
  const OxideTableType& table = CrossCheckOxideTable();
  Vector20 wt;
  for (int i = 1; i <= kOxideCount; ++i) wt[i] = x[i];
  if (!ferricGiven) {
    // All the iron as FeO, the recipe below splits it.
    wt[FeO] = x[FeO] + x[Fe2O3] * kFeOPerFe2O3;
    wt[Fe2O3] = 0;
  }
  Vector20 c;  // on 23 oxygens, the iron as given or all Fe2+
  WtPercentToCations(table, wt, c, kOxideCount, 23);
  const double feTotal = c[Fe2] + c[Fe3];
  // The hornblende's Fe/Mg and Al/Si in moles by the default table, for the
  // ratios to the other minerals.
  const OxideTableType& own = OxideTable();
  const double feOverMg = (wt[FeO] / own[FeO].molWeight + 2 * wt[Fe2O3] / own[Fe2O3].molWeight) /
                          (wt[MgO] / own[MgO].molWeight);
  const double alOverSi = (2 * wt[Al2O3] / own[Al2O3].molWeight) / (wt[SiO2] / own[SiO2].molWeight);

  // Garnet-hornblende: all iron as Fe2+ in both minerals.
  const double xMg = x[kXMgGt], xCa = x[kXCaGt], xFeGiven = x[kXFeGt];
  const double xFe = xFeGiven * minerals.garnetFeTotalPerFe2;
  t.kd = (xFe / xMg) / feOverMg;
  t.garnetXCa = xCa / (xFe + xMg + xCa);
  if (std::isnan(minerals.garnetXMn)) {
    const double rest = 1 - xMg - xCa - xFeGiven;
    t.garnetXMn = rest > 0 ? rest : 0;
  } else {
    t.garnetXMn = minerals.garnetXMn;
  }

  // Plagioclase.
  t.xAb = x[kXAb];
  t.xAn = 1 - t.xAb - minerals.plagioclaseXOr;
  t.plagioclaseAlSi = std::isnan(minerals.plagioclaseAlSi) ? IdealPlagioclaseAlSi(t.xAn)
                                                           : minerals.plagioclaseAlSi;

  // HblPl15: 13 cations without Ca, Na and K; its ratios need no ferric iron.
  const double sum7 = c[Si] + c[Ti] + c[Al] + c[Cr] + feTotal + c[Mn] + c[Mg];
  const double to13 = 13 / sum7;
  t.si13 = c[Si] * to13;
  t.ti13 = c[Ti] * to13;
  t.xAlT113 = (8 - t.si13) / 4;
  t.alVI13 = c[Al] * to13 - (8 - t.si13);
  t.d = t.plagioclaseAlSi / alOverSi;

  // HblPl94A/B: the sites of the formula with its ferric iron.
  t.ferricGiven = ferricGiven;
  t.ferricFactor = 1;
  if (!ferricGiven) t.ferricFactor = EstimateFerricIron(c, kCrossCheckFerricRecipe).fChosen;
  t.cations = c;
  t.cm = c[Si] + c[Al] + c[Ti] + c[Fe3] + c[Fe2] + c[Mg] + c[Mn] - 13;
  t.xSiT1 = (c[Si] - 4) / 4;
  t.xAlT1 = (8 - c[Si]) / 4;
  t.xAlM2 = (c[Al] + c[Si] - 8) / 2;
  t.xKA = c[K];
  // Taken as they are: no raise of a small fraction.
  t.xVacA = 3 - c[Ca] - c[Na] - c[K] - t.cm;
  t.xNaA = c[Ca] + c[Na] + t.cm - 2;
  t.xNaM4 = (2 - c[Ca] - t.cm) / 2;
  t.xCaM4 = c[Ca] / 2;
  t.si = c[Si];
  t.alVI = c[Al] - (8 - c[Si]);
}

double CrossCheckTemperatureC(CrossCheckKey key, const CrossCheckTerms& t, double P) {
  const double nan = std::nan("");
  switch (key) {
    case CrossCheckKey::kGrtHbl84:
      if (!(t.kd > 0)) return nan;
      return (2880 + 3280 * t.garnetXCa) / (std::log(t.kd) + 2.426) - kZeroCelsius;
    case CrossCheckKey::kGrtHbl85a:
      if (!(t.kd > 0)) return nan;
      return (2580 + 3340 * t.garnetXCa) / (std::log(t.kd) + 2.20) - kZeroCelsius;
    case CrossCheckKey::kGrtHbl85b:
      if (!(t.kd > 0)) return nan;
      return 3330 / (std::log(t.kd) + 2.333) - kZeroCelsius;
    case CrossCheckKey::kHblPl94A: {
      if (!(t.xVacA > 0 && t.xSiT1 > 0 && t.xAb > 0 && t.xNaA > 0 && t.xAlT1 > 0)) return nan;
      // Y_ab, kJ: the plagioclase's non-ideality, none for albite-rich plagioclase.
      const double yAb = t.xAb > 0.5 ? 0 : 12.0 * (1 - t.xAb) * (1 - t.xAb) - 3.0;
      const double k = 27 * t.xVacA * t.xSiT1 * t.xAb / (256 * t.xNaA * t.xAlT1);
      return (-76.95 + 0.79 * P + yAb + 39.4 * t.xNaA + 22.4 * t.xKA +
              (41.5 - 2.89 * P) * t.xAlM2) /
                 (-0.0650 - kRkJ * std::log(k)) -
             kZeroCelsius;
    }
    case CrossCheckKey::kHblPl94B: {
      if (!(t.xNaM4 > 0 && t.xSiT1 > 0 && t.xAn > 0 && t.xCaM4 > 0 && t.xAlT1 > 0 &&
            t.xAb > 0)) {
        return nan;
      }
      const double yAbAn = t.xAb > 0.5 ? 3.0 : 12.0 * (2 * t.xAb - 1) + 3.0;  // kJ
      const double k = 27 * t.xNaM4 * t.xSiT1 * t.xAn / (64 * t.xCaM4 * t.xAlT1 * t.xAb);
      return (78.44 + yAbAn - 33.6 * t.xNaM4 - (66.8 - 2.92 * P) * t.xAlM2 +
              78.5 * t.xAlT1 + 9.4 * t.xNaA) /
                 (0.0721 - kRkJ * std::log(k)) -
             kZeroCelsius;
    }
    case CrossCheckKey::kHblPl15: return nan;
  }
  return nan;
}

double HblPl15PressureKbar(const CrossCheckTerms& t, double temperatureC) {
  if (!(t.d > 0)) return std::nan("");
  const double T = temperatureC + kZeroCelsius;
  return (kR * T * std::log(t.d) - 8.7 * T + 23377 * t.xAlT113 + 7579 * t.xAb - 11302) / (-274);
}

CrossCheckResult EvaluateCrossChecks(const AnalysisInput& input, const AnalysisResult& base,
                                     const CrossCheckPlaces& places,
                                     const CrossCheckMinerals& givenMinerals) {
  CrossCheckResult r;

  // Fe2O3 given by the default's rule, on the oxides as the default reads them.
  Vector20 oxides = input.oxides;
  CationsToWtPercent(OxideTable(), oxides, kOxideCount);
  const bool ferricGiven = static_cast<Extended>(oxides[Fe2O3]) >= EXT(1e-4);

  // The default's variables: with the default's split of the iron when it
  // estimated it, which the pooling above undoes.
  const Vector20& x = base.variables;
  CrossCheckMinerals minerals = givenMinerals;
  CrossCheckTerms& t = r.terms;
  ComputeCrossCheckTerms(x, minerals, ferricGiven, t);
  minerals.plagioclaseAlSi = t.plagioclaseAlSi;  // held in the Jacobian

  // The places. avP = a + b T and the default thermometer P = i + s T (°C).
  const Intersection& line = base.intersection;
  const bool pGiven = !std::isnan(places.pressureKbar);
  std::array<double, kCrossCheckCount> place{};
  std::array<double, kCrossCheckCount> tAt{}, pAt{};
  for (int k = 0; k < kCrossCheckCount; ++k) {
    const auto key = static_cast<CrossCheckKey>(k);
    if (key == CrossCheckKey::kHblPl15) {
      double tC = places.temperatureC;
      if (std::isnan(tC)) {
        const Line pl = BarometerLine(t);
        tC = (pl.at0 - line.ThermoIntercept) / (line.ThermoSlope - pl.slope);
      }
      place[k] = tC;
      tAt[k] = tC;
      pAt[k] = HblPl15PressureKbar(t, tC);
      continue;
    }
    if (key == CrossCheckKey::kHblPl94A || key == CrossCheckKey::kHblPl94B) {
      double p = places.pressureKbar;
      if (!pGiven) {
        const Line tl = ThermometerLine(key, t);
        p = (line.AvPIntercept + line.AvPSlope * tl.at0) / (1 - line.AvPSlope * tl.slope);
      }
      place[k] = p;
      pAt[k] = p;
      tAt[k] = CrossCheckTemperatureC(key, t, p);
      continue;
    }
    // No P term: one value, read on the average-pressure line unless P is given.
    tAt[k] = CrossCheckTemperatureC(key, t, 0);
    pAt[k] = pGiven ? places.pressureKbar : line.AvPIntercept + line.AvPSlope * tAt[k];
    place[k] = pAt[k];
  }

  PlacedValues v0;
  EvaluatePlaced(t, place, v0);

  // Forward differences over the oxides and the minerals, as the default's
  // Jacobian steps them; the reaction constants do not enter.
  std::array<std::array<double, kMineralLast + 1>, kCrossCheckCount + 2> jac{};
  CrossCheckTerms tp;
  PlacedValues vp;
  for (int i = 1; i <= kMineralLast; ++i) {
    if (!base.inputActive[i]) continue;
    const double h = JacobianStep(x[i]);
    Vector20 xp = x;
    xp[i] = x[i] + h;
    ComputeCrossCheckTerms(xp, minerals, ferricGiven, tp);
    EvaluatePlaced(tp, place, vp);
    for (int k = 0; k < kCrossCheckCount; ++k) jac[k][i] = (vp.value[k] - v0.value[k]) / h;
    jac[kCrossCheckCount][i] = (vp.pairT - v0.pairT) / h;
    jac[kCrossCheckCount + 1][i] = (vp.pairP - v0.pairP) / h;
  }
  // J V J^T over the active variables.
  auto covariance = [&](int a, int b) {
    double sum = 0;
    for (int i = 1; i <= kMineralLast; ++i) {
      if (!base.inputActive[i]) continue;
      for (int j = 1; j <= kMineralLast; ++j) {
        const double v = base.inputCov(i, j);
        if (v == 0 || !base.inputActive[j]) continue;
        sum += jac[a][i] * v * jac[b][j];
      }
    }
    return sum;
  };

  for (int k = 0; k < kCrossCheckCount; ++k) {
    const auto key = static_cast<CrossCheckKey>(k);
    CrossCheckValue& out = r.values[k];
    out.value = v0.value[k];
    out.sd = std::sqrt(covariance(k, k));
    out.calSd = CrossCheckAt(key).calSd;
    out.temperatureC = tAt[k];
    out.pressureKbar = pAt[k];
    out.inRange = TestCrossCheckRange(key, t, tAt[k], pAt[k], out.rangeNote);
  }

  GarnetFreeIntersection& g = r.garnetFree;
  g.temperatureC = v0.pairT;
  g.pressureKbar = v0.pairP;
  g.sdT = std::sqrt(covariance(kCrossCheckCount, kCrossCheckCount));
  g.sdP = std::sqrt(covariance(kCrossCheckCount + 1, kCrossCheckCount + 1));
  g.covTP = covariance(kCrossCheckCount, kCrossCheckCount + 1);
  // The quoted sds as shifts of HblPl94B's T and HblPl15's P, carried through
  // the two lines to where they meet.
  {
    const Line tb = ThermometerLine(CrossCheckKey::kHblPl94B, t);
    const Line pl = BarometerLine(t);
    const double denom = 1 - tb.slope * pl.slope;
    const double sdB = CrossCheckAt(CrossCheckKey::kHblPl94B).calSd;
    const double sd15 = CrossCheckAt(CrossCheckKey::kHblPl15).calSd;
    const double dTfromB = sdB / denom, dPfromB = pl.slope * dTfromB;
    const double dTfrom15 = tb.slope * sd15 / denom, dPfrom15 = sd15 + pl.slope * dTfrom15;
    g.calSdT = std::hypot(dTfromB, dTfrom15);
    g.calSdP = std::hypot(dPfromB, dPfrom15);
  }
  std::string noteB, note15;
  const bool inB = TestCrossCheckRange(CrossCheckKey::kHblPl94B, t, g.temperatureC,
                                       g.pressureKbar, noteB);
  const bool in15 = TestCrossCheckRange(CrossCheckKey::kHblPl15, t, g.temperatureC,
                                        g.pressureKbar, note15);
  g.inRange = inB && in15;
  if (!inB) g.rangeNote = "HblPl94B: " + noteB;
  if (!in15) g.rangeNote += (g.rangeNote.empty() ? "HblPl15: " : "; HblPl15: ") + note15;
  return r;
}

CrossCheckResult EvaluateCrossChecks(const AnalysisInput& input, const Calibration& calibration,
                                     const CrossCheckPlaces& places,
                                     const CrossCheckMinerals& minerals) {
  const AnalysisResult base = EvaluateAnalysis(input, calibration);
  return EvaluateCrossChecks(input, base, places, minerals);
}

}  // namespace pelorix
