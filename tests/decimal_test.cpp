// Our decimal conversions against the standard library's std::to_chars,
// std::from_chars and strtod.
#include "report/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace pelorix {
namespace {

double FromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, 8);
  return x;
}

std::uint64_t ToBits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, 8);
  return bits;
}

// Doubles to check the three forms with: special values, the ends of the
// range, ties of the 17th digit (m / 4 for an odd m near 4e15 has 18
// significant digits ending in 25 or 75), integers whose shortest digits are
// padded with zeros, powers of ten, and random bit patterns (a fifth of them
// subnormal).
std::vector<double> Doubles() {
  std::vector<double> xs = {
      0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1e22, 1e23, 1e-5, 1e-4, 123456.0, 1e16, 1e15,
      9007199254740993.0, 5e-324, -5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
      1.7976931348623157e308, -1.7976931348623157e308,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      2722858118820432896.0, 1e300, 0.3, 2.0 / 3, 100.0, 1000000.0, 0.001,
  };
  for (std::uint64_t m = 4000000000000001; m < 4000000000000400; m += 2) xs.push_back(m / 4.0);
  for (int e = -325; e <= 308; ++e) xs.push_back(std::pow(10.0, e));
  std::mt19937_64 g(2024);
  for (int i = 0; i < 8000; ++i) {
    std::uint64_t bits = g();
    if (i % 5 == 0) bits &= 0x800FFFFFFFFFFFFF;  // subnormal
    xs.push_back(FromBits(bits));
  }
  // Values as the results table holds them: moderate magnitudes.
  std::uniform_real_distribution<double> moderate(-30, 30);
  for (int i = 0; i < 4000; ++i) xs.push_back(std::exp(moderate(g)) * (i % 2 ? 1 : -1));
  return xs;
}

std::string Standard(double x, std::chars_format format, int precision) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, x, format, precision);
  return std::string(text, r.ptr);
}

std::string StandardShortest(double x) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

TEST(Decimal, ScientificAsToChars) {
  for (double x : Doubles()) {
    for (int precision : {16, 0, 5, 11}) {
      char text[kDecimalTextRoom];
      const std::string ours(text, FormatScientific(text, x, precision));
      ASSERT_EQ(ours, Standard(x, std::chars_format::scientific, precision))
          << std::hexfloat << x << " precision " << precision;
    }
  }
}

TEST(Decimal, GeneralAsToChars) {
  for (double x : Doubles()) {
    for (int precision : {17, 1, 6, 12}) {
      char text[kDecimalTextRoom];
      const std::string ours(text, FormatGeneral(text, x, precision));
      ASSERT_EQ(ours, Standard(x, std::chars_format::general, precision))
          << std::hexfloat << x << " precision " << precision;
    }
  }
}

TEST(Decimal, ShortestAsToChars) {
  for (double x : Doubles()) {
    char text[kDecimalTextRoom];
    const std::string ours(text, FormatShortest(text, x));
    ASSERT_EQ(ours, StandardShortest(x)) << std::hexfloat << x;
  }
}

// The reading of the C library (strtod: correctly rounded, overflow to
// infinity, underflow to a subnormal or zero), and std::from_chars where the
// result is in range.
::testing::AssertionResult ReadsAsTheLibrary(const std::string& text) {
  double ours = 0;
  if (!ParseDecimal(text, ours)) return ::testing::AssertionFailure() << text << ": rejected";
  const double c = std::strtod(text.c_str(), nullptr);
  if (ToBits(ours) != ToBits(c)) {
    return ::testing::AssertionFailure() << text << ": ours " << std::hexfloat << ours
                                         << ", strtod " << c;
  }
  double standard = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), standard);
  if (r.ec == std::errc() && ToBits(ours) != ToBits(standard)) {
    return ::testing::AssertionFailure() << text << ": ours " << std::hexfloat << ours
                                         << ", from_chars " << standard;
  }
  return ::testing::AssertionSuccess();
}

const char* const kDecimals[] = {
    "0", "-0", "0.0", "1", "1.", ".5", "0.1", "1e22", "1e23", "2.5e-324", "2.4703282292062328e-324",
    "2.4703282292062327e-324", "4.9406564584124654e-324", "1.7976931348623157e308",
    "1.7976931348623158e308", "1.797693134862315807e308", "1e309", "1e-400", "1e999999999",
    "1e-999999999", "00000123.4500000", "9007199254740993", "9007199254740993.0000000001",
    "0.000000000000000000000000000000000000000000000000001e51", "123456789012345678901234567890",
    "2.2250738585072011e-308", "2.2250738585072012e-308", "42.1", "13.2", "0.14",
};

class DecimalRead : public testing::TestWithParam<const char*> {};

TEST_P(DecimalRead, AsTheLibrary) { EXPECT_TRUE(ReadsAsTheLibrary(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalRead, testing::ValuesIn(kDecimals),
                         [](const auto& info) { return test::SpelledName(info.param); });

class DecimalRefused : public testing::TestWithParam<const char*> {};

TEST_P(DecimalRefused, IsNotADecimal) {
  const char* text = GetParam();
  double value = 7;
  EXPECT_FALSE(ParseDecimal(text, value)) << text;
  EXPECT_EQ(value, 7) << text;
}

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalRefused,
                         testing::Values("", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "+1",
                                         "inf", "0x10", "1 "),
                         [](const auto& info) { return test::SpelledName(info.param); });

// The exact middles between neighbouring doubles (written with all their
// digits by printf from long double, where the middle is exact), and the
// decimals just below and above them: ties to even, and digits far beyond
// the 17th that decide.
TEST(Decimal, ReadsMiddlesBetweenDoubles) {
  std::mt19937_64 g(99);
  for (int i = 0; i < 400; ++i) {
    std::uint64_t bits = g() & 0x7FFFFFFFFFFFFFFF;
    if (i % 4 == 0) bits &= 0x000FFFFFFFFFFFFF;  // subnormal
    if ((bits >> 52) == 0x7FF) continue;
    const double a = FromBits(bits), b = FromBits(bits + 1);
    const long double middle = (static_cast<long double>(a) + b) / 2;
    char text[1200];
    std::snprintf(text, sizeof text, "%.800Le", middle);
    std::string exact = text;
    // Drop the trailing zeros of the mantissa.
    const std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e), exponent = exact.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    EXPECT_TRUE(ReadsAsTheLibrary(mantissa + exponent));
    EXPECT_TRUE(ReadsAsTheLibrary(mantissa + "000000001" + exponent));
    std::string lower = mantissa;
    std::size_t k = lower.size() - 1;
    while (lower[k] == '0' || lower[k] == '.') --k;
    --lower[k];  // the last nonzero digit less one: just below the middle
    EXPECT_TRUE(ReadsAsTheLibrary(lower + "9999" + exponent));
  }
}

// Random decimals of 1 to 1000 digits, with exponents over the whole range.
TEST(Decimal, ReadsRandomDecimals) {
  std::mt19937_64 g(123);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(i % 10 == 0 ? g() % 1000 : g() % 25);
    const int point = static_cast<int>(g() % (digits + 1));
    std::string text = g() % 2 ? "-" : "";
    for (int k = 0; k < digits; ++k) {
      if (k == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + g() % 10));
    }
    text.push_back('e');
    text.append(std::to_string(static_cast<int>(g() % 700) - 350));
    ASSERT_TRUE(ReadsAsTheLibrary(text));
  }
}

// Every double's shortest and 17-digit forms read back as the double.
TEST(Decimal, RoundTrips) {
  for (double x : Doubles()) {
    if (std::isnan(x) || std::isinf(x)) continue;
    char text[kDecimalTextRoom];
    double back = 0;
    ASSERT_TRUE(ParseDecimal(std::string(text, FormatShortest(text, x)), back));
    EXPECT_EQ(ToBits(back), ToBits(x)) << std::hexfloat << x;
    ASSERT_TRUE(ParseDecimal(std::string(text, FormatGeneral(text, x, 17)), back));
    EXPECT_EQ(ToBits(back), ToBits(x)) << std::hexfloat << x;
  }
}

// ToChars is the standard library's or ours, by the build option: either way
// the text of the standard library.
TEST(Decimal, ToCharsGivesTheStandardText) {
  for (double x : {0.1, -1234.5678, 5e-324, 1e22, 2722858118820432896.0}) {
    char text[40];
    auto r = ToChars(text, text + sizeof text, x);
    EXPECT_EQ(std::string(text, r.ptr), StandardShortest(x));
    r = ToChars(text, text + sizeof text, x, std::chars_format::general, 17);
    EXPECT_EQ(std::string(text, r.ptr), Standard(x, std::chars_format::general, 17));
    char small[4];
    r = ToChars(small, small + sizeof small, x, std::chars_format::scientific, 16);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
  }
}

}  // namespace
}  // namespace pelorix
