// The table of the cross-check calibrations and their range tests.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

#include "calc/crosscheck.h"

namespace pelorix {

namespace {

// Not-a-number rather than 0, so a calibration without a quoted uncertainty can't be read as an
// exact one. EvaluateCrossChecks copies it unchanged into CrossCheckValue::calSd, so readers of
// that field must test it with isnan.
constexpr double kNoSd = std::numeric_limits<double>::quiet_NaN();

using Q = RangeQuantity;
using Rel = RangeRelation;

// Garnet-hornblende: the calibration data span about 599-920 °C, 5-18 kbar
// and garnet X_Ca 0.165-0.418.
constexpr RangeCriterion kGrtHblData[] = {
    {Q::kT, Rel::kAtLeast, 599, 0},         {Q::kT, Rel::kAtMost, 920, 0},
    {Q::kP, Rel::kAtLeast, 5, 0},           {Q::kP, Rel::kAtMost, 18, 0},
    {Q::kGarnetXCa, Rel::kAtLeast, 0.165, 3}, {Q::kGarnetXCa, Rel::kAtMost, 0.418, 3},
};
// The same, and the recommended use: below 850 °C, garnet X_Mn below 0.1.
constexpr RangeCriterion kGrtHbl84Range[] = {
    {Q::kT, Rel::kAtLeast, 599, 0},         {Q::kT, Rel::kAtMost, 920, 0},
    {Q::kT, Rel::kBelow, 850, 0},           {Q::kP, Rel::kAtLeast, 5, 0},
    {Q::kP, Rel::kAtMost, 18, 0},           {Q::kGarnetXCa, Rel::kAtLeast, 0.165, 3},
    {Q::kGarnetXCa, Rel::kAtMost, 0.418, 3}, {Q::kGarnetXMn, Rel::kBelow, 0.1, 1},
};
// One tested criterion only: the X_Ca and Mn conditions stand as words in the table's stated text,
// where they have no effect on inRange.
constexpr RangeCriterion kGrtHbl85bRange[] = {{Q::kT, Rel::kAbove, 500, 0}};
// X_Na,A sits in the logarithm and also has a bound here. A value of 0.01 still gives a
// temperature but is out of range, while 0 or less gives no temperature at all.
constexpr RangeCriterion kHblPl94ARange[] = {
    {Q::kT, Rel::kAtLeast, 400, 0}, {Q::kT, Rel::kAtMost, 900, 0},
    {Q::kP, Rel::kAtLeast, 1, 0},   {Q::kP, Rel::kAtMost, 15, 0},
    {Q::kXNaA, Rel::kAbove, 0.02, 2}, {Q::kAlVI, Rel::kBelow, 1.8, 1},
    {Q::kSi, Rel::kAtLeast, 6.0, 1}, {Q::kSi, Rel::kAtMost, 7.7, 1},
    {Q::kXAn, Rel::kBelow, 0.90, 2},
};
// Here the logarithm holds X_Na,M4 and X_an, so those two carry the strict lower bounds; a value
// exactly on such a bound counts as outside.
constexpr RangeCriterion kHblPl94BRange[] = {
    {Q::kT, Rel::kAtLeast, 500, 0},  {Q::kT, Rel::kAtMost, 900, 0},
    {Q::kP, Rel::kAtLeast, 1, 0},    {Q::kP, Rel::kAtMost, 15, 0},
    {Q::kXNaM4, Rel::kAbove, 0.03, 2}, {Q::kXAn, Rel::kAbove, 0.10, 2},
    {Q::kXAn, Rel::kBelow, 0.90, 2}, {Q::kAlVI, Rel::kBelow, 1.8, 1},
    {Q::kSi, Rel::kAtLeast, 6.0, 1}, {Q::kSi, Rel::kAtMost, 7.7, 1},
};
// Si, Ti and Al(VI) of HblPl15 are those of its own formula (13 cations
// without Ca, Na and K).
constexpr RangeCriterion kHblPl15Range[] = {
    {Q::kT, Rel::kAtLeast, 650, 0},     {Q::kT, Rel::kAtMost, 1050, 0},
    {Q::kP, Rel::kAtLeast, 1, 0},       {Q::kP, Rel::kAtMost, 15, 0},
    {Q::kXAb, Rel::kAtLeast, 0.108, 3}, {Q::kXAb, Rel::kAtMost, 0.840, 3},
    {Q::kSi, Rel::kAtLeast, 5.79, 2},   {Q::kSi, Rel::kAtMost, 7.06, 2},
    {Q::kTi, Rel::kAbove, 0.02, 2},     {Q::kAlVI, Rel::kAbove, 0.05, 2},
};

// Takes the array by reference so that N comes from its type. Adding or removing a criterion then
// updates criteriaCount by itself, and a plain pointer does not compile.
template <std::size_t N>
constexpr int Count(const RangeCriterion (&)[N]) {
  return static_cast<int>(N);
}

// The rows must stay in CrossCheckKey order, because CrossCheckAt uses the key's number as the
// index. The criteria pointers refer to the constant arrays above, which live as long as the
// program.
const std::array<CrossCheckCalibration, kCrossCheckCount> kTable = {{
    {CrossCheckKey::kGrtHbl84, "GrtHbl84", CrossCheckKind::kThermometer,
     "garnet-hornblende Fe-Mg exchange", "J. Metamorph. Geol. 2, 13-31 (1984)", kGrtHbl84Range,
     Count(kGrtHbl84Range), "", kNoSd, "none quoted"},
    {CrossCheckKey::kGrtHbl85a, "GrtHbl85a", CrossCheckKind::kThermometer,
     "garnet-hornblende Fe-Mg exchange", "J. Metamorph. Geol. 3, 231-243 (1985)", kGrtHblData,
     Count(kGrtHblData), "", kNoSd, "none quoted"},
    {CrossCheckKey::kGrtHbl85b, "GrtHbl85b", CrossCheckKind::kThermometer,
     "garnet-hornblende Fe-Mg exchange",
     "J. Metamorph. Geol. 3, 265-310 (1985), appendix p. 308", kGrtHbl85bRange,
     Count(kGrtHbl85bRange), "garnet X_Ca near 0.21, low Mn", kNoSd,
     "±10 % relative, quoted for the group of metabasite thermometers (not used)"},
    {CrossCheckKey::kHblPl94A, "HblPl94A", CrossCheckKind::kThermometer,
     "edenite + 4 quartz = tremolite + albite", "Contrib. Mineral. Petrol. 116, 433-447 (1994)",
     kHblPl94ARange, Count(kHblPl94ARange), "quartz-bearing rocks only", 40,
     "±40 °C (1 sd)"},
    {CrossCheckKey::kHblPl94B, "HblPl94B", CrossCheckKind::kThermometer,
     "edenite + albite = richterite + anorthite", "Contrib. Mineral. Petrol. 116, 433-447 (1994)",
     kHblPl94BRange, Count(kHblPl94BRange), "with or without quartz", 40, "±40 °C (1 sd)"},
    {CrossCheckKey::kHblPl15, "HblPl15", CrossCheckKind::kBarometer,
     "plagioclase-amphibole Al-Si exchange", "Lithos 232, 286-305 (2015)", kHblPl15Range,
     Count(kHblPl15Range), "", 1.5,
     "±1.5 kbar (1 sd of the calibration set; ±2.3 kbar on independent tests)"},
}};

const char* QuantityName(RangeQuantity q) {
  switch (q) {
    case Q::kT: return "T";
    case Q::kP: return "P";
    case Q::kGarnetXCa: return "garnet X_Ca";
    case Q::kGarnetXMn: return "garnet X_Mn";
    case Q::kXNaA: return "X_Na,A";
    case Q::kXNaM4: return "X_Na,M4";
    case Q::kAlVI: return "Al(VI)";
    case Q::kSi: return "Si";
    case Q::kTi: return "Ti";
    case Q::kXAn: return "X_an";
    case Q::kXAb: return "X_Ab";
  }
  return "";
}

double QuantityValue(CrossCheckKey key, RangeQuantity q, const CrossCheckTerms& t,
                     double temperatureC, double pressureKbar) {
  // HblPl15's bounds on Si, Ti and Al(VI) apply to its formula on 13 cations, the others' to the
  // formula on 23 oxygens. Mixing the two would test a value against a bound meant for another
  // normalisation.
  const bool own13 = key == CrossCheckKey::kHblPl15;
  switch (q) {
    // T and P come from the caller, not from the terms. For a single calibration one of them is
    // its own result and the other the place it was read at; for the garnet-free pair both are the
    // intersection.
    case Q::kT: return temperatureC;
    case Q::kP: return pressureKbar;
    case Q::kGarnetXCa: return t.garnetXCa;
    case Q::kGarnetXMn: return t.garnetXMn;
    case Q::kXNaA: return t.xNaA;
    case Q::kXNaM4: return t.xNaM4;
    case Q::kAlVI: return own13 ? t.alVI13 : t.alVI;
    case Q::kSi: return own13 ? t.si13 : t.si;
    case Q::kTi: return own13 ? t.ti13 : t.cations[Ti];
    case Q::kXAn: return t.xAn;
    case Q::kXAb: return t.xAb;
  }
  return std::nan("");
}

// Comparisons with not-a-number are false, so such a value fails whichever relation is asked for
// and gets reported rather than passing.
bool Inside(double v, RangeRelation r, double bound) {
  switch (r) {
    case Rel::kAbove: return v > bound;
    case Rel::kAtLeast: return v >= bound;
    case Rel::kBelow: return v < bound;
    case Rel::kAtMost: return v <= bound;
  }
  return false;
}

// (snprintf rather than to_chars: the browser's standard library has no
// to_chars for doubles; both round the exact binary value correctly.)
std::string Fixed(double v, int decimals) {
  // Wide enough for the largest double, which has 309 digits before the point, plus sign, point
  // and the few decimals used here. The min below still keeps the length within the buffer, since
  // snprintf returns the length it wanted to write, and a negative return gives an empty string.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return std::string(buf, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buf - 1) : 0);
}

// The value with the bound's decimals, or as many more as it takes to differ
// from the bound as printed (at most six more).
std::string FixedBeside(double v, double bound, int decimals) {
  const std::string b = Fixed(bound, decimals);
  // (compared as printed with the value's decimals)
  std::string s = Fixed(v, decimals);
  for (int extra = 1; s == b && v != bound && extra <= 6; ++extra) s = Fixed(v, decimals + extra);
  return s;
}

// Adds the separator only between entries. An empty note means inside the range to
// TestCrossCheckRange, so nothing may be appended for a criterion that holds.
void Append(std::string& note, const std::string& text) {
  if (!note.empty()) note += "; ";
  note += text;
}

// "T 912 °C above 900 °C", "X_Na,A 0.01 ≤ 0.02".
std::string FailureText(const RangeCriterion& c, double v) {
  const std::string name = QuantityName(c.quantity);
  // Must come before the comparisons below: not-a-number is neither below nor above the bound and
  // would be worded as " at ".
  if (std::isnan(v)) return name + " not a number";
  // Pressures to 0.1 kbar beside whole-kbar bounds; the rest to the bound's
  // decimals.
  const int decimals = c.decimals + (c.quantity == Q::kP ? 1 : 0);
  const std::string value = FixedBeside(v, c.bound, decimals);
  const std::string bound = Fixed(c.bound, c.decimals);
  // The wording follows the value, not the relation. " at " arises when a strict bound is met
  // exactly: T = 850 against below 850 gives "T 850 °C at 850 °C".
  if (c.quantity == Q::kT || c.quantity == Q::kP) {
    const char* unit = c.quantity == Q::kT ? " °C" : " kbar";
    const char* word = v < c.bound ? " below " : v > c.bound ? " above " : " at ";
    return name + " " + value + unit + word + bound + unit;
  }
  // The sign printed is the opposite of the required relation, since it states what was found.
  // X_an = 0.93 against kBelow 0.90 reads "X_an 0.93 ≥ 0.90".
  const char* relation = "";
  switch (c.relation) {
    case Rel::kAbove: relation = " ≤ "; break;
    case Rel::kAtLeast: relation = " < "; break;
    case Rel::kBelow: relation = " ≥ "; break;
    case Rel::kAtMost: relation = " > "; break;
  }
  return name + " " + value + relation + bound;
}

// The fractions inside the calibration's logarithm that are not positive.
void NameLogarithmFaults(CrossCheckKey key, const CrossCheckTerms& t, std::string& note) {
  // Written as !(v > 0) rather than v <= 0 so that not-a-number is caught too, as in the guards of
  // the temperature and pressure functions.
  auto test = [&](double v, const char* name) {
    if (!(v > 0)) Append(note, std::string(name) + " ≤ 0");
  };
  // These lists repeat the conditions under which CrossCheckTemperatureC and HblPl15PressureKbar
  // return not-a-number. Change both together, or a missing value loses its explanation in the
  // note.
  switch (key) {
    case CrossCheckKey::kGrtHbl84:
    case CrossCheckKey::kGrtHbl85a:
    case CrossCheckKey::kGrtHbl85b: test(t.kd, "K_D"); break;
    case CrossCheckKey::kHblPl94A:
      test(t.xVacA, "X_□,A");
      test(t.xSiT1, "X_Si,T1");
      test(t.xAb, "X_ab");
      test(t.xNaA, "X_Na,A");
      test(t.xAlT1, "X_Al,T1");
      break;
    case CrossCheckKey::kHblPl94B:
      test(t.xNaM4, "X_Na,M4");
      test(t.xSiT1, "X_Si,T1");
      test(t.xAn, "X_an");
      test(t.xCaM4, "X_Ca,M4");
      test(t.xAlT1, "X_Al,T1");
      test(t.xAb, "X_ab");
      break;
    case CrossCheckKey::kHblPl15: test(t.d, "D"); break;
  }
}

}  // namespace

const std::array<CrossCheckCalibration, kCrossCheckCount>& CrossCheckCalibrations() {
  return kTable;
}

// The index is not checked, so the key must be one of the six enumerators.
const CrossCheckCalibration& CrossCheckAt(CrossCheckKey key) {
  return kTable[static_cast<int>(key)];
}

bool TestCrossCheckRange(CrossCheckKey key, const CrossCheckTerms& terms, double temperatureC,
                         double pressureKbar, std::string& note) {
  // The note is an output only: what the caller left in it would otherwise count as a failure,
  // because the result is read from its emptiness.
  note.clear();
  // Runs before the criteria so that noValue reflects logarithm faults alone.
  NameLogarithmFaults(key, terms, note);
  // A logarithm that has no value leaves T or P without one: named once.
  const bool noValue = !note.empty();
  const CrossCheckCalibration& cal = CrossCheckAt(key);
  // The loop does not stop at the first failure, so overlapping bounds can both be named. GrtHbl84
  // at 930 °C gives "T 930 °C above 920 °C; T 930 °C above 850 °C".
  for (int i = 0; i < cal.criteriaCount; ++i) {
    const RangeCriterion& c = cal.criteria[i];
    const double v = QuantityValue(key, c.quantity, terms, temperatureC, pressureKbar);
    // For HblPl94A with X_Na,A = -0.01, T is not-a-number and its two bounds are skipped, but the
    // X_Na,A bound is still tested: "X_Na,A ≤ 0; X_Na,A -0.01 ≤ 0.02". Without a logarithm fault,
    // not-a-number goes on to FailureText and is reported there.
    if (noValue && std::isnan(v)) continue;
    if (!Inside(v, c.relation, c.bound)) Append(note, FailureText(c, v));
  }
  return note.empty();
}

}  // namespace pelorix
