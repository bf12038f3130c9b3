// SoftExtended: the x87 80-bit extended format in integer arithmetic, for
// targets whose long double is not that format (WebAssembly). It gives the
// results of the x87 unit with precision control at 64 bits (as Linux sets
// it) and rounding to nearest, ties to even, bit for bit:
//
//   - a 64-bit significand with an explicit integer bit and a 15-bit exponent
//     (bias 16383), denormals below 2^-16382 down to 2^-16445;
//   - +, -, *, / rounded once, overflow to infinity, gradual underflow;
//   - comparisons that are false when either side is not a number;
//   - negation and absolute value (sign bit only, NaN included);
//   - exact conversions from double and int, the conversion to double rounded
//     to nearest even (double subnormals included), and compile-time decimal
//     constants rounded once from their decimal text;
//   - the natural logarithm correctly rounded (the x87 unit's own logarithm,
//     through the C library, is within an ulp but not always nearest).
//
// Not-a-number results follow the x87 unit: an invalid operation (inf - inf,
// 0 * inf, 0 / 0, inf / inf) gives the "indefinite" value (sign set,
// significand 0xC000000000000000); a NaN operand gives itself, quieted; of
// two NaN operands the one with the larger significand. Unnormal encodings
// (exponent set, integer bit clear) are never produced and are not handled.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "calc/bit_cast.h"

// The fast paths below are small next to a call that passes and returns the
// 80-bit values through memory (as WebAssembly does): always inlined.
#define PELORIX_SOFT_INLINE [[gnu::always_inline]] inline

namespace pelorix {

namespace soft_extended_detail {
// The conversion to double of what its inline path leaves (soft_extended.cpp).
double ToDoubleGeneral(std::uint16_t signExponent, std::uint64_t significand);
}  // namespace soft_extended_detail

class SoftExtended {
 public:
  using Uint128 = unsigned __int128;

  static constexpr int kBias = 16383;
  static constexpr std::uint16_t kMaxExponent = 0x7FFF;  // infinities and NaN
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

  constexpr SoftExtended() = default;  // +0
  // Every double and every int is exact in the extended format.
  [[gnu::always_inline]] constexpr SoftExtended(double x) : SoftExtended(FromDouble(x)) {}
  constexpr SoftExtended(int i) : SoftExtended(FromInteger(i)) {}
  // Rounded to nearest, ties to even: a normal value in the range of normal
  // doubles inline, the rest out of line.
  [[gnu::always_inline]] explicit operator double() const {
    // leading + 1022 in [0, 2045]: the exponent of a normal double.
    const unsigned field = static_cast<unsigned>(BiasedExponent() - kBias + 1022);
    if (field <= 2045 && (significand_ & kIntegerBit) != 0) {
      // 53 bits kept (the integer bit among them at 2^52), 11 below them.
      std::uint64_t kept = significand_ >> 11;
      const std::uint64_t rest = significand_ & 0x7FF;
      if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) ++kept;
      // The integer bit adds one to the exponent field; a rounding up from
      // all ones carries into it too, beyond the largest double to infinity.
      const std::uint64_t sign = IsNegative() ? std::uint64_t{1} << 63 : 0;
      return BitCast<double>(sign | ((static_cast<std::uint64_t>(field) << 52) + kept));
    }
    return soft_extended_detail::ToDoubleGeneral(signExponent_, significand_);
  }

  // The 80 bits: sign and exponent, and the significand.
  static constexpr SoftExtended FromBits(std::uint16_t signExponent, std::uint64_t significand) {
    SoftExtended r;
    r.signExponent_ = signExponent;
    r.significand_ = significand;
    return r;
  }
  constexpr std::uint16_t SignExponent() const { return signExponent_; }
  constexpr std::uint64_t Significand() const { return significand_; }

  // Decimal text such as "0.1225", "1e-6" or "273.0", rounded once to the
  // nearest extended value (ties to even), as a compiler rounds an L literal.
  // Up to 19 significant digits, a decimal exponent down to -38 and products
  // below 2^128; anything else stops constant evaluation (and aborts at run
  // time).
  static constexpr SoftExtended FromDecimal(const char* text);
  // The same, only at compile time (EXT in calc/extended.h).
  static consteval SoftExtended Decimal(const char* text) { return FromDecimal(text); }

