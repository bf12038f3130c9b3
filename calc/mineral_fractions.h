// Garnet and plagioclase mole fractions from oxide analyses in weight per
// cent: garnet on 12 oxygens (optionally with Fe3+ from charge balance),
// plagioclase on 8 oxygens.
#pragma once

#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix {

enum class GarnetFerric { kNone, kChargeBalance };

struct GarnetFractions {
  double xMg = 0, xCa = 0, xFe = 0, xMn = 0;  // over Fe2+ + Mg + Ca + Mn
  double cationSum = 0;  // cations on 12 oxygens with the iron as given
  double fe3 = 0;        // Fe3+ per 12 oxygens in the formula used
  double fe2 = 0;        // Fe2+ likewise
};

struct PlagioclaseFractions {
  double xAb = 0, xAn = 0, xOr = 0;  // over Na + Ca + K
  double siAl = 0;                   // Si + Al on 8 oxygens
};

// wt[1..11] in oxide-table order. kNone: FeO is Fe2+ and a given Fe2O3 is
// Fe3+. kChargeBalance: all iron is pooled as FeO, the formula on 12 oxygens
// has S cations, Fe3+ = 2 * 12 * (1 - 8 / S) in the formula scaled to 8
// cations, kept within 0 and the iron present.
GarnetFractions RecalculateGarnet(const OxideTableType& table, const Vector20& wt,
                                  GarnetFerric ferric);

PlagioclaseFractions RecalculatePlagioclase(const OxideTableType& table, const Vector20& wt);

// The sum of the eleven oxides.
double OxideTotal(const Vector20& wt);

}  // namespace pelorix
