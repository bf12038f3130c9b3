#include "report/format.h"
#include "report/report.h"
#include "report/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "calc/average_pressure.h"
#include "test_support.h"

namespace pelorix {
namespace {

struct CountedCase {
  long long n;
  const char* text;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const CountedCase& c, std::ostream* os) { *os << c.n; }

class CountedTable : public testing::TestWithParam<CountedCase> {};

TEST_P(CountedTable, SaysTheNounInTheNumber) {
  EXPECT_EQ(Counted(GetParam().n, "analysis", "analyses"), GetParam().text) << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(Counted, CountedTable,
                         testing::Values(CountedCase{0, "0 analyses"}, CountedCase{1, "1 analysis"},
                                         CountedCase{2, "2 analyses"},
                                         CountedCase{-1, "-1 analyses"},
                                         CountedCase{1000000, "1000000 analyses"}),
                         [](const auto& info) {
                           return test::SpelledName(std::to_string(info.param.n));
                         });

// w is a minimum width, filled with blanks on the left; a longer text is never cut, as 1e20 with w
// = 1 shows. d is the number of decimals.
struct FixedCase {
  double x;
  int w;
  int d;
  const char* text;
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.x; }

constexpr double kInf = std::numeric_limits<double>::infinity();

const FixedCase kFixedCases[] = {
    // worked examples of the report's rounding rule
    {2.25, 6, 1, "   2.3"},
    {0.15, 6, 1, "   0.2"},
    {0.35, 6, 1, "   0.4"},
    {2.45, 6, 1, "   2.5"},
    {0.125, 6, 2, "  0.13"},
    {1.005, 6, 2, "  1.01"},
    {-0.04, 6, 1, "  -0.0"},
    {0, 6, 3, " 0.000"},
    {-12.345, 6, 2, "-12.35"},
    {99.96, 6, 1, " 100.0"},
    {std::nan(""), 6, 1, "   Nan"},
    {kInf, 5, 1, " +Inf"},
    {-kInf, 5, 0, " -Inf"},
    {1234.5, 6, 1, "1234.5"},
    {650.5, 5, 0, "  651"},
    {9.96, 4, 1, "10.0"},
    {0.0009, 6, 2, "  0.00"},
    {0.009, 6, 2, "  0.01"},
    {0.004, 6, 2, "  0.00"},
    {0.005, 6, 2, "  0.01"},  // D = 0.0050000000000000001
    {-0.0, 6, 1, "  -0.0"},
    {-0.0009, 6, 2, " -0.00"},
    // the near-tie rule only fires within the last digits of a tie
    {5.34992, 6, 1, "   5.3"},
    {14.4985, 5, 0, "   14"},
    {43.1249983, 6, 2, " 43.12"},
    {0.45, 6, 1, "   0.5"},    // D = 0.45000000000000001
    {1.45, 6, 1, "   1.5"},    // D = 1.4499999999999999
    {2.675, 6, 2, "  2.68"},   // D = 2.6749999999999998
    {0.349, 6, 1, "   0.3"},
    {0.3499999, 6, 1, "   0.3"},
    // no decimals, wide and tiny values
    {0.5, 3, 0, "  1"},
    {0.49, 3, 0, "  0"},
    {1e20, 1, 1, "100000000000000000000.0"},
    {123456789012345678.0, 1, 0, "123456789012345680"},
    {1e-300, 6, 3, " 0.000"},
    {std::numeric_limits<double>::denorm_min(), 1, 2, "0.00"},
    {-7.0, 6, 3, "-7.000"},
    {0.0001, 8, 4, "  0.0001"},
};

class FormatFixedTable : public testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedTable, RoundsAsTheReport) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FormatFixed(c.x, c.w, c.d), c.text) << "x=" << c.x << " w=" << c.w << " d=" << c.d;
}

// Named by the value, the width and the decimals: 2_point_25_w6_d1.
INSTANTIATE_TEST_SUITE_P(FormatFixed, FormatFixedTable, testing::ValuesIn(kFixedCases),
                         [](const auto& info) {
                           return test::NumberName(info.param.x) + "_w" + std::to_string(info.param.w) +
                                  "_d" + std::to_string(info.param.d);
                         });

TEST(FormatFixed, HugeValueIsWrittenWhole) {
  std::string text = FormatFixed(1.7976931348623157e308, 6, 2);
  // The largest double has 309 integer digits, and the point with two decimals adds 3. Only 17
  // digits are significant, so the other 292 are zeros rather than the double's exact expansion.
  EXPECT_EQ(text.size(), 309u + 3u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(17, 292), std::string(292, '0'));
  EXPECT_EQ(text.substr(309), ".00");
}

