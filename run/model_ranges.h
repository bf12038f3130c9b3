// The plausible ranges of the analytical error model's sds and of the
// calibration's reaction constants, for every place that takes them: the
// batch command's --oxide-sd, --mineral-sd and --ferric-sd, a table's sd
// columns (and a Python frame's, by the same check), and Python's
// Calibration. A value outside its range, or one that is not a number, is
// refused with the range in the message: well beyond these the propagation
// overflows (an sd of 1e300 wt% squared is infinite, and the average pressure
// of infinite covariances is not a number) or an sd swamps every value it
// belongs to, and the results mean nothing. docs/uncertainty.md lists them.
#pragma once

#include <string>

#include "report/decimal.h"

namespace pelorix {

// A closed range min..max of a value in unit ("" for a share or a mole
// fraction, which have none).
struct ValueRange {
  double min = 0, max = 0;
  const char* unit = "";

  // False for not-a-number.
  constexpr bool Contains(double x) const { return x >= min && x <= max; }
};

// An oxide's sd in weight per cent (--oxide-sd abs:S and OXIDE=SD, a table's
// sd cell, Calibration's oxide_abs_sd and oxide_sds): at most the whole
// analysis.
inline constexpr ValueRange kOxideSdRange{0, 100, "wt%"};
// A relative sd, a share of its value or of the cations it multiplies
// (rel:R of every sd option, Calibration's oxide_rel_sd, ferric_rel_sd,
// mineral_rel_sd and ferric_share_sd): at most the value itself. The
// defaults are 0.015, 0.25 and 0.025.
inline constexpr ValueRange kRelativeSdRange{0, 1, ""};
// The sd of a garnet or plagioclase mole fraction (--mineral-sd abs:S,
// Calibration's mineral_abs_sd): at most the fraction's whole range.
inline constexpr ValueRange kMineralSdRange{0, 1, ""};
// A reaction constant in kJ: the program's are -12.25, -6.41, 26.17 and
// 117.78 kJ; ten times the largest leaves room for any published
// recalibration.
inline constexpr ValueRange kReactionConstantRange{-1000, 1000, "kJ"};
// A reaction constant's sd in kJ: the program's are 1 to 2.2 kJ.
inline constexpr ValueRange kConstantSdRange{0, 100, "kJ"};

// A number as it reads back: 0.3, -1, 1e+300, inf, nan.
inline std::string RangeNumber(double x) {
  char text[kDecimalTextRoom];
  const auto r = ToChars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

// "from 0 to 100 wt%", "from 0 to 1".
inline std::string RangeText(const ValueRange& range) {
  std::string text = "from " + RangeNumber(range.min) + " to " + RangeNumber(range.max);
  if (*range.unit != '\0') text += std::string(" ") + range.unit;
  return text;
}

// What is wrong with an analysis' own sd of an oxide (weight per cent), as a
// table's sd cell or a column of sds gives it: "" when it lies in
// kOxideSdRange, otherwise "-1 is not an sd from 0 to 100 wt%".
inline std::string OxideSdProblem(double sd) {
  if (kOxideSdRange.Contains(sd)) return {};
  return RangeNumber(sd) + " is not an sd " + RangeText(kOxideSdRange);
}

}  // namespace pelorix
