// The cross-checks on the P–T diagram: their lines are the calibrations'
// own T(P) and P(T), their marks are the results table's values, a line is
// dashed exactly where its range test fails, bands only where a
// calibration sd is quoted, and the legend names each by key and year.
#include "plot/crosscheck_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "report/palette.h"
#include "run/crosscheck_of.h"
#include "run/run_job.h"
#include "test_support.h"

namespace pelorix::plot {
namespace {

using K = CrossCheckKey;

const std::string kExamples = PELORIX_EXAMPLES;

// The cross-checks of each analysis of an input as the diagram gets them
// (CrossCheckOf of each record), and the run's results table with
// --cross-check.
struct CrossCheckRun {
  std::vector<CrossCheckResult> results;
  std::vector<std::map<std::string, std::string>> rows;
};

CrossCheckRun RunInput(const std::string& input) {
  const test::TempDir dir;
  RunPlan plan;
  plan.inputs = {input};
  plan.reportPath = dir.File("r_o.txt");
  plan.csvPath = dir.File("t.csv");
  plan.crossCheck = true;
  CrossCheckRun run;
  JobHooks hooks;
  hooks.records = [&](const AnalysisRecord& record) {
    run.results.push_back(CrossCheckOf(record.Input(), record.result, record.Origin()));
  };
  EXPECT_EQ(RunJob(plan, {}, hooks).status, kJobOk);
  const auto table = test::ParseCsv(test::ReadFile(*plan.csvPath));
  for (std::size_t i = 1; i < table.size(); ++i) {
    std::map<std::string, std::string> row;
    for (std::size_t j = 0; j < table[0].size() && j < table[i].size(); ++j) {
      row[table[0][j]] = table[i][j];
    }
    run.rows.push_back(row);
  }
  return run;
}

const CrossCheckRun& Amphibolite() {
  static const CrossCheckRun run = RunInput(kExamples + "/amphibolite.txt");
  return run;
}

// The table's value column of a calibration.
std::string ValueColumn(K key) {
  const std::string name = CrossCheckAt(key).name;
  return key == K::kHblPl15 ? "xc_P_" + name + "_kbar" : "xc_T_" + name + "_C";
}

bool Verdict(const CrossCheckResult& r, K key, Point p) {
  std::string note;
  return TestCrossCheckRange(key, r.terms, p.x, p.y, note);
}

// The marks are the results table's values, to the last bit, for a text
// input and for a table's paired garnet and plagioclase.
TEST(CrossCheckPlot, MarksAreTheTablesValues) {
  for (const std::string& input :
       {kExamples + "/amphibolite.txt", kExamples + "/probe_export.csv"}) {
    const CrossCheckRun& run = input.ends_with("amphibolite.txt") ? Amphibolite() : RunInput(input);
    ASSERT_EQ(run.results.size(), run.rows.size()) << input;
    ASSERT_FALSE(run.rows.empty()) << input;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      const CrossCheckPlot plot = BuildCrossChecks(run.results[i]);
      const auto& row = run.rows[i];
      ASSERT_EQ(plot.curves.size(), std::size_t(kCrossCheckCount));
      for (const CrossCheckCurve& c : plot.curves) {
        const std::string column = ValueColumn(c.key);
        const std::string& cell = row.at(column);
        if (cell.empty() || cell == "nan") {
          EXPECT_FALSE(c.hasPoint) << input << " " << i << " " << column;
          continue;
        }
        ASSERT_TRUE(c.hasPoint) << input << " " << i << " " << column;
        const double value = std::strtod(cell.c_str(), nullptr);
        EXPECT_EQ(c.kind == CrossCheckKind::kThermometer ? c.point.x : c.point.y, value)
            << input << " " << i << " " << column;
        EXPECT_EQ(c.pointInRange,
                  row.at(column.substr(0, column.rfind('_')) + "_in_range") == "true")
            << column;
      }
      if (plot.hasGarnetFree) {
        EXPECT_EQ(plot.garnetFree.x,
                  std::strtod(row.at("xc_T_HblPl94B_HblPl15_C").c_str(), nullptr));
        EXPECT_EQ(plot.garnetFree.y,
                  std::strtod(row.at("xc_P_HblPl94B_HblPl15_kbar").c_str(), nullptr));
      }
    }
  }
}

// Every point of a line is the calibration's own value there, and every
// point of a piece has the piece's verdict, except the ends it shares with
// its neighbours; the pieces meet where the verdict changes.
TEST(CrossCheckPlot, LinesAreTheCalibrationsAndDashedWhereOutOfRange) {
  const CrossCheckResult& r = Amphibolite().results.at(0);
  const CrossCheckPlot plot = BuildCrossChecks(r);
  for (const CrossCheckCurve& c : plot.curves) {
    SCOPED_TRACE(c.legend);
    ASSERT_FALSE(c.pieces.empty());
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      const CrossCheckPiece& piece = c.pieces[k];
      ASSERT_GE(piece.line.size(), 2u);
      for (std::size_t i = 0; i < piece.line.size(); ++i) {
        const Point p = piece.line[i];
        if (c.kind == CrossCheckKind::kThermometer) {
          EXPECT_EQ(p.x, CrossCheckTemperatureC(c.key, r.terms, p.y));
        } else {
          EXPECT_EQ(p.y, HblPl15PressureKbar(r.terms, p.x));
        }
        const bool sharedEnd =
            (i == 0 && k > 0) || (i + 1 == piece.line.size() && k + 1 < c.pieces.size());
        if (!sharedEnd) {
          EXPECT_EQ(Verdict(r, c.key, p), piece.inRange) << p.x << ", " << p.y;
        }
      }
      if (k + 1 < c.pieces.size()) {
        const CrossCheckPiece& next = c.pieces[k + 1];
        EXPECT_EQ(piece.line.back().x, next.line.front().x);
        EXPECT_EQ(piece.line.back().y, next.line.front().y);
        EXPECT_NE(piece.inRange, next.inRange);
      }
    }
  }
}

