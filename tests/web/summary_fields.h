// Every number of an analysis' summary by name, for tests that ask whether
// two evaluations gave the same doubles, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "calc/analysis.h"

namespace pelorix::test {

// Flattens a summary into name and value pairs in a fixed order, so that two summaries can be
// compared entry by entry and a mismatch reported by name. SameSummary first compares the label,
// the warnings and the on/off flags, returning at the first difference, and only then builds both
// lists and pairs them by position. A number left out of the list here is a number the comparison
// does not see.
inline std::vector<std::pair<std::string, double>> SummaryFields(const AnalysisSummary& s) {
  std::vector<std::pair<std::string, double>> f;
  const auto add = [&f](const std::string& name, double v) { f.emplace_back(name, v); };
  // Takes any container with size() and operator[]; an empty one adds no entries. With two values,
  // "avP" gives "avP[0]" and "avP[1]".
  const auto addAll = [&add](const std::string& name, const auto& values) {
    for (std::size_t i = 0; i < values.size(); ++i) add(name + "[" + std::to_string(i) + "]", values[i]);
  };
  addAll("thermometer", s.thermometer);
  // The inner call adds the second index, so the first value of the second row is named
  // "barometers[1][0]".
  for (std::size_t b = 0; b < s.barometers.size(); ++b) {
    addAll("barometers[" + std::to_string(b) + "]", s.barometers[b]);
  }
  addAll("outputSd", s.outputSd);
  for (std::size_t r = 0; r < s.outputCov.size(); ++r) {
    addAll("outputCov[" + std::to_string(r) + "]", s.outputCov[r]);
  }
  addAll("avP", s.avP);
  addAll("avPSd", s.avPSd);
  addAll("avPFit", s.avPFit);
  add("thermoSlope", s.thermoSlope);
  add("thermoIntercept", s.thermoIntercept);
  add("avPSlope", s.avPSlope);
  add("avPIntercept", s.avPIntercept);
  add("crossT", s.crossT);
  add("crossP", s.crossP);
  add("cross.sdT", s.cross.sdT);
  add("cross.sdP", s.cross.sdP);
  add("cross.covTP", s.cross.covTP);
  add("cross.crossSdT", s.cross.crossSdT);
  add("cross.crossSdP", s.cross.crossSdP);
  add("cross.crossCovTP", s.cross.crossCovTP);
  add("cross.crossCorr", s.cross.crossCorr);
  addAll("minerals", s.minerals);
  addAll("cations", s.cations);
  // Kept with the numbers, since SameSummary's own flags test leaves it out and relies on this
  // entry.
  add("flags.fitAtIntersection", s.flags.fitAtIntersection);
  return f;
}

// The same label, warnings and flags, and every number the same double
// (not-a-number included).
inline ::testing::AssertionResult SameSummary(const AnalysisSummary& a, const AnalysisSummary& b) {
  if (a.label != b.label) return ::testing::AssertionFailure() << a.label << " != " << b.label;
  if (a.warningFlag != b.warningFlag || a.warningList != b.warningList) {
    return ::testing::AssertionFailure() << a.label << ": warnings \"" << a.warningList
                                         << "\" != \"" << b.warningList << "\"";
  }
  const ResultFlags& fa = a.flags;
  const ResultFlags& fb = b.flags;
  if (fa.warned != fb.warned || fa.fitAboveLimit600C != fb.fitAboveLimit600C ||
      fa.fitAboveLimitAtIntersection != fb.fitAboveLimitAtIntersection ||
      fa.intersectionExtrapolated != fb.intersectionExtrapolated ||
      fa.avPOutsideBarometers600C != fb.avPOutsideBarometers600C) {
    return ::testing::AssertionFailure() << a.label << ": the flags differ";
  }
  const auto x = SummaryFields(a), y = SummaryFields(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::uint64_t bx, by;
    // Compares bits because == would call a NaN different from itself and 0.0 equal to -0.0.
    // Copying with memcpy reads them without breaking the aliasing rules. Two NaNs with different
    // payloads therefore count as different.
    std::memcpy(&bx, &x[i].second, sizeof bx);
    std::memcpy(&by, &y[i].second, sizeof by);
    if (bx != by) {
      return ::testing::AssertionFailure()
             << a.label << ": " << x[i].first << " " << x[i].second << " != " << y[i].second;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pelorix::test
