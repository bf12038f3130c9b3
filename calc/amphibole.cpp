#include "calc/amphibole.h"

#include <cmath>

#include "calc/extended.h"

namespace pelorix {

namespace {

// Splits the analysis' FeO (all the iron) into Fe2O3 and FeO in weight per
// cent in the proportion of the estimated formula c.
void SplitIron(Vector20& x, const Vector20& c) {
  const double feoTotal = x[FeO];
  const double iron = c[Fe3] + c[Fe2];
  if (iron == 0) {
    // No iron at all: nothing to split.
    x[Fe2O3] = 0;
    x[FeO] = feoTotal;
  } else {
    x[Fe2O3] = c[Fe3] / iron * feoTotal * 1.111341;  // FeO to Fe2O3 weight
    x[FeO] = c[Fe2] / iron * feoTotal;
  }
}

}  // namespace

// Scales the formula so that part of the iron becomes ferric: the factor lies
// between crystal-chemical ceilings and floors of the amphibole formula, and
// the oxygen deficit (1 - F) * 46 on 23 oxygens is the ferric iron.
// docs/science.md writes each limit out.
FerricFactors EstimateFerricIron(Vector20& c, const FerricRecipe& recipe, AmphiboleFerric ferric) {
  // S: the cations on 23 oxygens with all iron ferrous (Cr counted only when
  // the recipe says so).
  double S = c[Si] + c[Al] + c[Ti] + c[Fe3] + c[Mg] + c[Fe2] + c[Mn] + c[Ca] + c[Na] + c[K];
  if (recipe.crInSum) S += c[Cr];
  const double ceilings[5] = {
      16 / S,     // at most 16 cations
      8 / c[Si],  // at most 8 Si
      // "15 cations without Na and K": the program's own recipe adds Mn
      // rather than taking it off, as it has always defined it (the usual
      // limit is S - Na - K).
      recipe.mnInCationCeiling ? 15 / (S - c[Na] - c[K] + c[Mn]) : 15 / (S - c[Na] - c[K]),
      // at most 2 Ca
      !recipe.caCeilingAboveOnePercent               ? 2 / c[Ca]
      : static_cast<Extended>(c[Ca]) > EXT(0.01) ? 2 / c[Ca]
                                                     : 1.0,
      1.0,  // no negative ferric iron
  };
  const double floors[4] = {
      8 / (c[Si] + c[Al]),  // Si + Al at least 8
      15 / (S - c[K]),      // at least 15 cations without K
      // at least 13 (or 12.9) cations without Ca, Na and K
      recipe.cationsWithoutCaNaK / (S - c[Ca] - c[Na] - c[K]),
      // Si + Al + Ti + Fe3+ at most 10 (the T sites and two M2 sites), with
      // Fe3+ = (1 - F) * 46
      36 / (46 - c[Si] - c[Al] - c[Ti]),
  };
  const double fAllFerric = 46 / (c[Fe2] + 46);  // all iron ferric: (1 - F) * 46 = F * Fe2

  double fCeil = 1;
  for (double f : ceilings) {
    if (f < fCeil) fCeil = f;
  }
  double fFloor = fAllFerric;
  for (double f : floors) {
    if (f > fFloor) fFloor = f;
  }

  double F;
  if (!recipe.fallBackToLimits) {
    F = fFloor > 1 ? 1.0 : (fCeil + fFloor) * 0.5;
  } else if (fFloor < 1 && fCeil > fAllFerric) {
    switch (ferric) {
      case AmphiboleFerric::kMin: F = fCeil; break;
      case AmphiboleFerric::kMax: F = fFloor; break;
      default: F = (fCeil + fFloor) * 0.5; break;
    }
  } else {
    // fFloor >= 1 gives 1; a ceiling below the all-ferric factor overrides it;
    // the cases neither rule covers (fCeil equal to fAllFerric, a factor that
    // is not a number) also take the all-ferric factor.
    F = fFloor >= 1 ? 1.0 : fAllFerric;
    if (fCeil < fAllFerric) F = fAllFerric;
  }
  if (ferric == AmphiboleFerric::kNone) F = 1;  // all iron ferrous: no oxygen deficit

  for (int i = 1; i <= kOxideCount; ++i) c[i] *= F;
  c[Fe3] = (1 - F) * 46;
  c[Fe2] = c[Fe2] - c[Fe3];
  if (static_cast<Extended>(std::fabs(c[Fe2])) < EXT(1e-4)) c[Fe2] = 0;
  return {fCeil, fFloor, fAllFerric, F};
}

const char* SiteFractionName(SiteFraction site) {
  static constexpr const char* kNames[kTestedSiteFractions] = {"xvac", "xNaA", "xNaM4",
                                                               "xAlM2", "xMgM2"};
  return kNames[static_cast<int>(site)];
}

void TestSiteFraction(double& s, SiteFraction site, SiteWarnings& warnings) {
  const Extended value = s;
  if (value < EXT(0.015)) {
    SiteWarning& w = warnings.items[warnings.count++];
    w.site = site;
    w.value = s;
    w.raised = value < EXT(0.01);
    if (w.raised) s = 0.01;
  }
}

void RecalculateAmphibole(const OxideTableType& table, Vector20& x, AmphiboleFormula& r,
                          AmphiboleFerric ferric) {
  r.Warnings.count = 0;
  r.fCeil = r.fFloor = r.fAllFerric = r.fChosen = 0;
  Vector20& c = r.Cations;
  WtPercentToCations(table, x, c, kOxideCount, 23);

  // Fe2O3 below 1e-4 (negative included) means "not analysed": estimate it.
  if (static_cast<Extended>(x[Fe2O3]) < EXT(1e-4)) {
    const FerricFactors f = EstimateFerricIron(c, kDefaultFerricRecipe, ferric);
    r.fCeil = f.fCeil;
    r.fFloor = f.fFloor;
    r.fAllFerric = f.fAllFerric;
    r.fChosen = f.fChosen;
    SplitIron(x, c);
  }

  // Site fractions: A, M4, M2 and T1.
  r.nFeMgM4 = c[Si] + c[Al] + c[Ti] + c[Fe3] + c[Mg] + c[Fe2] - 13;
  r.xvac = 3 - c[Ca] - c[Na] - c[K] - r.nFeMgM4 - c[Mn];
  TestSiteFraction(r.xvac, SiteFraction::xvac, r.Warnings);
  r.xNaA = c[Ca] + c[Na] + r.nFeMgM4 + c[Mn] - 2;
  TestSiteFraction(r.xNaA, SiteFraction::xNaA, r.Warnings);
  r.xNaM4 = (2 - c[Ca] - r.nFeMgM4 - c[Mn]) * 0.5;
  TestSiteFraction(r.xNaM4, SiteFraction::xNaM4, r.Warnings);
  r.xFe3M2 = c[Fe3] * 0.5;
  r.xCaM4 = c[Ca] * 0.5;
  r.XFe = c[Fe2] / (c[Fe2] + c[Mg]);
  r.AlIV = 8 - c[Si];
  r.xAlT1 = r.AlIV * 0.25;
  r.AlVI = c[Al] - r.AlIV;
  if (r.AlVI < 0) r.AlVI = 0;
  r.xFeM2 = (2 - 2 * r.xFe3M2 - r.AlVI - c[Ti]) * r.XFe * 0.5;
  r.xAlM2 = r.AlVI * 0.5;
  r.xMgM2 = (1 - r.XFe) * (2 - r.AlVI - c[Ti] - c[Fe3]) * 0.5;
  TestSiteFraction(r.xAlM2, SiteFraction::xAlM2, r.Warnings);
  TestSiteFraction(r.xMgM2, SiteFraction::xMgM2, r.Warnings);

  // End-member proportions.
  r.pNaM4 = r.xNaM4;
  r.pNaA = r.xNaA;
  r.pKA = c[K];
  r.pFe3M2 = r.xFe3M2;
  r.pAlM2 = r.AlVI * 0.5 - r.pNaA * 0.5 - r.pKA * 0.5 - r.pNaM4;
  r.pFeMgM4 = r.nFeMgM4 * 0.5;
  r.pTiM2 = c[Ti] * 0.5;
  r.pMnM4 = c[Mn] * 0.5;
  r.pFe2 = (5 - r.AlVI - 2 * r.pFe3M2 + 2 * r.pFeMgM4 - 2 * r.pTiM2) * (r.XFe / 5);
  r.pRest = 1 - r.pNaM4 - r.pNaA - r.pAlM2 - r.pFe2 - r.pKA - r.pFe3M2 - r.pTiM2 -
            r.pMnM4 - r.pFeMgM4;
}

}  // namespace pelorix
