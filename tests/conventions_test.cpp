// The conventions of the calculation and the error model as the batch
// command offers them: the amphibole's ferric iron, the oxide sds (the
// model, single oxides, a table's sd columns), the ferric-iron bracket, the
// garnet's manganese and the formulas table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch_process.h"
#include "calc/oxides.h"
#include "test_support.h"
#include "xlsx_fixture.h"

namespace pelorix {
namespace {

using test::BatchRun;
using test::ReadFile;
using test::TempDir;

const std::string kWorked = test::kHeader +
                            "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                            "0.2 0.2 0.58 0.7\n*\n";

// The numbers of a report line that starts with `head` ("wt %", "sd").
std::vector<double> ReportRow(const std::string& report, const std::string& head,
                              int occurrence = 0) {
  std::istringstream lines(report);
  std::vector<double> values;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0 || occurrence-- > 0) continue;
    std::istringstream numbers(line.substr(head.size()));
    for (double v; numbers >> v;) values.push_back(v);
    break;
  }
  return values;
}

// A CSV table as rows of named fields.
std::vector<std::map<std::string, std::string>> ReadTable(const std::string& path) {
  const std::vector<std::vector<std::string>> rows = test::ParseCsv(ReadFile(path));
  std::vector<std::map<std::string, std::string>> named;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    std::map<std::string, std::string> row;
    for (std::size_t j = 0; j < rows[0].size() && j < rows[k].size(); ++j) {
      row[rows[0][j]] = rows[k][j];
    }
    named.push_back(row);
  }
  return named;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// --amphibole-ferric none: the report's formula has no ferric iron and all