  // significand * 2^exponent rounded to nearest even. A nonzero amount below
  // the last bit may be kept as a set last bit ("sticky") provided that at
  // least two bits lie between it and the 64 kept ones.
  static constexpr SoftExtended RoundPack(bool negative, int exponent, Uint128 significand);

  // +, -, * and / of two normal numbers inline below; the rest (zeros,
  // denormals, infinities, NaN) out of line.
  friend inline SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend inline SoftExtended operator-(SoftExtended a, SoftExtended b);
  friend inline SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend inline SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a) {
    return FromBits(a.signExponent_ ^ 0x8000, a.significand_);
  }
  [[gnu::always_inline]] SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  [[gnu::always_inline]] SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  [[gnu::always_inline]] SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  [[gnu::always_inline]] SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  // Two normal numbers inline, the rest out of line.
  friend inline bool operator==(SoftExtended a, SoftExtended b);
  friend inline bool operator<(SoftExtended a, SoftExtended b);
  friend bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }
  friend bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
  friend bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }

  friend SoftExtended Abs(SoftExtended a) {
    return FromBits(a.signExponent_ & 0x7FFF, a.significand_);
  }
  // The natural logarithm, correctly rounded; log(±0) = -inf, log(+inf) =
  // +inf, and a negative argument gives a positive quiet NaN (as logl).
  friend SoftExtended Log(SoftExtended a);
  // The same by the fixed-point series alone, without the table-driven
  // first try (the tests hold Log to it).
  friend SoftExtended LogExact(SoftExtended a);

  constexpr bool IsNegative() const { return (signExponent_ & 0x8000) != 0; }
  constexpr int BiasedExponent() const { return signExponent_ & 0x7FFF; }
  constexpr bool IsNaN() const {
    return BiasedExponent() == kMaxExponent && (significand_ << 1) != 0;
  }
  constexpr bool IsInf() const {
    return BiasedExponent() == kMaxExponent && (significand_ << 1) == 0;
  }
  constexpr bool IsZero() const { return (signExponent_ & 0x7FFF) == 0 && significand_ == 0; }

  static constexpr SoftExtended Infinity(bool negative) {
    return FromBits(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | kMaxExponent),
                    kIntegerBit);
  }
  static constexpr SoftExtended Zero(bool negative) {
    return FromBits(negative ? 0x8000 : 0, 0);
  }
  // What an invalid operation gives.
  static constexpr SoftExtended Indefinite() {
    return FromBits(0x8000 | kMaxExponent, kIntegerBit | kQuietBit);
  }

 private:
  [[gnu::always_inline]] static constexpr SoftExtended FromDouble(double x);
  static constexpr SoftExtended FromDoubleSpecial(double x);
  static constexpr SoftExtended FromInteger(int i);

  std::uint64_t significand_ = 0;
  std::uint16_t signExponent_ = 0;
};

