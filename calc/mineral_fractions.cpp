/*
 * Turns oxide weight per cents into cations on a fixed number of oxygens through
 * WtPercentToCations and takes the mole fractions as ratios of those cations. Garnet may first
 * have its iron pooled as FeO and split again by charge balance; plagioclase needs only the
 * conversion and one sum.
 */
#include "calc/mineral_fractions.h"

namespace pelorix {

double OxideTotal(const Vector20& wt) {
  double total = 0;
  for (int i = 1; i <= kOxideCount; ++i) total += wt[i];
  return total;
}

GarnetFractions RecalculateGarnet(const OxideTableType& table, const Vector20& wt,
                                  GarnetFerric ferric, GarnetMn mn) {
  GarnetFractions g;
  Vector20 w = wt;
  if (ferric == GarnetFerric::kChargeBalance) {
    // Fe2O3 -> FeO by weight: two FeO per Fe2O3.
    w[FeO] += w[Fe2O3] * 2 * table[FeO].molWeight / table[Fe2O3].molWeight;
    w[Fe2O3] = 0;
  }
  Vector20 c;
  WtPercentToCations(table, w, c, kOxideCount, 12.0);
  double sum = 0;
  for (int i = 1; i <= kOxideCount; ++i) sum += c[i];
  g.cationSum = sum;
  double fe2 = c[FeO];
  double fe3 = c[Fe2O3];
  double mg = c[MgO], ca = c[CaO], mnCations = c[MnO];
  if (ferric == GarnetFerric::kChargeBalance && sum > 0) {
    // The formula scaled to 8 cations; the charge missing from 12 oxygens
    // with all iron divalent is made up by turning Fe2+ into Fe3+.
    const double scale = 8.0 / sum;
    const double iron = c[FeO] * scale;
    // S = 8.1 cations gives f = 24 * (1 - 8 / 8.1), about 0.296 Fe3+. S of 8 or less gives zero,
    // and the iron present caps the result.
    double f = 2 * 12.0 * (1 - 8.0 / sum);
    if (!(f > 0)) f = 0;
    if (f > iron) f = iron;
    fe3 = f;
    fe2 = iron - f;
    for (int i = 1; i <= kOxideCount; ++i) c[i] *= scale;
    mg = c[MgO];
    ca = c[CaO];
    mnCations = c[MnO];
  }
  g.fe2 = fe2;
  g.fe3 = fe3;
  g.cations = c;
  // Written after the copy, because c still holds the iron undivided when the charge balance has
  // run.
  g.cations[Fe3] = fe3;
  g.cations[Fe2] = fe2;
  const double divalent = fe2 + mg + ca + mnCations;
  g.alm = fe2 / divalent;
  g.prp = mg / divalent;
  g.grs = ca / divalent;
  g.sps = mnCations / divalent;
  g.xMn = g.sps;
  if (mn == GarnetMn::kDilute) {
    g.xMg = g.prp;
    g.xCa = g.grs;
    g.xFe = g.alm;
  } else {
    // Mn is left out of this sum, so with Mn present the three fractions come out larger than prp,
    // grs and alm.
    const double fmc = fe2 + mg + ca;
    g.xMg = mg / fmc;
    g.xCa = ca / fmc;
    g.xFe = fe2 / fmc;
  }
  return g;
}

PlagioclaseFractions RecalculatePlagioclase(const OxideTableType& table, const Vector20& wt) {
  PlagioclaseFractions p;
  Vector20 c;
  WtPercentToCations(table, wt, c, kOxideCount, 8.0);
  const double alkali = c[Na2O] + c[CaO] + c[K2O];
  p.xAb = c[Na2O] / alkali;
  p.xAn = c[CaO] / alkali;
  p.xOr = c[K2O] / alkali;
  p.siAl = c[SiO2] + c[Al2O3];
  p.cations = c;
  return p;
}

}  // namespace pelorix