TEST(FormatInteger, Table) {
  EXPECT_EQ(FormatInteger(0, 6), "     0");
  EXPECT_EQ(FormatInteger(-42, 6), "   -42");
  EXPECT_EQ(FormatInteger(1234567, 6), "1234567");
  // The minimum has no positive counterpart in 64 bits, so code that negates first would overflow
  // here.
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min(), 6), "-9223372036854775808");
}

struct RoundCase {
  double x;
  std::int64_t n;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.x; }

constexpr std::int64_t kBad = std::numeric_limits<std::int64_t>::min();

const RoundCase kRoundCases[] = {
    {650.5, 650},   {651.5, 652},  {-650.5, -650}, {-0.5, 0},     {0.5, 0},
    {1.5, 2},       {2.4999, 2},   {716.89, 717},  {-273, -273},  {std::nan(""), kBad},
    {kInf, kBad},   {-kInf, kBad}, {9.3e18, kBad}, {-9223372036854775808.0, kBad},
    {9223372036854774784.0, 9223372036854774784},
};

class RoundHalfEvenTable : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTable, RoundsTiesToEvenAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(RoundHalfEven(GetParam().x), GetParam().n) << "x=" << GetParam().x;
}

INSTANTIATE_TEST_SUITE_P(RoundHalfEven, RoundHalfEvenTable, testing::ValuesIn(kRoundCases),
                         [](const auto& info) { return test::NumberName(info.param.x); });

}  // namespace
}  // namespace pelorix

namespace pelorix {
namespace {

// The shortcut for ordinary report values must round exactly as the
// 17-digit decimal rule does: values near ties, short decimals and their
// neighbouring doubles, random magnitudes.
TEST(FormatFixed, ShortcutAgreesWithTheDecimalRule) {
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^64, and the fixed seed makes each run repeat the same
    // values. The shift keeps the top 53 bits, which a double holds exactly.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  for (int n = 0; n < 300000; ++n) {
    const int d = static_cast<int>(next() % 7);
    double x;
    switch (n % 3) {
      case 0: {  // a decimal with d + 1 places: half a unit of place d
        const double scale = std::pow(10.0, d + 1);
        x = static_cast<double>(next() % 100000000) / scale;
        // Moves one double up or down: with d = 2, 12345 / 1000 = 12.345 becomes a neighbour just
        // beside the tie.
        x = std::nextafter(x, (next() & 1) ? INFINITY : -INFINITY);
        break;
      }
      case 1:
        x = static_cast<double>(next()) / 9007199254740992.0 * std::pow(10.0, next() % 16 - 8);
        break;
      default:
        // Three decimals plus half a unit of the third, such as 1.234 + 0.0005 = 1.2345, a tie
        // when d is 3.
        x = static_cast<double>(next() % 2000000) / 1000.0 + 0.0005;
        break;
    }
    if (next() & 1) x = -x;
    std::string fast, general;
    // Width 0 leaves out the padding, so only sign, digits and point are compared.
    AppendFixed(fast, x, 0, d);
    AppendFixedGeneral(general, x, 0, d);
    ASSERT_EQ(fast, general) << std::hexfloat << x << " d=" << d;
  }
}

// The report's "(limit 1.73)" is FitLimit95 of the average's degrees of
// freedom (barometers - 1) with two decimals, so another barometer count
// changes it with the window's limit.
TEST(Report, FitLimitTextIsTheLimitToTwoDecimals) {
  EXPECT_EQ(FitLimitText(), FormatFixed(FitLimit95(kBarometerCount - 1), 0, 2));
  EXPECT_EQ(FitLimitText(), "1.73");
}

struct FitLimitCase {
  int dof;
  const char* text;
};

void PrintTo(const FitLimitCase& c, std::ostream* os) { *os << c.dof; }

class FitLimitTextOf : public testing::TestWithParam<FitLimitCase> {};

// The limit of one, two and three degrees of freedom (two, three and four
// barometers).
TEST_P(FitLimitTextOf, DegreesOfFreedom) {
  EXPECT_EQ(FormatFixed(FitLimit95(GetParam().dof), 0, 2), GetParam().text) << GetParam().dof;
}

INSTANTIATE_TEST_SUITE_P(Report, FitLimitTextOf,
                         testing::Values(FitLimitCase{1, "1.96"}, FitLimitCase{2, "1.73"},
                                         FitLimitCase{3, "1.61"}),
                         [](const auto& info) { return "dof_" + std::to_string(info.param.dof); });

}  // namespace
}  // namespace pelorix
