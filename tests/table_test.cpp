// The batch command's results table against the report of the same run:
// each column is found by its header name and compared with the number the
// report prints, within that number's printed precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch_process.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

// Splits CSV text (RFC 4180) into rows of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // There is always a current row and field, so the loop can append to rows.back().back() without
  // a special case for the first character.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    // Bound anew for each character, since adding a field or row can move the strings in memory.
    std::string& field = rows.back().back();
    if (quoted) {
      // Inside quotes a doubled quote stands for one: the text "a""b" in quotes reads as a"b. This
      // test has to come before the closing quote's, which would otherwise end the field at the
      // first of the pair.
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
      // Only CR LF ends a row here; a line feed on its own falls to the last branch and stays in
      // the field.
      ++i;
      rows.emplace_back(1);
    } else {
      field.push_back(ch);
    }
  }
  // A final CR LF has already opened a row with one empty field, which is dropped. Empty text
  // therefore gives no rows at all.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// Splits on runs of white space, so column padding in the report leaves no empty words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// What one report block prints, found by the rows' names.
struct Block {
  std::string label, warnings;
  std::vector<std::string> thermometer, ptrts, avP;  // the row's fields after its name
  std::string crossP, crossT;
};

// Goes through the lines once and recognises each row by how it begins, leading blanks included.
// Rows are stored in the last block, so a rule of dashes has to come before them; fields whose row
// is absent stay empty.
std::vector<Block> ParseReport(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    auto after = [&](std::size_t skip) {
      std::vector<std::string> w = Words(line);
      // The row must have at least skip words, the ones that make up its name.
      w.erase(w.begin(), w.begin() + static_cast<long>(skip));
      return w;
    };
    // A line of exactly 74 dashes opens a block, and the line below it is the label.
    if (line == std::string(74, '-')) {
      blocks.emplace_back();
      blocks.back().label = lines[i + 1];
    } else if (line.rfind("warnings:", 0) == 0) {
      // Position 9 is just past "warnings:"; the blanks that follow are not part of the text
      // compared with the table.
      blocks.back().warnings = line.substr(line.find_first_not_of(' ', 9));
    } else if (line.rfind("   T (gt-hb)", 0) == 0) {
      blocks.back().thermometer = after(2);
    } else if (line.rfind("   P (tr-ts)", 0) == 0) {
      blocks.back().ptrts = after(2);
    } else if (line.rfind("         avP", 0) == 0) {
      blocks.back().avP = after(1);
    } else if (line.rfind("         Intersection of T and avP:", 0) == 0) {
      // The five words dropped are "Intersection of T and avP:". The rest splits into 8.9 / kbar,
      // / 741 / deg / C, which puts the pressure at 0 and the temperature at 2.
      const std::vector<std::string> w = after(5);  // "8.9 kbar, 741 deg C"
      blocks.back().crossP = w[0];
      blocks.back().crossT = w[2];
    }
  }
  return blocks;
}

// Field i of a row's words; empty when wide numbers touched and the row has
// fewer words than fields.
std::string Field(const std::vector<std::string>& words, std::size_t i, std::size_t expected) {
  // With a word missing, the later positions would name the wrong columns. The empty string makes
  // ExpectPrinted pass over the value instead.
  return words.size() == expected ? words[i] : std::string();
}

// Counts the comparisons really made, so that the test can tell when too many were skipped.
int checked = 0;

// The table's value agrees with the printed text: within half a unit of its
// last printed digit, or both not a number, or the printed value is masked.
void ExpectPrinted(const std::string& printed, const std::string& table, const std::string& what) {
  if (printed == "*" || printed.empty()) return;
  ++checked;
  const double value = std::strtod(table.c_str(), nullptr);
  if (printed == "Nan") {
    EXPECT_TRUE(std::isnan(value)) << what << ": " << table;
    return;
  }
  if (printed == "+Inf" || printed == "-Inf") {
    // An infinity has to match in sign as well.
    EXPECT_TRUE(std::isinf(value) && (value < 0) == (printed[0] == '-')) << what << ": " << table;
    return;
  }
  const std::size_t point = printed.find('.');
  // The digits after the point set the tolerance: "8.9" has one, so the table may differ by 0.05,
  // while "741" has none and allows 0.5.
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
  const double halfUnit = 0.5 * std::pow(10.0, -decimals);
  // The small factor lets a value that lies exactly on the rounding boundary pass despite
  // floating-point error. A table value that is not a number fails here, as its comparison is
  // false.
  EXPECT_LE(std::fabs(value - std::strtod(printed.c_str(), nullptr)), halfUnit * (1 + 1e-9))
      << what << ": printed " << printed << ", table " << table;
}