namespace soft_extended_detail {

constexpr int CountLeadingZeros(SoftExtended::Uint128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return std::countl_zero(high);
  return 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}

// x << n for 0 <= n < 128, on the two 64-bit halves: WebAssembly has no
// 128-bit shifts, and the library routines it would call cost more.
constexpr SoftExtended::Uint128 ShiftLeft(SoftExtended::Uint128 x, int n) {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  if (n == 0) return x;
  if (n < 64) {
    return (static_cast<SoftExtended::Uint128>((high << n) | (low >> (64 - n))) << 64) |
           (low << n);
  }
  return static_cast<SoftExtended::Uint128>(low << (n - 64)) << 64;
}

// x >> n with the bits shifted out kept as a set last bit.
constexpr SoftExtended::Uint128 ShiftRightSticky(SoftExtended::Uint128 x, int n) {
  if (n <= 0) return x;
  if (n >= 128) return x != 0 ? 1 : 0;
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  std::uint64_t resultHigh = 0, resultLow;
  bool lost;
  if (n < 64) {
    resultHigh = high >> n;
    resultLow = (low >> n) | (high << (64 - n));
    lost = (low << (64 - n)) != 0;
  } else if (n == 64) {
    resultLow = high;
    lost = low != 0;
  } else {
    resultLow = high >> (n - 64);
    lost = low != 0 || (high << (128 - n)) != 0;
  }
  return (static_cast<SoftExtended::Uint128>(resultHigh) << 64) | resultLow | (lost ? 1 : 0);
}

// Called only where a decimal constant cannot be converted: not constexpr,
// so that a constant evaluation reaching it fails to compile.
[[noreturn]] void UnsupportedDecimal();

// a * b exactly. WebAssembly has no 64 x 64 -> 128-bit multiplication and
// its library routine multiplies 128 by 128 bits; four 32-bit products are
// cheaper there.
PELORIX_SOFT_INLINE SoftExtended::Uint128 Multiply64(std::uint64_t a, std::uint64_t b) {
#ifdef __wasm__
  const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const std::uint64_t low = aLow * bLow;
  const std::uint64_t middle1 = aHigh * bLow, middle2 = aLow * bHigh;
  const std::uint64_t high = aHigh * bHigh;
  // The middle column with its carries: at most 3 (2^32 - 1) < 2^34.
  const std::uint64_t column = (low >> 32) + (middle1 & 0xFFFFFFFF) + (middle2 & 0xFFFFFFFF);
  const std::uint64_t top = high + (middle1 >> 32) + (middle2 >> 32) + (column >> 32);
  return (static_cast<SoftExtended::Uint128>(top) << 64) | ((column << 32) | (low & 0xFFFFFFFF));
#else
  return static_cast<SoftExtended::Uint128>(a) * b;
#endif
}

// True for a normal number: neither zero, denormal, infinite nor NaN.
constexpr bool IsNormal(SoftExtended a) {
  return static_cast<unsigned>(a.BiasedExponent() - 1) < SoftExtended::kMaxExponent - 1;
}

// The general cases, out of line (soft_extended.cpp). The operands come as
// their two fields: WebAssembly passes a SoftExtended through memory, and
// the fast paths around such a call would keep their operands in memory too.
SoftExtended AddGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                        std::uint16_t bSignExponent, std::uint64_t bSignificand, bool subtract);
SoftExtended MultiplyGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                             std::uint16_t bSignExponent, std::uint64_t bSignificand);
SoftExtended DivideGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                           std::uint16_t bSignExponent, std::uint64_t bSignificand);
bool EqualGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                  std::uint16_t bSignExponent, std::uint64_t bSignificand);
bool LessGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                 std::uint16_t bSignExponent, std::uint64_t bSignificand);

// A general routine's result (returned through memory) copied field by
// field, so that the result of the fast path beside it need not be in memory
// too.
[[gnu::always_inline]] constexpr SoftExtended Rebuilt(const SoftExtended& x) {
  return SoftExtended::FromBits(x.SignExponent(), x.Significand());
}

// (high 2^64 + low) / v and its remainder, for v with its top bit set and
// high < v, in 64-bit operations on 32-bit digits (Knuth's algorithm D as in
// H. S. Warren, Hacker's Delight, 2nd ed., 9-4): WebAssembly has no 128-bit
// division, and its library routine is far slower.
inline std::uint64_t DivideWords(std::uint64_t high, std::uint64_t low, std::uint64_t v,
                                 std::uint64_t& remainder) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const std::uint64_t v1 = v >> 32, v0 = v & 0xFFFFFFFF;
  const std::uint64_t u1 = low >> 32, u0 = low & 0xFFFFFFFF;
  std::uint64_t q1 = high / v1, rest = high - q1 * v1;
  while (q1 >= kBase || q1 * v0 > ((rest << 32) | u1)) {
    --q1;
    rest += v1;
    if (rest >= kBase) break;
  }
  const std::uint64_t middle = (high << 32) + u1 - q1 * v;  // modulo 2^64, as intended
  std::uint64_t q0 = middle / v1;
  rest = middle - q0 * v1;
  while (q0 >= kBase || q0 * v0 > ((rest << 32) | u0)) {
    --q0;
    rest += v1;
    if (rest >= kBase) break;
  }
  remainder = (middle << 32) + u0 - q0 * v;
  return (q1 << 32) + q0;
}

