// The cross-checks in the run's outputs: --cross-check adds its columns to
// the results and the sample tables and leaves every other column as it was,
// a sample of one analysis has that analysis' cross-checks, the methods text
// cites each calibration, and the option needs a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "calc/crosscheck.h"
#include "report/results_columns.h"
#include "run/batch_options.h"
#include "run/methods.h"
#include "run/run_job.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ParseCsv;
using test::ReadFile;
using test::TempDir;

using Table = std::vector<std::vector<std::string>>;

const std::string kExamples = PELORIX_EXAMPLES;

Table RunTable(const std::string& input, bool crossCheck, bool samples = false,
               const TempDir& dir = TempDir()) {
  RunPlan plan;
  plan.inputs = {input};
  plan.reportPath = dir.File("r_o.txt");
  plan.crossCheck = crossCheck;
  if (samples) {
    plan.samplesPath = dir.File("s.csv");
    plan.sampleFromLabel = "(?<sample>.+)";  // each analysis a sample of its own
    plan.sampleOptions.systematicRel = 0;
  } else {
    plan.csvPath = dir.File("t.csv");
  }
  EXPECT_EQ(RunJob(plan, {}).status, kJobOk);
  return ParseCsv(ReadFile(samples ? *plan.samplesPath : *plan.csvPath));
}

// Each column of a table by its header name.
std::map<std::string, std::vector<std::string>> ByName(const Table& t) {
  std::map<std::string, std::vector<std::string>> columns;
  for (std::size_t j = 0; j < t[0].size(); ++j) {
    for (std::size_t i = 1; i < t.size(); ++i) columns[t[0][j]].push_back(t[i][j]);
  }
  return columns;
}

bool IsCrossCheckColumn(const std::string& name) {
  if (name.starts_with(kCrossCheckPrefix)) return true;
  for (const Column<TableOrigin>& c : CrossCheckOriginColumns()) {
    if (c.name == name) return true;
  }
  return false;
}

