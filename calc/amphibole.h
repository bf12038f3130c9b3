// The amphibole formula: cations on 23 oxygens, the ferric-iron estimate, the
// site fractions with their warnings, and the end-member proportions.
#pragma once

#include <array>
#include <cstdint>

#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix {

// The site fractions that are tested for implausible occupancy.
enum class SiteFraction : std::uint8_t { xvac, xNaA, xNaM4, xAlM2, xMgM2 };
constexpr int kTestedSiteFractions = 5;

// "xvac", "xNaA", "xNaM4", "xAlM2", "xMgM2".
const char* SiteFractionName(SiteFraction site);

// One warning: a site fraction below 0.015, its value before raising, and
// whether it was raised to 0.01 (it was below 0.01).
struct SiteWarning {
  SiteFraction site = SiteFraction::xvac;
  double value = 0;
  bool raised = false;
};

// The warnings of one evaluation in the order they were raised; each tested
// fraction warns at most once.
struct SiteWarnings {
  std::array<SiteWarning, kTestedSiteFractions> items{};
  int count = 0;
  bool Any() const { return count > 0; }
  const SiteWarning* begin() const { return items.data(); }
  const SiteWarning* end() const { return items.data() + count; }
};

// Which normalisation factor F of the amphibole formula sets its ferric iron
// when no Fe2O3 is given (Fe3+ = (1 - F) * 46 on 23
// oxygens). Where the limits leave no room (F = 1, or all iron ferric) every
// choice but kNone takes that F.
enum class AmphiboleFerric : std::uint8_t {
  kMidpoint,  // (fCeil + fFloor) / 2, the program's own estimate
  kMin,       // fCeil: the least ferric iron the limits allow
  kMax,       // fFloor: the most
  kNone,      // F = 1: all iron ferrous
};

// Where two ferric-iron recipes of the amphibole formula differ. Both bound
// the normalisation factor F of the all-ferrous formula on 23 oxygens by five
// ceilings and five floors and take the midpoint; docs/science.md writes both
// out.
struct FerricRecipe {
  // Cr counted in the cation sum S.
  bool crInSum = false;
  // The ceiling "15 cations without Na and K" as 15 / (S - Na - K + Mn);
  // false: 15 / (S - Na - K).
  bool mnInCationCeiling = true;
  // The ceiling 2 / Ca only when Ca > 0.01 (1 otherwise); false: always.
  bool caCeilingAboveOnePercent = true;
  // The floor "cations without Ca, Na and K" (13 or 12.9).
  double cationsWithoutCaNaK = 13;
  // Where the limits leave no room: true, the program's own fall-back (F = 1
  // when f_floor >= 1, otherwise, or when f_ceil is below f_all-ferric, all
  // iron ferric); false, the midpoint throughout, and F = 1 when f_floor > 1.
  bool fallBackToLimits = true;
};

// The program's own recipe (the default calibration's).
inline constexpr FerricRecipe kDefaultFerricRecipe{};

// The factors of one estimate.
struct FerricFactors {
  double fCeil = 0, fFloor = 0, fAllFerric = 0, fChosen = 0;
};

// Estimates the ferric iron of c, the cations on 23 oxygens with all iron as
// Fe2+ (c[Fe3] is overwritten): every cation is scaled by the factor F the
// recipe and `ferric` choose, Fe3+ = (1 - F) * 46 and Fe2+ = F * Fe - Fe3+
// (set to 0 below 1e-4 in magnitude).
FerricFactors EstimateFerricIron(Vector20& c, const FerricRecipe& recipe,
                                 AmphiboleFerric ferric = AmphiboleFerric::kMidpoint);

// The formula of one evaluation.
struct AmphiboleFormula {
  Vector20 Cations;  // cations per 23 oxygens, CationIndex order

  // ferric-iron estimate: ceiling, floor, all-ferric factor and the chosen
  // normalisation factor (zero when Fe2O3 was given)
  double fCeil = 0, fFloor = 0, fAllFerric = 0, fChosen = 0;

  // site fractions (those tested are raised to 0.01 when below it)
  double xvac = 0, xNaA = 0, xNaM4 = 0, xAlM2 = 0, xMgM2 = 0;
  double xFe3M2 = 0, xCaM4 = 0, XFe = 0, xAlT1 = 0, xFeM2 = 0;
  double nFeMgM4 = 0, AlIV = 0, AlVI = 0;

  // end-member proportions
  double pNaA = 0, pRest = 0, pAlM2 = 0, pNaM4 = 0, pFeMgM4 = 0;
  double pFe2 = 0, pKA = 0, pFe3M2 = 0, pTiM2 = 0, pMnM4 = 0;

  SiteWarnings Warnings;
};

// x: the VarVector (oxides 1..11 in weight per cent); entries 5 (Fe2O3) and
// 6 (FeO) are rewritten when ferric iron is estimated (an Fe2O3 below 1e-4),
// by the convention `ferric`. docs/science.md writes the recalculation out.
void RecalculateAmphibole(const OxideTableType& table, Vector20& x, AmphiboleFormula& r,
                          AmphiboleFerric ferric = AmphiboleFerric::kMidpoint);

// The warning test of a site fraction s: below 0.015 it records a warning;
// below 0.01 s is raised to 0.01 so that no activity term becomes zero or
// negative. Both thresholds are extended-precision decimals, so a double of
// 0.015 warns. Not-a-number neither warns nor is raised.
void TestSiteFraction(double& s, SiteFraction site, SiteWarnings& warnings);

}  // namespace pelorix