// iron as FeO, as given.
TEST(AmphiboleFerricOption, NoneShowsAllIronAsFeO) {
  TempDir dir;
  dir.Write("rock.txt", kWorked);
  const BatchRun run = test::RunBatch(dir, {"--amphibole-ferric", "none", "rock.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = ReadFile(dir.File("rock_o.txt"));
  const std::vector<double> wt = ReportRow(report, "wt %");
  const std::vector<double> cat = ReportRow(report, "cat ");
  ASSERT_EQ(wt.size(), 11u);
  ASSERT_EQ(cat.size(), 11u);
  EXPECT_EQ(wt[Fe2O3 - 1], 0);
  EXPECT_EQ(wt[FeO - 1], 15.5);
  EXPECT_EQ(cat[Fe3 - 1], 0);
  EXPECT_GT(cat[Fe2 - 1], 1.9);
  // The default, for contrast, estimates 2.67 wt% Fe2O3.
  ASSERT_EQ(test::RunBatch(dir, {"rock.txt"}).status, 0);
  EXPECT_EQ(ReportRow(ReadFile(dir.File("rock_o.txt")), "wt %")[Fe2O3 - 1], 2.67);
}

// --oxide-sd rel:0.02: each oxide's sd in the report is 2 % of its weight
// per cent; single oxides and the minerals' model take their own.
TEST(OxideSdOption, ReportShowsTheChosenSds) {
  TempDir dir;
  dir.Write("rock.txt", kWorked);
  struct Case {
    std::vector<std::string> args;
    std::vector<double> sd;  // the report's oxide sd row
  };
  const Case cases[] = {
      {{"--oxide-sd", "rel:0.02"},
       {0.870, 0.024, 0.250, 0.000, 0.053, 0.262, 0.005, 0.210, 0.224, 0.032, 0.010}},
      {{"--oxide-sd", "rel:0.02,abs:0.01"},
       {0.880, 0.034, 0.260, 0.010, 0.063, 0.272, 0.015, 0.220, 0.234, 0.042, 0.020}},
      // Single oxides; the rest keep the default model.
      {{"--oxide-sd", "SiO2=0.3,Al2O3=0.15"},
       {0.300, 0.007, 0.150, 0.005, 0.075, 0.075, 0.005, 0.040, 0.032, 0.012, 0.006}},
      // FeO moving against the ferric iron: 0.3 x 2.67 for Fe2O3, and
      // sqrt(0.0295^2 + (0.8998 x 0.8007)^2) for FeO.
      {{"--ferric-sd", "rel:0.3"},
       {0.102, 0.007, 0.038, 0.005, 0.801, 0.721, 0.005, 0.040, 0.032, 0.012, 0.006}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("rock.txt");
    const BatchRun run = test::RunBatch(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = ReadFile(dir.File("rock_o.txt"));
    const std::vector<double> sd = ReportRow(report, "sd      ");
    ASSERT_EQ(sd.size(), 11u) << c.args[1];
    for (int i = 0; i < 11; ++i) EXPECT_EQ(sd[i], c.sd[i]) << c.args[1] << " " << OxideName(i + 1);
  }
  const BatchRun mineral =
      test::RunBatch(dir, {"--mineral-sd", "rel:0.05,abs:0.001", "rock.txt"});
  ASSERT_EQ(mineral.status, 0) << mineral.err;
  // 0.05 x (0.2, 0.2, 0.58, 0.7) + 0.001.
  EXPECT_EQ(ReportRow(ReadFile(dir.File("rock_o.txt")), "sd    ", 1),
            (std::vector<double>{0.011, 0.011, 0.030, 0.036}));
}

// --ferric-bracket: the intersection with the least and the most ferric iron
// beside the default's, the same numbers as runs with --amphibole-ferric.
TEST(FerricBracketOption, ColumnsAreTheLimitsRuns) {
  TempDir dir;
  dir.Write("rock.txt", kWorked);
  ASSERT_EQ(test::RunBatch(dir, {"--csv", "b.csv", "--ferric-bracket", "rock.txt"}).status, 0);
  ASSERT_EQ(test::RunBatch(dir, {"--csv", "min.csv", "--amphibole-ferric", "min", "rock.txt"})
                .status,
            0);
  ASSERT_EQ(test::RunBatch(dir, {"--csv", "max.csv", "--amphibole-ferric", "max", "rock.txt"})
                .status,
            0);
  const auto b = ReadTable(dir.File("b.csv"));
  const auto least = ReadTable(dir.File("min.csv"));
  const auto most = ReadTable(dir.File("max.csv"));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].at("intersection_T_C_fe3_min"), least[0].at("intersection_T_C"));
  EXPECT_EQ(b[0].at("intersection_P_kbar_fe3_min"), least[0].at("intersection_P_kbar"));
  EXPECT_EQ(b[0].at("intersection_T_C_fe3_max"), most[0].at("intersection_T_C"));
  EXPECT_EQ(b[0].at("intersection_P_kbar_fe3_max"), most[0].at("intersection_P_kbar"));
  const std::string header = ReadFile(dir.File("b.csv")).substr(0, 4096);
  EXPECT_TRUE(header.find(",intersection_P_kbar_fe3_max\r\n") != std::string::npos);
  // The min and max runs' own tables have no bracket.
  EXPECT_EQ(least[0].count("intersection_T_C_fe3_min"), 0u);
}

// The results table's garnet fractions follow --garnet-mn; the report's too.
TEST(GarnetMnOption, ExcludeIsTheDefault) {
  TempDir dir;
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_export.csv"));
  const BatchRun exclude = test::RunBatch(dir, {"--csv", "e.csv", "probe.csv"});
  ASSERT_EQ(exclude.status, 0) << exclude.err;
  const BatchRun dilute =
      test::RunBatch(dir, {"--csv", "d.csv", "--garnet-mn", "dilute", "probe.csv"});
  ASSERT_EQ(dilute.status, 0) << dilute.err;
  const auto e = ReadTable(dir.File("e.csv")), d = ReadTable(dir.File("d.csv"));
  ASSERT_EQ(e.size(), 4u);
  for (std::size_t k = 0; k < e.size(); ++k) {
    const double mg = Number(e[k].at("xMgGt")), ca = Number(e[k].at("xCaGt")),
                 fe = Number(e[k].at("xFeGt")), mn = Number(e[k].at("xMnGt"));
    EXPECT_NEAR(mg + ca + fe, 1, 1e-15) << k;
    // Dilute: the same three times (1 - xMn), xMn the same in both.
    EXPECT_EQ(e[k].at("xMnGt"), d[k].at("xMnGt"));
    EXPECT_NEAR(Number(d[k].at("xMgGt")), mg * (1 - mn), 1e-15) << k;
    EXPECT_NEAR(Number(d[k].at("xFeGt")), fe * (1 - mn), 1e-15) << k;
  }
  // GH-12: 0.139 0.171 0.690 with Mn left out, 0.134 0.166 0.667 with it.
  EXPECT_NEAR(Number(e[0].at("xMgGt")), 0.13883, 5e-6);
  EXPECT_NEAR(Number(d[0].at("xMgGt")), 0.13429, 5e-6);
}

// --formulas: per analysis the amphibole as the report gives it, and for a
// table's analyses garnet end-members and An + Ab + Or summing to 1 (to the
// four decimals written).
TEST(FormulasOption, EndMembersSumToOne) {
  TempDir dir;
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_export.csv"));
  dir.Write("rock.txt", kWorked);
  const BatchRun run =
      test::RunBatch(dir, {"--formulas", "f.csv", "rock.txt", "probe.csv", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ReadTable(dir.File("f.csv"));
  ASSERT_EQ(rows.size(), 5u);
  // The text input: its amphibole as the report's cation row, no garnet or
  // plagioclase.
  const std::vector<double> cat = ReportRow(ReadFile(dir.File("rock_o.txt")), "cat ");
  for (int i = 1; i <= kOxideCount; ++i) {
    const std::string name = std::string("Amp ") + (i == Fe3 ? "Fe3+" : i == Fe2 ? "Fe2+"
                                                                          : CationName(i)) +
                             " (apfu/23 O)";
    EXPECT_NEAR(Number(rows[0].at(name)), cat[i - 1], 5.0001e-4) << name;
  }
  EXPECT_EQ(rows[0].at("Grt alm (mole fraction)"), "");
  EXPECT_EQ(rows[0].at("Pl An (mole fraction)"), "");
  for (std::size_t k = 1; k < rows.size(); ++k) {
    double garnet = 0, plagioclase = 0;
    for (const char* m : {"alm", "prp", "grs", "sps"}) {
      garnet += Number(rows[k].at(std::string("Grt ") + m + " (mole fraction)"));
    }
    for (const char* m : {"An", "Ab", "Or"}) {
      plagioclase += Number(rows[k].at(std::string("Pl ") + m + " (mole fraction)"));
    }
    EXPECT_NEAR(garnet, 1, 2e-4) << k;
    EXPECT_NEAR(plagioclase, 1, 1.5e-4) << k;
    // The garnet's sps is the results table's xMnGt (0.0327 for GH-12).
    EXPECT_EQ(rows[k].at("sample"), k <= 2 ? "GH-12" : "GH-31");
  }
  EXPECT_EQ(rows[1].at("Grt sps (mole fraction)"), "0.0327");
  // Run again: the table is Pelorix's own and is replaced without --force.
  EXPECT_EQ(test::RunBatch(dir, {"--formulas", "f.csv", "rock.txt", "--quiet"}).status, 0);
  // Never over an input.
  const BatchRun over = test::RunBatch(dir, {"--formulas", "rock.txt", "rock.txt"});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("would be both the input rock.txt and the formulas table"),
            std::string::npos)
      << over.err;
}

// A table's sd columns of the amphibole oxides, in their usual spellings,
// take the place of the error model for those oxides; an empty cell keeps
// the model.
TEST(TableSdColumns, TakeThePlaceOfTheModel) {
  TempDir dir;
  dir.Write("sd.csv",
            "Sample,Phase,SiO2,SiO2_sd,TiO2,TiO2 1s,Al2O3,\xC2\xB1" "Al2O3,FeO,FeO sd,MnO,MgO,"
            "CaO,Na2O,K2O\n"
            "A,Amp,43.5,0.3,1.2,,12.5,0.11,15.5,0.2,0.25,10.5,11.2,1.6,0.5\n"
            "A,Gt,37.5,0.5,0.05,,21,0.5,31,0.5,1.5,3.5,6,0,0\n"
            "A,Pl,60.5,0.5,0,,24.8,0.5,0.1,0.5,0,0,6.2,7.9,0.1\n");
  const BatchRun run = test::RunBatch(dir, {"sd.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("SiO2_sd, TiO2, TiO2 1s, Al2O3, \xC2\xB1" "Al2O3, FeO, FeO sd"),
            std::string::npos)
      << run.err;
  const std::string report = ReadFile(dir.File("sd_o.txt"));
  const std::vector<double> sd = ReportRow(report, "sd      ");
  ASSERT_EQ(sd.size(), 11u);
  EXPECT_EQ(sd[SiO2 - 1], 0.3);
  EXPECT_EQ(sd[TiO2 - 1], 0.007);  // empty: the default model
  EXPECT_EQ(sd[Al2O3 - 1], 0.11);
  EXPECT_EQ(sd[FeO - 1], 0.2);
  EXPECT_EQ(sd[Fe2O3 - 1], 0.075);  // estimated: the model's

  // The converted text input has no place for them, and says so.
  const BatchRun saved = test::RunBatch(dir, {"--save-input", "sd.txt", "sd.csv"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(saved.err.find("sd.txt: warning: the table's sd columns are not in a text input"),
            std::string::npos)
      << saved.err;

  // A negative sd is no sd: an error naming the cell.
  dir.Write("bad.csv",
            "Sample,Phase,SiO2,SiO2 sd,Al2O3,FeO,MgO,CaO,Na2O\n"
            "A,Amp,43.5,-0.3,12.5,15.5,10.5,11.2,1.6\n"
            "A,Gt,37.5,,21,31,3.5,6,0\n"
            "A,Pl,60.5,,24.8,0.1,0,6.2,7.9\n");
  const BatchRun bad = test::RunBatch(dir, {"bad.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("row 2, column SiO2 sd: -0.3 is not an sd from 0 to 100 wt%"),
            std::string::npos)
      << bad.err;
}

// An sd cell outside 0 to 100 wt% (run/model_ranges.h), or one that is not a
// number, is refused naming its cell. 1e308 once left every analysis out of
// its sample, and 1e300 printed the average pressure as Nan with sd 0.
struct BadSdCell {
  const char* name;
  const char* cell;
  const char* detail;
};

class TableSdCells : public testing::TestWithParam<BadSdCell> {};

TEST_P(TableSdCells, AreRefusedNamingTheCell) {
  const BadSdCell& c = GetParam();
  TempDir dir;
  dir.Write("bad.csv", std::string("Sample,Phase,SiO2,SiO2 sd,Al2O3,FeO,MgO,CaO,Na2O\n"
                                   "A,Amp,43.5,") +
                           c.cell +
                           ",12.5,15.5,10.5,11.2,1.6\n"
                           "A,Gt,37.5,,21,31,3.5,6,0\n"
                           "A,Pl,60.5,,24.8,0.1,0,6.2,7.9\n");
  const BatchRun bad = test::RunBatch(dir, {"bad.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(std::string("row 2, column SiO2 sd: ") + c.detail), std::string::npos)
      << bad.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableSdCells,
    testing::Values(BadSdCell{"minus_one", "-1", "-1 is not an sd from 0 to 100 wt%"},
                    BadSdCell{"infinite", "inf", "inf is not an sd from 0 to 100 wt%"},
                    BadSdCell{"not_a_number", "nan", "nan is not an sd from 0 to 100 wt%"},
                    BadSdCell{"above_100_wt_pct", "100.5",
                              "100.5 is not an sd from 0 to 100 wt%"},
                    BadSdCell{"huge", "1e308", "1e+308 is not an sd from 0 to 100 wt%"},
                    BadSdCell{"text", "abc", "\"abc\" is not a number"}),
    [](const testing::TestParamInfo<BadSdCell>& info) { return std::string(info.param.name); });

// In a wide table an amphibole's sds carry its suffix; a garnet's are not
// read.
TEST(TableSdColumns, WideTableReadsTheAmphibolesOnly) {
  TempDir dir;
  dir.Write("wide.csv",
            "Sample,SiO2_Amp,SiO2_sd_Amp,Al2O3_Amp,FeOt_Amp,FeOt_sd_Amp,MgO_Amp,CaO_Amp,"
            "Na2O_Amp,SiO2_Gt,SiO2_sd_Gt,Al2O3_Gt,FeO_Gt,MgO_Gt,CaO_Gt,CaO_Plag,Na2O_Plag\n"
            "A,43.5,0.25,12.5,15.5,0.12,10.5,11.2,1.6,37.5,0.5,21,31,3.5,6,6.2,7.9\n");
  const BatchRun run = test::RunBatch(dir, {"wide.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("SiO2_sd_Gt (sds are read for amphibole only)"), std::string::npos)
      << run.err;
  const std::vector<double> sd = ReportRow(ReadFile(dir.File("wide_o.txt")), "sd      ");
  ASSERT_EQ(sd.size(), 11u);
  EXPECT_EQ(sd[SiO2 - 1], 0.25);
  EXPECT_EQ(sd[FeO - 1], 0.12);  // the total iron's sd, the FeO being read from it
}

}  // namespace
}  // namespace pelorix