struct InputCase {
  const char* name;
  std::string path;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CrossCheckTable : public testing::TestWithParam<InputCase> {};

// Without the cross-check columns the table is the one without the option,
// cell for cell; the columns come after the origin's and at the end.
TEST_P(CrossCheckTable, LeavesEveryOtherColumnAsItWas) {
  const Table plain = RunTable(GetParam().path, false);
  const Table with = RunTable(GetParam().path, true);
  ASSERT_EQ(with.size(), plain.size());
  for (std::size_t i = 0; i < with.size(); ++i) {
    std::vector<std::string> kept;
    for (std::size_t j = 0; j < with[0].size(); ++j) {
      if (!IsCrossCheckColumn(with[0][j])) kept.push_back(with[i][j]);
    }
    EXPECT_EQ(kept, plain[i]) << "row " << i;
  }
  const std::vector<std::string>& header = with[0];
  const std::size_t xOr = std::find(header.begin(), header.end(), "xOr") - header.begin();
  ASSERT_LT(xOr + 1, header.size());
  EXPECT_EQ(header[xOr + 1], CrossCheckOriginColumns().front().name);
  EXPECT_EQ(header.back(), std::string(kCrossCheckPrefix) + CrossCheckColumns().back().name);
  EXPECT_EQ(header.size(), plain[0].size() + CrossCheckOriginColumns().size() +
                               CrossCheckColumns().size());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CrossCheckTable,
    testing::Values(InputCase{"TextInput", kExamples + "/amphibolite.txt"},
                    InputCase{"Table", kExamples + "/probe_export.csv"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The mean assemblage of one analysis is that analysis: its sample's
// cross-checks are the analysis' own, their sds those of the same
// covariance (no systematic sd added).
TEST(CrossCheckSamples, ASampleOfOneAnalysisHasItsCrossChecks) {
  const std::string input = kExamples + "/amphibolite.txt";
  auto analyses = ByName(RunTable(input, true));
  auto samples = ByName(RunTable(input, true, true));
  ASSERT_EQ(samples["sample"], analyses["label"]);
  int numbers = 0;
  for (const Column<CrossCheckResult>& c : PrefixedCrossCheckColumns()) {
    const std::vector<std::string>& want = analyses[c.name];
    const std::vector<std::string>& have = samples[c.name];
    ASSERT_EQ(have.size(), want.size()) << c.name;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (c.format == CellFormat::kNumber && want[i] != "nan" && !c.name.ends_with("_corr")) {
        const double w = std::strtod(want[i].c_str(), nullptr);
        const double h = std::strtod(have[i].c_str(), nullptr);
        EXPECT_NEAR(h, w, 1e-9 * std::abs(w)) << c.name << " row " << i;
        ++numbers;
      } else if (c.format != CellFormat::kNumber) {
        EXPECT_EQ(have[i], want[i]) << c.name << " row " << i;
      }
    }
  }
  EXPECT_GT(numbers, 0);
}

// A sample without a value has empty cross-check fields.
TEST(CrossCheckSamples, ASampleWithoutAValueHasNone) {
  TempDir dir;
  std::string text = test::kHeader;
  // Garnet xMg, xCa, xFe and xAb of a usable analysis, its oxides NaN.
  text += "no value\nnan nan nan nan nan nan nan nan nan nan nan\n0.14 0.24 0.60 0.74\n";
  text += "*end of data\n";
  const Table t = RunTable(dir.Write("nan.txt", text), true, true, dir);
  const auto columns = ByName(t);
  ASSERT_EQ(columns.at("no_result_reason").size(), 1u);
  EXPECT_NE(columns.at("no_result_reason")[0], "");
  for (const Column<CrossCheckResult>& c : PrefixedCrossCheckColumns()) {
    EXPECT_EQ(columns.at(c.name)[0], "") << c.name;
  }
}

TEST(CrossCheckMethods, CitesEachCalibrationUsed) {
  RunPlan plan;
  plan.inputs = {"rock.txt"};
  plan.csvPath = "t.csv";
  const std::string without = MethodsText(plan, "pelorix-batch", {}, {});
  plan.crossCheck = true;
  const std::string with = MethodsText(plan, "pelorix-batch", {}, {});
  EXPECT_TRUE(test::Contains(without, "Further calibrations:\n  (none)\n"));
  // Journal, volume and pages may break across lines; the text's words stay.
  std::string joined = with;
  for (std::size_t at; (at = joined.find("\n    ")) != std::string::npos;) {
    joined.replace(at, 5, " ");
  }
  for (const CrossCheckCalibration& c : CrossCheckCalibrations()) {
    EXPECT_TRUE(test::Contains(joined, std::string(c.name) + ", " + c.reaction)) << c.name;
    EXPECT_TRUE(test::Contains(joined, c.citation)) << c.name;
    EXPECT_FALSE(test::Contains(without, c.citation)) << c.name;
  }
  EXPECT_TRUE(test::Contains(with, "As cross-checks,"));
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool accepted;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class CrossCheckOption : public testing::TestWithParam<OptionCase> {};

TEST_P(CrossCheckOption, NeedsATable) {
  const BatchCommand command = ParseBatchOptions(GetParam().args);
  if (GetParam().accepted) {
    EXPECT_EQ(command.action, BatchCommand::Action::kRun) << command.error;
    EXPECT_TRUE(command.options.crossCheck);
  } else {
    EXPECT_EQ(command.action, BatchCommand::Action::kUsageError);
    EXPECT_EQ(command.error,
              "--cross-check needs --csv TABLE or --samples FILE: its columns go to a table");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CrossCheckOption,
    testing::Values(OptionCase{"WithCsv", {"--csv", "t.csv", "--cross-check", "in.txt"}, true},
                    OptionCase{"WithSamples", {"--cross-check", "--samples", "s.csv", "in.txt"},
                               true},
                    OptionCase{"ReportOnly", {"-o", "r.txt", "--cross-check", "in.txt"}, false}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorix
