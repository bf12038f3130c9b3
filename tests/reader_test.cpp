#include "run/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "run/io_error.h"
#include "calc/oxides.h"
#include "test_support.h"

namespace pelorix {
namespace {

// The ColumnMap that a header text gives.
std::array<int, 11> MapOf(const std::string& header) {
  TextReader r;
  r.File.OpenMemory(header);
  ReadHeader(r);
  std::array<int, 11> map{};
  for (int i = 1; i <= 11; ++i) map[i - 1] = r.ColumnMap[i];
  return map;
}

constexpr std::array<int, 11> kInOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(ReadHeader, Table) {
  const struct {
    const char* header;
    std::array<int, 11> map;
  } cases[] = {
      {"SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n", kInOrder},
      {"SiO2, TiO2 ,Al2O3,Cr2O3 , Fe2O3,FeO MnO,MgO CaO Na2O K2O\n", kInOrder},
      {"\"SiO2\" \"TiO2\" \"Al2O3\" \"Cr2O3\" \"Fe2O3\" \"FeO\" \"MnO\" \"MgO\" \"CaO\" \"Na2O\" "
       "\"K2O\"\n",
       kInOrder},
      {"  ,, SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\r\n", kInOrder},
      {"FeO MgO SiO2 Al2O3 TiO2 CaO Na2O K2O MnO Cr2O3 Fe2O3\n",
       {6, 8, 1, 3, 2, 9, 10, 11, 7, 4, 5}},
      {"sio2 TiO2 Al2O3 Cr2O3 Fe2O3 FEO MnO MgO CaO Na2O K2O\n",
       {0, 2, 3, 4, 5, 0, 7, 8, 9, 10, 11}},
      {"SiO2 TiO2 Al2O3x Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n", kInOrder},
      // a header split over lines, ending directly after a name or one separator
      {"SiO2 TiO2 Al2O3 Cr2O3\nFe2O3 FeO MnO,\nMgO CaO Na2O K2O\n", kInOrder},
      {"SiO2 TiO2 Al2O3 Cr2O3 \r\nFe2O3 FeO MnO MgO CaO Na2O K2O\r\n", kInOrder},
      // tabs do not separate: "SiO2\tTiO2" is one name, cut to "SiO2\t"
      {"SiO2\tTiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\nMnO\n",
       {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7}},
      // an empty file: every name is the end-of-file character
      {"", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(MapOf(c.header), c.map) << c.header;
}

TEST(ReadHeader, TwoSeparatorsBeforeTheLineEnd) {
  // The line end is not skipped: with LF it starts the next name, with CR LF
  // the CR is a name of its own, so the two files map their columns apart.
  EXPECT_EQ(MapOf("SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O, \nK2O\n"),
            (std::array<int, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
  EXPECT_EQ(MapOf("SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO, \r\nNa2O K2O\r\n"),
            (std::array<int, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10}));
}

TEST(RightJustifyName, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"K2O", "  K2O"}, {"Al2O3", "Al2O3"}, {"", "     "},
               {"   ", "     "}, {"Fe ", "   Fe"}, {"a b  ", "  a b"}};
  for (const auto& c : cases) {
    std::string name = c.in;
    RightJustifyName(name);
    EXPECT_EQ(name, c.out) << '"' << c.in << '"';
  }
}

TEST(ParseNumber, Table) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"42.1", true, 42.1},   {"+3", true, 3},      {"-0.5", true, -0.5},
      {".5", true, 0.5},      {"5.", true, 5},      {"1e3", true, 1000},
      {"1E-2", true, 0.01},   {"2.5e+1", true, 25}, {"007", true, 7},
      {"1e400", true, INFINITY}, {"-1e400", true, -INFINITY}, {"1e-400", true, 0},
      {"inf", true, INFINITY}, {"-INF", true, -INFINITY}, {"+Inf", true, INFINITY},
      {".", false, 0},        {"+", false, 0},      {"-", false, 0},
      {"5e", false, 0},       {"e5", false, 0},     {"5e+", false, 0},
      {"Infinity", false, 0}, {"0x1A", false, 0},   {"1,5", false, 0},
      {"1,", false, 0},       {"--1", false, 0},    {"1.2.3", false, 0},
      {"abc", false, 0},      {"", false, 0},       {"1e5.5", false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  double nan = 0;
  EXPECT_TRUE(ParseNumber("NaN", nan));
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_TRUE(ParseNumber("-nan", nan));
  EXPECT_TRUE(std::isnan(nan));
}

// A reader whose input holds the given text after an in-order header, with
// the analysis it reads.
struct Reading {
  explicit Reading(const std::string& body) { Open(test::kHeader + body); }
  Reading() = default;
  void Open(const std::string& text) {
    reader.File.OpenMemory(text);
    ReadHeader(reader);
  }
  void Read() { ReadAnalysis(reader, analysis, line); }
  TextReader reader;
  AnalysisInput analysis;
  long line = 0;
};

int ErrorCode(Reading& r) {
  try {
    r.Read();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

TEST(ReadAnalysis, NumbersInAnyLayout) {
  const char* layouts[] = {
      "rim 3\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n0.14 0.24 0.60 0.74\nnext\n",
      "rim 3\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8 0.14 0.24 0.60 0.74 trailing text\n"
      "next\n",
      "rim 3\r\n42.1\r\n1.3\r\n13.2\r\n0\r\n0\r\n16.4\r\n0.3\r\n9.8\r\n11.5\r\n1.7\r\n0.8\r\n"
      "0.14\r\n0.24\r\n0.60\r\n0.74\r\nnext\r\n",
      "rim 3\r42.1\t1.3 13.2 0 0 16.4\r0.3 9.8 11.5 1.7 0.8\t0.14 0.24 0.60 0.74\rnext\r",
  };
  for (const char* layout : layouts) {
    Reading r(layout);
    r.Read();
    EXPECT_FALSE(r.reader.EndOfInput);
    EXPECT_EQ(r.analysis.label, "rim 3");
    const double oxides[] = {42.1, 1.3, 13.2, 0, 0, 16.4, 0.3, 9.8, 11.5, 1.7, 0.8};
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(r.analysis.oxides[i], oxides[i - 1]) << layout;
    EXPECT_EQ(r.analysis.minerals[1], 0.14);
    EXPECT_EQ(r.analysis.minerals[4], 0.74);
    // The next line is the next label; no numbers follow it.
    EXPECT_THROW(r.Read(), IoError);
    EXPECT_EQ(r.analysis.label, "next") << layout;
  }
}

TEST(ReadAnalysis, LabelLinesAndStaleOxides) {
  // Lines count LF, CR and CR LF alike; a header that leaves out an oxide
  // gives 0 there in every analysis, never the previous analysis' value.
  Reading r;
  r.Open(
      "SiO2 TiO2 Al2O3 Cr2O3 Total FeO MnO MgO CaO Na2O K2O\r\n"
      "a\r\n1 2 3 4 5 6 7 8 9 10 11\r12 13 14 15\n"
      "b\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n*\n");
  r.Read();
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.analysis.oxides[Fe2O3], 0);
  r.analysis.oxides[Fe2O3] = 99;  // as a caller might leave it
  r.Read();
  EXPECT_EQ(r.analysis.label, "b");
  EXPECT_EQ(r.line, 5);
  EXPECT_EQ(r.analysis.oxides[Fe2O3], 0);
  EXPECT_EQ(r.analysis.oxides[FeO], 6);
  // The column that names no oxide is read and dropped: no slot holds it.
  for (int i = 1; i <= 20; ++i) EXPECT_NE(r.analysis.oxides[i], 5) << i;
}

TEST(ReadAnalysis, Labels) {
  const std::string numbers = "\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
  const struct {
    std::string line;
    std::string label;
    bool end;
  } cases[] = {
      {"   *", "*", true},
      {"*end of data", "*end of data", true},
      {"a*", "a*", false},
      {"   ", "", false},
      {"  core 1\tzone", "core 1\tzone", false},
      {std::string(75, 'x'), std::string(70, 'x'), false},
      {"   " + std::string(70, 'y'), std::string(67, 'y'), false},
  };
  for (const auto& c : cases) {
    Reading r(c.line + numbers);
    r.Read();
    EXPECT_EQ(r.analysis.label, c.label) << c.line;
    EXPECT_EQ(r.reader.EndOfInput, c.end) << c.line;
    if (!c.end) {
      EXPECT_EQ(r.analysis.minerals[4], 15) << c.line;
    }
  }
}

TEST(ReadAnalysis, Failures) {
  const struct {
    const char* body;
    int code;
  } cases[] = {
      {"x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 1,5\n", kInvalidInput},
      {"x\n1 2 3 4 5 6 7 8 9 10, 11 12 13 14 15\n", kInvalidInput},
      {"x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", 0},
      {"x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n", 0},  // the 15th reads as 0 at the end
      {"x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14", kInvalidInput},  // nothing at all left
      {"x\n", kInvalidInput},
      {"", kInvalidInput},  // empty label at the end, then no number
      {"\nrim 3\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", kInvalidInput},
  };
  for (const auto& c : cases) {
    Reading r(c.body);
    EXPECT_EQ(ErrorCode(r), c.code) << c.body;
  }
}

TEST(ReadNumber, LongFieldsAreSplitAfter255Characters) {
  TextInput in;
  in.OpenMemory(std::string(300, '1') + " 7");
  EXPECT_EQ(ReadNumber(in), std::stod(std::string(255, '1')));
  EXPECT_EQ(ReadNumber(in), std::stod(std::string(45, '1')));
  EXPECT_EQ(ReadNumber(in), 7);
  EXPECT_THROW(ReadNumber(in), IoError);

  TextInput blanks;
  blanks.OpenMemory(" \n\t ");
  EXPECT_EQ(ReadNumber(blanks), 0);  // only white space left
}

}  // namespace
}  // namespace pelorix
