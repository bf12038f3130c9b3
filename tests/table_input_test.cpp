// Microprobe tables as inputs: the layouts, the column names, the pairing
// modes, the messages, and the converted analyses read back as text.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "batch_process.h"
#include "run/io_error.h"
#include "run/spot_text.h"
#include "run/table_input.h"
#include "run/table_source.h"
#include "test_support.h"
#include "xlsx_fixture.h"

namespace pelorix {
namespace {

using test::Contains;
using test::BatchRun;
using test::ReadFile;
using test::TempDir;

// A report without its labels (the line after each rule of dashes), for
// comparing the numbers of the same data given in different layouts.
std::string WithoutLabels(const std::string& report) {
  std::string out;
  std::size_t start = 0;
  bool skip = false;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    if (!skip) out += line + "\n";
    // The flag is set after the current line has been written, so the rule of dashes itself is
    // kept and the line below it is dropped. rfind with position 0 tests the start of the line
    // alone, so dashes further along do not count.
    skip = line.rfind("-----", 0) == 0;
    start = end + 1;
  }
  return out;
}

// What one table gives when read in this process. analyses and origins run in parallel, so index i
// of both belongs to the same analysis; notices stand in the order in which they were reported.
struct Converted {
  std::vector<AnalysisInput> analyses;
  std::vector<TableOrigin> origins;
  std::vector<Notice> notices;
};

// Reads a table by calling the reader directly, without starting pelorix-batch, so a test can
// compare doubles exactly and catch the IoError of a bad table, which passes through here
// unhandled. Tests of exit codes, output files and standard error use test::RunBatch instead.
Converted Convert(const std::string& path, const TableOptions& options = {}) {
  Converted c;
  TableAnalyses table;
  // The callback runs while the table is being read and appends to c, so notices reported before
  // an analysis is fetched are kept as well.
  ReadTable(path, options, table, [&c](const Notice& n) { c.notices.push_back(n); });
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Declared inside the loop so that Get fills fresh objects for each index and nothing of the
    // analysis before it can show through. The row number has to be passed to Get but is not kept.
    AnalysisInput a;
    TableOrigin o;
    long row = 0;
    table.Get(i, a, o, row);
    c.analyses.push_back(a);
    c.origins.push_back(o);
  }
  return c;
}

std::string AllNotices(const Converted& c) {
  std::string text;
  for (const Notice& n : c.notices) text += std::to_string(n.line) + ": " + n.text + "\n";
  return text;
}

// The same data as the semicolon example, one row per spot, comma separated.
const std::string kLong =
    "Sample,Phase,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
    "GH-12,Amp,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
    "GH-12,Amp,42.80,1.35,13.10,,16.10,0.27,9.90,11.35,1.72,0.61\n"
    "GH-12,Gt,37.50,0.05,21.00,,31.00,1.50,3.50,6.00,,\n"
    "GH-12,Pl,60.50,,24.80,,0.10,,,6.20,7.90,0.10\n"
    "GH-31,Amp,44.20,1.05,11.80,0.03,14.90,0.22,11.20,11.40,1.45,0.42\n"
    "GH-31,Amp,43.90,1.10,12.05,0.02,15.20,0.24,10.95,11.30,1.52,0.45\n"
    "GH-31,Gt,38.00,0.05,21.30,,28.90,0.95,4.55,6.80,,\n"
    "GH-31,Pl,59.20,0.01,25.60,,0.10,,,7.30,7.25,0.09\n";

// kLong's rows of one phase, as a sheet (header first).
std::vector<std::vector<std::string>> Rows(const std::string& phase) {
  std::vector<std::vector<std::string>> rows;
  for (auto& r : test::SplitCsv(kLong)) {
    // The header passes by its own word "Phase" in the second cell, so it comes out first for
    // whichever phase is asked for. Rows("Amp") is the header and four rows, Rows("Gt") and
    // Rows("Pl") the header and two.
    if (r[1] == "Phase" || r[1] == phase) {
      // The Phase column is taken out because the name of the sheet has to tell the mineral
      // instead. The cells left start Sample, SiO2, TiO2.
      r.erase(r.begin() + 1);
      rows.push_back(r);
    }
  }
  return rows;
}

