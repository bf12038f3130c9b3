#include "report/format.h"
#include "report/report.h"
#include "report/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calc/average_pressure.h"

namespace pelorix {
namespace {

struct FixedCase {
  double x;
  int w;
  int d;
  const char* text;
};

TEST(Counted, Table) {
  const struct {
    long long n;
    const char* text;
  } cases[] = {{0, "0 analyses"}, {1, "1 analysis"}, {2, "2 analyses"}, {-1, "-1 analyses"},
               {1000000, "1000000 analyses"}};
  for (const auto& c : cases) EXPECT_EQ(Counted(c.n, "analysis", "analyses"), c.text) << c.n;
}

TEST(FormatFixed, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const FixedCase cases[] = {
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
      {inf, 5, 1, " +Inf"},
      {-inf, 5, 0, " -Inf"},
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
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.x, c.w, c.d), c.text)
        << "x=" << c.x << " w=" << c.w << " d=" << c.d;
  }
}

TEST(FormatFixed, HugeValueIsWrittenWhole) {
  std::string text = FormatFixed(1.7976931348623157e308, 6, 2);
  EXPECT_EQ(text.size(), 309u + 3u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(17, 292), std::string(292, '0'));
  EXPECT_EQ(text.substr(309), ".00");
}

TEST(FormatInteger, Table) {
  EXPECT_EQ(FormatInteger(0, 6), "     0");
  EXPECT_EQ(FormatInteger(-42, 6), "   -42");
  EXPECT_EQ(FormatInteger(1234567, 6), "1234567");
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min(), 6), "-9223372036854775808");
}

TEST(RoundHalfEven, Table) {
  const std::int64_t bad = std::numeric_limits<std::int64_t>::min();
  const struct {
    double x;
    std::int64_t n;
  } cases[] = {
      {650.5, 650},   {651.5, 652},  {-650.5, -650}, {-0.5, 0},     {0.5, 0},
      {1.5, 2},       {2.4999, 2},   {716.89, 717},  {-273, -273},  {std::nan(""), bad},
      {std::numeric_limits<double>::infinity(), bad},
      {-std::numeric_limits<double>::infinity(), bad},
      {9.3e18, bad},  {-9223372036854775808.0, bad}, {9223372036854774784.0, 9223372036854774784},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.n) << "x=" << c.x;
}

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
        x = std::nextafter(x, (next() & 1) ? INFINITY : -INFINITY);
        break;
      }
      case 1:
        x = static_cast<double>(next()) / 9007199254740992.0 * std::pow(10.0, next() % 16 - 8);
        break;
      default:
        x = static_cast<double>(next() % 2000000) / 1000.0 + 0.0005;
        break;
    }
    if (next() & 1) x = -x;
    std::string fast, general;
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
  const struct {
    int dof;
    const char* text;
  } cases[] = {{1, "1.96"}, {2, "1.73"}, {3, "1.61"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(FitLimit95(c.dof), 0, 2), c.text) << c.dof;
}

}  // namespace
}  // namespace pelorix
