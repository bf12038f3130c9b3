// The oxide table and the conversions between oxide weight per cent and
// cations of the amphibole formula.
#pragma once

#include <array>
#include <string>

#include "calc/vector20.h"

namespace pelorix {

// Indices of the eleven oxides (rows of the oxide table, VarVector 1..11).
enum OxideIndex : int {
  SiO2 = 1, TiO2, Al2O3, Cr2O3, Fe2O3, FeO, MnO, MgO, CaO, Na2O, K2O
};

// Indices of the cations of the amphibole formula (the Cations vector).
enum CationIndex : int { Si = 1, Ti, Al, Cr, Fe3, Fe2, Mn, Mg, Ca, Na, K };

constexpr int kOxideCount = 11;

struct OxideRow {
  char name[6] = {};  // the formula right-justified in 5 characters
  double molWeight = 0;  // g/mol
  int oxygensPerOxide = 0;
  int cationsPerOxide = 0;
};

struct OxideTableType {
  std::array<OxideRow, 11> rows{};
  OxideRow& operator[](int i) { return rows[i - 1]; }
  const OxideRow& operator[](int i) const { return rows[i - 1]; }
};

// The eleven rows: names, molecular weights (g/mol) and the oxygen and cation
// counts per formula unit of each oxide.
const OxideTableType& OxideTable();

// The oxide's formula without the blanks of its table name ("SiO2").
std::string OxideName(int i);

// The cation of CationIndex i: "Si", "Ti", "Al", "Cr", "Fe3", "Fe2", "Mn",
// "Mg", "Ca", "Na", "K".
const char* CationName(int i);

// The names of the eleven oxides in table order, separated by blanks: the
// header line of an input file (without its line end).
std::string OxideHeaderLine();

// A formula given in cations (the eleven values sum to less than 45) becomes
// oxide weight per cent normalised to 100; weight per cent stays as it is.
// values[1..n] in OxideIndex order, changed in place. True when converted.
bool CationsToWtPercent(const OxideTableType& table, Vector20& values, int n);

// Cations on oxygenBasis oxygens from oxide weight per cent: wt[1..n] read,
// cat[1..n] written.
void WtPercentToCations(const OxideTableType& table, const Vector20& wt,
                        Vector20& cat, int n, double oxygenBasis);

}  // namespace pelorix