// The 64-bit significand high (its top bit set) rounded to nearest even by
// the bits below it in low (whose top bit is worth half a unit of high, and
// whose last bit may stand for anything nonzero further down), packed with
// its biased exponent into r; false when the result is not a normal number
// (the general routines give infinity or a denormal).
PELORIX_SOFT_INLINE bool PackRounded(bool negative, int biased, std::uint64_t high,
                                     std::uint64_t low, SoftExtended& r) {
  constexpr std::uint64_t kHalf = SoftExtended::kIntegerBit;
  if (low > kHalf || (low == kHalf && (high & 1) != 0)) {
    if (++high == 0) {  // 0xFFFF...F + 1: the next binade
      high = kHalf;
      ++biased;
    }
  }
  if (biased <= 0 || biased >= SoftExtended::kMaxExponent) return false;
  r = SoftExtended::FromBits(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased), high);
  return true;
}

// a + b (a - b when subtract) for normal a and b in two 64-bit words: the
// larger magnitude's significand and the smaller one moved right below it,
// the bits beyond the second word kept as its set last bit. That bit never
// decides a tie: it makes the second word odd, and a shift left by one (the
// most a difference of operands two or more binades apart needs) keeps it
// off the tie's pattern. Operands one binade apart or less are exact in the
// two words.
PELORIX_SOFT_INLINE SoftExtended AddNormal(SoftExtended a, SoftExtended b, bool subtract) {
  bool negativeA = a.IsNegative(), negativeB = b.IsNegative() != subtract;
  int ea = a.BiasedExponent(), eb = b.BiasedExponent();
  std::uint64_t ma = a.Significand(), mb = b.Significand();
  if (ea < eb || (ea == eb && ma < mb)) {
    std::swap(ea, eb);
    std::swap(ma, mb);
    std::swap(negativeA, negativeB);
  }
  const int d = ea - eb;
  std::uint64_t bHigh = 0, bLow;
  if (d == 0) {
    bHigh = mb;
    bLow = 0;
  } else if (d < 64) {
    bHigh = mb >> d;
    bLow = mb << (64 - d);
  } else if (d == 64) {
    bLow = mb;
  } else if (d < 128) {
    bLow = (mb >> (d - 64)) | ((mb << (128 - d)) != 0 ? 1 : 0);
  } else {
    bLow = 1;
  }
  SoftExtended r;
  if (negativeA == negativeB) {
    std::uint64_t high = ma + bHigh, low = bLow;
    int biased = ea;
    if (high < ma) {  // a carry: one bit right, the bit shifted out kept
      low = (low >> 1) | (low & 1) | (high << 63);
      high = (high >> 1) | SoftExtended::kIntegerBit;
      ++biased;
    }
    if (PackRounded(negativeA, biased, high, low, r)) return r;
  } else {
    // The second word of a is zero: it borrows from the first.
    std::uint64_t high = ma - bHigh - (bLow != 0 ? 1 : 0), low = 0 - bLow;
    if (high == 0 && low == 0) return SoftExtended::Zero(false);  // x - x is +0
    const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low);
    if (shift >= 64) {
      high = low << (shift - 64);
      low = 0;
    } else if (shift > 0) {
      high = (high << shift) | (low >> (64 - shift));
      low <<= shift;
    }
    if (PackRounded(negativeA, ea - shift, high, low, r)) return r;
  }
  return Rebuilt(AddGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand(),
                            subtract));
}
}  // namespace soft_extended_detail

