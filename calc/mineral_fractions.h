// Garnet and plagioclase mole fractions from oxide analyses in weight per
// cent: garnet on 12 oxygens (optionally with Fe3+ from charge balance),
// plagioclase on 8 oxygens. docs/import.md writes the formulas out.
#pragma once

#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix {

enum class GarnetFerric { kNone, kChargeBalance };

// The divalent cations over which garnet xMg, xCa and xFe are taken.
enum class GarnetMn {
  kExclude,  // Fe2+ + Mg + Ca: the three fractions sum to 1, Mn is left out
  kDilute,   // Fe2+ + Mg + Ca + Mn: Mn dilutes the three
};

struct GarnetFractions {
  double xMg = 0, xCa = 0, xFe = 0;  // as GarnetMn chooses
  double xMn = 0;        // Mn / (Fe2+ + Mg + Ca + Mn) with either choice
  double cationSum = 0;  // cations on 12 oxygens with the iron as given
  double fe3 = 0;        // Fe3+ per 12 oxygens in the formula used
  double fe2 = 0;        // Fe2+ likewise
  // The formula used, cations per 12 oxygens in CationIndex order (Fe3 and
  // Fe2 as above; scaled to 8 cations with the charge balance).
  Vector20 cations;
  // End-members over Fe2+ + Mg + Ca + Mn: almandine, pyrope, grossular,
  // spessartine (sps = xMn), summing to 1.
  double alm = 0, prp = 0, grs = 0, sps = 0;
};

struct PlagioclaseFractions {
  double xAb = 0, xAn = 0, xOr = 0;  // over Na + Ca + K
  double siAl = 0;                   // Si + Al on 8 oxygens
  Vector20 cations;                  // cations per 8 oxygens, CationIndex order
};

// wt[1..11] in oxide-table order. kNone: FeO is Fe2+ and a given Fe2O3 is
// Fe3+. kChargeBalance: all iron is pooled as FeO, the formula on 12 oxygens
// has S cations, Fe3+ = 2 * 12 * (1 - 8 / S) in the formula scaled to 8
// cations, kept within 0 and the iron present. mn: whether xMg, xCa and xFe
// are taken over Fe2+ + Mg + Ca (kExclude) or Fe2+ + Mg + Ca + Mn (kDilute).
GarnetFractions RecalculateGarnet(const OxideTableType& table, const Vector20& wt,
                                  GarnetFerric ferric, GarnetMn mn);

PlagioclaseFractions RecalculatePlagioclase(const OxideTableType& table, const Vector20& wt);

// The sum of the eleven oxides.
double OxideTotal(const Vector20& wt);

}  // namespace pelorix