// Where the verdict changes: the calibrated range's bounds on the line, to
// within 1e-6 of the span. HblPl94A and B are tested at 1-15 kbar, GrtHbl84
// at 5-18 kbar and HblPl15 from 650 °C; the example lies inside in
// composition.
TEST(CrossCheckPlot, PiecesChangeAtTheRangesBounds) {
  const CrossCheckPlot plot = BuildCrossChecks(Amphibolite().results.at(0));
  const struct {
    K key;
    std::vector<double> bounds;  // along P (kbar) for a thermometer, T (°C) for the barometer
    bool firstInRange;
  } cases[] = {
      {K::kGrtHbl84, {5, 18}, false},
      {K::kHblPl94A, {1, 15}, false},
      {K::kHblPl94B, {1, 15}, false},
  };
  for (const auto& want : cases) {
    const CrossCheckCurve& c = plot.curves[static_cast<int>(want.key)];
    SCOPED_TRACE(c.legend);
    ASSERT_EQ(c.pieces.size(), want.bounds.size() + 1);
    EXPECT_EQ(c.pieces.front().inRange, want.firstInRange);
    for (std::size_t k = 0; k < want.bounds.size(); ++k) {
      EXPECT_NEAR(c.pieces[k].line.back().y, want.bounds[k], 25 * 1e-6);
    }
  }
  // The barometer's line: dashed below 650 °C, and wherever its P leaves
  // 1-15 kbar.
  const CrossCheckCurve& b = plot.curves[static_cast<int>(K::kHblPl15)];
  ASSERT_GE(b.pieces.size(), 2u);
  EXPECT_FALSE(b.pieces.front().inRange);
  bool crossed650 = false;
  for (std::size_t k = 0; k + 1 < b.pieces.size(); ++k) {
    const Point end = b.pieces[k].line.back();
    const bool at650 = std::abs(end.x - 650) < 800 * 1e-6;
    const bool atP = std::abs(end.y - 1) < 1e-3 || std::abs(end.y - 15) < 1e-3;
    EXPECT_TRUE(at650 || atP) << end.x << ", " << end.y;
    crossed650 = crossed650 || at650;
  }
  EXPECT_TRUE(crossed650);
}

// A composition outside the calibrated range fails at every point: the whole
// line is one dashed piece, and the mark is outside too.
TEST(CrossCheckPlot, CompositionOutsideDashesTheWholeLine) {
  CrossCheckResult r = Amphibolite().results.at(0);
  r.terms.garnetXCa = 0.1;  // below GrtHbl84's 0.165
  r.terms.xNaA = 0.01;      // X_Na,A at most 0.02 fails HblPl94A
  r.terms.ti13 = 0.01;      // HblPl15's Ti above 0.02 apfu
  const CrossCheckPlot plot = BuildCrossChecks(r);
  for (K key : {K::kGrtHbl84, K::kHblPl94A, K::kHblPl15}) {
    const CrossCheckCurve& c = plot.curves[static_cast<int>(key)];
    SCOPED_TRACE(c.legend);
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_FALSE(c.pieces[0].inRange);
  }
}

// The quoted ±1 sd as a band around the line: ±40 °C for HblPl94A and B,
// ±1.5 kbar for HblPl15, none where no sd is quoted (the GrtHbl ones).
TEST(CrossCheckPlot, BandsOnlyWhereACalibrationSdIsQuoted) {
  const CrossCheckResult& r = Amphibolite().results.at(0);
  const CrossCheckPlot plot = BuildCrossChecks(r);
  for (const CrossCheckCurve& c : plot.curves) {
    SCOPED_TRACE(c.legend);
    const double calSd = CrossCheckAt(c.key).calSd;
    if (std::isnan(calSd)) {
      EXPECT_TRUE(c.band.empty());
      continue;
    }
    ASSERT_EQ(c.band.size(), 1u);
    const Band& b = c.band[0];
    for (std::size_t i = 0; i < b.upper.size(); ++i) {
      if (c.kind == CrossCheckKind::kThermometer) {
        const double t = CrossCheckTemperatureC(c.key, r.terms, b.upper[i].y);
        EXPECT_DOUBLE_EQ(b.upper[i].x - t, calSd);
        EXPECT_DOUBLE_EQ(t - b.lower[i].x, calSd);
      } else {
        const double p = HblPl15PressureKbar(r.terms, b.upper[i].x);
        EXPECT_NEAR(b.upper[i].y - p, calSd, 1e-12);
        EXPECT_NEAR(p - b.lower[i].y, calSd, 1e-12);
      }
    }
  }
}

TEST(CrossCheckPlot, LegendsByKeyAndYear) {
  const CrossCheckPlot plot = BuildCrossChecks(Amphibolite().results.at(0));
  const std::vector<std::string> want = {"GrtHbl84 (1984)", "GrtHbl85a (1985)", "GrtHbl85b (1985)",
                                         "HblPl94A (1994)", "HblPl94B (1994)",  "HblPl15 (2015)"};
  ASSERT_EQ(plot.curves.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(plot.curves[k].legend, want[k]);
    EXPECT_EQ(CrossCheckLegend(static_cast<K>(k)), want[k]);
  }
}

// Hovering a line: its value at the cursor's P (T for the barometer) and
// the verdict there in the calculation's words.
TEST(CrossCheckPlot, LineTextGivesTheValueAndVerdictAtTheCursor) {
  const CrossCheckResult& r = Amphibolite().results.at(0);
  const struct {
    K key;
    Point at;
  } cases[] = {
      {K::kHblPl94A, {0, 8}},  {K::kHblPl94A, {0, 16}}, {K::kGrtHbl84, {0, 3}},
      {K::kHblPl15, {700, 0}}, {K::kHblPl15, {600, 0}},
  };
  for (const auto& c : cases) {
    Point on;
    const std::string text = CrossCheckLineText(r, c.key, c.at, &on);
    SCOPED_TRACE(text);
    std::string note;
    const bool in = TestCrossCheckRange(c.key, r.terms, on.x, on.y, note);
    EXPECT_TRUE(text.starts_with(CrossCheckLegend(c.key) + ": "));
    if (c.key == K::kHblPl15) {
      EXPECT_EQ(on.x, c.at.x);
      EXPECT_EQ(on.y, HblPl15PressureKbar(r.terms, c.at.x));
    } else {
      EXPECT_EQ(on.y, c.at.y);
      EXPECT_EQ(on.x, CrossCheckTemperatureC(c.key, r.terms, c.at.y));
    }
    if (in) {
      EXPECT_TRUE(text.ends_with(", inside its calibrated range"));
    } else {
      EXPECT_FALSE(note.empty());
      EXPECT_TRUE(text.ends_with(", outside its calibrated range: " + note));
    }
  }
  EXPECT_EQ(CrossCheckLineText(r, K::kHblPl94A, {0, 16}).substr(0, 37),
            "HblPl94A (1994): 705 °C at 16.0 kbar");
  EXPECT_NE(CrossCheckLineText(r, K::kHblPl94A, {0, 16}).find("P 16.0 kbar above 15 kbar"),
            std::string::npos);
}