constexpr SoftExtended SoftExtended::RoundPack(bool negative, int exponent,
                                               Uint128 significand) {
  using namespace soft_extended_detail;
  const std::uint16_t sign = negative ? 0x8000 : 0;
  if (significand == 0) return Zero(negative);
  // Leading one to bit 127: the value is significand * 2^exponent with the
  // leading bit worth 2^(exponent + 127).
  const int shift = CountLeadingZeros(significand);
  significand = ShiftLeft(significand, shift);
  exponent -= shift;
  int biased = exponent + 127 + kBias;
  if (biased <= 0) {
    // Below the normal range: a denormal keeps the quantum 2^-16445 of the
    // smallest exponent, so the significand moves right.
    significand = ShiftRightSticky(significand, 1 - biased);
    biased = 0;
  }
  auto kept = static_cast<std::uint64_t>(significand >> 64);
  const auto rest = static_cast<std::uint64_t>(significand);
  const bool up = rest > kIntegerBit || (rest == kIntegerBit && (kept & 1) != 0);
  if (up) {
    ++kept;
    if (kept == 0) {  // 0xFFFF...F + 1: the next binade
      kept = kIntegerBit;
      ++biased;
    } else if (biased == 0 && kept == kIntegerBit) {
      biased = 1;  // a denormal rounded up to the smallest normal
    }
  }
  if (biased >= kMaxExponent) return Infinity(negative);
  return FromBits(static_cast<std::uint16_t>(sign | biased), kept);
}

PELORIX_SOFT_INLINE SoftExtended operator+(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) return AddNormal(a, b, false);
  return Rebuilt(
      AddGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand(), false));
}

PELORIX_SOFT_INLINE SoftExtended operator-(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) return AddNormal(a, b, true);
  return Rebuilt(
      AddGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand(), true));
}

PELORIX_SOFT_INLINE SoftExtended operator*(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) {
    // Normal significands have their integer bits set: the exact product
    // lies in [2^126, 2^128), and its top 64 bits are the significand of
    // 2^(ea + eb - bias + 1) after at most one shift left.
    const SoftExtended::Uint128 product = Multiply64(a.Significand(), b.Significand());
    auto high = static_cast<std::uint64_t>(product >> 64);
    auto low = static_cast<std::uint64_t>(product);
    int biased = a.BiasedExponent() + b.BiasedExponent() - SoftExtended::kBias + 1;
    if ((high & SoftExtended::kIntegerBit) == 0) {
      high = (high << 1) | (low >> 63);
      low <<= 1;
      --biased;
    }
    SoftExtended r;
    if (PackRounded(a.IsNegative() != b.IsNegative(), biased, high, low, r)) return r;
  }
  return Rebuilt(
      MultiplyGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand()));
}

PELORIX_SOFT_INLINE SoftExtended operator/(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) {
    // The quotient of the significands in [1/2, 2): the dividend moved left
    // by 63 when it is the larger (a quotient in [1, 2)), else by 64, so that
    // the one quotient word has its top bit set. The remainder against half
    // the divisor rounds it: twice the remainder above, at or below the
    // divisor makes the word below above, at or below a half.
    const std::uint64_t ma = a.Significand(), mb = b.Significand();
    int biased = a.BiasedExponent() - b.BiasedExponent() + SoftExtended::kBias;
    std::uint64_t remainder = 0, quotient;
    if (ma >= mb) {
      quotient = DivideWords(ma >> 1, ma << 63, mb, remainder);
    } else {
      quotient = DivideWords(ma, 0, mb, remainder);
      --biased;
    }
    const std::uint64_t other = mb - remainder;  // remainder < mb: no overflow
    const std::uint64_t below = remainder > other    ? SoftExtended::kIntegerBit | 1
                                : remainder == other ? SoftExtended::kIntegerBit
                                : remainder != 0     ? 1
                                                     : 0;
    SoftExtended r;
    if (PackRounded(a.IsNegative() != b.IsNegative(), biased, quotient, below, r)) return r;
  }
  return Rebuilt(
      DivideGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand()));
}

PELORIX_SOFT_INLINE bool operator==(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) {
    return a.SignExponent() == b.SignExponent() && a.Significand() == b.Significand();
  }
  return EqualGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand());
}