TEST(ResultsTable, ColumnsAgreeWithTheReport) {
  TempDir dir;
  const std::string amph = dir.Write("amph.txt", ReadFile(PELORIX_EXAMPLES "/amphibolite.txt"));
  const std::string edge = dir.Write("edge, \"odd\".txt", ReadFile(PELORIX_TEST_DATA "/edge.txt"));
  // The name with a comma and quotes is one argument: no shell, no quoting.
  const test::BatchRun run = test::RunBatch(dir, {"--csv", "t.csv", amph, edge});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(ReadFile(dir.File("t.csv")));
  ASSERT_FALSE(rows.empty());
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;

  std::vector<Block> blocks = ParseReport(ReadFile(dir.File("amph_o.txt")));
  const std::size_t fromAmph = blocks.size();
  for (const Block& b : ParseReport(ReadFile(dir.File("edge, \"odd\"_o.txt")))) blocks.push_back(b);
  ASSERT_EQ(rows.size(), 1 + blocks.size());
  bool sawWarning = false;

  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string>& row = rows[k];
    const Block& b = blocks[k - 1];
    ASSERT_EQ(row.size(), rows[0].size());
    const std::string where = "row " + std::to_string(k);
    EXPECT_EQ(row[column.at("input_file")], k <= fromAmph ? amph : edge) << where;
    EXPECT_EQ(row[column.at("label")], b.label) << where;
    EXPECT_EQ(row[column.at("warnings")], b.warnings) << where;
    sawWarning = sawWarning || !b.warnings.empty();
    // nine grid values, the unit and the sd
    ExpectPrinted(Field(b.thermometer, 2, 11), row[column.at("T_5kbar_C")], where + " T at 5 kbar");
    ExpectPrinted(Field(b.thermometer, 10, 11), row[column.at("T_5kbar_sd_C")], where + " T sd");
    ExpectPrinted(Field(b.ptrts, 4, 11), row[column.at("P_tr-ts_600C_kbar")], where + " P (tr-ts)");
    ExpectPrinted(Field(b.ptrts, 10, 11), row[column.at("P_tr-ts_600C_sd_kbar")],
                  where + " P (tr-ts) sd");
    const char* temperatures[] = {"400", "450", "500", "550", "600", "650", "700", "750", "800"};
    for (int i = 0; i < 9; ++i) {
      ExpectPrinted(Field(b.avP, i, 10), row[column.at(std::string("avP_") + temperatures[i] + "C_kbar")],
                    where + " avP " + temperatures[i]);
    }
    ExpectPrinted(b.crossP, row[column.at("intersection_P_kbar")], where + " intersection P");
    ExpectPrinted(b.crossT, row[column.at("intersection_T_C")], where + " intersection T");
  }
  EXPECT_TRUE(sawWarning) << "the edge cases hold warned analyses";
  EXPECT_GT(checked, 10 * static_cast<int>(blocks.size()));
}

// An analysis whose numbers are not numbers: every value of the table that
// is not a number has an sd (and a fit) that is not a number either. The
// average pressure's sd and fit were once written as 0 beside its nan (the
// report still prints them 0.0 and 0.00, and stays so).
struct NanCase {
  const char* name;
  const char* analysis;  // the label, the oxides and the minerals
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const NanCase& c, std::ostream* os) { *os << c.name; }

class ResultsTableNan : public testing::TestWithParam<NanCase> {};

TEST_P(ResultsTableNan, SdsAndFitsOfNanAreNan) {
  TempDir dir;
  dir.Write("nan.txt", test::kHeader + GetParam().analysis + "*\n");
  const test::BatchRun run = test::RunBatch(dir, {"--csv", "t.csv", "nan.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(ReadFile(dir.File("t.csv")));
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> field;
  for (std::size_t c = 0; c < rows[0].size(); ++c) field[rows[0][c]] = rows[1][c];
  // Each value with its sd (and fit), by the table's names.
  std::vector<std::vector<std::string>> groups = {
      {"T_5kbar_C", "T_5kbar_sd_C"},
      {"intersection_T_C", "intersection_T_sd_C", "intersection_TP_corr"},
      {"intersection_P_kbar", "intersection_P_sd_kbar", "intersection_TP_corr"}};
  for (const char* b : {"tr-ts", "tr-pa", "tr-gl"}) {
    const std::string at = std::string("P_") + b + "_600C_";
    groups.push_back({at + "kbar", at + "sd_kbar"});
  }
  for (const char* t : {"400", "450", "500", "550", "600", "650", "700", "750", "800"}) {
    const std::string at = std::string("avP_") + t + "C_";
    groups.push_back({at + "kbar", at + "sd_kbar", at + "fit"});
  }
  int nan = 0;
  for (const auto& g : groups) {
    ASSERT_EQ(field.count(g[0]), 1u) << g[0];
    if (field.at(g[0]) != "nan") continue;
    ++nan;
    for (std::size_t k = 1; k < g.size(); ++k) {
      EXPECT_EQ(field.at(g[k]), "nan") << g[0] << ": " << g[k];
    }
  }
  EXPECT_GT(nan, 0) << "the case gives values that are not numbers";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsTableNan,
    testing::Values(
        NanCase{"oxide",
                "nan Na2O\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 nan 0.5\n0.2 0.2 0.58 0.7\n"},
        NanCase{"garnet",
                "nan xMgGt\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\nnan 0.2 0.58 0.7\n"},
        NanCase{"plagioclase",
                "nan xAb\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 nan\n"}),
    [](const testing::TestParamInfo<NanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorix
