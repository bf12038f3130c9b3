// The software 80-bit type against the x87 unit, bit for bit, and its
// logarithm against a quadruple-precision reference.
#include "calc/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef PELORIX_HAVE_QUADMATH
#include <quadmath.h>
#endif

#include "test_support.h"

namespace pelorix {
namespace {

// Constants are converted at compile time; these would not compile if the
// conversion were not a constant expression.
static_assert(SoftExtended::Decimal("0.5").SignExponent() == 0x3FFE);
static_assert(SoftExtended::Decimal("0.5").Significand() == SoftExtended::kIntegerBit);
static_assert(SoftExtended::Decimal("-2").SignExponent() == 0xC000);

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

std::string Hex(SoftExtended a) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", a.SignExponent(),
                static_cast<unsigned long long>(a.Significand()));
  return text;
}

bool SameBits(SoftExtended a, SoftExtended b) {
  return a.SignExponent() == b.SignExponent() && a.Significand() == b.Significand();
}


// The 80 bits of an x87 long double.
SoftExtended FromHardware(long double x) {
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  std::memcpy(&significand, &x, 8);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&x) + 8, 2);
  return SoftExtended::FromBits(signExponent, significand);
}

long double ToHardware(SoftExtended a) {
  long double x = 0;
  const std::uint64_t significand = a.Significand();
  const std::uint16_t signExponent = a.SignExponent();
  std::memcpy(&x, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &signExponent, 2);
  return x;
}

SoftExtended Bits(std::uint16_t signExponent, std::uint64_t significand) {
  return SoftExtended::FromBits(signExponent, significand);
}

constexpr std::uint64_t kTop = SoftExtended::kIntegerBit;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Operands at the edges of the format: zeros, denormals, the normal range's
// ends, infinities, quiet and signaling NaNs with payloads, values whose
// sums and products are ties, and both signs of each.
std::vector<SoftExtended> EdgeOperands() {
  const SoftExtended positive[] = {
      Bits(0, 0),                               // 0
      Bits(0, 1),                               // least denormal, 2^-16445
      Bits(0, 2),
      Bits(0, 3),
      Bits(0, kTop - 1),                        // largest denormal
      Bits(0, kTop >> 1),
      Bits(1, kTop),                            // least normal, 2^-16382
      Bits(1, kTop | 1),
      Bits(2, kTop),
      Bits(63, kTop | 0x5555),                  // where a product underflows
      Bits(0x3FFF, kTop),                       // 1
      Bits(0x3FFF, kTop | 1),                   // 1 + 2^-63
      Bits(0x3FFE, kAllOnes),                   // 1 - 2^-64
      Bits(0x3FFF, kAllOnes),                   // 2 - 2^-63
      Bits(0x3FBF, kTop),                       // 2^-64: half an ulp of 1
      Bits(0x3FC0, kTop | 1),                   // just above
      Bits(0x3FFF, 0xC000000000000000),         // 1.5
      Bits(0x3FFF, 0xAAAAAAAAAAAAAAAB),         // 4/3 rounded
      Bits(0x4000, 0xB504F333F9DE6484),         // about 2 sqrt 2
      Bits(0x3FFF + 32, 0x8000000100000000),    // (2^32 + 1) 2^1: a square is a tie
      Bits(0x7FFE, kAllOnes),                   // largest finite
      Bits(0x7FFE, kTop),
      Bits(0x7FFD, kAllOnes),
      Bits(0x7FFF, kTop),                       // infinity
      Bits(0x7FFF, 0xC000000000000000),         // quiet NaN (the indefinite's payload)
      Bits(0x7FFF, 0xC000000000001234),         // quiet NaN with a payload
      Bits(0x7FFF, 0xFFFFFFFFFFFFFFFF),
      Bits(0x7FFF, 0x8000000000000001),         // signaling NaNs
      Bits(0x7FFF, 0xA000000000000000),
  };
  std::vector<SoftExtended> all;
  for (SoftExtended a : positive) {
    all.push_back(a);
    all.push_back(-a);
  }
  return all;
}

// Random operands: a mix of exponent classes so that every path is taken
// (denormals, the overflow and underflow edges, near neighbours for
// cancellation, huge exponent differences, NaNs).
class RandomOperands {
 public:
  explicit RandomOperands(std::uint64_t seed) : g_(seed) {}

  SoftExtended Next() {
    std::uint64_t m = g_();
    int e = 0;
    switch (g_() % 10) {
      case 0: e = 0; break;                                       // denormal
      case 1: e = 1 + static_cast<int>(g_() % 80); break;         // near underflow
      case 2: e = 0x7FFE - static_cast<int>(g_() % 80); break;    // near overflow
      case 3: e = 0x7FFF; break;                                  // infinity or NaN
      case 4: e = 1 + static_cast<int>(g_() % 0x7FFE); break;     // anywhere
      default: e = 0x3FFF - 40 + static_cast<int>(g_() % 80); break;
    }
    if (e != 0) {
      m |= kTop;
    } else {
      m &= ~kTop;
    }
    if (e == 0x7FFF && g_() % 3 == 0) m = kTop;                   // infinity
    if (g_() % 16 == 0) m = (m & ~std::uint64_t{0xFFFF}) | (g_() % 4);  // short significands
    const std::uint16_t sign = g_() % 2 ? 0x8000 : 0;
    return Bits(static_cast<std::uint16_t>(sign | e), m);
  }

  // An operand close to a: a few last bits changed, same or other sign, the
  // same or a neighbouring exponent (cancellation, ties).
  SoftExtended Near(SoftExtended a) {
    std::uint16_t se = a.SignExponent();
    if (g_() % 2) se ^= 0x8000;
    const int e = se & 0x7FFF;
    if (e > 1 && e < 0x7FFE && g_() % 4 == 0) se = static_cast<std::uint16_t>(se + (g_() % 3) - 1);
    std::uint64_t m = a.Significand() ^ (g_() % 8);
    if ((se & 0x7FFF) != 0) m |= kTop;
    return Bits(se, m);
  }

  std::uint64_t Word() { return g_(); }

 private:
  std::mt19937_64 g_;
};

// Every binary operation and comparison of a and b in both implementations.
// The hardware operands are volatile, so that the compiler cannot fold the
// operations at compile time.
::testing::AssertionResult AgreeWithHardware(SoftExtended a, SoftExtended b) {
  volatile long double x = ToHardware(a), y = ToHardware(b);
  struct {
    const char* name;
    SoftExtended soft;
    long double hard;
  } results[] = {
      {"+", a + b, x + y},
      {"-", a - b, x - y},
      {"*", a * b, x * y},
      {"/", a / b, x / y},
  };
  for (const auto& r : results) {
    if (!SameBits(r.soft, FromHardware(r.hard))) {
      return ::testing::AssertionFailure() << Hex(a) << " " << r.name << " " << Hex(b)
                                           << ": soft " << Hex(r.soft) << ", x87 "
                                           << Hex(FromHardware(r.hard));
    }
  }
  const struct {
    const char* name;
    bool soft, hard;
  } comparisons[] = {
      {"==", a == b, x == y}, {"<", a < b, x < y},   {"<=", a <= b, x <= y},
      {">", a > b, x > y},    {">=", a >= b, x >= y},
  };
  for (const auto& c : comparisons) {
    if (c.soft != c.hard) {
      return ::testing::AssertionFailure() << Hex(a) << " " << c.name << " " << Hex(b)
                                           << ": soft " << c.soft << ", x87 " << c.hard;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(SoftExtended, EdgeOperandsPairwise) {
  const std::vector<SoftExtended> operands = EdgeOperands();
  for (SoftExtended a : operands) {
    for (SoftExtended b : operands) EXPECT_TRUE(AgreeWithHardware(a, b));
  }
}

TEST(SoftExtended, RandomOperands) {
  RandomOperands random(20240607);
  int failures = 0;
  for (int i = 0; i < 1000000 && failures < 10; ++i) {
    const SoftExtended a = random.Next();
    const SoftExtended b = i % 4 == 0 ? random.Near(a) : random.Next();
    const auto agree = AgreeWithHardware(a, b);
    if (!agree) ++failures;
    EXPECT_TRUE(agree);
  }
}

// Operands 0 to 140 binades apart, of either sign, with significands that
// are a single bit, the integer bit and the last, full, or random: the
// smaller operand's bits below the second word (the sticky bit of the inline
// + and -) and the cancellations of operands a binade or less apart.
TEST(SoftExtended, OperandsEveryDistanceApart) {
  RandomOperands random(7);
  std::vector<std::uint64_t> significands = {kTop, kTop | 1, kAllOnes, kTop | 2};
  for (int k = 0; k < 12; ++k) significands.push_back(kTop | random.Word());
  int failures = 0;
  for (int d = 0; d <= 140 && failures < 10; ++d) {
    for (const std::uint64_t ma : significands) {
      for (const std::uint64_t mb : significands) {
        for (int signs = 0; signs < 4; ++signs) {
          const int signA = signs & 1 ? 0x8000 : 0, signB = signs & 2 ? 0x8000 : 0;
          const SoftExtended a = Bits(static_cast<std::uint16_t>(signA | 0x4100), ma);
          const SoftExtended b = Bits(static_cast<std::uint16_t>(signB | (0x4100 - d)), mb);
          const auto agree = AgreeWithHardware(a, b);
          const auto reversed = AgreeWithHardware(b, a);
          if (!agree || !reversed) ++failures;
          EXPECT_TRUE(agree) << d << " binades apart";
          EXPECT_TRUE(reversed) << d << " binades apart";
        }
      }
    }
  }
}

// Two operands, each operation of which the soft type computes as the
// hardware does.
struct OperandCase {
  const char* what;
  SoftExtended a, b;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const OperandCase& c, std::ostream* os) { *os << c.what; }

class TiesToEven : public testing::TestWithParam<OperandCase> {};

std::string OperandCaseName(const testing::TestParamInfo<OperandCase>& info) {
  return test::CaseName(info.param.what);
}

// Exact ties of each operation: the hardware and the soft type round them to
// the even neighbour.
std::vector<OperandCase> TieCases() {
  const SoftExtended one = Bits(0x3FFF, kTop), halfUlp = Bits(0x3FBF, kTop);
  const SoftExtended oddOne = Bits(0x3FFF, kTop | 1);
  const SoftExtended square = Bits(0x3FFF, 0x8000000100000000);  // (1 + 2^-32)
  const SoftExtended denormalHalf = Bits(0, 1);                   // times 0.5: a tie at 0
  const SoftExtended halfValue = Bits(0x3FFE, kTop);
  return {
      {"one and half an ulp", one, halfUlp},
      {"odd significand and half an ulp", oddOne, halfUlp},
      {"both negative", -oddOne, -halfUlp},
      {"square of 1 plus 2 to the minus 32", square, square},
      {"least denormal and a half", denormalHalf, halfValue},
      {"three least denormals and a half", Bits(0, 3), halfValue},
      {"one and minus a quarter ulp", one, -Bits(0x3FBE, kTop)},
  };
}

TEST_P(TiesToEven, AgreeWithHardware) {
  EXPECT_TRUE(AgreeWithHardware(GetParam().a, GetParam().b));
}

INSTANTIATE_TEST_SUITE_P(SoftExtended, TiesToEven, testing::ValuesIn(TieCases()),
                         OperandCaseName);

// Quotients of normal numbers at the edges of the inline division: equal
// significands, a quotient word of all ones that rounds up into the next
// binade, and results at the largest finite value, beyond it, at the least
// normal and below it (where the general path takes over).
std::vector<OperandCase> DivisionEdgeCases() {
  const SoftExtended one = Bits(0x3FFF, kTop), belowTwo = Bits(0x3FFF, kAllOnes);
  const SoftExtended justAboveOne = Bits(0x3FFF, kTop | 1);
  const SoftExtended largest = Bits(0x7FFE, kAllOnes), least = Bits(1, kTop);
  return {
      {"one by one", one, one},
      {"below two by itself", belowTwo, belowTwo},
      // all ones and a remainder near the divisor
      {"below two by just above one", belowTwo, justAboveOne},
      {"below two by one and two ulps", belowTwo, Bits(0x3FFF, kTop | 2)},
      // the dividend the smaller significand
      {"one by below two", one, belowTwo},
      {"alternating bits", Bits(0x3FFF, 0xAAAAAAAAAAAAAAAB), Bits(0x3FFE, 0xAAAAAAAAAAAAAAAA)},
      {"largest by one", largest, one},
      // just beyond the largest: infinity
      {"largest by just below one", largest, Bits(0x3FFE, kAllOnes)},
      {"largest by a half", largest, Bits(0x3FFE, kTop)},
      {"least normal by one", least, one},
      // just below the least normal: a denormal
      {"least normal by just above one", least, justAboveOne},
      {"least normal by two", least, Bits(0x4000, kTop)},
      {"all ones at the least exponent", Bits(1, kAllOnes), Bits(0x3FFF, kAllOnes)},
      {"a large quotient", Bits(0x4000 + 16000, kTop | 12345), Bits(0x3FFF - 300, kAllOnes)},
      {"a small quotient", Bits(0x3FFF - 16000, kAllOnes), Bits(0x3FFF + 383, kTop | 7)},
  };
}

class DivisionEdge : public testing::TestWithParam<OperandCase> {};

TEST_P(DivisionEdge, AgreesWithHardwareEitherWay) {
  const OperandCase& c = GetParam();
  EXPECT_TRUE(AgreeWithHardware(c.a, c.b));
  EXPECT_TRUE(AgreeWithHardware(-c.b, c.a));
}

INSTANTIATE_TEST_SUITE_P(SoftExtended, DivisionEdge, testing::ValuesIn(DivisionEdgeCases()),
                         OperandCaseName);

TEST(SoftExtended, DivisionNearTheEndsOfTheNormalRange) {
  // Random significands at every exponent difference that keeps the
  // quotient near either end of the normal range.
  RandomOperands random(23);
  for (int i = 0; i < 20000; ++i) {
    const int shift = static_cast<int>(random.Word() % 6) - 3;
    const SoftExtended a = Bits(static_cast<std::uint16_t>(0x7FFE + (shift < 0 ? shift : 0)),
                                kTop | random.Word());
    const SoftExtended b = Bits(static_cast<std::uint16_t>(0x3FFF + shift), kTop | random.Word());
    const SoftExtended c = Bits(static_cast<std::uint16_t>(1 + (shift > 0 ? shift : 0)),
                                kTop | random.Word());
    EXPECT_TRUE(AgreeWithHardware(a, b));
    EXPECT_TRUE(AgreeWithHardware(c, b));
  }
}

TEST(SoftExtended, NegationAndAbs) {
  for (SoftExtended a : EdgeOperands()) {
    volatile long double x = ToHardware(a);
    EXPECT_TRUE(SameBits(-a, FromHardware(-x))) << Hex(a);
    EXPECT_TRUE(SameBits(Abs(a), FromHardware(std::fabs(x)))) << Hex(a);
  }
}

TEST(SoftExtended, FromDouble) {
  std::vector<std::uint64_t> patterns = {
      0, 0x8000000000000000, 1, 0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
      0x3FF0000000000000, 0x7FF0000000000000, 0xFFF0000000000000,
      0x7FF8000000000000, 0xFFF8000000000123, 0x7FF0000000000001,  // quiet and signaling NaNs
      0x7FF4000000000000,
  };
  std::mt19937_64 g(7);
  for (int i = 0; i < 200000; ++i) patterns.push_back(g());
  for (std::uint64_t bits : patterns) {
    double d;
    std::memcpy(&d, &bits, 8);
    volatile double vd = d;
    const long double hard = vd;
    EXPECT_TRUE(SameBits(SoftExtended(d), FromHardware(hard))) << std::hex << bits;
  }
}

TEST(SoftExtended, ToDouble) {
  std::vector<SoftExtended> values = EdgeOperands();
  // Around the double range's ends: overflow, the least normal, the
  // subnormals and half the least subnormal, with ties at each.
  for (int e : {0x3FFF + 1023, 0x3FFF + 1024, 0x3FFF - 1022, 0x3FFF - 1023, 0x3FFF - 1060,
                0x3FFF - 1074, 0x3FFF - 1075, 0x3FFF - 1076}) {
    for (std::uint64_t m : {kTop, kAllOnes, kTop | 0x400, kTop | 0x401, kTop | 0xC00,
                            kTop | 0x3FF, 0xFFFFFFFFFFFFF800, 0xFFFFFFFFFFFFFC00}) {
      values.push_back(Bits(static_cast<std::uint16_t>(e), m));
      values.push_back(-Bits(static_cast<std::uint16_t>(e), m));
    }
  }
  RandomOperands random(11);
  for (int i = 0; i < 200000; ++i) {
    SoftExtended a = random.Next();
    // Half of them within the double range and just beyond it.
    if (i % 2 == 0 && !a.IsNaN() && !a.IsInf() && !a.IsZero()) {
      const int e = 0x3FFF - 1090 + static_cast<int>(random.Word() % 2130);
      a = Bits(static_cast<std::uint16_t>((a.SignExponent() & 0x8000) | e),
               a.Significand() | kTop);
    }
    values.push_back(a);
  }
  for (SoftExtended a : values) {
    volatile long double x = ToHardware(a);
    const double hard = x;
    const double soft = static_cast<double>(a);
    EXPECT_EQ(0, std::memcmp(&hard, &soft, 8)) << Hex(a) << ": soft " << soft << ", x87 " << hard;
  }
}

TEST(SoftExtended, FromInt) {
  std::vector<int> values = {0, 1, -1, 2, 3, 273, -273, INT_MAX, INT_MIN, INT_MIN + 1, 1 << 30};
  std::mt19937 g(3);
  for (int i = 0; i < 10000; ++i) values.push_back(static_cast<int>(g()));
  for (int i : values) {
    volatile int vi = i;
    const long double hard = vi;
    EXPECT_TRUE(SameBits(SoftExtended(i), FromHardware(hard))) << i;
  }
}

// Each decimal constant of the calculation, converted by the compiler as an L
// literal and by the soft type from its text.
#define PELORIX_CONSTANT(decimal) {#decimal, decimal##L}

struct ConstantCase {
  const char* text;
  long double literal;
};

void PrintTo(const ConstantCase& c, std::ostream* os) { *os << c.text; }

const ConstantCase kConstants[] = {
    PELORIX_CONSTANT(0.0083143), PELORIX_CONSTANT(0.12),   PELORIX_CONSTANT(0.00038),
    PELORIX_CONSTANT(0.1225),    PELORIX_CONSTANT(20.8),   PELORIX_CONSTANT(20.3),
    PELORIX_CONSTANT(11.4),      PELORIX_CONSTANT(11.1),   PELORIX_CONSTANT(88.3),
    PELORIX_CONSTANT(35.8),      PELORIX_CONSTANT(7.082),  PELORIX_CONSTANT(0.0454),
    PELORIX_CONSTANT(29.3),      PELORIX_CONSTANT(2.6),    PELORIX_CONSTANT(49.2),
    PELORIX_CONSTANT(4.189),     PELORIX_CONSTANT(0.1729), PELORIX_CONSTANT(35.3),
    PELORIX_CONSTANT(5.8),       PELORIX_CONSTANT(55.2),   PELORIX_CONSTANT(3.6),
    PELORIX_CONSTANT(38.8),      PELORIX_CONSTANT(7.89),   PELORIX_CONSTANT(0.0578),
    PELORIX_CONSTANT(0.7224),    PELORIX_CONSTANT(17.9),   PELORIX_CONSTANT(49.8),
    PELORIX_CONSTANT(273.0),     PELORIX_CONSTANT(0.01),   PELORIX_CONSTANT(0.015),
    PELORIX_CONSTANT(1e-4),      PELORIX_CONSTANT(1e-6),   PELORIX_CONSTANT(1e-5),
    PELORIX_CONSTANT(1e-9),
};

class DecimalConstant : public testing::TestWithParam<ConstantCase> {};

// Each read from its decimal text gives the bits of its long double literal.
TEST_P(DecimalConstant, OfTheCalculation) {
  const ConstantCase& c = GetParam();
  EXPECT_TRUE(SameBits(SoftExtended::FromDecimal(c.text), FromHardware(c.literal))) << c.text;
}

INSTANTIATE_TEST_SUITE_P(SoftExtended, DecimalConstant, testing::ValuesIn(kConstants),
                         [](const auto& info) { return test::SpelledName(info.param.text); });

// Random decimals of up to 19 digits and exponents from -19 to 19 against the
// C library's strtold, which rounds correctly to the x87 format.
TEST(SoftExtended, RandomDecimals) {
  std::mt19937_64 g(5);
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(g() % 19);
    const int point = static_cast<int>(g() % (digits + 1));
    std::string text = g() % 2 ? "-" : "";
    for (int k = 0; k < digits; ++k) {
      if (k == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + g() % 10));
    }
    if (g() % 2) {
      text.push_back('e');
      text.append(std::to_string(static_cast<int>(g() % 39) - 19));
    }
    const SoftExtended soft = SoftExtended::FromDecimal(text.c_str());
    EXPECT_TRUE(SameBits(soft, FromHardware(std::strtold(text.c_str(), nullptr))))
        << text << ": soft " << Hex(soft);
  }
}

// --- The logarithm ------------------------------------------------------------

TEST(SoftExtendedLog, SpecialValuesAsTheX87Unit) {
  for (SoftExtended a : EdgeOperands()) {
    if (!(a.IsNaN() || a.IsInf() || a.IsZero() || a.IsNegative())) continue;
    volatile long double x = ToHardware(a);
    const long double hard = std::log(x);
    EXPECT_TRUE(SameBits(Log(a), FromHardware(hard)))
        << Hex(a) << ": soft " << Hex(Log(a)) << ", x87 " << Hex(FromHardware(hard));
  }
  EXPECT_TRUE(SameBits(Log(Bits(0x3FFF, kTop)), Bits(0, 0)));  // log 1 = +0
}

// Arguments near 1 whose logarithms lie very close to the middle between two
// extended numbers (1.95e-18 of a unit for two of them), one whose rounding
// a 65-bit window once got wrong, and denormals (beyond the quadruple-
// precision check below); the expected values come from a 1200-bit
// evaluation.
struct LogCase {
  const char* name;
  std::uint64_t significand;
  int exponent;  // the argument is significand * 2^exponent
  std::uint16_t signExponent;
  std::uint64_t logSignificand;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

const LogCase kHardLogs[] = {
    {"1 + 2^-63", 0x8000000000000001, -63, 0x3fbf, 0xffffffffffffffff},
    {"1 + 3 * 2^-63", 0x8000000000000003, -63, 0x3fc1, 0xbffffffffffffffe},
    {"1 + 6 * 2^-63", 0x8000000000000006, -63, 0x3fc2, 0xbffffffffffffffc},
    {"1 + 40 * 2^-63", 0x8000000000000028, -63, 0x3fc5, 0x9fffffffffffffe7},
    {"1 - 2^-64", 0xffffffffffffffff, -64, 0xbfbf, 0x8000000000000000},
    {"1 - 12 * 2^-64", 0xfffffffffffffff4, -64, 0xbfc2, 0xc000000000000005},
    {"2.7654387883823300007", 0xb0fcf2f8cc494556, -62, 0x3fff, 0x8233965247f5e269},
    {"2^-16445", 1, -16445, 0xc00c, 0xb21b38b6aa03736c},
    {"3 * 2^-16445", 0x3, -16445, 0xc00c, 0xb216d3bc0b5832a9},
    {"0x123456789 * 2^-16445", 0x123456789, -16445, 0xc00c, 0xb1c1fb7de86ff5df},
    {"largest denormal", 0x7fffffffffffffff, -16445, 0xc00c, 0xb16c8c671210eb30},
    {"largest", 0xffffffffffffffff, 16320, 0x400c, 0xb17217f7d1cf79ac},
};

class SoftExtendedHardLog : public testing::TestWithParam<LogCase> {};

TEST_P(SoftExtendedHardLog, IsCorrectlyRounded) {
  const LogCase& c = GetParam();
  const SoftExtended x = SoftExtended::RoundPack(false, c.exponent, c.significand);
  EXPECT_TRUE(SameBits(Log(x), Bits(c.signExponent, c.logSignificand)))
      << c.name << ": " << Hex(Log(x));
}

// Named by the argument in words: 1_plus_3_times_2_to_the_minus_63.
INSTANTIATE_TEST_SUITE_P(SoftExtendedLog, SoftExtendedHardLog, testing::ValuesIn(kHardLogs),
                         [](const auto& info) {
                           std::string words;
                           for (const char* c = info.param.name; *c; ++c) {
                             switch (*c) {
                               case '+': words += " plus "; break;
                               case '-': words += " minus "; break;
                               case '*': words += " times "; break;
                               case '^': words += " to the "; break;
                               default: words += *c;
                             }
                           }
                           return test::CaseName(words);
                         });

// The table-driven first try against the series alone: the ideal-activity
// constants, the whole format, and arguments on both sides of 1 and of the
// tables' boundaries (m just below and above 1 + j/128).
TEST(SoftExtendedLog, TablesAgreeWithTheSeries) {
  std::mt19937_64 g(99);
  std::uniform_real_distribution<double> exponent(-12, 12);
  std::vector<SoftExtended> xs;
  for (int i = 0; i < 100000; ++i) xs.push_back(SoftExtended(std::exp(exponent(g))));
  for (int i = 0; i < 50000; ++i) {
    xs.push_back(Bits(static_cast<std::uint16_t>(1 + g() % 0x7FFE), g() | kTop));
  }
  for (std::uint64_t j = 0; j < 128; ++j) {
    const std::uint64_t edge = kTop | (j << 56);
    for (std::uint64_t d = 0; d < 64; ++d) {
      xs.push_back(Bits(0x3FFF, edge + d));
      xs.push_back(Bits(0x3FFE, edge - d - 1 < kTop ? kTop : edge - d - 1));
      xs.push_back(Bits(0x4010, edge + (g() >> 8)));
    }
  }
  for (std::uint64_t d = 1; d < 5000; ++d) {
    xs.push_back(Bits(0x3FFF, kTop + d * d));       // just above 1
    xs.push_back(Bits(0x3FFE, kAllOnes - d * d));  // just below 1
  }
  int failures = 0;
  for (SoftExtended x : xs) {
    const bool same = SameBits(Log(x), LogExact(x));
    if (!same && ++failures > 10) break;
    EXPECT_TRUE(same) << "log " << Hex(x) << ": " << Hex(Log(x)) << " against "
                      << Hex(LogExact(x));
  }
}

#ifdef PELORIX_HAVE_QUADMATH

// True when y is the extended number nearest to ln x: x lies strictly between
// exp of the middles below and above y. exp is taken in quadruple precision
// (113 bits), as expm1 between 1/2 and 2 so that x - 1 stays exact;
// *undecided is set when x is too close to either bound for that precision
// to tell. x must be normal (quadruple precision holds no exp below 2^-16382
// to 113 bits).
bool IsNearestLog(SoftExtended x, SoftExtended y, bool* undecided) {
  const long double yh = ToHardware(y);
  const __float128 below = (static_cast<__float128>(yh) + nextafterl(yh, -INFINITY)) / 2;
  const __float128 above = (static_cast<__float128>(yh) + nextafterl(yh, INFINITY)) / 2;
  const __float128 xq = ToHardware(x);
  const bool nearOne = xq > 0.5 && xq < 2;
  const __float128 target = nearOne ? xq - 1 : xq;
  const __float128 low = nearOne ? expm1q(below) : expq(below);
  const __float128 high = nearOne ? expm1q(above) : expq(above);
  const __float128 tolerance = fabsq(target) * 1e-31;
  *undecided = fabsq(target - low) < tolerance || fabsq(high - target) < tolerance;
  return low < target && target < high;
}

::testing::AssertionResult CorrectlyRounded(SoftExtended x) {
  bool undecided = false;
  const SoftExtended y = Log(x);
  if (IsNearestLog(x, y, &undecided) || undecided) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "log " << Hex(x) << " = " << Hex(y);
}

// The ideal-activity constants K of the equilibria lie between about e^-12
// and e^12; the same check over the whole format and just around 1.
TEST(SoftExtendedLog, CorrectlyRounded) {
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> exponent(-12, 12);
  for (int i = 0; i < 100000; ++i) EXPECT_TRUE(CorrectlyRounded(SoftExtended(std::exp(exponent(g)))));
  for (int i = 0; i < 50000; ++i) {
    const int e = 1 + static_cast<int>(g() % 0x7FFE);
    EXPECT_TRUE(CorrectlyRounded(Bits(static_cast<std::uint16_t>(e), g() | kTop)));
  }
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t k = g() % (1 << 20);
    EXPECT_TRUE(CorrectlyRounded(Bits(0x3FFF, kTop + k)));      // 1 + k 2^-63
    EXPECT_TRUE(CorrectlyRounded(Bits(0x3FFE, kAllOnes - k)));  // 1 - (k + 1) 2^-64
  }
}

#endif  // PELORIX_HAVE_QUADMATH

// R ln K = (double)(ln K * R) as the equilibria form it, with the soft
// logarithm and with the C library's logl: the x87 logarithm is not always
// the nearest extended number, and where the two logarithms differ the
// double may differ too, by one unit in its last place at most. The share of
// such K is printed.
TEST(SoftExtendedLog, RlnKAgainstTheX87Path) {
  constexpr SoftExtended kRSoft = SoftExtended::Decimal("0.0083143");
  constexpr long double kRHard = 0.0083143L;
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> exponent(-12, 12);
  constexpr int kCount = 200000;
  int logDiffers = 0, rlnkDiffers = 0;
  for (int i = 0; i < kCount; ++i) {
    const double k = std::exp(exponent(g));
    volatile long double kHard = k;
    const long double logHard = std::log(kHard);
    const SoftExtended logSoft = Log(SoftExtended(k));
    if (!SameBits(logSoft, FromHardware(logHard))) ++logDiffers;
    const double hard = static_cast<double>(logHard * kRHard);
    const double soft = static_cast<double>(logSoft * kRSoft);
    if (hard != soft) {
      ++rlnkDiffers;
      EXPECT_TRUE(std::nextafter(hard, soft) == soft) << "K = " << k;
    }
  }
  std::printf("R ln K over %d K in e^-12..e^12: the logarithms differ for %d, the doubles for %d\n",
              kCount, logDiffers, rlnkDiffers);
}

#endif  // x87 long double

}  // namespace
}  // namespace pelorix
