// Cross-check calibrations beside the default one: three garnet-hornblende
// Fe-Mg thermometers, two hornblende-plagioclase thermometers and a
// plagioclase-amphibole Al-Si barometer, evaluated on the inputs the default
// calibration reads. They never enter the default calibration's variables,
// outputs or average pressure. docs/calibrations.md writes each equation,
// its conventions, its range and its uncertainty out.
//
// Units: temperatures in °C (T(K) - 273.15 throughout these calibrations),
// pressures in kbar, energies of the equations in kJ (R = 8.3144 J/(mol K)).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/vector20.h"

namespace pelorix {

// The six, in the order of their table.
enum class CrossCheckKey : std::uint8_t {
  kGrtHbl84,   // garnet-hornblende Fe-Mg, J. Metamorph. Geol. 2, 13-31 (1984)
  kGrtHbl85a,  // garnet-hornblende, J. Metamorph. Geol. 3, 231-243 (1985)
  kGrtHbl85b,  // garnet-hornblende, J. Metamorph. Geol. 3, 265-310 (1985)
  kHblPl94A,   // edenite + 4 quartz = tremolite + albite, Contrib. Mineral. Petrol. 116, 433-447 (1994)
  kHblPl94B,   // edenite + albite = richterite + anorthite, the same paper
  kHblPl15,    // plagioclase-amphibole Al-Si barometer, Lithos 232, 286-305 (2015)
};
constexpr int kCrossCheckCount = 6;

enum class CrossCheckKind : std::uint8_t { kThermometer, kBarometer };

// A quantity a range criterion tests.
enum class RangeQuantity : std::uint8_t {
  kT,          // °C where the value was evaluated
  kP,          // kbar where the value was evaluated
  kGarnetXCa,  // Ca / (Fe + Mg + Ca) of the garnet
  kGarnetXMn,  // Mn / (Fe + Mg + Ca + Mn) of the garnet
  kXNaA,       // X_Na,A of the hornblende-plagioclase sites
  kXNaM4,      // X_Na,M4 likewise
  kAlVI,       // Al - (8 - Si), apfu of the calibration's own formula
  kSi,         // apfu of the calibration's own formula
  kTi,         // apfu of the calibration's own formula
  kXAn,        // Ca / (Ca + Na + K) of the plagioclase
  kXAb,        // Na / (Ca + Na + K) of the plagioclase
};

// How the quantity must compare with the bound to lie inside the range.
enum class RangeRelation : std::uint8_t { kAbove, kAtLeast, kBelow, kAtMost };

struct RangeCriterion {
  RangeQuantity quantity;
  RangeRelation relation;
  double bound;
  int decimals;  // of the bound as published, and of the value in a note
};

// One calibration as the table describes it.
struct CrossCheckCalibration {
  CrossCheckKey key;
  const char* name;      // the key as printed: "GrtHbl84"
  CrossCheckKind kind;
  const char* reaction;  // what it calibrates
  const char* citation;  // journal, volume, pages, year
  const RangeCriterion* criteria;  // the criteria tested, criteriaCount of them
  int criteriaCount;
  const char* stated;    // criteria written in the docs, not tested
  double calSd;          // quoted 1 sd (°C or kbar); not-a-number where none is quoted
  const char* uncertainty;  // the quoted uncertainty in words
};

// The table of the six, in CrossCheckKey order.
const std::array<CrossCheckCalibration, kCrossCheckCount>& CrossCheckCalibrations();
const CrossCheckCalibration& CrossCheckAt(CrossCheckKey key);

// Where the values are evaluated. Not-a-number (the default) is the default
// place: HblPl94A and HblPl94B at their intersection with the default
// calibration's average-pressure line, HblPl15 at its intersection with the
// default thermometer; the thermometers without a P term are read where their
// temperature meets the average-pressure line (the P of their range test).
struct CrossCheckPlaces {
  // HblPl94A, HblPl94B and the P of the P-free thermometers
  double pressureKbar = std::numeric_limits<double>::quiet_NaN();
  double temperatureC = std::numeric_limits<double>::quiet_NaN();  // HblPl15
};

// What the inputs do not carry in the default calibration's variables.
struct CrossCheckMinerals {
  // Garnet Mn / (Fe + Mg + Ca + Mn); not-a-number: what xMg, xCa and xFe
  // leave of 1 (0 when they sum to 1 or more), as for a text input.
  double garnetXMn = std::numeric_limits<double>::quiet_NaN();
  // The garnet's total Fe over the Fe2+ of its xFe (a table's garnet under
  // the charge balance); these calibrations take all iron as Fe2+.
  double garnetFeTotalPerFe2 = 1;
  // Plagioclase Na / (Ca + Na + K) is xAb; X_an = 1 - xAb - xOr.
  double plagioclaseXOr = 0;
  // The plagioclase's Al/Si (cations); not-a-number: the ideal formula's
  // (1 + X_an) / (3 - X_an), as for a text input that gives only xAb.
  double plagioclaseAlSi = std::numeric_limits<double>::quiet_NaN();
};

// A garnet's total Fe over its Fe2+, from its Fe3+ and Fe2+ on 12 oxygens;
// without Fe2+, 1 (its xFe taken as it is).
inline double GarnetFeTotalPerFe2(double garnetFe3, double garnetFe2) {
  return garnetFe2 > 0 ? (garnetFe3 + garnetFe2) / garnetFe2 : 1;
}

// The minerals of a table's paired garnet and plagioclase: the garnet's X_Mn
// and its Fe3+ and Fe2+ on 12 oxygens (all its iron taken as Fe2+), the
// plagioclase's X_or and its Al and Si on 8 oxygens.
inline CrossCheckMinerals PairedCrossCheckMinerals(double garnetXMn, double garnetFe3,
                                                   double garnetFe2, double plagioclaseXOr,
                                                   double plagioclaseAl, double plagioclaseSi) {
  CrossCheckMinerals m;
  m.garnetXMn = garnetXMn;
  m.garnetFeTotalPerFe2 = GarnetFeTotalPerFe2(garnetFe3, garnetFe2);
  m.plagioclaseXOr = plagioclaseXOr;
  m.plagioclaseAlSi = plagioclaseAl / plagioclaseSi;
  return m;
}

// The compositional terms of one evaluation.
struct CrossCheckTerms {
  // Garnet-hornblende: K_D = (Fe/Mg)garnet / (Fe/Mg)hornblende, all iron Fe2+.
  double kd = 0, garnetXCa = 0, garnetXMn = 0;
  // The amphibole on 23 oxygens with its ferric iron (Cr takes no part in
  // the sites); ferricGiven: the analysis' Fe2O3 was used as given,
  // otherwise ferricFactor is the recipe's F.
  bool ferricGiven = false;
  double ferricFactor = 1;
  Vector20 cations;  // CationIndex order
  double cm = 0;     // Si + Al + Ti + Fe3+ + Fe2+ + Mg + Mn - 13, to M4
  double xSiT1 = 0, xAlT1 = 0, xAlM2 = 0, xKA = 0, xVacA = 0, xNaA = 0, xNaM4 = 0, xCaM4 = 0;
  double si = 0, alVI = 0;
  // Plagioclase.
  double xAb = 0, xAn = 0, plagioclaseAlSi = 0;
  // HblPl15: the amphibole on 13 cations without Ca, Na and K.
  double si13 = 0, ti13 = 0, alVI13 = 0, xAlT113 = 0;
  double d = 0;  // (Al/Si)plagioclase / (Al/Si)amphibole
};

// x: a VarVector (the oxides 1..11 in weight per cent and the minerals);
// ferricGiven: Fe2O3 taken as given, otherwise the iron is pooled as FeO and
// its ferric part estimated by the calibrations' own recipe
// (kCrossCheckFerricRecipe). The amphibole formulas use oxide weights from
// the standard atomic weights, as the published recalculations do; K_D and D
// use the default oxide table, as the garnet and plagioclase fractions do
// (docs/calibrations.md).
void ComputeCrossCheckTerms(const Vector20& x, const CrossCheckMinerals& minerals,
                            bool ferricGiven, CrossCheckTerms& terms);

// The ferric-iron recipe of HblPl94A and HblPl94B.
inline constexpr FerricRecipe kCrossCheckFerricRecipe{.crInSum = true,
                                                       .mnInCationCeiling = false,
                                                       .caCeilingAboveOnePercent = false,
                                                       .cationsWithoutCaNaK = 12.9,
                                                       .fallBackToLimits = false};

// A thermometer's temperature (°C) at pressureKbar (ignored by those without a
// P term); not-a-number for a barometer or a logarithm of a fraction <= 0.
double CrossCheckTemperatureC(CrossCheckKey key, const CrossCheckTerms& terms,
                              double pressureKbar);
// HblPl15's pressure (kbar) at temperatureC.
double HblPl15PressureKbar(const CrossCheckTerms& terms, double temperatureC);

// One value where it was evaluated.
struct CrossCheckValue {
  double value = 0;  // °C for a thermometer, kbar for the barometer
  double sd = 0;     // analytical, the place held fixed
  double calSd = 0;  // quoted; not-a-number where none is quoted
  double temperatureC = 0, pressureKbar = 0;  // where it was evaluated
  bool inRange = false;
  std::string rangeNote;  // the failing criteria, "; " between them; empty inside
};

// The intersection of HblPl94B with HblPl15: the P-T of hornblende and
// plagioclase alone.
struct GarnetFreeIntersection {
  double temperatureC = 0, pressureKbar = 0;
  double sdT = 0, sdP = 0, covTP = 0;  // analytical (°C, kbar)
  double calSdT = 0, calSdP = 0;       // from the two quoted sds, independent
  bool inRange = false;
  std::string rangeNote;               // "HblPl94B: ...; HblPl15: ..."
};

struct CrossCheckResult {
  std::array<CrossCheckValue, kCrossCheckCount> values;  // CrossCheckKey order
  GarnetFreeIntersection garnetFree;
  CrossCheckTerms terms;  // of the base evaluation
  const CrossCheckValue& operator[](CrossCheckKey key) const {
    return values[static_cast<int>(key)];
  }
};

// The six and the garnet-free pair for an analysis whose default evaluation
// is `base`. Fe2O3 counts as given by the default's rule (1e-4 or more in the
// input), decided once for the base and every perturbed evaluation. The
// analytical sds come from a forward-difference Jacobian over the default
// calibration's oxide and mineral variables (its steps, its active
// variables) and base.inputCov: X_an moves with xAb (xOr held); the
// plagioclase's Al/Si is held; the place of each value is held.
CrossCheckResult EvaluateCrossChecks(const AnalysisInput& input, const AnalysisResult& base,
                                     const CrossCheckPlaces& places = CrossCheckPlaces(),
                                     const CrossCheckMinerals& minerals = CrossCheckMinerals());

// The same, evaluating the default calibration first.
CrossCheckResult EvaluateCrossChecks(const AnalysisInput& input, const Calibration& calibration,
                                     const CrossCheckPlaces& places = CrossCheckPlaces(),
                                     const CrossCheckMinerals& minerals = CrossCheckMinerals());

// The range test of one calibration at (temperatureC, pressureKbar): true
// inside; note gets the failing criteria ("T 912 °C above 900 °C",
// "X_Na,A 0.01 ≤ 0.02"), and a fraction <= 0 inside a logarithm, which
// leaves no value, is named ("X_Na,A ≤ 0").
bool TestCrossCheckRange(CrossCheckKey key, const CrossCheckTerms& terms, double temperatureC,
                         double pressureKbar, std::string& note);

}  // namespace pelorix