// A mark's tooltip: value ± analytical sd, the calibration sd (or none
// quoted), where it was evaluated and the verdict.
TEST(CrossCheckPlot, MarkText) {
  const CrossCheckResult& r = Amphibolite().results.at(0);
  const CrossCheckPlot plot = BuildCrossChecks(r);
  EXPECT_EQ(plot.curves[static_cast<int>(K::kHblPl94A)].text,
            "HblPl94A (1994): 689 ± 6 °C (1 sd, analytical)\n"
            "calibration sd 40 °C\n"
            "at 8.4 kbar, where it meets the average pressure line\n"
            "inside its calibrated range");
  EXPECT_NE(plot.curves[static_cast<int>(K::kGrtHbl84)].text.find("calibration sd none quoted"),
            std::string::npos);
  EXPECT_NE(plot.curves[static_cast<int>(K::kHblPl15)].text.find(
                "where it meets the default thermometer"),
            std::string::npos);
  EXPECT_TRUE(plot.garnetFreeText.starts_with(
      "HblPl94B × HblPl15 (garnet-free): 699 ± 18 °C, 8.9 ± 1.0 kbar"));
  // Outside: the failing criterion in the calculation's words.
  CrossCheckResult out = r;
  out.values[static_cast<int>(K::kHblPl94A)].inRange = false;
  out.values[static_cast<int>(K::kHblPl94A)].rangeNote = "T 912 °C above 900 °C";
  EXPECT_TRUE(CrossCheckMarkText(out, K::kHblPl94A)
                  .ends_with("\noutside its calibrated range: T 912 °C above 900 °C"));
}

// The marks widen the axes as the ellipse may: a near one is taken in, a far
// one by at most half the span of the rest.
TEST(CrossCheckPlot, MarksWidenTheAxesBounded) {
  AnalysisCurves c;
  c.thermometer = {{{600, 0}, {600, 20}}};
  c.average = {{{400, 8}, {800, 8}}};
  CrossCheckPlot near, far;
  CrossCheckCurve mark;
  mark.hasPoint = true;
  mark.point = {850, 22};
  near.curves = {mark};
  mark.point = {5000, 8};
  far.curves = {mark};
  const Axes plain = FitAnalysis(c, {});
  const Axes withNear = FitAnalysis(c, {}, near);
  const Axes withFar = FitAnalysis(c, {}, far);
  EXPECT_LT(plain.t.hi, 850);
  EXPECT_GE(withNear.t.hi, 850);
  EXPECT_GE(withNear.p.hi, 22);
  EXPECT_LE(withFar.t.hi, 1000 + withFar.tStep);
  EXPECT_GT(withFar.t.hi, plain.t.hi);
}

// The six colours stand apart from the default calibration's lines, its
// intersection and the samples' colours, and from each other, each at least
// 3:1 against white.
double Luminance(palette::Rgb c) {
  auto lin = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

TEST(CrossCheckPlot, ColoursDistinctAndLegibleOnWhite) {
  std::vector<palette::Rgb> others = {palette::kThermometer, palette::kAverage,
                                      palette::kIntersection};
  for (palette::Rgb c : palette::kSamples) others.push_back(c);
  for (palette::Rgb c : palette::kBarometers) others.push_back(c);
  std::vector<palette::Rgb> ours(std::begin(palette::kCrossChecks),
                                 std::end(palette::kCrossChecks));
  ours.push_back(palette::kCrossCheckGarnetFree);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_GE(1.05 / (Luminance(ours[i]) + 0.05), 3.0) << palette::Hex(ours[i]);
    for (palette::Rgb o : others) EXPECT_NE(ours[i], o) << palette::Hex(ours[i]);
    for (std::size_t j = i + 1; j < ours.size(); ++j) EXPECT_NE(ours[i], ours[j]);
  }
  EXPECT_NE(palette::kCrossCheckOutOfRange, palette::Dash::kSolid);
}

}  // namespace
}  // namespace pelorix::plot
