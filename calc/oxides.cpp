/*
 * Holds a fixed table of oxide constants and uses it to turn cation counts into weight per cent
 * and back. The table is built once, on first use, and shared read-only afterwards; the converters
 * take theirs as a parameter instead. Indices are 1-based throughout and are not range-checked.
 */
#include "calc/oxides.h"

#include <cstring>

namespace pelorix {

namespace {

OxideTableType BuildOxideTable() {
  struct Row {
    const char* name;
    double molWeight;
    int oxygens;
    int cations;
  };
  // Molecular weights as the calibration used them (not modern values).
  static constexpr Row kRows[kOxideCount] = {
      {" SiO2", 60.09, 2, 1},  {" TiO2", 79.9, 2, 1},   {"Al2O3", 101.94, 3, 2},
      {"Cr2O3", 152.02, 3, 2}, {"Fe2O3", 159.7, 3, 2},  {"  FeO", 71.85, 1, 1},
      {"  MnO", 70.94, 1, 1},  {"  MgO", 40.32, 1, 1},  {"  CaO", 56.08, 1, 1},
      {" Na2O", 61.98, 1, 2},  {"  K2O", 94.2, 1, 2},
  };
  OxideTableType table;
  for (int i = 1; i <= kOxideCount; ++i) {
    const Row& r = kRows[i - 1];
    // Six bytes are the five padded characters plus the terminator, so each name must be exactly
    // five long.
    std::memcpy(table[i].name, r.name, 6);
    table[i].molWeight = r.molWeight;
    table[i].oxygensPerOxide = r.oxygens;
    table[i].cationsPerOxide = r.cations;
  }
  return table;
}

}  // namespace

const OxideTableType& OxideTable() {
  static const OxideTableType table = BuildOxideTable();
  return table;
}

std::string OxideName(int i) {
  std::string name = OxideTable()[i].name;
  return name.substr(name.find_first_not_of(' '));
}

const char* CationName(int i) {
  static constexpr const char* kNames[kOxideCount] = {"Si", "Ti",  "Al", "Cr", "Fe3", "Fe2",
                                                      "Mn", "Mg", "Ca", "Na", "K"};
  return kNames[i - 1];
}

std::string OxideHeaderLine() {
  std::string line;
  for (int i = 1; i <= kOxideCount; ++i) {
    if (i > 1) line += ' ';
    line += OxideName(i);
  }
  return line;
}

bool CationsToWtPercent(const OxideTableType& table, Vector20& values, int n) {
  double total = 0;
  for (int i = 1; i <= n; ++i) total += values[i];
  if (!(total < 45)) return false;  // weight per cent (or not a number): unchanged
  double sum = 0;
  for (int i = 1; i <= n; ++i) {
    // Moles of oxide are cations divided by cations per oxide: 2 Al give 2 * 101.94 / 2 = 101.94 g
    // of Al2O3.
    values[i] = values[i] * table[i].molWeight / table[i].cationsPerOxide;
    sum += values[i];
  }
  for (int i = 1; i <= n; ++i) values[i] = values[i] * 100 / sum;
  return true;
}

void WtPercentToCations(const OxideTableType& table, const Vector20& wt,
                        Vector20& cat, int n, double oxygenBasis) {
  double oxygenSum = 0;
  for (int i = 1; i <= n; ++i) {
    cat[i] = wt[i] / table[i].molWeight;  // moles of the oxide
    oxygenSum += table[i].oxygensPerOxide * cat[i];
  }
  // Scales the oxygen total to the basis, so the input need not sum to 100: 60.09 of SiO2 alone is
  // 1 mole with 2 oxygens, and a basis of 24 gives factor 12 and 12 Si.
  double factor = oxygenBasis / oxygenSum;
  for (int i = 1; i <= n; ++i) cat[i] = table[i].cationsPerOxide * factor * cat[i];
}

}  // namespace pelorix
