// The column tables of the results, sample and formulas tables: each
// column's unit is the one its header name carries, and each header names
// each column of its tables once, in their order.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/csv.h"
#include "report/formulas.h"
#include "report/results_columns.h"
#include "report/sample_csv.h"

namespace pelorix {
namespace {

struct NameAndUnit {
  std::string name, unit;
};

template <class Source>
void Take(std::vector<NameAndUnit>& out, const ColumnTable<Source>& columns) {
  for (const Column<Source>& c : columns) out.push_back({c.name, c.unit});
}

// Every column of one table's groups, in the order its header gives them.
struct TableCase {
  const char* name;
  std::vector<NameAndUnit> (*columns)();
  std::string (*header)();
};

std::vector<NameAndUnit> ResultsColumns() {
  std::vector<NameAndUnit> c = {{"input_file", ""}};
  Take(c, ResultTextColumns());
  Take(c, ResultNumberColumns());
  Take(c, OriginColumns());
  Take(c, MonteCarloColumns());
  Take(c, DetailColumns());
  Take(c, BracketColumns());
  return c;
}

std::vector<NameAndUnit> SampleTableColumns() {
  std::vector<NameAndUnit> c;
  Take(c, SampleColumns());
  Take(c, SampleDetailColumns());
  Take(c, SampleMonteCarloColumns());
  return c;
}

std::vector<NameAndUnit> FormulasTableColumns() {
  std::vector<NameAndUnit> c;
  Take(c, FormulasColumns());
  Take(c, FormulasOriginColumns());
  return c;
}

std::vector<std::string> Split(std::string line, char at) {
  if (line.ends_with("\r\n")) line.resize(line.size() - 2);
  std::vector<std::string> parts;
  std::istringstream in(line);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ColumnTables : public testing::TestWithParam<TableCase> {};

// The underscore-separated words of a results or sample table's name hold C
// for °C and kbar for kbar ("T_5kbar_sd_C", "intersection_T_C_fe3_min"); a
// formulas table's name holds apfu for its cations ("Amp Si (apfu/23 O)").
TEST_P(ColumnTables, UnitIsTheOneTheNameCarries) {
  for (const NameAndUnit& c : GetParam().columns()) {
    const std::vector<std::string> words = Split(c.name, '_');
    const std::set<std::string> word(words.begin(), words.end());
    EXPECT_EQ(word.count("C") == 1, c.unit == "°C") << c.name << " [" << c.unit << "]";
    EXPECT_EQ(word.count("kbar") == 1, c.unit == "kbar") << c.name << " [" << c.unit << "]";
    EXPECT_EQ(c.name.find("apfu") != std::string::npos, c.unit == "apfu")
        << c.name << " [" << c.unit << "]";
  }
}

TEST_P(ColumnTables, HeaderNamesEachColumnOnceInOrder) {
  std::vector<std::string> names;
  for (const NameAndUnit& c : GetParam().columns()) names.push_back(c.name);
  EXPECT_EQ(Split(GetParam().header(), ','), names);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ColumnTables,
    testing::Values(
        TableCase{"results", ResultsColumns, [] { return CsvHeader(true, true); }},
        TableCase{"samples", SampleTableColumns, [] { return SampleCsvHeaderLine(true); }},
        TableCase{"formulas", FormulasTableColumns, FormulasHeader}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorix
