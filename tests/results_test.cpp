/*
 * Checks the uncertainty of the intersection against hand arithmetic, then follows the results of
 * whole runs into the receiver callback, the text report and the batch program's CSV table.
 * RunWithReceiver is the shared path: it writes the input to a temporary directory, runs it with a
 * callback that collects each analysis, and returns those results with the report's lines. The
 * later tests take the collected numbers as the reference for what is printed or exported. The
 * callback has to be set before the run starts.
 */
#include "calc/results.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "calc/run.h"
#include "report/csv.h"
#include "report/format.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(IntersectionCovariance, HandCalculation) {
  // Indices count from 1 here: 1 to 3 are the barometers, 4 the thermometer, and 5 the grid point
  // whose average pressure is used.
  CalcState s;
  // Barometers independent with variances 1, 4, 4 kbar^2: the average's
  // weights are 2/3, 1/6, 1/6. The thermometer covaries with them by
  // 6, 3, -3 K kbar, so cov(T, avP) = 4 + 0.5 - 0.5 = 4.
  s.OutputCov(1, 1) = 1;
  s.OutputCov(2, 2) = 4;
  s.OutputCov(3, 3) = 4;
  // Both halves are filled so that the matrix stays symmetric, as a covariance must be.
  s.OutputCov(4, 1) = s.OutputCov(1, 4) = 6;
  s.OutputCov(4, 2) = s.OutputCov(2, 4) = 3;
  s.OutputCov(4, 3) = s.OutputCov(3, 4) = -3;
  s.OutputSd[4] = 20;
  // Its square, 0.64, is the pressure variance in the sums below.
  s.AvPSd[5] = 0.8;
  // A fit below 1 does not shrink anything: the covariance stays 4 and does not become 2.
  s.AvPFit[5] = 0.5;
  s.ThermoSlope = 0.1;  // kbar per °C
  s.AvPSlope = 0.01;
  IntersectionUncertainty u = IntersectionCovariance(s);
  EXPECT_NEAR(u.covTP, 4, 1e-12);
  // G = [[b, 1], [d b, b]] / (b - d) = [[10/9, 100/9], [1/90, 10/9]];
  // var T* = (100/81) 400 + 2 (1000/81) 4 + (10000/81) 0.64 = 671.6049...
  EXPECT_NEAR(u.crossSdT, std::sqrt(54400.0 / 81), 1e-9);
  // var P* = (1/8100) 400 + 2 (1/81) 4 + (100/81) 0.64 = 0.9382716...
  EXPECT_NEAR(u.crossSdP, std::sqrt(76.0 / 81), 1e-12);
  // cov = (1/81) 400 + (100/81 + 10/81) 4 + (1000/81) 0.64 = 18.271...
  EXPECT_NEAR(u.crossCovTP, 1480.0 / 81, 1e-9);
  // The value is about 18.27 / 25.10 = 0.73.
  EXPECT_NEAR(u.crossCorr, (1480.0 / 81) / std::sqrt(54400.0 / 81 * 76.0 / 81), 1e-12);

  // A fit above 1 scales the covariance like the average's sd.
  s.AvPFit[5] = 2;
  // The factor enters once, 2 × 4 = 8, because only the pressure of the pair is scaled.
  EXPECT_NEAR(IntersectionCovariance(s).covTP, 8, 1e-12);
}

TEST(IntersectionCovariance, AgreesWithShiftedLines) {
  // Moving the lines by small dT and dP and intersecting them again gives
  // the linear map that the covariance uses.
  const double b = 0.35, d = 0.008, a = -240, c = 2;  // P = a + b T, P = c + d T
  auto cross = [&](double dT, double dP) {
    // A shift dT turns the first line into P = a + b (T − dT), and dP lifts the second. Setting
    // them equal gives this T; without shifts it is 242 / 0.342, about 707.6 °C.
    const double t = (c + dP - a + b * dT) / (b - d);
    return std::pair<double, double>(t, c + d * t + dP);
  };
  const auto [t0, p0] = cross(0, 0);
  const auto [t1, p1] = cross(1e-3, 0);
  const auto [t2, p2] = cross(0, 1e-3);
  // The intersection is linear in both shifts, so each quotient equals its derivative apart from
  // rounding, and the step size hardly matters.
  EXPECT_NEAR((t1 - t0) / 1e-3, b / (b - d), 1e-6);
  EXPECT_NEAR((p1 - p0) / 1e-3, d * b / (b - d), 1e-6);
  EXPECT_NEAR((t2 - t0) / 1e-3, 1 / (b - d), 1e-6);
  EXPECT_NEAR((p2 - p0) / 1e-3, d / (b - d) + 1, 1e-6);

  CalcState s;
  s.ThermoSlope = b;
  s.AvPSlope = d;
  // Unit variances give the average defined weights. No covariance with T is set, so only the
  // thermometer's own variance reaches the intersection.
  s.OutputCov(1, 1) = s.OutputCov(2, 2) = s.OutputCov(3, 3) = 1;
  s.OutputSd[4] = 1;  // dT alone
  IntersectionUncertainty u = IntersectionCovariance(s);
  // With a variance of 1 for T alone, the two sds are the coefficients of dT checked above.
  EXPECT_NEAR(u.crossSdT, b / (b - d), 1e-12);
  EXPECT_NEAR(u.crossSdP, d * b / (b - d), 1e-12);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line feed, and a final one adds no empty line, so the number of lines can be
  // compared with the block lengths.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The analyses' results as a receiver gets them, and the report's lines.
struct Collected {
  std::vector<AnalysisResults> results;
  std::vector<std::string> report;
};

Collected RunWithReceiver(const std::string& inputText) {
  TempDir dir;
  Collected c;
  CalcState s;
  s.WarningOutput = nullptr;
  // The same state serves the whole run, so the results are collected during the call, while it
  // still holds this analysis.
  s.ResultReceiver = [&c](const CalcState& state) { c.results.push_back(CollectResults(state)); };
  RunFiles(s, dir.Write("in.txt", inputText), dir.File("in_o.txt"));
  c.report = Lines(ReadFile(dir.File("in_o.txt")));
  return c;
}

TEST(ResultReceiver, GetsTheValuesTheReportPrints) {
  const Collected c = RunWithReceiver(ReadFile(PELORIX_EXAMPLES "/amphibolite.txt"));
  ASSERT_EQ(c.results.size(), 4u);
  std::size_t at = 3;  // after the banner
  for (const AnalysisResults& r : c.results) {
    // the block: driver's empty line, 3 empty lines, dashes, label ...
    EXPECT_EQ(c.report[at + 5], r.label);
    const std::size_t shift = r.warningList.empty() ? 1 : 0;
    auto row = [&](int blockLine) { return c.report[at + blockLine - (blockLine > 16 ? shift : 0)]; };
    std::string t = "   T (gt-hb)", ts = "   P (tr-ts)", avp = "         avP", f = "           f";
    for (int i = 0; i < 9; ++i) {
      // With a warning the report does not print these values, so only the row's name is compared.
      if (!r.warningFlag) {
        AppendInteger(t, RoundHalfEven(r.thermometer[i]), 6);
        AppendFixed(ts, r.ptrts[i], 6, 1);
      }
      AppendFixed(avp, r.avP[i], 6, 1);
      AppendFixed(f, r.avPFit[i], 6, 2);
    }
    // Only the start of the row is compared, up to the last value built here; the row may go on.
    EXPECT_EQ(row(20).substr(0, t.size()), t);
    EXPECT_EQ(row(24).substr(0, ts.size()), ts);
    EXPECT_EQ(row(28).substr(0, avp.size()), avp);
    EXPECT_EQ(row(30).substr(0, f.size()), f);
    std::string cross = "         Intersection of T and avP:";
    AppendFixed(cross, r.crossP, 5, 1);
    cross += " kbar,";
    AppendFixed(cross, r.crossT, 5, 0);
    cross += " deg C";
    EXPECT_EQ(row(32), cross);
    EXPECT_EQ(r.outputSd[0], std::sqrt(r.outputCov[0][0]));
    // A block has 33 lines with a warning and 32 without, which leads to the start of the next.
    at += 32 - shift + 1;
  }
  // Ending exactly at the last line shows that the report holds nothing beyond these blocks.
  EXPECT_EQ(at, c.report.size());
}

TEST(ResultReceiver, LeavesTheReportUnchanged) {
  TempDir dir;
  CalcState plain;
  plain.WarningOutput = nullptr;
  const std::string input = dir.Write("a.txt", ReadFile(PELORIX_EXAMPLES "/amphibolite.txt"));
  RunFiles(plain, input, dir.File("plain.txt"));
  const Collected c = RunWithReceiver(ReadFile(input));
  std::string joined;
  // Each line gets its line feed back, so the comparison also requires one at the end of the plain
  // report.
  for (const std::string& line : c.report) joined += line + "\n";
  EXPECT_EQ(joined, ReadFile(dir.File("plain.txt")));
}

// Splits CSV text (RFC 4180) into rows of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starting with one row of one empty field means back() is valid from the first character on.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      // Inside quotes a doubled quote stands for one, so "a""b" gives a"b. This must be tested
      // before the single quote that ends the quoting.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field.push_back(ch);
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      rows.back().emplace_back();
    } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      field.push_back(ch);
    }
  }
  // The last CR LF has already opened a new row, which is removed here; empty text gives no rows.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