// Converts the example, saves the converted analyses as a text input, and runs that text input in
// turn. Equal reports show that the saved file loses nothing that reaches the report, neither
// digits nor labels.
TEST(TableInput, ExampleGivesTheHandCalculatedFractionsAndItsSavedInputTheSameReport) {
  TempDir dir;
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_export.csv"));
  const BatchRun run = test::RunBatch(dir, {"--save-input", "probe.txt", "probe.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Read before the second run, because probe.csv and probe.txt both report to probe_o.txt and the
  // second run replaces the first report.
  const std::string report = ReadFile(dir.File("probe_o.txt"));
  // GH-12: the mean of three garnets is the garnet worked by hand (Fe 2.05962,
  // Mg 0.41438, Ca 0.51074 per 12 oxygens: over Fe + Mg + Ca xMg 0.138834,
  // xCa 0.171119, xFe 0.690046) and the mean of two plagioclases the
  // plagioclase (xAb 0.693473).
  EXPECT_TRUE(Contains(report, "GH-12: amp row 2, gt mean of 3, pl mean of 2\n"));
  // The columns are xMg, xCa, xFe and xAb, rounded to three decimals: 0.138834 prints as 0.139,
  // 0.171119 as 0.171, 0.690046 as 0.690 and 0.693473 as 0.693.
  EXPECT_TRUE(Contains(report, "         0.139   0.171   0.690   0.693\n"));
  // The columns used and ignored, once.
  EXPECT_TRUE(Contains(run.err, "probe.csv: columns used: Comment, Phase, SiO2(Mass%)"));
  // The part starts at the semicolon and ends at the newline, so the ignored list must hold these
  // two columns and no others.
  EXPECT_TRUE(Contains(run.err, "; ignored: No., Total(Mass%)\n"));

  const BatchRun again = test::RunBatch(dir, {"probe.txt"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir.File("probe_o.txt")), report);
}

// Five files hold the same spots as semicolon, wide workbook, comma, tab and one sheet per
// mineral. Their labels may differ, since row numbers depend on the layout, so the numbers are
// compared with the labels taken out.
TEST(TableInput, LayoutsOfTheSameDataGiveTheSameNumbers) {
  TempDir dir;
  dir.Write("semicolon.csv", ReadFile(PELORIX_EXAMPLES "/probe_semicolon.csv"));
  dir.Write("wide.xlsx", ReadFile(PELORIX_EXAMPLES "/probe_wide.xlsx"));
  dir.Write("long.csv", kLong);
  std::string tsv = kLong;
  // No cell of kLong holds a comma, so swapping the character is enough to make a valid
  // tab-separated table.
  for (char& c : tsv) c = c == ',' ? '\t' : c;
  dir.Write("tabbed.tsv", tsv);
  // The Notes sheet stands first and is named for no mineral. The reader has to pass over it and
  // take the mineral of the other three from their names, as their rows have no Phase column.
  ASSERT_TRUE(test::WriteXlsx(dir.File("sheets.xlsx"), {{"Notes", {{"from the probe"}}},
                                                        {"Amphibole", Rows("Amp")},
                                                        {"Garnet", Rows("Gt")},
                                                        {"Plag", Rows("Pl")}}));
  const BatchRun run = test::RunBatch(
      dir, {"semicolon.csv", "wide.xlsx", "long.csv", "tabbed.tsv", "sheets.xlsx"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string reference = ReadFile(dir.File("semicolon_o.txt"));
  // Rows count from 1 with the header as row 1. GH-31 starts at row 6, so this is its second
  // amphibole, paired with the garnet of row 8 and the plagioclase of row 9.
  EXPECT_TRUE(Contains(reference, "GH-31: amp row 7, gt row 8, pl row 9\n"));
  for (const char* other : {"wide_o.txt", "long_o.txt", "tabbed_o.txt", "sheets_o.txt"}) {
    const std::string report = ReadFile(dir.File(other));
    // Two empty texts would compare equal on the next line, so an empty report is ruled out first.
    EXPECT_NE(report, "") << other;
    EXPECT_EQ(WithoutLabels(report), WithoutLabels(reference)) << other;
  }
  // Tab or comma, the same rows: the same report, labels and all.
  EXPECT_EQ(ReadFile(dir.File("tabbed_o.txt")), ReadFile(dir.File("long_o.txt")));
  EXPECT_TRUE(Contains(run.err, "sheets.xlsx: sheet Garnet: columns used: Sample, SiO2"));
}

// The header mixes case, units, brackets and underscores, and ends with a total and a sum of two
// oxides. The second part then tries the spellings of total iron one at a time.
TEST(TableInput, ColumnNameVariantsAreRecognised) {
  TempDir dir;
  const std::string path = dir.Write(
      "variants.csv",
      "Point,Sample ID,MINERAL,Group,SiO2 wt%,TiO2 WT%,Al2O3(Mass%),Cr2O3 (wt.%),Fe2O3_wt,"
      "FeO*,MnO,mgo,CaO [wt%],Na2O,K2O,Total,Na2O+K2O\n"
      "1,A,hornblende,rim,43.5,1.2,12.5,0.02,1.5,14.1,0.25,10.5,11.2,1.6,0.5,96.87,2.1\n"
      "2,A,GARNET,rim,37.5,0.05,21,0,0,31,1.5,3.5,6,0,0,100.55,0\n"
      "3,A,Plagioclase,rim,60.5,0,24.8,0,0,0.1,0,0,6.2,7.9,0.1,99.6,8\n");
  const Converted c = Convert(path);
  ASSERT_EQ(c.analyses.size(), 1u);
  const AnalysisInput& a = c.analyses[0];
  // FeO* beside Fe2O3 without FeO: FeO is the total iron less the Fe2O3's iron.
  const double feo = 14.1 - 2 * OxideTable()[FeO].molWeight / OxideTable()[Fe2O3].molWeight * 1.5;
  // Listed in the order of the oxide indices, with Fe2O3 fifth and FeO sixth. The arrays are
  // compared from index 1 on, hence i - 1 here. feo is about 14.1 - 0.8998 x 1.5 = 12.75; it is
  // worked out with the same kind of expression on the same molar weights, so an exact comparison
  // is meant.
  const double expected[] = {43.5, 1.2, 12.5, 0.02, 1.5, feo, 0.25, 10.5, 11.2, 1.6, 0.5};
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(a.oxides[i], expected[i - 1]) << OxideName(i);
  // minerals[1] is xMg and minerals[4] is xAb. The tolerance of 5e-6 fits reference values given
  // to six decimals.
  EXPECT_NEAR(a.minerals[1], 0.138834, 5e-6);
  EXPECT_NEAR(a.minerals[4], 0.693473, 5e-6);
  EXPECT_EQ(c.origins[0].group, "rim");
  // Na2O+K2O must land among the ignored columns. Were it taken for Na2O or K2O by its beginning
  // or end, the oxides compared above would be wrong.
  EXPECT_TRUE(Contains(AllNotices(c), "ignored: Point, Total, Na2O+K2O\n")) << AllNotices(c);

  // Total iron in its usual spellings; beside a plain FeO it is ignored.
  for (const char* name : {"FeO", "FeOt", "FeOT", "FeO*", "FeOtot", "FeO(t)", "FeO_total",
                           "FeO (total)", "feot wt%"}) {
    // The plain FeO column holds 99, which no other iron cell here does, so a value taken from the
    // second iron column (15.5 for the amphibole) would show at once.
    const std::string file = dir.Write(
        "iron.csv", std::string("Sample,Phase,SiO2,Al2O3,FeO,") + name +
                        ",MgO,CaO,Na2O\nA,Amp,43,12,99,15.5,10,11,1.6\nA,Gt,37,21,99,31,3,6,0\n"
                        "A,Pl,60,25,99,0,0,6,8\n");
    const Converted iron = Convert(file);
    ASSERT_EQ(iron.analyses.size(), 1u) << name;
    EXPECT_EQ(iron.analyses[0].oxides[FeO], 99) << name;
    // For the name FeO the header holds the same column twice. The first is used and the second is
    // listed as ignored without a reason, while a total-iron spelling is listed with the reason
    // that FeO is given.
    EXPECT_TRUE(Contains(AllNotices(iron), std::string(name) == "FeO"
                                               ? "ignored: FeO\n"
                                               : "ignored: " + std::string(name) + " (FeO is given)"))
        << AllNotices(iron);
  }
}

// One table is read with the default pairing, with every combination and row by row; a wide table
// then shows that its own default is pairing within the row. The numbers after the data lines are
// the rows that the labels name.
TEST(TableInput, PairingModes) {
  TempDir dir;
  const std::string path = dir.Write(
      "pairs.csv",
      "Sample,Group,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O,K2O\n"
      "S1,core,Amp,43,12,15,10,11,1.6,0.5\n"   // 2
      "S1,core,Amp,44,11,15,10,11,1.5,0.5\n"   // 3
      "S1,core,Gt,37,21,31,3,6,0,0\n"          // 4
      "S1,core,Gt,38,21,30,4,6,0,0\n"          // 5
      "S1,core,Pl,60,25,0,0,6,8,0.1\n"         // 6
      "S1,rim,Amp,45,10,15,10,11,1.4,0.5\n"    // 7
      "S1,rim,Gt,37,21,32,2,6,0,0\n"           // 8
      "S1,rim,Pl,62,24,0,0,5,8.5,0.1\n"        // 9
      "S1,rim,Pl,61,24,0,0,5.5,8.2,0.1\n"      // 10
      "S2,,Amp,43,12,15,10,11,1.6,0.5\n"       // 11
      "S2,,Pl,60,25,0,0,6,8,0.1\n");           // 12
  TableOptions options;
  const Converted mean = Convert(path, options);
  // The default for one mineral per row gives one analysis per amphibole, within sample and group:
  // rows 2 and 3 of S1 core and row 7 of S1 rim. Row 11 would be the fourth, but S2 has no garnet.
  ASSERT_EQ(mean.analyses.size(), 3u);
  EXPECT_EQ(mean.analyses[0].label, "S1 core: amp row 2, gt mean of 2, pl row 6");
  EXPECT_EQ(mean.analyses[2].label, "S1 rim: amp row 7, gt row 8, pl mean of 2");
  // Consecutive rows are written as a span. The label gives the count of the spots averaged, the
  // origin says which rows they were.
  EXPECT_EQ(mean.origins[0].garnetRows, "4-5");
  EXPECT_EQ(mean.origins[2].plagioclaseRows, "9-10");
  // The mean of the oxides, then recalculated.
  const GarnetFractions g =
      RecalculateGarnet(OxideTable(), test::Analysis({37.5, 0, 21, 0, 0, 30.5, 0, 3.5, 6, 0, 0}),
                        GarnetFerric::kNone, GarnetMn::kExclude);
  // Rows 4 and 5 average to 37.5 SiO2, 30.5 FeO and 3.5 MgO. The order of the steps matters:
  // recalculating that mean gives an xMg near 0.1404, while averaging the two spots' own xMg would
  // give about 0.1403, which this comparison rejects.
  EXPECT_DOUBLE_EQ(mean.analyses[0].minerals[1], g.xMg);
  EXPECT_TRUE(Contains(AllNotices(mean), "11: sample \"S2\" has amphibole but no garnet analyses; skipped"))
      << AllNotices(mean);

  options.pairing = Pairing::kAll;
  const Converted all = Convert(path, options);
  // Combinations are made within sample and group: 2 amphiboles x 2 garnets x 1 plagioclase for S1
  // core, plus 1 x 1 x 2 for S1 rim, six in all. S2 adds none, as it has no garnet to multiply by.
  ASSERT_EQ(all.analyses.size(), 2u * 2 * 1 + 1 * 1 * 2);
  // The amphibole changes slowest. Index 1 keeps amphibole row 2 and moves on to garnet row 5, and
  // index 2 starts again with amphibole row 3 and garnet row 4.
  EXPECT_EQ(all.analyses[1].label, "S1 core: amp row 2, gt row 5, pl row 6");
  EXPECT_EQ(all.analyses[2].label, "S1 core: amp row 3, gt row 4, pl row 6");
  EXPECT_EQ(all.origins[5].plagioclaseRows, "10");

  options.pairing = Pairing::kRow;
  // Pairing by row needs the three minerals side by side in one row. This table has one mineral
  // per row, so the request is refused with an error and not answered with an empty result.
  EXPECT_THROW(Convert(path, options), IoError);

  // A wide table pairs within its rows; a row without plagioclase is skipped.
  const std::string wide = dir.Write(
      "wide.csv",
      "Sample,SiO2_Amp,Al2O3_Amp,FeOt_Amp,MgO_Amp,CaO_Amp,Na2O_Amp,SiO2_Gt,Al2O3_Gt,FeOt_Gt,"
      "MgO_Gt,CaO_Gt,CaO_Plag,Na2O_Plag\n"
      "W1,43,12,15,10,11,1.6,37,21,31,3,6,6,8\n"
      "W2,44,11,15,10,11,1.5,38,21,30,4,6,,\n"
      "W1,45,10,15,10,11,1.4,37,21,32,2,6,5,8.5\n");
  // Called without options on purpose, since options still holds kRow at this point. Rows 2 and 4
  // give an analysis each, and row 3 has its two plagioclase cells empty.
  const Converted rows = Convert(wide);
  ASSERT_EQ(rows.analyses.size(), 2u);
  EXPECT_EQ(rows.analyses[1].label, "W1: amp row 4, gt row 4, pl row 4");
  EXPECT_TRUE(Contains(AllNotices(rows), "3: row 3: amphibole without plagioclase"));
  // The default is overruled here: both amphiboles of W1 now take the mean of the garnets and
  // plagioclases of rows 2 and 4, although those stand in different rows. W2 still has no
  // plagioclase, so the count stays at two.
  options.pairing = Pairing::kMean;
  const Converted wideMean = Convert(wide, options);
  ASSERT_EQ(wideMean.analyses.size(), 2u);
  EXPECT_EQ(wideMean.analyses[1].label, "W1: amp row 4, gt mean of 2, pl mean of 2");
}

// The default garnet spots (auto): a sample that marks any garnet spot rim
// is paired with its rims alone, in the mean and in every combination; a
// sample that marks none with all its spots; a wide table's rows keep their
// own garnet. Asked for, all still averages rims with cores and says so.
TEST(TableInput, GarnetSpotsAutoTakesTheRimsWhereAnyIsMarked) {
  // The compositions leave out the leading cells and end in a newline, so a case builds a row by
  // putting sample, phase and position in front. grt and grt2 differ in every oxide given, which
  // keeps rim and core spots distinct.
  const std::string hbl = "43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n";
  const std::string grt = "37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n";
  const std::string grt2 = "37.60,0.06,20.90,,29.80,3.10,2.95,5.55,,\n";
  const std::string pl = "60.30,,24.90,,0.12,,,6.30,7.80,0.10\n";
  const std::string oxides = "SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n";
  // The two phrases mark the two possible outcomes: spots left out, or rims averaged with cores.
  // Most cases look for one and rule out the other; where neither applies, both are ruled out.
  const std::string rimsOnly = "garnet rims only for ";
  const std::string mixes = "mixes rim and core spots";
  // Each case is a whole table with the labels it must give, in order, and the phrases its notices
  // must and must not hold. The row numbers in the labels show which garnets were taken: in the
  // comment case the core is row 3 and the rim row 4, so the label must say "gt rim row 4".
  const struct {
    const char* what;
    std::string table;
    GarnetSpots spots;
    Pairing pairing;
    std::vector<std::string> labels;
    std::vector<std::string> said;     // in the notices
    std::vector<std::string> unsaid;   // not in the notices
  } cases[] = {
      {"rims marked in a Position column",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt +
           "S1,Grt,Rim 2," + grt + "S1,Grt,core," + grt2 + "S1,Pl,matrix," + pl,
       GarnetSpots::kAuto, Pairing::kDefault,
       {"S1: amp row 2, gt rim mean of 2, pl matrix row 6"},
       {rimsOnly + "1 sample (\"S1\"), whose other garnet spots are left out"}, {mixes}},
      {"rims marked in the comment",
       "Sample,Phase,Comment," + oxides + "S1,Hbl,," + hbl + "S1,Grt,core 1," + grt2 +
           "S1,Grt,rim 1," + grt + "S1,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kDefault, {"S1: amp row 2, gt rim row 4, pl row 5"},
       {rimsOnly}, {mixes}},
      {"no position marked: all spots",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,," + grt + "S1,Grt,," +
           grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kDefault, {"S1: amp row 2, gt mean of 2, pl row 5"}, {},
       {rimsOnly, mixes}},
      {"no rim marked: all spots, cores included",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,core," + grt +
           "S1,Grt,core," + grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kDefault, {"S1: amp row 2, gt core mean of 2, pl row 5"},
       {}, {rimsOnly, mixes}},
      {"only rims: no spot left out, nothing said",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt + "S1,Grt,rim," +
           grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kDefault, {"S1: amp row 2, gt rim mean of 2, pl row 5"}, {},
       {rimsOnly, mixes}},
      {"each sample by its own marks",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt + "S1,Grt,core," +
           grt2 + "S1,Pl,," + pl + "S2,Hbl,," + hbl + "S2,Grt,," + grt + "S2,Grt,core," + grt2 +
           "S2,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kDefault,
       {"S1: amp row 2, gt rim row 3, pl row 5", "S2: amp row 6, gt mean of 2, pl row 9"},
       {rimsOnly + "1 sample (\"S1\")"}, {mixes}},
      {"--pairing all pairs the rims alone",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt + "S1,Grt,core," +
           grt2 + "S1,Grt,rim," + grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAuto, Pairing::kAll,
       {"S1: amp row 2, gt rim row 3, pl row 6", "S1: amp row 2, gt rim row 5, pl row 6"},
       {rimsOnly}, {mixes}},
      {"--pairing row pairs each row's own garnet",
       "Sample,Position,SiO2_Amp,Al2O3_Amp,FeOt_Amp,MgO_Amp,CaO_Amp,Na2O_Amp,SiO2_Gt,"
       "Al2O3_Gt,FeOt_Gt,MgO_Gt,CaO_Gt,SiO2_Plag,Al2O3_Plag,CaO_Plag,Na2O_Plag\n"
       "W1,rim,43,12,15,10,11,1.6,37,21,31,3,6,60,25,6,8\n"
       "W1,core,45,10,15,10,11,1.4,38,21,30,4,6,61,24,5,8.5\n",
       GarnetSpots::kAuto, Pairing::kRow,
       {"W1: amp row 2, gt row 2, pl row 2", "W1: amp row 3, gt row 3, pl row 3"}, {},
       {rimsOnly, mixes}},
      {"all asked for averages rims with cores and says so",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt +
           "S1,Grt,Rim 2," + grt + "S1,Grt,core," + grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAll, Pairing::kDefault,
       {"S1: amp row 2, gt mean of 3 (2 rim, 1 core), pl row 6"},
       {"the mean garnet of 1 sample (\"S1\") " + mixes}, {rimsOnly}},
      {"all asked for with --pairing all takes the cores too",
       "Sample,Phase,Position," + oxides + "S1,Hbl,," + hbl + "S1,Grt,rim," + grt + "S1,Grt,core," +
           grt2 + "S1,Pl,," + pl,
       GarnetSpots::kAll, Pairing::kAll,
       {"S1: amp row 2, gt rim row 3, pl row 5", "S1: amp row 2, gt core row 4, pl row 5"}, {},
       {rimsOnly}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so the fixed name t.csv can be used again without meeting the
    // file of the case before.
    TempDir dir;
    TableOptions options;
    options.garnetSpots = c.spots;
    options.pairing = c.pairing;
    const Converted got = Convert(dir.Write("t.csv", c.table), options);
    const std::string notices = AllNotices(got);
    std::vector<std::string> labels;
    for (const AnalysisInput& a : got.analyses) labels.push_back(a.label);
    // The list is compared as a whole, so an analysis too many, one missing or a changed order
    // fails as well as a wrong label.
    EXPECT_EQ(labels, c.labels) << notices;
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(notices, part)) << notices;
    for (const std::string& part : c.unsaid) EXPECT_FALSE(Contains(notices, part)) << notices;
  }
  // auto is the default of the options.
  EXPECT_EQ(TableOptions{}.garnetSpots, GarnetSpots::kAuto);
}

// Garnet and plagioclase spots whose sample no amphibole has (a typo, a
// case slip, a control character in the name) were once dropped without a
// word, and the sample's mean garnet moved.
TEST(TableInput, SpotsOfASampleWithoutAmphiboleAreNamed) {
  // Each case adds stray garnet and plagioclase spots under another sample name to a complete
  // sample GH12. The table must still give the one analysis of GH12, and the notice must name the
  // stray sample with its counts.
  struct Case {
    const char* name;
    std::string sample;  // the name of the stray spots' sample
    // How many stray rows of each mineral to add. With 0 the notice must not mention that mineral
    // at all, and with 1 it must use the singular.
    int garnets, plagioclases;
    std::string notice;
  };
  // The name with the NUL byte is built with its length, 5, because a string made from the bare
  // literal would stop before the NUL. In the notice the byte appears as the visible text \x00.
  // GH-12, gh12 and the NUL name are close enough to GH12 to be offered as a spelling of it; KX7
  // gets the general question instead.
  const std::vector<Case> cases = {
      {"a hyphen", "GH-12", 2, 1,
       "sample \"GH-12\" has 2 garnet spots and 1 plagioclase spot but no amphibole analyses "
       "(sample \"GH12\" spelt differently?); skipped"},
      {"a case slip", "gh12", 1, 0,
       "sample \"gh12\" has 1 garnet spot but no amphibole analyses (sample \"GH12\" spelt "
       "differently?); skipped"},
      {"a NUL byte", std::string("GH12\0", 5), 0, 2,
       "sample \"GH12\\x00\" has 2 plagioclase spots but no amphibole analyses (sample \"GH12\" "
       "spelt differently?); skipped"},
      {"another sample", "KX7", 1, 1,
       "sample \"KX7\" has 1 garnet spot and 1 plagioclase spot but no amphibole analyses (a "
       "sample spelt differently?); skipped"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string table =
        "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n"
        "GH12,Amp,43,12,15,10,11,1.6\nGH12,Gt,37,21,31,3,6,0\nGH12,Pl,60,25,0,0,6,8\n";
    // The header and the three GH12 rows take rows 1 to 4, so the first stray spot is row 5 in
    // every case. That is the row the notice is expected to carry, however many rows follow.
    for (int k = 0; k < c.garnets; ++k) table += c.sample + ",Gt,38,21,30,4,6,0\n";
    for (int k = 0; k < c.plagioclases; ++k) table += c.sample + ",Pl,61,24,0,0,5,8\n";
    const std::string path = dir.Write("rock.csv", table);
    const Converted converted = Convert(path);
    ASSERT_EQ(converted.analyses.size(), 1u) << c.name;
    // "gt row 3" rather than a mean of several is the proof that no stray garnet entered the
    // average of GH12.
    EXPECT_EQ(converted.analyses[0].label, "GH12: amp row 2, gt row 3, pl row 4") << c.name;
    EXPECT_TRUE(Contains(AllNotices(converted), "5: " + c.notice)) << c.name << ": "
                                                                    << AllNotices(converted);
  }
  // pelorix-batch says it on standard error, under the table's name.
  TempDir dir;
  dir.Write("rock.csv",
            "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\nGH12,Amp,43,12,15,10,11,1.6\n"
            "GH12,Gt,37,21,31,3,6,0\nGH12,Pl,60,25,0,0,6,8\nGH-12,Gt,38,21,30,4,6,0\n");
  const BatchRun run = test::RunBatch(dir, {"rock.csv"});
  // Leaving out stray spots is a warning and not a failure: the run still ends with status 0, so a
  // caller has to read standard error to learn of it.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err,
                       "rock.csv:5: warning: sample \"GH-12\" has 1 garnet spot but no amphibole "
                       "analyses (sample \"GH12\" spelt differently?); skipped\n"))
      << run.err;
}

// A label has at most 70 bytes and must stay one readable line of a text input. The sample name
// gives way when space is short, and the row numbers stay whole.
TEST(TableInput, LabelsStayReadableWithinSeventyCharacters) {
  TempDir dir;
  // A long sample of two-byte characters, and one that would end a text input.
  std::string longName;
  // 40 characters of two bytes make 80 bytes, more than a whole label may have, so the name has to
  // be cut whatever follows it.
  for (int i = 0; i < 40; ++i) longName += "\xC3\xA9";  // é
  const std::string path = dir.Write(
      "labels.csv", "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n" + longName +
                        ",Amp,43,12,15,10,11,1.6\n" + longName + ",Gt,37,21,31,3,6,0\n" +
                        longName + ",Pl,60,25,0,0,6,8\n*B\tx,Amp,43,12,15,10,11,1.6\n"
                        "*B\tx,Gt,37,21,31,3,6,0\n*B\tx,Pl,60,25,0,0,6,8\n");
  const Converted c = Convert(path);
  ASSERT_EQ(c.analyses.size(), 2u);
  const std::string& first = c.analyses[0].label;
  const std::string suffix = ": amp row 2, gt row 3, pl row 4";
  EXPECT_LE(first.size(), 70u);
  // The end of the label is compared in full, so the cut must fall in the sample name and not in
  // the rows.
  EXPECT_EQ(first.substr(first.size() - suffix.size()), suffix);
  // The suffix takes 31 bytes, which leaves 39 of the 70. An odd count would split a two-byte
  // character, so 38 are used and the label comes to 69 bytes.
  EXPECT_EQ(first.size() - suffix.size(), 38u);  // whole characters only
  // The second name starts with an asterisk and holds a tab. The label puts the word sample in
  // front, so that the asterisk is not its first character, and a space in place of the tab.
  EXPECT_EQ(c.analyses[1].label, "sample *B x: amp row 5, gt row 6, pl row 7");
  EXPECT_EQ(c.origins[0].sample, longName);  // the results table keeps it whole
}

TEST(TableInput, TooManyCombinationsAreRefused) {
  TempDir dir;
  std::string text = "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n";
  // 50 amphiboles, 50 garnets and 41 plagioclases of one sample make 50 x 50 x 41 = 102500
  // combinations. The number must be found by multiplying and refused as an error of the input,
  // with status 1.
  for (int i = 0; i < 50; ++i) text += "S,Amp,43,12,15,10,11,1.6\nS,Gt,37,21,31,3,6,0\n";
  for (int i = 0; i < 41; ++i) text += "S,Pl,60,25,0,0,6,8\n";
  dir.Write("many.csv", text);
  const BatchRun run = test::RunBatch(dir, {"--pairing", "all", "many.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "many.csv: Invalid input (code 106): --pairing all would make "
                                "102500 combinations")) << run.err;
  // The same table is no trouble with the default pairing, which makes one analysis per amphibole,
  // 50 in all. It is the product that is refused, not the number of rows.
  const BatchRun mean = test::RunBatch(dir, {"many.csv"});
  EXPECT_EQ(mean.status, 0) << mean.err;
}

// Runs pelorix-batch on small tables with one fault each and checks the place named in the
// message: row and column for a cell, the row alone where a column is absent, neither where the
// whole table lacks something.
TEST(TableInput, ErrorsNameTheTableRowAndColumn) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> options;
    // Expected after the program's name on standard error. An empty message marks a table that has
    // to run without error.
    std::string message;
  };
  const std::string head = "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n";
  // Three complete rows, 2 to 4 of the file. A faulty row put after them is row 5, which shows
  // that good rows earlier in the table do not save it from being refused.
  const std::string good = "A,Amp,43,12,15,10,11,1.6\nA,Gt,37,21,31,3,6,0\nA,Pl,60,25,0,0,6,8\n";
  // In the "required oxide" case the plagioclase of row 2 passes without MgO and the garnet of row
  // 3 does not, so the need depends on the mineral. The two "column named" cases use headers that
  // are not recognised by themselves; "spot" finding the header Spot shows that the option ignores
  // case.
  const std::vector<Case> cases = {
      {"number", head + "A,Amp,43,12,15,12..5,11,1.6\n", {},
       "rock.csv: row 2, column MgO: \"12..5\" is not a number"},
      {"decimal comma", head + "A,Amp,43,12,15,\"12,5\",11,1.6\n", {},
       "rock.csv: row 2, column MgO: \"12,5\" is not a number"},
      {"phase", head + good + "A,,43,12,15,10,11,1.6\n", {},
       "rock.csv: row 5, column Phase: the phase is empty"},
      {"sample", head + good + ",Gt,43,12,15,10,11,1.6\n", {},
       "rock.csv: row 5, column Sample: the sample is empty"},
      {"required oxide",
       "Sample,Phase,SiO2,Al2O3,FeO,CaO,Na2O\nA,Pl,60,25,0,6,8\nA,Gt,37,21,31,6,0\n", {},
       "rock.csv: row 3: garnet analyses need MgO, and the table has no such column"},
      {"no minerals", head + "A,Bt,36,15,20,10,0,0.1\n", {},
       "rock.csv: Invalid input (code 106): the table has no amphibole, garnet or plagioclase rows"},
      {"garnet and plagioclase only",
       head + "A,Gt,37,21,31,3,6,0\nA,Gt,38,21,30,4,6,0\nA,Pl,60,25,0,0,6,8\nA,Bt,36,15,20,10,0,0.1\n",
       {},
       "rock.csv: Invalid input (code 106): the table has no amphibole rows (2 garnet, 1 "
       "plagioclase, 1 of other minerals)"},
      {"no phase column", "Sample,SiO2,Al2O3\nA,43,12\n", {},
       "rock.csv: row 1: the header has no phase column"},
      {"phase column named", "Sample,Kind,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n" + good, {"--phase-column", "Kind"},
       ""},
      {"no sample column", "Spot,Phase,SiO2\n1,Amp,43\n", {},
       "rock.csv: row 1: the header has no sample column"},
      {"sample column named", "Spot,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n" + good, {"--sample-column", "spot"},
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("rock.csv", c.table);
    // The options go before the file name, which is added last.
    std::vector<std::string> args = c.options;
    args.push_back("rock.csv");
    const BatchRun run = test::RunBatch(dir, args);
    // For a table that must succeed the status says enough; the checks below are for failures.
    if (c.message.empty()) {
      EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(Contains(run.err, "pelorix-batch: " + c.message)) << c.name << ": " << run.err;
    // No report is begun from a table with an error.
    EXPECT_EQ(ReadFile(dir.File("rock_o.txt")), "") << c.name;
  }
}

// The error of a cell names its row, its column's number and header; an
// error of a whole row names no column.
TEST(TableInput, CellErrorsCarryTheirColumn) {
  TempDir dir;
  struct Case {
    std::string table;
    // line and column count from 1, and column 0 stands for an error that belongs to no single
    // cell. In the first case MgO is the sixth cell of row 2. In the second the value 1,6 is a
    // valid decimal comma, so the first error is the empty sample in row 3, column 1.
    long line, column;
    std::string columnName;
  };
  const std::vector<Case> cases = {
      {"Sample,Phase,SiO2,Al2O3,FeO,MgO\nA,Amp,43,12,15,1x\n", 2, 6, "MgO"},
      {"Sample;Phase;SiO2;Al2O3;FeO;MgO;CaO;Na2O\nA;Amp;43;12;15;10;11;1,6\n;Gt;37;21;31;3;6;0\n",
       3, 1, "Sample"},
      {"Sample,SiO2\nA,43\n", 1, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("cell.csv", c.table);
    try {
      Convert(path);
      // Reached when the conversion returns normally. Without this a table that is wrongly
      // accepted would pass the test, as the checks all stand in the handler.
      ADD_FAILURE() << c.table;
    } catch (const IoError& e) {
      EXPECT_EQ(e.line(), c.line) << c.table;
      EXPECT_EQ(e.column(), c.column) << c.table;
      EXPECT_EQ(e.columnName(), c.columnName) << c.table;
    }
  }
}

// Uses the usual ways of writing "not detected" in a semicolon table with decimal commas, together
// with one garnet whose total is too low. The cells are counted in a single notice, the garnet
// gets a warning of its own row.
TEST(TableInput, NotDetectedReadsAsZeroWithOneNoticeAndSanityWarningsNameTheRow) {
  TempDir dir;
  const std::string path = dir.Write(
      "nd.csv",
      "Sample;Phase;SiO2;TiO2;Al2O3;FeO;MnO;MgO;CaO;Na2O;K2O\n"
      "A;Amp;43,5;n.d.;12,5;15,5;bdl;10,5;11,2;1,6;<0,01\n"
      "A;Gt;37,5;b.d.l.;21;31;-;3,5;6;<dl;nd\n"
      "A;Gt;30;;21;31;;3,5;6;;\n"
      "A;Pl;\"60,5\";;24,8;0,1;;;6,2;7,9;0,1\n");
  const Converted c = Convert(path);
  ASSERT_EQ(c.analyses.size(), 1u);
  // The cell says n.d., so zero is the value used. SiO2 beside it shows that 43,5 is read as 43.5
  // and not cut at the comma.
  EXPECT_EQ(c.analyses[0].oxides[TiO2], 0);
  EXPECT_EQ(c.analyses[0].oxides[SiO2], 43.5);
  const std::string notices = AllNotices(c);
  EXPECT_TRUE(Contains(notices, "0: 14 oxide cells empty or not detected")) << notices;
  // 30 + 21 + 31 + 3.5 + 6 = 91.5 wt%, below 96. Both complaints about the row stand in one
  // notice, separated by a semicolon.
  EXPECT_TRUE(Contains(notices, "4: row 4 (garnet): oxide total 91.50 wt% outside 96-102; "
                                "cations on 12 oxygens 8.225 outside 7.9-8.1")) << notices;
  // Row 3 has the same oxides but 37.5 SiO2, so its total is 99 and it must raise no warning,
  // although four of its cells were not detected.
  EXPECT_FALSE(Contains(notices, "row 3 (garnet)")) << notices;
}

// A text input and a table go into one results file. The origin columns exist for both, so every
// row keeps the same number of fields; the text input leaves them empty.
TEST(TableInput, ResultsTableGainsTheOriginColumns) {
  TempDir dir;
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_export.csv"));
  dir.Write("small.txt", ReadFile(PELORIX_EXAMPLES "/small.txt"));
  const BatchRun run = test::RunBatch(dir, {"--csv", "results.csv", "small.txt", "probe.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string table = ReadFile(dir.File("results.csv"));
  EXPECT_TRUE(Contains(table, ",intersection_TP_corr,sample,group,amphibole_row,garnet_rows,"
                              "plagioclase_rows,xMnGt,xAn,xOr,"));
  // A text input's row has the eight fields empty.
  const std::size_t smallRow = table.find("\r\nsmall.txt,");
  // If the row were not found, the position would be npos and the arithmetic below would cut out
  // some other text, so the test stops here.
  ASSERT_NE(smallRow, std::string::npos);
  // smallRow points at the line break before the row. Adding 2 steps over its two characters, and
  // the length runs up to the next line break.
  const std::string row = table.substr(smallRow + 2, table.find("\r\n", smallRow + 2) - smallRow - 2);
  const std::vector<std::string> header = test::SplitCsv(table.substr(0, table.find("\r\n")))[0];
  const std::vector<std::string> fields = test::SplitCsv(row)[0];
  // Needed before the loop: fields is indexed by positions found in header, so a shorter row would
  // be read past its end.
  ASSERT_EQ(fields.size(), header.size());
  for (std::size_t k = 0; k < header.size(); ++k) {
    const bool origin = k > 0 && header[k - 1] == "intersection_TP_corr";
    if (origin) {
      // Starting right after intersection_TP_corr, the eight fields are sample, group, the three
      // row columns and the three fractions. That this column exists is checked above; otherwise
      // the loop would compare nothing and still pass.
      for (std::size_t j = k; j < k + 8; ++j) EXPECT_EQ(fields[j], "") << header[j];
    }
  }
  // Sample, group, the amphibole's row, the rows averaged, xMnGt, xAn, xOr.
  EXPECT_TRUE(Contains(table, ",GH-12,,2,4-6,7-8,0.032711641890139004,0.30075140908570275,"
                              "0.0057756794128916546,")) << table;
  // The empty field after the sample is the group, which this example does not have. The amphibole
  // is given as a single row, garnet and plagioclase as the spans that were averaged.
  EXPECT_TRUE(Contains(table, ",GH-31,,10,11-12,13-14,0.0")) << table;
}

// Three command lines are refused with status 2, where faulty tables give 1: saving over the
// input, saving over the report, and saving for an input that is not a table.
TEST(TableInput, SavedInputIsAnOutputAndNeverReplacesAnInput) {
  TempDir dir;
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_export.csv"));
  const std::string before = ReadFile(dir.File("probe.csv"));
  BatchRun run = test::RunBatch(dir, {"--save-input", "probe.csv", "probe.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "would be both the input probe.csv and the converted analyses"))
      << run.err;
  // The refusal must come before anything is opened for writing, so the input is compared with the
  // copy read before the run.
  EXPECT_EQ(ReadFile(dir.File("probe.csv")), before);
  // probe_o.txt is the name the report of probe.csv gets when none is asked for, so the clash is
  // with a file that the command line does not mention as a report.
  run = test::RunBatch(dir, {"--save-input", "probe_o.txt", "probe.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "would hold both the report of probe.csv and the converted"))
      << run.err;
  dir.Write("small.txt", ReadFile(PELORIX_EXAMPLES "/small.txt"));
  run = test::RunBatch(dir, {"--save-input", "x.txt", "small.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "--save-input takes one table input only")) << run.err;
}

// Each format of the list is read by its own reader whatever the case of its
// extension: kLong written in each format reads back as the same analyses.
// A format added to the list needs its way of writing kLong here.
TEST(TableInput, EveryTableFormatReadsItsExtensionInAnyCase) {
  TempDir dir;
  // Writes kLong in the format of the extension under the given name and returns the path. The
  // file's name may be in capitals, so the format is chosen by the extension argument and not read
  // off the name.
  const auto write = [&dir](const std::string& extension, const std::string& name) {
    const std::string path = dir.File(name);
    if (extension == "csv") {
      dir.Write(name, kLong);
    } else if (extension == "tsv") {
      std::string tsv = kLong;
      for (char& c : tsv) c = c == ',' ? '\t' : c;
      dir.Write(name, tsv);
    } else if (extension == "xlsx") {
      // A single sheet with the Phase column left in, so the mineral comes from the rows and the
      // sheet's name, Probe, need not say it.
      if (!test::WriteXlsx(path, {{"Probe", test::SplitCsv(kLong)}})) return std::string();
    } else {
      // An empty path makes the caller's assertion fail with the extension named, so a format
      // added without a writer here cannot go untested.
      return std::string();
    }
    return path;
  };
  dir.Write("reference.csv", kLong);
  const Converted reference = Convert(dir.File("reference.csv"));
  // One analysis for each amphibole row of kLong: 2, 3, 6 and 7. The count is fixed here because
  // the comparisons below are all against this reference.
  ASSERT_EQ(reference.analyses.size(), 4u);
  const std::vector<std::string> extensions = TableExtensions();
  ASSERT_EQ(TableFormats().size(), extensions.size());
  for (const std::string& extension : extensions) {
    std::string upper = extension;
    // Raises lower-case letters by arithmetic. It suits the extensions handled above; a digit in
    // an extension would be turned into another character.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& name : {"probe." + extension, "PROBE." + upper}) {
      SCOPED_TRACE(name);
      const std::string path = write(extension, name);
      ASSERT_NE(path, "") << "no way to write a table as ." << extension;
      // Has to stop the test here, as the next line looks inside the result and a name of no known
      // format gives null.
      ASSERT_NE(TableFormatOf(path), nullptr);
      EXPECT_EQ(TableFormatOf(path)->extension, extension);
      const Converted got = Convert(path);
      ASSERT_EQ(got.analyses.size(), reference.analyses.size());
      for (std::size_t i = 0; i < got.analyses.size(); ++i) {
        EXPECT_EQ(got.analyses[i].label, reference.analyses[i].label);
        // Oxides and fractions are held from index 1, so the loops start there. Equality is exact:
        // the same digits must become the same doubles whichever reader took them in.
        for (int k = 1; k <= kOxideCount; ++k) {
          EXPECT_EQ(got.analyses[i].oxides[k], reference.analyses[i].oxides[k]) << i << " " << k;
        }
        for (int k = 1; k <= 4; ++k) {
          EXPECT_EQ(got.analyses[i].minerals[k], reference.analyses[i].minerals[k]) << i << " " << k;
        }
      }
    }
  }
  // The help texts' list follows the same order.
  std::string text;
  // Builds the expected text from the list, with a dot before each name and a comma between them,
  // so the help text cannot fall behind when a format is added.
  for (const std::string& extension : extensions) text += (text.empty() ? "." : ", .") + extension;
  EXPECT_EQ(TableExtensionsText(), text);
  EXPECT_EQ(TableFormatOf(dir.File("rock.txt")), nullptr);
  // A file called csv without a dot has no extension, even though its whole name equals one in the
  // list.
  EXPECT_EQ(TableFormatOf(dir.File("csv")), nullptr);
}

TEST(TableInput, FormatOptionOverridesTheExtension) {
  TempDir dir;
  dir.Write("probe.dat", ReadFile(PELORIX_EXAMPLES "/probe_semicolon.csv"));
  dir.Write("probe.csv", ReadFile(PELORIX_EXAMPLES "/probe_semicolon.csv"));
  // The name probe.dat says nothing about tables, so the option alone makes it be read as one. -o
  // sets the name of the report, which is then compared with that of the same bytes under a name
  // ending in .csv.
  BatchRun run = test::RunBatch(dir, {"--format", "table", "-o", "dat_o.txt", "probe.dat"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = test::RunBatch(dir, {"probe.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("dat_o.txt")), ReadFile(dir.File("probe_o.txt")));
  // Read as Pelorix's text format, the table is not a valid input.
  run = test::RunBatch(dir, {"--format", "text", "-o", "text_o.txt", "probe.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "probe.csv:3:1: Invalid input (code 106)")) << run.err;
}

// Covers a file that is no workbook at all, a sheet that the workbook does not have, the same
// option with the right name, and a bad number inside a sheet.
TEST(TableInput, WorkbookErrors) {
  TempDir dir;
  dir.Write("broken.xlsx", "not a zip file at all");
  BatchRun run = test::RunBatch(dir, {"broken.xlsx"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "broken.xlsx: Invalid input (code 106): not a readable .xlsx "
                                "workbook")) << run.err;
  ASSERT_TRUE(test::WriteXlsx(dir.File("book.xlsx"), {{"Data", test::SplitCsv(kLong)}}));
  // The message lists the sheets that do exist, so a misspelt name can be put right without
  // opening the workbook.
  run = test::RunBatch(dir, {"--sheet", "Other", "book.xlsx"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "book.xlsx: Invalid input (code 106): the workbook has no sheet "
                                "named \"Other\" (its sheets: Data)")) << run.err;
  run = test::RunBatch(dir, {"--sheet", "Data", "book.xlsx"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A wrong number in a workbook names the sheet's row and the column.
  auto rows = test::SplitCsv(kLong);
  // Both indices count from 0 with the header as row 0: row 3 is row 4 of the sheet, the garnet of
  // GH-12, and cell 8 is MgO, as the message must say.
  rows[3][8] = "3.5x";
  ASSERT_TRUE(test::WriteXlsx(dir.File("bad.xlsx"), {{"Data", rows}}));
  run = test::RunBatch(dir, {"bad.xlsx"});
  EXPECT_TRUE(Contains(run.err, "bad.xlsx: row 4, column MgO: \"3.5x\" is not a number"))
      << run.err;
}

// What users met with tables that a spreadsheet or a hand edit left slightly
// wrong, and crafted workbooks: each is an error naming the place, a notice,
// or read as meant; never values read from the wrong cell, a sample lost or
// paired with another, or the memory filled.
TEST(TableInput, DamagedAndCraftedTablesAreNeverMisread) {
  using Write = std::function<std::string(const TempDir&)>;
  // One input and what pelorix-batch must make of it. The file is not written when the list is
  // built but later by calling write, in a directory of its own. err and saved hold parts and not
  // whole texts, so other notices may stand beside them.
  struct Case {
    const char* what;
    Write write;         // writes the input, returns its name
    int status;          // of pelorix-batch
    std::vector<std::string> err;    // parts of its standard error
    std::vector<std::string> saved;  // parts of the converted analyses (--save-input)
  };
  const std::string head = "Sample,Phase,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n";
  // The three makers below return a function that holds its own copy of the contents, because it
  // is called in the loop at the end, long after the maker's arguments are gone.
  const auto csv = [](const std::string& text) -> Write {
    return [text](const TempDir& dir) {
      dir.Write("rock.csv", text);
      return std::string("rock.csv");
    };
  };
  const auto book = [](std::vector<test::Sheet> sheets) -> Write {
    return [sheets](const TempDir& dir) {
      EXPECT_TRUE(test::WriteXlsx(dir.File("rock.xlsx"), sheets));
      return std::string("rock.xlsx");
    };
  };
  const auto zip = [](std::vector<test::ZipMember> parts) -> Write {
    return [parts](const TempDir& dir) {
      EXPECT_TRUE(test::WriteZip(dir.File("rock.xlsx"), parts));
      return std::string("rock.xlsx");
    };
  };
  // kLong as the sheet Data of a workbook written by hand, one of its parts
  // changed.
  using Edits = std::vector<std::pair<std::string, std::string>>;
  const auto handMade = [&zip](const Edits& edits, const std::string& shared = "") {
    // Each edit replaces the first place where its text occurs, in the order given, so a later
    // edit sees the result of the earlier ones.
    std::string xml = test::SheetXml(test::SplitCsv(kLong));
    for (const auto& [from, to] : edits) {
      const std::size_t at = xml.find(from);
      // An edit whose text is not in the sheet fails the test. Otherwise a change in how SheetXml
      // writes cells would leave the workbook whole, and the case would no longer test any damage.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    return zip(test::WorkbookParts({{"Data", xml}}, shared));
  };
  // The last header cell exactly as it stands in the sheet's XML, since it is used as text to
  // search for. L is the twelfth column; total adds a thirteenth header, M, to hang a formula on.
  const std::string k2o = "<c r=\"L1\" t=\"inlineStr\"><is><t>K2O</t></is></c>";
  const std::string total = k2o + "<c r=\"M1\" t=\"inlineStr\"><is><t>Total</t></is></c>";
  // A sheet part of head, body repeated, tail.
  const auto bomb = [&zip](const std::string& start, const std::string& body, std::uint64_t repeats,
                           const std::string& end, std::uint64_t declared = 0,
                           bool stored = false) {
    // Starts from an ordinary workbook and changes the one part that holds the sheet. The content
    // is given as a short text and a repeat count, so cases of very large size take a few bytes
    // here. declared is the size written in the headers, and stored keeps the part uncompressed,
    // which stays clear of the limit on the compression ratio.
    std::vector<test::ZipMember> parts = test::WorkbookParts({{"Data", ""}});
    for (test::ZipMember& m : parts) {
      if (m.name != "xl/worksheets/sheet1.xml") continue;
      m.head = start;
      m.body = body;
      m.repeats = repeats;
      m.tail = end;
      m.declaredSize = declared;
      m.stored = stored;
    }
    return zip(parts);
  };
  const std::string sheetStart =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  const std::string sheetEnd = "</sheetData></worksheet>";
  // kLong with its sample column renamed and its rows of one phase reordered.
  auto amphiboleSuffixed = Rows("Amp");
  // Sample becomes Sample_ID_Amp and the other headers get the plain suffix. The reader must see
  // the first as the sample column of the amphibole and not as an oxide.
  for (std::string& h : amphiboleSuffixed[0]) h = h == "Sample" ? "Sample_ID_Amp" : h + "_Amp";
  // Rows 1 to 4 hold GH-12 twice and then GH-31 twice; the two swaps put GH-31 first. The garnet
  // sheet keeps GH-12 first, so pairing by position instead of by sample name would join the wrong
  // spots, and the labels expected below would not appear.
  std::swap(amphiboleSuffixed[1], amphiboleSuffixed[3]);
  std::swap(amphiboleSuffixed[2], amphiboleSuffixed[4]);
  auto gh12 = Rows("Amp"), gh31 = Rows("Amp");
  // gh12 keeps the header and the first two rows, gh31 the header and the last two. In separate
  // sheets both samples start at row 2, so both labels say "amp row 2".
  gh12.erase(gh12.begin() + 3, gh12.end());
  gh31.erase(gh31.begin() + 1, gh31.begin() + 3);
  // The little-endian text begins with its byte-order mark. The other has none, so the reader has
  // to tell the encoding from the zero bytes.
  std::string utf16le = "\xFF\xFE", utf16be;
  for (char c : kLong) {
    // kLong is plain ASCII, so a UTF-16 unit is the character and a zero byte: after it in
    // little-endian order, before it in big-endian.
    utf16le += c, utf16le += '\0';
    utf16be += '\0', utf16be += c;
  }
  // substr(6) drops the word Sample and keeps the comma after it, so the header becomes
  // Sample,Comment,Phase and so on.
  std::string withComment = "Sample,Comment" + kLong.substr(6);
  for (std::size_t at = withComment.find("\nGH-"); at != std::string::npos;
       at = withComment.find("\nGH-", at + 1)) {
    // A match is the line break, the five characters of a name such as GH-12 and its comma, seven
    // in all. The insertion at + 7 therefore puts "spot," in front of the phase. It relies on the
    // sample names all being five characters long.
    withComment.insert(at + 7, "spot,");
  }
  const double k = 2 * OxideTable()[FeO].molWeight / OxideTable()[Fe2O3].molWeight;
  // Holds the text of 15.5 - 0.8998 x 2, about 13.70, in the shortest digits that read back as the
  // same double. The saved analyses are expected to use the same digits. to_chars writes no ending
  // zero, so the next statement adds it at the returned position; the shortest text of a double
  // leaves room for it in 32 characters.
  char feo[32];
  *std::to_chars(feo, feo + sizeof feo, 15.5 - k * 2.0).ptr = '\0';
  // In the case with all three iron columns the total, 17.7, does not agree with 15.5 FeO and 2
  // Fe2O3. Worked out from the total, FeO would be about 15.9, so the saved 15.5 shows that the
  // given value was used.
  const std::string ironHead = "Sample,Phase,SiO2,Al2O3,FeOt,FeO,Fe2O3,MgO,CaO,Na2O\n";
  const std::string ironRest = "A,Gt,37,21,31,,,3,6,0\nA,Pl,60,25,0,,,0,6,8\n";
  // A shared-strings part of n empty strings, deflated or stored.
  const auto sharedStrings = [](std::uint64_t n, bool stored) -> Write {
    return [n, stored](const TempDir& dir) {
      // The text x makes the workbook carry a shared-strings part at all; the loop below finds
      // that part by name and sets its real contents.
      std::vector<test::ZipMember> parts =
          test::WorkbookParts({{"Data", test::SheetXml(test::SplitCsv(kLong))}}, "x");
      for (test::ZipMember& m : parts) {
        if (m.name != "xl/sharedStrings.xml") continue;
        m.head = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        m.body = "<si/>";
        // With 30 million strings of five bytes the part comes to 150 MB, under the limit of 256
        // MiB, so the limit on the compression ratio has to stop it. Stored, a million and one
        // strings are just 5 MB with no ratio to speak of, and their number, one over the limit,
        // must be what is refused.
        m.repeats = n;
        m.tail = "</sst>";
        m.stored = stored;
      }
      EXPECT_TRUE(test::WriteZip(dir.File("rock.xlsx"), parts));
      return std::string("rock.xlsx");
    };
  };
  // Holds one string, so the only valid index is 0. The case that uses it refers to string 57.
  const std::string sharedOne =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Amp</t></si>"
      "</sst>";

  // Where a table is read as meant, the label "GH-31: amp row 6, gt row 8, pl row 9" recurs, as it
  // names the rows of kLong. kLong has nine rows, so a row added to it is row 10. The large
  // workbooks are sized for one limit each: 50 million rows of six bytes make 300 MB, more than
  // 256 MiB, two million rows pass row 1048576, and 20000 cells pass column XFD, the 16384th.
  const std::vector<Case> cases = {
      {"3: a quote opened in the last column and never closed",
       csv("Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O,Comment\n"
           "A,Amp,43,12,15,10,11,1.6,ok\nA,Gt,37,21,31,3,6,0,\"rim\nA,Pl,60,25,0,0,6,8,x\n"
           "B,Amp,43,12,15,10,11,1.6,\nB,Gt,37,21,31,3,6,0,\nB,Pl,60,25,0,0,6,8,\n"),
       1, {"rock.csv: row 3: a quote opened in this row is never closed"}, {}},
      {"3: a quote opened in a middle column and never closed",
       csv("Comment,Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n"
           "\"rim,A,Amp,43,12,15,10,11,1.6\nx,A,Gt,37,21,31,3,6,0\nx,A,Pl,60,25,0,0,6,8\n"),
       1, {"rock.csv: row 2: a quote opened in this row is never closed"}, {}},
      {"4: FeOt, FeO and Fe2O3: FeO and Fe2O3 as given",
       csv(ironHead + "A,Amp,43,12,17.7,15.5,2,10,11,1.6\n" + ironRest), 0,
       {"ignored: FeOt (FeO and Fe2O3 are given)"}, {"\n43 0 12 0 2 15.5 0 10 11 1.6 0\n"}},
      {"4: FeOt and Fe2O3 without FeO: FeO is the rest of the iron",
       csv("Sample,Phase,SiO2,Al2O3,FeOt,Fe2O3,MgO,CaO,Na2O\nA,Amp,43,12,15.5,2,10,11,1.6\n"
           "A,Gt,37,21,31,,3,6,0\nA,Pl,60,25,0,,0,6,8\n"),
       0, {"FeOt (FeO = FeOt - 0.8998 x Fe2O3)"},
       {"\n43 0 12 0 2 " + std::string(feo) + " 0 10 11 1.6 0\n"}},
      {"4: Fe2O3 holding more iron than the total",
       csv("Sample,Phase,SiO2,Al2O3,FeOt,Fe2O3,MgO,CaO,Na2O\nA,Amp,43,12,1.5,2,10,11,1.6\n"
           "A,Gt,37,21,31,,3,6,0\nA,Pl,60,25,0,,0,6,8\n"),
       1, {"rock.csv: row 2, column FeOt: FeO from total iron is negative"}, {}},
      {"4: FeOt and FeO: FeO as given",
       csv("Sample,Phase,SiO2,Al2O3,FeO,FeOt,MgO,CaO,Na2O\nA,Amp,43,12,15.5,17,10,11,1.6\n"
           "A,Gt,37,21,31,31,3,6,0\nA,Pl,60,25,0,0,0,6,8\n"),
       0, {"ignored: FeOt (FeO is given)"}, {"\n43 0 12 0 0 15.5 0 10 11 1.6 0\n"}},
      {"5: a sheet per mineral, the amphibole's columns suffixed _Amp",
       book({{"Hbl", amphiboleSuffixed}, {"Grt", Rows("Gt")}, {"Pl", Rows("Pl")}}), 0, {},
       {"GH-31: amp row 2, gt row 3, pl row 3\n", "GH-12: amp row 4, gt row 2, pl row 2\n"}},
      {"5: a wide row whose garnet is of another sample",
       csv("Sample_ID_Amp,SiO2_Amp,Al2O3_Amp,FeOt_Amp,MgO_Amp,CaO_Amp,Na2O_Amp,Sample_ID_Gt,SiO2_Gt,"
           "Al2O3_Gt,FeOt_Gt,MgO_Gt,CaO_Gt,CaO_Plag,Na2O_Plag\n"
           "A,43,12,15,10,11,1.6,B,37,21,31,3,6,6,8\nA,44,11,15,10,11,1.5,A,38,21,30,4,6,6,8\n"),
       0, {"rock.csv:2: warning: row 2: the amphibole is of sample \"A\", the garnet of sample \"B\"; "
           "skipped"},
       {"A: amp row 3, gt row 3, pl row 3\n"}},
      {"6: a copy of a mineral's sheet, Hbl (2)",
       book({{"Hbl", gh12}, {"Hbl (2)", gh31}, {"Grt", Rows("Gt")}, {"Pl", Rows("Pl")}}), 0, {},
       {"GH-12: amp row 2, gt row 2, pl row 2\n", "GH-31: amp row 2, gt row 3, pl row 3\n"}},
      {"6: a sheet Grt 2, and a sheet of notes named as not read",
       book({{"Notes", {{"from the probe"}}}, {"Hbl", Rows("Amp")}, {"Grt 2", Rows("Gt")},
             {"Pl", Rows("Pl")}}),
       0, {"rock.xlsx: sheets not read: Notes (not named for amphibole, garnet or plagioclase)\n"},
       {"GH-31: amp row 4, gt row 3, pl row 3\n"}},
      {"7: a doubled separator", csv(head + "GH-12,Amp,43.50,,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"), 1,
       {"rock.csv: row 2: the row has 13 cells, the header 12 (a doubled separator?)"}, {}},
      {"7: a row cut short", csv(kLong + "GH-31,Pl,59.20,0.01,25.60\n"), 1,
       {"rock.csv: row 10: the row has 5 cells, the header 12 (a row cut short?)"}, {}},
      {"7: a row of one cell", csv(kLong + "GH-31\n"), 1,
       {"rock.csv: row 10: the row has 1 cell, the header 12 (a row cut short?)"}, {}},
      {"7: decimal commas in a comma-separated file",
       csv(head + "GH-12,Amp,43,50,1,20,12,50,0,02,15,50,0,25,10,50,11,20,1,60,0,50\n"), 1,
       {"rock.csv: row 2, column SiO2: 43,50 has a decimal comma, which a comma-separated file "
        "cannot hold"}, {}},
      {"8: a formula saved without its result",
       handMade({{"<c r=\"I2\"><v>10.50</v></c>", "<c r=\"I2\"><f>H2*42</f></c>"}}), 1,
       {"cell I2 of sheet Data holds a formula saved without its result"}, {}},
      {"8: a shared string the workbook does not have",
       handMade({{"<c r=\"B3\" t=\"inlineStr\"><is><t>Amp</t></is></c>",
                 "<c r=\"B3\" t=\"s\"><v>57</v></c>"}},
                sharedOne),
       1, {"cell B3 of sheet Data names shared string \"57\", which the workbook does not have"},
       {}},
      {"a formula without its result in a column not read is no error",
       handMade({{k2o, total}, {"</row><row r=\"3\">", "<c r=\"M2\"><f>1</f></c></row><row r=\"3\">"}}),
       0, {"ignored: Total\n"}, {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"8: a header cell without a value",
       handMade({{k2o, k2o + "<c r=\"M1\"><f>A1</f></c>"}}), 1,
       {"rock.xlsx: row 1: the header's cell M1 of sheet Data holds a formula saved without its "
        "result"}, {}},
      {"9: a row number given twice", handMade({{"<row r=\"3\">", "<row r=\"2\">"}}), 1,
       {"rock.xlsx: sheet Data, row 2: the sheet gives row 2 twice"}, {}},
      {"10: one cell that inflates to 2 GB",
       bomb(sheetStart + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", "Sample ",
            300000000, "</t></is></c></row>" + sheetEnd),
       1, {"xl/worksheets/sheet1.xml is larger than 256 MiB once decompressed"}, {}},
      {"10: one cell that inflates to 2 GB, its size given as 1000 bytes",
       bomb(sheetStart + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", "Sample ",
            300000000, "</t></is></c></row>" + sheetEnd, 1000),
       1, {"cell A1 of sheet Data holds more than 32767 characters, the most a cell holds"}, {}},
      {"10: 30 million shared strings nobody uses", sharedStrings(30000000, false), 1,
       {"xl/sharedStrings.xml decompresses to more than 50 times its size, which no spreadsheet "
        "writes"}, {}},
      {"10: a million and one shared strings, stored", sharedStrings(1000001, true), 1,
       {"the workbook has more than 1000000 shared strings"}, {}},
      {"10: a part larger than the limit once decompressed",
       bomb(sheetStart, "<row/>", 50000000, sheetEnd), 1,
       {"xl/worksheets/sheet1.xml is larger than 256 MiB once decompressed"}, {}},
      {"10: a part larger than its headers say",
       bomb(sheetStart, "        ", 40000000, sheetEnd, 1000), 1,
       {"xl/worksheets/sheet1.xml decompresses to more than 50 times its size"}, {}},
      {"10: two million empty rows, stored",
       bomb(sheetStart, "<row/>", 2000000, sheetEnd, 0, true), 1,
       {"sheet Data has rows past row 1048576"}, {}},
      {"10: cells past the last column, stored",
       bomb(sheetStart + "<row>", "<c/>", 20000, "</row>" + sheetEnd, 0, true), 1,
       {"sheet Data, row 1 has cells past column XFD"}, {}},
      {"10: one tag of 2 MB",
       bomb(sheetStart + "<row r=\"1\" x=\"", "x", 2000000, "\"/>" + sheetEnd, 0, true), 1,
       {"xl/worksheets/sheet1.xml holds markup longer than 1 MiB in one piece"}, {}},
      {"10: entities declared in a document type",
       handMade({{sheetStart, "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">]>" + sheetStart}}), 1,
       {"declares a document type, which workbooks do not"}, {}},
      {"a row of separators below the data, as a spreadsheet writes it",
       csv(kLong + ",,,,,,,,,,,\n"), 0, {}, {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"UTF-16 with its byte-order mark", csv(utf16le), 0, {},
       {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"UTF-16 big-endian without a byte-order mark", csv(utf16be), 0, {},
       {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"a workbook without shared strings",
       zip(test::WorkbookParts({{"Data", test::SheetXml(test::SplitCsv(kLong))}})), 0, {},
       {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"a workbook whose shared strings are not xl/sharedStrings.xml",
       [](const TempDir& dir) {
         std::vector<std::string> strings;
         // Has to run before the strings are written out below: the call fills strings with the
         // texts of the cells. The part is then named strings.xml, so the reader must find it
         // through the workbook's own records and not by the usual name.
         const std::string xml = test::SheetXml(test::SplitCsv(kLong), &strings);
         EXPECT_TRUE(test::WriteZip(
             dir.File("rock.xlsx"),
             test::WorkbookParts({{"Data", xml}}, test::SharedStringsXml(strings), "strings.xml")));
         return std::string("rock.xlsx");
       },
       0, {}, {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"a hidden first sheet",
       zip(test::WorkbookParts({{"Old", test::SheetXml({{"Sample", "SiO2"}, {"A", "1"}}), true},
                                {"Data", test::SheetXml(test::SplitCsv(kLong))}})),
       0, {"rock.xlsx: sheets not read: Old (hidden)\n"}, {"GH-31: amp row 6, gt row 8, pl row 9\n"}},
      {"both Sample and Comment", csv(withComment), 0,
       {"; ignored: Comment (the sample is read from Sample)\n"}, {}},
      {"a negative oxide", csv(head + "A,Amp,43,1,12,0,15,-0.02,10,11,1.6,0.5\n"
                                      "A,Gt,37.5,0,21,0,31,1.5,3.5,6,0,0\nA,Pl,60.5,0,24.8,0,0.1,0,0,6.2,7.9,0.1\n"),
       0, {"rock.csv:2: warning: row 2 (amphibole): MnO -0.02 wt% is negative"}, {}},
      {"a row number past the integer range",
       handMade({{"<row r=\"3\">", "<row r=\"99999999999999999999\">"}}), 1,
       {"\"99999999999999999999\" is not a row number (1 to 1048576)"}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string input = c.write(dir);
    std::vector<std::string> args = {input};
    // Asked for just where a case checks the converted analyses. The option and its file name go
    // in front of the input.
    if (!c.saved.empty()) args.insert(args.begin(), {"--save-input", "saved.txt"});
    // A reader that misreads a crafted file may write gigabytes of notices:
    // the child may write 64 MiB at most, and a failure shows the start.
    const BatchRun run = test::RunBatch(dir, args, 64 << 20);
    // For the failure messages alone. The checks search the whole of standard error, so an
    // expected part beyond 2000 characters is still found.
    const std::string err = run.err.substr(0, 2000);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << err;
    for (const std::string& part : c.err) {
      EXPECT_TRUE(Contains(run.err, part)) << c.what << ": " << err;
    }
    // In cases without expected parts no such file was asked for, and the loop below has nothing
    // to look for.
    const std::string saved = ReadFile(dir.File("saved.txt"));
    for (const std::string& part : c.saved) {
      EXPECT_TRUE(Contains(saved, part)) << c.what << ": " << saved.substr(0, 2000);
    }
  }
}

// The results table names the rows averaged; when the spots of samples
// interleave, a list past 200 characters is written as its count and span,
// so that the table stays proportionate to the input.
TEST(TableInput, LongRowListsAreWrittenAsCountAndSpan) {
  TempDir dir;
  std::string text = "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n";
  // The minerals alternate, so the spots of one mineral are three rows apart: garnets in rows 3, 6
  // and so on to 6000, plagioclases in 4 to 6001. No two are consecutive, so spans cannot shorten
  // the list.
  for (int i = 0; i < 2000; ++i) {
    text += "S,Amp,43,12,15,10,11,1.6\nS,Gt,37,21,31,3,6,0\nS,Pl,60,25,0,0,6,8\n";
  }
  const Converted c = Convert(dir.Write("many.csv", text));
  // Each of the 2000 amphiboles averages all 2000 garnets, so a full list would be repeated in
  // 2000 rows of the results and the output would grow with the square of the input.
  ASSERT_EQ(c.analyses.size(), 2000u);
  EXPECT_EQ(c.origins[0].garnetRows, "2000 rows from 3 to 6000");
  EXPECT_EQ(c.origins[1999].plagioclaseRows, "2000 rows from 4 to 6001");
  // Short lists stay as they were.
  std::string fewText = "Sample,Phase,SiO2,Al2O3,FeO,MgO,CaO,Na2O\n";
  for (int i = 0; i < 4; ++i) {
    fewText += "S,Amp,43,12,15,10,11,1.6\nS,Gt,37,21,31,3,6,0\nS,Pl,60,25,0,0,6,8\n";
  }
  const Converted few = Convert(dir.Write("few.csv", fewText));
  ASSERT_EQ(few.analyses.size(), 4u);
  // Four separate rows make a list far below 200 characters. Rows that do not touch are joined
  // with semicolons, which keeps the list in one field of a comma-separated file.
  EXPECT_EQ(few.origins[0].garnetRows, "3;6;9;12");
}

}  // namespace
}  // namespace pelorix

namespace pelorix {
namespace {

// Counts the places where part occurs, for messages that must appear exactly once per table;
// Contains would also accept one that is repeated for each analysis. The search goes on one
// character after a match, so overlapping matches would count too.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The raw example with its comments turned into Sample, Phase and Position
// columns: the same analyses, labels and all.
std::string WithColumns(const std::string& raw) {
  std::string out = "No.,Sample,Phase,Position";
  std::size_t start = raw.find('\n');
  // Copies the header from its second comma up to the line break, so No. and Comment are dropped
  // and the oxide names follow the new columns with their comma in front.
  out += raw.substr(raw.find(',', raw.find(',') + 1), start - raw.find(',', raw.find(',') + 1));
  out += '\n';
  // start stands on the line break of the header, so it first moves on by one. After that the body
  // moves it from line to line.
  for (++start; start < raw.size();) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(start, end - start);
    start = end + 1;
    // The comment is the text between the first and the second comma. This holds for comments
    // without commas or quotes of their own, as the lines are not parsed as CSV here.
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    CommentReading r;
    // The program's own reading of the comment fills the columns. Equal reports therefore show
    // that both ways in agree; that the readings are right is checked by the labels in the test
    // below.
    ReadComment(line.substr(a + 1, b - a - 1), r);
    // substr(b) begins with the comma before the first oxide, which is why none is added after the
    // position.
    out += line.substr(0, a) + "," + r.sample + "," + r.word + "," + PositionName(r.position) +
           line.substr(b) + "\n";
  }
  return out;
}

// Leaves out the lines that name a garnet core. The rows below them move up, so the labels of the
// result name other rows than the raw export does.
std::string NoCores(const std::string& raw) {
  std::string out;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(start, end - start);
    if (line.find("grt core") == std::string::npos) out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Spot positions and raw exports: a raw export (No., Comment, oxides, Total)
// runs without editing; rim and core garnets are told apart; a Domain column
// of positions pairs spots across its domains. Such tables once failed ("no
// phase column"), or skipped every analysis, or averaged rims with cores
// without a word.
TEST(TableInput, SpotPositionsAndRawExports) {
  const std::string raw = ReadFile(PELORIX_EXAMPLES "/probe_raw_export.csv");
  TempDir dir;
  dir.Write("raw.csv", raw);
  dir.Write("columns.csv", WithColumns(raw));
  dir.Write("rims.csv", NoCores(raw));

  // The comments read as the columns say: the same report. The rims are
  // marked, so the default takes them alone (once the mean of all spots).
  const BatchRun run = test::RunBatch(dir, {"raw.csv", "columns.csv", "rims.csv"});
  // Stops here on failure, since the reports read next are the reference for all the runs that
  // follow.
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = ReadFile(dir.File("raw_o.txt"));
  EXPECT_EQ(report, ReadFile(dir.File("columns_o.txt")));
  // GH12 has four rims and two cores, and sample 5-1 two rims and one core, so a mean of 4 and a
  // mean of 2 show that the cores are out. 5-1 also shows that a sample name may be digits and a
  // hyphen without being taken for a spot number.
  EXPECT_TRUE(Contains(report, "GH12: amp row 2, gt rim mean of 4, pl mean of 2\n"));
  EXPECT_TRUE(Contains(report, "5-1: amp row 13, gt rim mean of 2, pl mean of 2\n"));
  EXPECT_TRUE(Contains(run.err, "raw.csv: comments read as sample, mineral and position: "
                                "\"GH12 hbl 1\" -> \"GH12\", amphibole;"));
  EXPECT_TRUE(Contains(run.err, "raw.csv: warning: 1 row of other minerals ignored (ilm)"));
  // One notice names both samples, so it must be found once and not once per sample or per
  // analysis.
  EXPECT_EQ(Count(run.err, "raw.csv: garnet rims only for 2 samples (\"GH12\", \"5-1\"), whose "
                           "other garnet spots are left out (--garnet-spots auto); "
                           "--garnet-spots all takes every spot"), 1u) << run.err;
  // Looked for twice: it must be absent while the rims are taken alone and present when all spots
  // are averaged.
  const std::string mixed = "mixes rim and core spots; --garnet-spots rim or core";
  EXPECT_FALSE(Contains(run.err, mixed)) << run.err;
  // The default is --garnet-spots auto, byte for byte.
  const BatchRun automatic = test::RunBatch(
      dir, {"--garnet-spots", "auto", "-o", "auto_o.txt", "--csv", "auto.csv", "raw.csv"});
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  EXPECT_EQ(ReadFile(dir.File("auto_o.txt")), report);
  // The report goes to a name of its own so that the earlier files stay. Results table and
  // standard error are compared as well as the report, so the default and the written-out option
  // may not differ even in a notice.
  const BatchRun byDefault = test::RunBatch(dir, {"-o", "default_o.txt", "--csv", "default.csv", "raw.csv"});
  EXPECT_EQ(ReadFile(dir.File("auto.csv")), ReadFile(dir.File("default.csv")));
  EXPECT_EQ(automatic.err, byDefault.err);

  // --garnet-spots all: rims and cores mixed, said once for the table,
  // naming the samples.
  const BatchRun all = test::RunBatch(dir, {"--garnet-spots", "all", "-o", "all_o.txt", "raw.csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::string allReport = ReadFile(dir.File("all_o.txt"));
  // With every spot taken, the label splits the count by position, 4 + 2 = 6 here and 2 + 1 = 3
  // for the other sample, so a mixed mean can be seen in the report itself.
  EXPECT_TRUE(Contains(allReport, "GH12: amp row 2, gt mean of 6 (4 rim, 2 core), pl mean of 2\n"));
  EXPECT_TRUE(Contains(allReport, "5-1: amp row 13, gt mean of 3 (2 rim, 1 core)"));
  EXPECT_EQ(Count(all.err, "raw.csv: warning: the mean garnet of 2 samples (\"GH12\", "
                                 "\"5-1\") " + mixed), 1u) << all.err;
  EXPECT_FALSE(Contains(all.err, "garnet rims only")) << all.err;

  // --garnet-spots rim (and so the default here): the rims' mean, as a table
  // without the cores gives it (whose rows are numbered differently).
  const BatchRun rim = test::RunBatch(dir, {"--garnet-spots", "rim", "-o", "rim_o.txt", "raw.csv"});
  ASSERT_EQ(rim.status, 0) << rim.err;
  // The table without cores numbers its rows differently, so the labels are left out of this
  // comparison. On the next line both reports come from the same raw table, so they must agree
  // with their labels.
  EXPECT_EQ(WithoutLabels(ReadFile(dir.File("rim_o.txt"))),
            WithoutLabels(ReadFile(dir.File("rims_o.txt"))));
  EXPECT_EQ(ReadFile(dir.File("rim_o.txt")), report);
  EXPECT_TRUE(Contains(ReadFile(dir.File("rim_o.txt")), "GH12: amp row 2, gt rim mean of 4"));
  EXPECT_FALSE(Contains(rim.err, mixed));
  const BatchRun core = test::RunBatch(dir, {"--garnet-spots", "core", "-o", "core_o.txt", "raw.csv"});
  // Sample 5-1 has a single core spot, so the label names its row instead of a mean.
  EXPECT_TRUE(Contains(ReadFile(dir.File("core_o.txt")), "5-1: amp row 13, gt core row 17"));

  // The rows and the reasons, table by table.
  const struct {
    // said is looked for on standard error and reported in the report, t_o.txt. In the case with
    // its own pattern, "S=GH12/M=gt/P=rim" gives sample GH12, phase gt and position rim, while in
    // "S=GH12/M=amp/3" the optional position matches nothing and the closing .* takes the "/3".
    const char* what;
    std::string table;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> said;
    std::vector<std::string> reported;
  } cases[] = {
      {"a Domain column of positions pairs across them",
       "Sample,Phase,Domain,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "GH-12,Hbl,matrix,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "GH-12,Grt,garnet rim,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "GH-12,Grt,garnet core,37.60,0.06,20.90,,29.80,3.10,2.95,5.55,,\n"
       "GH-12,Pl,matrix,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {}, 0, {"the Domain column holds positions"},
       {"GH-12: amp row 2, gt rim row 3, pl matrix row 5\n"}},
      {"a Domain column of positions, all garnet spots",
       "Sample,Phase,Domain,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "GH-12,Hbl,matrix,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "GH-12,Grt,garnet rim,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "GH-12,Grt,garnet core,37.60,0.06,20.90,,29.80,3.10,2.95,5.55,,\n"
       "GH-12,Pl,matrix,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {"--garnet-spots", "all"}, 0, {"the Domain column holds positions"},
       {"GH-12: amp row 2, gt mean of 2 (1 rim, 1 core), pl matrix row 5\n"}},
      {"a Domain column of other words stays the group",
       "Sample,Phase,Domain,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "GH-12,Hbl,A,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "GH-12,Grt,A,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "GH-12,Pl,A,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {}, 0, {}, {"GH-12 A: amp row 2, gt row 3, pl row 4\n"}},
      {"rim in the comment beside a Sample column",
       "Sample,Phase,Comment,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "GH-12,Hbl,,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "GH-12,Grt,rim 1,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "GH-12,Grt,core,37.60,0.06,20.90,,29.80,3.10,2.95,5.55,,\n"
       "GH-12,Pl,,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {"--garnet-spots", "rim"}, 0, {}, {"GH-12: amp row 2, gt rim row 3, pl row 5\n"}},
      {"--comment-pattern reads another scheme",
       "No.,Comment,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "1,S=GH12/M=amp/3,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "2,S=GH12/M=gt/P=rim,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "3,S=GH12/M=pl/7,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {"--comment-pattern", "S=(?<sample>[^/]+)/M=(?<phase>[^/]+)(/P=(?<position>\\w+))?.*"},
       0, {}, {"GH12: amp row 2, gt rim row 3, pl row 4\n"}},
      {"comments that name no mineral are named",
       "No.,Comment,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n"
       "1,GH12 hbl 1,43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50\n"
       "2,GH12 spot 2,37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,\n"
       "3,,60.30,,24.90,,0.12,,,6.30,7.80,0.10\n",
       {}, 1, {"the comments of rows 3, 4 name no mineral as a word of their own"}, {}},
      {"a pattern without the phase group is refused",
       "No.,Comment,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n",
       {"--comment-pattern", "(?<sample>.*)"}, 1, {"the pattern has no group (?<phase>...)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.Write("t.csv", c.table);
    std::vector<std::string> args = c.options;
    args.push_back("t.csv");
    const BatchRun r = test::RunBatch(here, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(r.err, part)) << r.err;
    // The cases that must fail expect no parts of a report, so what is read here does not matter
    // for them.
    const std::string out = ReadFile(here.File("t_o.txt"));
    for (const std::string& part : c.reported) EXPECT_TRUE(Contains(out, part)) << out;
    // Applied to every case, the failing ones included: no table here may lose an analysis for
    // want of a partner, as a Domain column of positions would cause if it were taken for the
    // group.
    EXPECT_FALSE(Contains(r.err, "skipped")) << r.err;
  }
}

}  // namespace
}  // namespace pelorix
