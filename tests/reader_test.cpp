/*
 * Feeds short texts from memory to the reader and checks the column map, labels, numbers, line
 * counts and error codes that come out. The order of calls matters: the input is opened,
 * ReadHeader fills ColumnMap, and each ReadAnalysis then takes a label line and fifteen numbers,
 * eleven placed by that map and four minerals. Reading bundles these steps and keeps its analysis
 * between reads, so that values left from an earlier one would show. The helpers for names and
 * numbers are also tested alone, without a header.
 */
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
  // ColumnMap counts from 1. Its entry for a column is the number of the oxide found there, or 0
  // if the name matches none, so a file that starts with FeO has 6 in the first place.
  for (int i = 1; i <= 11; ++i) map[i - 1] = r.ColumnMap[i];
  return map;
}

constexpr std::array<int, 11> kInOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct HeaderCase {
  const char* what;
  const char* header;
  std::array<int, 11> map;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class ReadHeaderTable : public testing::TestWithParam<HeaderCase> {};

TEST_P(ReadHeaderTable, MapsTheColumns) {
  EXPECT_EQ(MapOf(GetParam().header), GetParam().map) << GetParam().header;
}

// The reader takes eleven names and goes on to the next line if the first has too few. In the case
// with a tab, two names merge into one that matches nothing, ten are found on the first line, and
// MnO from the second becomes the eleventh, giving 7.
INSTANTIATE_TEST_SUITE_P(
    ReadHeader, ReadHeaderTable,
    testing::Values(
        HeaderCase{"in order", "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n",
                   kInOrder},
        HeaderCase{"commas and spaces",
                   "SiO2, TiO2 ,Al2O3,Cr2O3 , Fe2O3,FeO MnO,MgO CaO Na2O K2O\n", kInOrder},
        HeaderCase{"quoted names",
                   "\"SiO2\" \"TiO2\" \"Al2O3\" \"Cr2O3\" \"Fe2O3\" \"FeO\" \"MnO\" "
                   "\"MgO\" \"CaO\" \"Na2O\" \"K2O\"\n",
                   kInOrder},
        HeaderCase{"separators before the names and CR LF",
                   "  ,, SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\r\n", kInOrder},
        HeaderCase{"another order", "FeO MgO SiO2 Al2O3 TiO2 CaO Na2O K2O MnO Cr2O3 Fe2O3\n",
                   {6, 8, 1, 3, 2, 9, 10, 11, 7, 4, 5}},
        HeaderCase{"names in another case match nothing",
                   "sio2 TiO2 Al2O3 Cr2O3 Fe2O3 FEO MnO MgO CaO Na2O K2O\n",
                   {0, 2, 3, 4, 5, 0, 7, 8, 9, 10, 11}},
        HeaderCase{"names cut to five characters",
                   "SiO2 TiO2 Al2O3x Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n", kInOrder},
        // a header split over lines, ending directly after a name or one separator
        HeaderCase{"split over lines", "SiO2 TiO2 Al2O3 Cr2O3\nFe2O3 FeO MnO,\nMgO CaO Na2O K2O\n",
                   kInOrder},
        HeaderCase{"split over CR LF lines",
                   "SiO2 TiO2 Al2O3 Cr2O3 \r\nFe2O3 FeO MnO MgO CaO Na2O K2O\r\n", kInOrder},
        // tabs do not separate: "SiO2\tTiO2" is one name, cut to "SiO2\t"
        HeaderCase{"tabs do not separate",
                   "SiO2\tTiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\nMnO\n",
                   {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7}},
        // an empty file: every name is the end-of-file character
        HeaderCase{"an empty file", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return test::CaseName(info.param.what); });

TEST(ReadHeader, TwoSeparatorsBeforeTheLineEnd) {
  // The line end is not skipped: with LF it starts the next name, with CR LF
  // the CR is a name of its own, so the two files map their columns apart.
  EXPECT_EQ(MapOf("SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O, \nK2O\n"),
            (std::array<int, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
  // The CR takes the tenth place, so Na2O moves to the eleventh and K2O is not reached.
  EXPECT_EQ(MapOf("SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO, \r\nNa2O K2O\r\n"),
            (std::array<int, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10}));
}

struct JustifyCase {
  const char* in;
  const char* out;
};

void PrintTo(const JustifyCase& c, std::ostream* os) { *os << c.in; }

class RightJustifyNameTable : public testing::TestWithParam<JustifyCase> {};

// The name is changed in place.
TEST_P(RightJustifyNameTable, PadsToFiveCharacters) {
  std::string name = GetParam().in;
  RightJustifyName(name);
  EXPECT_EQ(name, GetParam().out) << '"' << GetParam().in << '"';
}

// Trailing blanks go before the padding is added: "Fe " becomes "Fe" and then gets three blanks in
// front. Blanks inside a name stay.
INSTANTIATE_TEST_SUITE_P(RightJustifyName, RightJustifyNameTable,
                         testing::Values(JustifyCase{"K2O", "  K2O"}, JustifyCase{"Al2O3", "Al2O3"},
                                         JustifyCase{"", "     "}, JustifyCase{"   ", "     "},
                                         JustifyCase{"Fe ", "   Fe"},
                                         JustifyCase{"a b  ", "  a b"}),
                         [](const auto& info) { return test::SpelledName(info.param.in); });

struct NumberCase {
  const char* text;
  bool ok;
  // Compared only where ok is true.
  double value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

// The whole text has to be a number, so a trailing comma or an unfinished exponent refuses it. Too
// large a number is accepted as infinity and too small a one as 0. Of the words for infinity,
// "inf" is taken in upper or lower case, but the long form is not.
const NumberCase kNumbers[] = {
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

class ParseNumberTable : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTable, ReadsOrRefuses) {
  const NumberCase& c = GetParam();
  // No case expects -99, so a text accepted without storing a value would fail.
  double value = -99;
  EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Texts such as "+" or the empty one cannot be gtest names, which allow only letters, digits and
// underscores, so they are spelled out.
INSTANTIATE_TEST_SUITE_P(ParseNumber, ParseNumberTable, testing::ValuesIn(kNumbers),
                         [](const auto& info) { return test::SpelledName(info.param.text); });

// Kept out of the table because NaN is not equal to itself and EXPECT_EQ would fail.
TEST(ParseNumber, NotANumberInEitherSign) {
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
  // For a text that brings its own header. The header has to be read before Read is called, since
  // it decides which oxide each column fills.
  void Open(const std::string& text) {
    reader.File.OpenMemory(text);
    ReadHeader(reader);
  }
  void Read() { ReadAnalysis(reader, analysis, line); }
  TextReader reader;
  AnalysisInput analysis;
  long line = 0;
};

// Gives 0 when the read succeeds. Exceptions other than IoError pass through and fail the test.
int ErrorCode(Reading& r) {
  try {
    r.Read();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

struct LayoutCase {
  const char* what;
  const char* text;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class ReadAnalysisLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReadAnalysisLayout, ReadsTheNumbers) {
  const char* layout = GetParam().text;
  Reading r(layout);
  r.Read();
  EXPECT_FALSE(r.reader.EndOfInput);
  EXPECT_EQ(r.analysis.label, "rim 3");
  const double oxides[] = {42.1, 1.3, 13.2, 0, 0, 16.4, 0.3, 9.8, 11.5, 1.7, 0.8};
  // Compared exactly: the text has to give the same double as the literal above.
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(r.analysis.oxides[i], oxides[i - 1]) << layout;
  EXPECT_EQ(r.analysis.minerals[1], 0.14);
  EXPECT_EQ(r.analysis.minerals[4], 0.74);
  // The next line is the next label; no numbers follow it.
  EXPECT_THROW(r.Read(), IoError);
  // The label is stored before the numbers are read, so it is there even though the read failed.
  EXPECT_EQ(r.analysis.label, "next") << layout;
}

// The line ends between the numbers do not matter, and what follows the fifteenth number on its
// line is dropped. Unlike in the header, tabs do separate here.
INSTANTIATE_TEST_SUITE_P(
    ReadAnalysis, ReadAnalysisLayout,
    testing::Values(
        LayoutCase{"oxides and minerals on two lines",
                   "rim 3\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n"
                   "0.14 0.24 0.60 0.74\nnext\n"},
        LayoutCase{"one line with trailing text",
                   "rim 3\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8 0.14 0.24 0.60 0.74 "
                   "trailing text\nnext\n"},
        LayoutCase{"one number a line, CR LF",
                   "rim 3\r\n42.1\r\n1.3\r\n13.2\r\n0\r\n0\r\n16.4\r\n0.3\r\n9.8\r\n11.5\r\n"
                   "1.7\r\n0.8\r\n0.14\r\n0.24\r\n0.60\r\n0.74\r\nnext\r\n"},
        LayoutCase{"CR line ends and tabs",
                   "rim 3\r42.1\t1.3 13.2 0 0 16.4\r0.3 9.8 11.5 1.7 0.8\t"
                   "0.14 0.24 0.60 0.74\rnext\r"}),
    [](const auto& info) { return test::CaseName(info.param.what); });

TEST(ReadAnalysis, LabelLinesAndStaleOxides) {
  // Lines count LF, CR and CR LF alike; a header that leaves out an oxide
  // gives 0 there in every analysis, never the previous analysis' value.
  Reading r;
  r.Open(
      "SiO2 TiO2 Al2O3 Cr2O3 Total FeO MnO MgO CaO Na2O K2O\r\n"
      "a\r\n1 2 3 4 5 6 7 8 9 10 11\r12 13 14 15\n"
      "b\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n*\n");
  r.Read();
  // The number of the label's line, counted from 1 with the header included.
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

struct LabelCase {
  const char* what;
  std::string line;
  std::string label;
  // Whether the label ends the input, as one does whose first character after the blanks is a
  // star.
  bool end;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class ReadAnalysisLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(ReadAnalysisLabel, IsTheLineOrTheEnd) {
  const LabelCase& c = GetParam();
  Reading r(c.line + "\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
  r.Read();
  EXPECT_EQ(r.analysis.label, c.label) << c.line;
  EXPECT_EQ(r.reader.EndOfInput, c.end) << c.line;
  if (!c.end) {
    // The last of the fifteen numbers, so the label took its own line and nothing more.
    EXPECT_EQ(r.analysis.minerals[4], 15) << c.line;
  }
}

// The cut to 70 characters comes before the leading blanks are dropped: three blanks and 70
// letters make 73, the cut leaves 70, and 67 letters remain.
INSTANTIATE_TEST_SUITE_P(
    ReadAnalysis, ReadAnalysisLabel,
    testing::Values(LabelCase{"end marker after blanks", "   *", "*", true},
                    LabelCase{"end marker with words", "*end of data", "*end of data", true},
                    LabelCase{"star after a letter", "a*", "a*", false},
                    LabelCase{"blanks", "   ", "", false},
                    LabelCase{"tab kept", "  core 1\tzone", "core 1\tzone", false},
                    LabelCase{"cut to 70 characters", std::string(75, 'x'),
                              std::string(70, 'x'), false},
                    LabelCase{"leading blanks count", "   " + std::string(70, 'y'),
                              std::string(67, 'y'), false}),
    [](const auto& info) { return test::CaseName(info.param.what); });

struct FailureCase {
  const char* what;
  const char* body;
  // The code of the IoError, or 0 where the read should succeed.
  int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class ReadAnalysisFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReadAnalysisFailure, GivesItsCode) {
  Reading r(GetParam().body);
  EXPECT_EQ(ErrorCode(r), GetParam().code) << GetParam().body;
}

// Commas separate header names but not numbers, so "10," is refused. After an empty label line the
// next line is read for numbers, and "rim" is not one.
INSTANTIATE_TEST_SUITE_P(
    ReadAnalysis, ReadAnalysisFailure,
    testing::Values(
        FailureCase{"decimal comma", "x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 1,5\n", kInvalidInput},
        FailureCase{"comma after a number", "x\n1 2 3 4 5 6 7 8 9 10, 11 12 13 14 15\n",
                    kInvalidInput},
        FailureCase{"fifteen numbers", "x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", 0},
        // the 15th reads as 0 at the end
        FailureCase{"fourteen numbers and a line end", "x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n",
                    0},
        // nothing at all left
        FailureCase{"fourteen numbers and the end", "x\n1 2 3 4 5 6 7 8 9 10 11 12 13 14",
                    kInvalidInput},
        FailureCase{"a label only", "x\n", kInvalidInput},
        // empty label at the end, then no number
        FailureCase{"nothing", "", kInvalidInput},
        FailureCase{"empty label line", "\nrim 3\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n",
                    kInvalidInput}),
    [](const auto& info) { return test::CaseName(info.param.what); });

TEST(ReadNumber, LongFieldsAreSplitAfter255Characters) {
  TextInput in;
  in.OpenMemory(std::string(300, '1') + " 7");
  // The field of 300 digits comes back as two numbers, its first 255 digits and the remaining 45,
  // and reading then goes on with the 7.
  EXPECT_EQ(ReadNumber(in), std::stod(std::string(255, '1')));
  EXPECT_EQ(ReadNumber(in), std::stod(std::string(45, '1')));
  EXPECT_EQ(ReadNumber(in), 7);
  // With no character left the read fails, whereas white space before the end, as below, gives 0.
  // This is why fourteen numbers and a line end still make an analysis.
  EXPECT_THROW(ReadNumber(in), IoError);

  TextInput blanks;
  blanks.OpenMemory(" \n\t ");
  EXPECT_EQ(ReadNumber(blanks), 0);  // only white space left
}

}  // namespace
}  // namespace pelorix