TEST(ResultsTable, RowsRoundTripTheReceiversNumbers) {
  TempDir dir;
  const std::string amph = dir.Write("amph.txt", ReadFile(PELORIX_EXAMPLES "/amphibolite.txt"));
  // The comma, the quotes and the space in this name make the file column need CSV quoting, and
  // the shell command below needs single quotes around it.
  const std::string edge = dir.Write("edge, \"odd\".txt", ReadFile(PELORIX_TEST_DATA "/edge.txt"));
  const std::string command = std::string(PELORIX_BATCH) + " --csv " + dir.File("t.csv") + " " +
                              amph + " '" + edge + "' >/dev/null";
  // system() returns a wait status, from which WEXITSTATUS takes the program's exit code.
  ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  const auto rows = ParseCsv(ReadFile(dir.File("t.csv")));
  const Collected a = RunWithReceiver(ReadFile(amph));
  const Collected e = RunWithReceiver(ReadFile(edge));
  ASSERT_EQ(rows.size(), 1 + a.results.size() + e.results.size());
  for (const auto& row : rows) ASSERT_EQ(row.size(), rows[0].size());
  EXPECT_EQ(rows[0][3], "T_5kbar_C");
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const bool first = k <= a.results.size();
    // Rows follow the order of the files, after the header in row 0. With four analyses in the
    // first file, row 5 is index 5 − 1 − 4 = 0 of the second.
    const AnalysisResults& r = first ? a.results[k - 1] : e.results[k - 1 - a.results.size()];
    EXPECT_EQ(rows[k][0], first ? amph : edge);
    EXPECT_EQ(rows[k][1], r.label);
    const double expected[] = {r.thermometer[2], r.outputSd[3], r.ptrts[4], r.outputSd[0],
                               r.ptrpa[4], r.outputSd[1], r.ptrgl[4], r.outputSd[2]};
    for (int i = 0; i < 8; ++i) {
      const double got = std::strtod(rows[k][3 + i].c_str(), nullptr);
      // The numbers must match exactly, so the table has to carry enough digits to restore a
      // double. NaN never equals itself and is accepted only when both sides are NaN.
      EXPECT_TRUE(got == expected[i] || (std::isnan(got) && std::isnan(expected[i])))
          << k << " column " << 3 + i << ": " << rows[k][3 + i];
    }
    // This column is counted from the end of the row, the fifth from last.
    const double crossT = std::strtod(rows[k][rows[k].size() - 5].c_str(), nullptr);
    EXPECT_TRUE(crossT == r.crossT || (std::isnan(crossT) && std::isnan(r.crossT)));
  }
}

}  // namespace
}  // namespace pelorix
