// The equilibria: three amphibole-plagioclase-garnet barometers on the
// temperature grid and the garnet-hornblende thermometer on the pressure
// grid, described once in kEquilibria. The counts of barometers, outputs,
// reaction constants and variables follow from that table; the report, the
// results table, the P-T diagram, the Monte Carlo check and the Python module
// read names and counts from here.
#pragma once

#include <string_view>

#include "calc/amphibole.h"
#include "calc/grids.h"
#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix {

enum class EquilibriumKind { kBarometer, kThermometer };

struct Equilibrium {
  const char* name;  // as the report prints it: "P (tr-ts)"
  const char* key;   // in the results table's column names: "tr-ts"
  EquilibriumKind kind;
  // The reaction, balanced as its activity product is written in
  // calc/equilibria.cpp (the methods text states it).
  const char* reaction;
};

// The equilibria in output order: the barometers, then the one thermometer.
// Equilibrium k (from 1) is output k of an evaluation, reaction constant k of
// the Calibration (with its sd ConstSd[k] and correlations ConstCorr(k, l))
// and variable kFirstConstant + k - 1. Each barometer's terms are written out
// in calc/equilibria.cpp in the same order.
inline constexpr Equilibrium kEquilibria[] = {
    {"P (tr-ts)", "tr-ts", EquilibriumKind::kBarometer,
     "3 tremolite + 12 anorthite = 3 tschermakite + 4 grossular + 2 pyrope + 12 quartz"},
    {"P (tr-pa)", "tr-pa", EquilibriumKind::kBarometer,
     "3 tremolite + 6 anorthite + 3 albite = 3 pargasite + 2 grossular + pyrope + 18 quartz"},
    {"P (tr-gl)", "tr-gl", EquilibriumKind::kBarometer,
     "3 tremolite + 6 anorthite + 6 albite = 3 glaucophane + 4 grossular + 2 pyrope + "
     "12 quartz"},
    {"T (gt-hb)", "gt-hb", EquilibriumKind::kThermometer,
     "5 pyrope + 3 ferro-actinolite = 5 almandine + 3 tremolite (Fe–Mg exchange)"},
};
constexpr int kEquilibriumCount = static_cast<int>(sizeof kEquilibria / sizeof kEquilibria[0]);

constexpr int CountBarometers() {
  int n = 0;
  for (const Equilibrium& e : kEquilibria) n += e.kind == EquilibriumKind::kBarometer;
  return n;
}
constexpr int kBarometerCount = CountBarometers();
constexpr bool EveryEquilibriumNamed() {
  for (const Equilibrium& e : kEquilibria) {
    if (e.name == nullptr || e.key == nullptr || e.reaction == nullptr || *e.reaction == 0) {
      return false;
    }
  }
  return true;
}
static_assert(EveryEquilibriumNamed(), "each equilibrium has its name, key and reaction");
static_assert(kBarometerCount == kEquilibriumCount - 1 &&
                  kEquilibria[kEquilibriumCount - 1].kind == EquilibriumKind::kThermometer,
              "the barometers come first, then one thermometer");

// Equilibrium k, from 1.
constexpr const Equilibrium& EquilibriumAt(int k) { return kEquilibria[k - 1]; }

// The k (from 1) of the equilibrium with this key; 0 for none.
constexpr int EquilibriumIndex(std::string_view key) {
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    if (key == EquilibriumAt(k).key) return k;
  }
  return 0;
}

// OutVector slots: barometer b at 600 °C (kbar) is output b; the thermometer
// at 5 kbar (kelvin inside the calculation) comes last.
constexpr int kOutputCount = kEquilibriumCount;
constexpr int kOutThermometer = kEquilibriumCount;

// VarVector slots: the oxides 1..11, garnet xMg, xCa, xFe and plagioclase
// xAb, then the reaction constants in equilibrium order.
constexpr int kMineralCount = 4;
constexpr int kXMgGt = kOxideCount + 1, kXCaGt = kOxideCount + 2, kXFeGt = kOxideCount + 3,
              kXAb = kOxideCount + 4;
// The names of minerals 1..kMineralCount, as the report heads them.
inline constexpr const char* kMineralNames[kMineralCount] = {"xMgGt", "xCaGt", "xFeGt", "xAb"};
constexpr const char* MineralName(int m) { return kMineralNames[m - 1]; }
constexpr int kFirstConstant = kOxideCount + kMineralCount + 1;
constexpr int kVariableCount = kOxideCount + kMineralCount + kEquilibriumCount;
static_assert(kVariableCount <= 20, "the variables fit the 20 slots of a Vector20");

// Everything one evaluation of an analysis computes: the amphibole formula
// with its site fractions, warnings and proportions, and the grids.
struct EvaluationResults {
  AmphiboleFormula Formula;

  // garnet and plagioclase terms (kJ)
  double tCaGt = 0, tMgGt = 0, tFeGt = 0, xAn = 0;
  // ideal-activity terms R ln K (kJ/K) of equilibrium 1..kEquilibriumCount
  Vector20 RlnK;

  Vector20 TgthbGrid;  // °C at the nine PGrid pressures
  Matrix20 BaroGrid;   // row b: barometer b in kbar at the nine TGrid temperatures
};

// One evaluation: the amphibole formula, then the grids into r and
// out[1..kOutputCount]: the barometers at 600 °C (kbar) and the thermometer's
// temperature at 5 kbar (kelvin). x's Fe2O3 and FeO may be rewritten by the
// ferric-iron estimate, made by the convention `ferric`.
void EvaluateEquilibria(const OxideTableType& table, Vector20& x, Vector20& out,
                        EvaluationResults& r,
                        AmphiboleFerric ferric = AmphiboleFerric::kMidpoint);

// The same evaluation computing only the grid points of the outputs: the
// formula, the activity terms, the barometers at 600 °C and the thermometer
// at 5 kbar (the other grid points of r are left as they were).
void EvaluateOutputs(const OxideTableType& table, Vector20& x, Vector20& out,
                     EvaluationResults& r, AmphiboleFerric ferric = AmphiboleFerric::kMidpoint);

// EvaluateOutputs for an x whose oxides and mineral values are those of the
// last evaluation into r (only its reaction constants differ): the formula,
// the activity terms and R ln K, which depend on nothing else, are kept.
void EvaluateOutputsKeepingTerms(const Vector20& x, Vector20& out, EvaluationResults& r);

}  // namespace pelorix