PELORIX_SOFT_INLINE bool operator<(SoftExtended a, SoftExtended b) {
  using namespace soft_extended_detail;
  if (IsNormal(a) && IsNormal(b)) {
    if (a.IsNegative() != b.IsNegative()) return a.IsNegative();
    // Same sign: exponent, then significand order the magnitudes, and the
    // larger magnitude is the smaller value below zero.
    if (a.BiasedExponent() != b.BiasedExponent()) {
      return (a.BiasedExponent() < b.BiasedExponent()) != a.IsNegative();
    }
    if (a.Significand() != b.Significand()) {
      return (a.Significand() < b.Significand()) != a.IsNegative();
    }
    return false;
  }
  return LessGeneral(a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand());
}

constexpr SoftExtended SoftExtended::FromDouble(double x) {
  const auto bits = BitCast<std::uint64_t>(x);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  // A normal double: the exponent rebiased, the fraction below the integer
  // bit.
  if (exponent != 0 && exponent != 0x7FF) {
    const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
    return FromBits(static_cast<std::uint16_t>(sign | (exponent - 1023 + kBias)),
                    kIntegerBit | (bits << 11));
  }
  return soft_extended_detail::Rebuilt(FromDoubleSpecial(x));
}

// Zeros, subnormals, infinities and NaN.
constexpr SoftExtended SoftExtended::FromDoubleSpecial(double x) {
  const auto bits = BitCast<std::uint64_t>(x);
  const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {
    // Infinity, or NaN: the payload moves to the top and the NaN is quieted.
    const std::uint64_t quiet = fraction != 0 ? kQuietBit : 0;
    return FromBits(sign | kMaxExponent, kIntegerBit | quiet | (fraction << 11));
  }
  if (fraction == 0) return FromBits(sign, 0);
  // A double subnormal fraction * 2^-1074 is a normal extended value.
  return RoundPack(sign != 0, -1074, fraction);
}

constexpr SoftExtended SoftExtended::FromInteger(int i) {
  const bool negative = i < 0;
  // The magnitude as unsigned, INT_MIN included.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(i))
               : static_cast<std::uint64_t>(i);
  return RoundPack(negative, 0, magnitude);
}

constexpr SoftExtended SoftExtended::FromDecimal(const char* text) {
  using namespace soft_extended_detail;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // digits * 10^exponent10 with up to 19 significant digits.
  std::uint64_t digits = 0;
  int significantDigits = 0;
  int exponent10 = 0;
  bool anyDigit = false, point = false;
  for (; (*p >= '0' && *p <= '9') || (*p == '.' && !point); ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    anyDigit = true;
    if (digits == 0 && *p == '0') {
      if (point) --exponent10;
      continue;
    }
    if (++significantDigits > 19) UnsupportedDecimal();
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    if (point) --exponent10;
  }
  if (!anyDigit) UnsupportedDecimal();
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!(*p >= '0' && *p <= '9')) UnsupportedDecimal();
    int e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      e = e * 10 + (*p - '0');
      if (e > 100) UnsupportedDecimal();
    }
    exponent10 += negativeExponent ? -e : e;
  }
  if (*p == 'L' || *p == 'l') ++p;  // the suffix of a literal, if written
  if (*p != '\0') UnsupportedDecimal();
  if (digits == 0) return Zero(negative);

  if (exponent10 >= 0) {
    // An integer: exact in 128 bits or unsupported.
    Uint128 value = digits;
    for (int k = 0; k < exponent10; ++k) {
      if (value > ~Uint128{0} / 10) UnsupportedDecimal();
      value *= 10;
    }
    return RoundPack(negative, 0, value);
  }
  // digits / 10^-exponent10 by long division, one quotient bit at a time,
  // until the quotient has 127 bits; the remainder becomes the sticky bit.
  // 10^38 < 2^127 keeps twice the remainder within 128 bits.
  if (exponent10 < -38) UnsupportedDecimal();
  Uint128 divisor = 1;
  for (int k = 0; k < -exponent10; ++k) divisor *= 10;
  Uint128 quotient = digits / divisor;
  Uint128 remainder = digits % divisor;
  int exponent = 0;
  while (quotient < (Uint128{1} << 126)) {
    remainder <<= 1;
    quotient <<= 1;
    --exponent;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  return RoundPack(negative, exponent, quotient | (remainder != 0 ? 1 : 0));
}

}  // namespace pelorix
