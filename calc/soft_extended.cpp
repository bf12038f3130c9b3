#include "calc/soft_extended.h"

#include <bit>
#include <cstdlib>
#include <utility>

namespace pelorix {

namespace soft_extended_detail {

void UnsupportedDecimal() { std::abort(); }

}  // namespace soft_extended_detail

namespace {

using Uint128 = SoftExtended::Uint128;
using soft_extended_detail::DivideWords;
using soft_extended_detail::Multiply64;
using soft_extended_detail::ShiftRightSticky;

constexpr std::uint64_t kQuietBit = SoftExtended::kQuietBit;

// A finite nonzero value as significand * 2^exponent with the integer bit of
// the significand set (denormals are normalised here).
struct Unpacked {
  bool negative;
  int exponent;
  std::uint64_t significand;
};

Unpacked Unpack(SoftExtended a) {
  const int biased = a.BiasedExponent();
  std::uint64_t m = a.Significand();
  int exponent = (biased == 0 ? 1 : biased) - SoftExtended::kBias - 63;
  const int shift = std::countl_zero(m);
  m <<= shift;
  exponent -= shift;
  return {a.IsNegative(), exponent, m};
}

// True when |a| < |b| for unpacked values.
bool MagnitudeLess(const Unpacked& a, const Unpacked& b) {
  return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

SoftExtended Quiet(SoftExtended a) {
  return SoftExtended::FromBits(a.SignExponent(), a.Significand() | kQuietBit);
}

// The x87 rule for an operation with a NaN operand: a quiet NaN before a
// signaling one, else the larger significand (of equal significands the
// positive one), quieted.
SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) {
  if (!a.IsNaN()) return Quiet(b);
  if (!b.IsNaN()) return Quiet(a);
  const bool quietA = (a.Significand() & kQuietBit) != 0;
  const bool quietB = (b.Significand() & kQuietBit) != 0;
  if (quietA != quietB) return quietA ? a : b;
  if (a.Significand() != b.Significand()) return Quiet(b.Significand() > a.Significand() ? b : a);
  return Quiet(a.IsNegative() ? b : a);
}

// a + b, with b's sign flipped for a subtraction (after the NaN check: a NaN
// operand comes back with its own sign).
SoftExtended AddSigned(SoftExtended a, SoftExtended b, bool subtract) {
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  if (subtract) b = -b;
  if (a.IsInf()) {
    if (b.IsInf() && a.IsNegative() != b.IsNegative()) return SoftExtended::Indefinite();
    return a;
  }
  if (b.IsInf()) return b;
  if (a.IsZero()) {
    // -0 + -0 is -0; +0 + -0 is +0.
    if (b.IsZero()) return SoftExtended::Zero(a.IsNegative() && b.IsNegative());
    return b;
  }
  if (b.IsZero()) return a;

  Unpacked x = Unpack(a), y = Unpack(b);
  if (MagnitudeLess(x, y)) std::swap(x, y);
  // Two bits of headroom above and 62 guard bits below the significands; the
  // smaller operand moves right with a sticky bit. In a subtraction a shift
  // of at least two leaves the difference at least half the larger operand,
  // so at least 61 guard bits remain; a shift of 0 or 1 loses nothing.
  const Uint128 larger = static_cast<Uint128>(x.significand) << 62;
  const Uint128 smaller =
      ShiftRightSticky(static_cast<Uint128>(y.significand) << 62, x.exponent - y.exponent);
  if (x.negative == y.negative) {
    return SoftExtended::RoundPack(x.negative, x.exponent - 62, larger + smaller);
  }
  const Uint128 difference = larger - smaller;
  if (difference == 0) return SoftExtended::Zero(false);  // x - x is +0
  return SoftExtended::RoundPack(x.negative, x.exponent - 62, difference);
}

SoftExtended Multiply(SoftExtended a, SoftExtended b) {
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsInf() || b.IsInf()) {
    if (a.IsZero() || b.IsZero()) return SoftExtended::Indefinite();
    return SoftExtended::Infinity(negative);
  }
  if (a.IsZero() || b.IsZero()) return SoftExtended::Zero(negative);
  const Unpacked x = Unpack(a), y = Unpack(b);
  // The 128-bit product is exact.
  return SoftExtended::RoundPack(negative, x.exponent + y.exponent,
                                 Multiply64(x.significand, y.significand));
}

}  // namespace

namespace soft_extended_detail {

SoftExtended AddGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                        std::uint16_t bSignExponent, std::uint64_t bSignificand, bool subtract) {
  return AddSigned(SoftExtended::FromBits(aSignExponent, aSignificand),
                   SoftExtended::FromBits(bSignExponent, bSignificand), subtract);
}

SoftExtended MultiplyGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                             std::uint16_t bSignExponent, std::uint64_t bSignificand) {
  return Multiply(SoftExtended::FromBits(aSignExponent, aSignificand),
                  SoftExtended::FromBits(bSignExponent, bSignificand));
}

double ToDoubleGeneral(std::uint16_t signExponent, std::uint64_t significand) {
  const SoftExtended a = SoftExtended::FromBits(signExponent, significand);
  const std::uint64_t sign = a.IsNegative() ? std::uint64_t{1} << 63 : 0;
  if (a.IsNaN()) {
    // The top of the payload, quieted.
    return BitCast<double>(sign | (std::uint64_t{0x7FF} << 52) | (std::uint64_t{1} << 51) |
                                 ((significand >> 11) & ((std::uint64_t{1} << 52) - 1)));
  }
  if (a.IsInf()) return BitCast<double>(sign | (std::uint64_t{0x7FF} << 52));
  if (a.IsZero()) return BitCast<double>(sign);

  const Unpacked u = Unpack(a);
  // The leading bit is worth 2^leading.
  const int leading = u.exponent + 63;
  if (leading > 1023) return BitCast<double>(sign | (std::uint64_t{0x7FF} << 52));
  // 53 bits are kept, fewer below 2^-1022 where doubles are subnormal with
  // the quantum 2^-1074. Two extra bits (round and sticky) decide.
  const int dropped = 11 + (leading < -1022 ? -1022 - leading : 0);
  const Uint128 wide =
      ShiftRightSticky(static_cast<Uint128>(u.significand) << 64, 64 + dropped - 2);
  auto kept = static_cast<std::uint64_t>(wide >> 2);
  const auto roundSticky = static_cast<unsigned>(wide & 3);
  if (roundSticky > 2 || (roundSticky == 2 && (kept & 1) != 0)) ++kept;
  // kept holds the implicit bit (2^52) of a normal result; adding it to the
  // exponent field below it carries a rounding up into the next binade, to
  // infinity beyond the largest double, and from the largest subnormal to the
  // smallest normal.
  const std::uint64_t base =
      leading < -1022 ? 0 : static_cast<std::uint64_t>(leading + 1022) << 52;
  return BitCast<double>(sign | (base + kept));
}

SoftExtended DivideGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                           std::uint16_t bSignExponent, std::uint64_t bSignificand) {
  const SoftExtended a = SoftExtended::FromBits(aSignExponent, aSignificand);
  const SoftExtended b = SoftExtended::FromBits(bSignExponent, bSignificand);
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsInf()) return b.IsInf() ? SoftExtended::Indefinite() : SoftExtended::Infinity(negative);
  if (b.IsInf()) return SoftExtended::Zero(negative);
  if (b.IsZero()) return a.IsZero() ? SoftExtended::Indefinite() : SoftExtended::Infinity(negative);
  if (a.IsZero()) return SoftExtended::Zero(negative);
  const Unpacked x = Unpack(a), y = Unpack(b);
  // The dividend moves left by 63 or 64 so that the first quotient word
  // lies in [2^63, 2^64); a second word from the remainder gives 64 guard
  // bits, and the last remainder the sticky bit.
  const int shift = x.significand >= y.significand ? 63 : 64;
  std::uint64_t remainder = 0;
  const std::uint64_t high =
      shift == 64 ? DivideWords(x.significand, 0, y.significand, remainder)
                  : DivideWords(x.significand >> 1, x.significand << 63, y.significand, remainder);
  const std::uint64_t low = DivideWords(remainder, 0, y.significand, remainder);
  const bool sticky = remainder != 0;
  const Uint128 quotient = (static_cast<Uint128>(high) << 64) | low | (sticky ? 1 : 0);
  return SoftExtended::RoundPack(negative, x.exponent - y.exponent - shift - 64, quotient);
}

bool EqualGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                  std::uint16_t bSignExponent, std::uint64_t bSignificand) {
  const SoftExtended a = SoftExtended::FromBits(aSignExponent, aSignificand);
  const SoftExtended b = SoftExtended::FromBits(bSignExponent, bSignificand);
  if (a.IsNaN() || b.IsNaN()) return false;
  if (a.IsZero() && b.IsZero()) return true;  // +0 == -0
  return a.SignExponent() == b.SignExponent() && a.Significand() == b.Significand();
}

bool LessGeneral(std::uint16_t aSignExponent, std::uint64_t aSignificand,
                 std::uint16_t bSignExponent, std::uint64_t bSignificand) {
  const SoftExtended a = SoftExtended::FromBits(aSignExponent, aSignificand);
  const SoftExtended b = SoftExtended::FromBits(bSignExponent, bSignificand);
  if (a.IsNaN() || b.IsNaN()) return false;
  if (a.IsZero() && b.IsZero()) return false;
  if (a.IsNegative() != b.IsNegative()) return a.IsNegative();
  // Same sign: the encodings order the magnitudes (denormals below normals,
  // infinity above all).
  const Uint128 ma = (static_cast<Uint128>(a.BiasedExponent()) << 64) | a.Significand();
  const Uint128 mb = (static_cast<Uint128>(b.BiasedExponent()) << 64) | b.Significand();
  return a.IsNegative() ? mb < ma : ma < mb;
}

}  // namespace soft_extended_detail

// ---------------------------------------------------------------------------
// The logarithm.
//
// x = m * 2^k with m in [1/sqrt(2), sqrt(2)), and
//   ln x = k ln 2 + 2 atanh(s),  s = (m - 1) / (m + 1),  |s| < 0.172,
//   2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...),
// evaluated in fixed point with N - 1 fraction words of 64 bits. Every step
// truncates by less than one unit u of the last word, and the result comes
// with a bound on its error; when the value rounded at both ends of that
// bound gives the same extended number, that number is the correctly rounded
// logarithm. Otherwise (a value very close to the middle between two
// extended numbers) the evaluation is repeated with more words. ln x is never
// exactly such a middle (the logarithm of a rational other than 1 is
// irrational), so this ends.

namespace {

// A nonnegative fixed-point number: word 0 is the integer part, words
// 1..N-1 the fraction, most significant first.
template <int N>
struct Fixed {
  std::uint64_t w[N] = {};

  constexpr bool IsZero() const {
    for (std::uint64_t x : w) {
      if (x != 0) return false;
    }
    return true;
  }
};

template <int N>
constexpr bool Less(const Fixed<N>& a, const Fixed<N>& b) {
  for (int i = 0; i < N; ++i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

template <int N>
constexpr Fixed<N> Add(const Fixed<N>& a, const Fixed<N>& b) {
  Fixed<N> r;
  std::uint64_t carry = 0;
  for (int i = N - 1; i >= 0; --i) {
    const Uint128 sum = static_cast<Uint128>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<std::uint64_t>(sum);
    carry = static_cast<std::uint64_t>(sum >> 64);
  }
  return r;
}

// a - b for a >= b.
template <int N>
constexpr Fixed<N> Subtract(const Fixed<N>& a, const Fixed<N>& b) {
  Fixed<N> r;
  std::uint64_t borrow = 0;
  for (int i = N - 1; i >= 0; --i) {
    const std::uint64_t d = a.w[i] - b.w[i] - borrow;
    borrow = (a.w[i] < b.w[i] || (a.w[i] == b.w[i] && borrow != 0)) ? 1 : 0;
    r.w[i] = d;
  }
  return r;
}

// a * b truncated (the integer parts must keep the product below 2^64).
template <int N>
constexpr Fixed<N> Multiply(const Fixed<N>& a, const Fixed<N>& b) {
  // Full product in 2N words; word j of it is worth 2^(-64 (j - 1)).
  std::uint64_t p[2 * N] = {};
  for (int i = N - 1; i >= 0; --i) {
    std::uint64_t carry = 0;
    for (int j = N - 1; j >= 0; --j) {
      const Uint128 t = static_cast<Uint128>(a.w[i]) * b.w[j] + p[i + j + 1] + carry;
      p[i + j + 1] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    p[i] = carry;
  }
  Fixed<N> r;
  for (int i = 0; i < N; ++i) r.w[i] = p[i + 1];
  return r;
}

// a * k, exact (no overflow of the integer word for the uses below).
template <int N>
constexpr Fixed<N> MultiplySmall(const Fixed<N>& a, std::uint64_t k) {
  Fixed<N> r;
  std::uint64_t carry = 0;
  for (int i = N - 1; i >= 0; --i) {
    const Uint128 t = static_cast<Uint128>(a.w[i]) * k + carry;
    r.w[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  return r;
}

// a / k truncated.
template <int N>
constexpr Fixed<N> DivideSmall(const Fixed<N>& a, std::uint64_t k) {
  Fixed<N> r;
  Uint128 remainder = 0;
  for (int i = 0; i < N; ++i) {
    const Uint128 t = (remainder << 64) | a.w[i];
    r.w[i] = static_cast<std::uint64_t>(t / k);
    remainder = t % k;
  }
  return r;
}

// p / q truncated, for p < q < 2^66: two 32-bit quotient digits per word.
template <int N>
constexpr Fixed<N> Ratio(Uint128 p, Uint128 q) {
  Fixed<N> r;
  Uint128 remainder = p;
  for (int i = 1; i < N; ++i) {
    std::uint64_t word = 0;
    for (int half = 0; half < 2; ++half) {
      remainder <<= 32;
      word = (word << 32) | static_cast<std::uint64_t>(remainder / q);
      remainder %= q;
    }
    r.w[i] = word;
  }
  return r;
}

// 2 atanh(s) for 0 <= s <= 1/3, and the number of series terms used. With s
// within u, s^2 is within 5/3 u, and each power s^(2j+1) within 2 u (a
// multiplication by s^2 <= 1/9 shrinks the error before it and adds less
// than u + 5/3 u s^(2j-1)), each quotient by 2j+1 within 2 u; the sum, s and
// the tail left off included, is within (2 terms + 2) u, and twice it within
// (4 terms + 4) u.
template <int N>
constexpr Fixed<N> TwoAtanh(const Fixed<N>& s, int& terms) {
  const Fixed<N> s2 = Multiply(s, s);
  Fixed<N> power = s;
  Fixed<N> sum = s;
  terms = 1;
  for (std::uint64_t k = 3;; k += 2) {
    power = Multiply(power, s2);
    if (power.IsZero()) break;
    sum = Add(sum, DivideSmall(power, k));
    ++terms;
  }
  return Add(sum, sum);
}

// ln 2 = 2 atanh(1/3), computed with one word more and truncated: within
// 1.01 u.
template <int N>
constexpr Fixed<N> Ln2() {
  Fixed<N + 1> one;
  one.w[0] = 1;
  int terms = 0;
  const Fixed<N + 1> wide = TwoAtanh(DivideSmall(one, 3), terms);
  Fixed<N> r;
  for (int i = 0; i < N; ++i) r.w[i] = wide.w[i];
  return r;
}

template <int N>
constexpr Fixed<N> kLn2 = Ln2<N>();

// A nonzero fixed-point magnitude rounded to the extended format: 128 bits
// from its leading bit on, and a sticky bit for the rest.
template <int N>
SoftExtended Round(bool negative, const Fixed<N>& a) {
  int first = 0;
  while (a.w[first] == 0) ++first;
  auto word = [&a](int i) { return i < N ? a.w[i] : std::uint64_t{0}; };
  const int shift = std::countl_zero(a.w[first]);
  // Words first .. first + 2 moved left by shift (0 .. 63).
  auto shifted = [&](int i) {
    return shift == 0 ? word(i) : (word(i) << shift) | (word(i + 1) >> (64 - shift));
  };
  bool sticky = shift != 0 && (word(first + 2) << shift) != 0;
  for (int i = first + 3; i < N; ++i) sticky = sticky || a.w[i] != 0;
  // Word first is worth 2^(-64 first) per unit, so the 128 bits taken are
  // worth 2^(-64 (first + 1) - shift) per unit.
  const Uint128 significand =
      ((static_cast<Uint128>(shifted(first)) << 64) | shifted(first + 1)) | (sticky ? 1 : 0);
  return SoftExtended::RoundPack(negative, -64 * (first + 1) - shift, significand);
}

// The logarithm of m / 2^63 * 2^k, for m in [2^63, 2^64), with N words;
// false when the error bound does not settle the rounding, unless this is
// the last try, which takes the nearest value of its own approximation.
template <int N>
bool TryLog(std::uint64_t m, int k, bool lastTry, SoftExtended& result) {
  // m / 2^63 in [1, sqrt 2): s = (m - 2^63) / (m + 2^63) >= 0; above sqrt 2,
  // m / 2^64 * 2^(k + 1): s = -(2^64 - m) / (m + 2^64).
  constexpr std::uint64_t kSqrt2 = 0xB504F333F9DE6484;  // sqrt(2) * 2^63, rounded down
  const Uint128 one = m > kSqrt2 ? Uint128{1} << 64 : Uint128{1} << 63;
  if (m > kSqrt2) ++k;
  const bool sNegative = m < one;
  const Uint128 p = sNegative ? one - m : m - one;
  const Fixed<N> s = Ratio<N>(p, m + one);
  int terms = 0;
  const Fixed<N> atanhPart = TwoAtanh(s, terms);
  const bool kNegative = k < 0;
  const auto kMagnitude = static_cast<std::uint64_t>(kNegative ? -k : k);
  const Fixed<N> ln2Part = MultiplySmall(kLn2<N>, kMagnitude);

  // ln x = ±ln2Part ± atanhPart in sign and magnitude.
  Fixed<N> magnitude;
  bool negative;
  if (sNegative == kNegative || atanhPart.IsZero() || ln2Part.IsZero()) {
    magnitude = Add(ln2Part, atanhPart);
    negative = ln2Part.IsZero() ? sNegative : kNegative;
  } else if (Less(atanhPart, ln2Part)) {
    magnitude = Subtract(ln2Part, atanhPart);
    negative = kNegative;
  } else {
    magnitude = Subtract(atanhPart, ln2Part);
    negative = sNegative;
  }
  if (magnitude.IsZero()) {  // x = 1
    result = SoftExtended::Zero(false);
    return true;
  }
  // The bound: (4 terms + 4) u for the series and 1.01 u |k| for k ln 2,
  // taken generously.
  Fixed<N> bound;
  bound.w[N - 1] = 4 * static_cast<std::uint64_t>(terms) + 8 + 2 * kMagnitude;
  result = Round(negative, magnitude);
  if (lastTry) return true;
  if (!Less(bound, magnitude)) return false;
  const SoftExtended low = Round(negative, Subtract(magnitude, bound));
  const SoftExtended high = Round(negative, Add(magnitude, bound));
  return low.SignExponent() == high.SignExponent() && low.Significand() == high.Significand() &&
         low.SignExponent() == result.SignExponent() && low.Significand() == result.Significand();
}

// --- The fast path --------------------------------------------------------
//
// ln(m 2^k) for m in [1, 2) through two table reductions and a short series
// in 128-bit fixed point: m r1 = 1 + t with r1 = R1 / 2^16 a little above
// 1/m (R1 by the 7 bits of m after its integer bit), so 0 <= t < 2^-7 +
// 2^-15; (1 + t) r2 = 1 + u with r2 = R2 / 2^30 by the 7 bits of t below
// 2^-7, so 0 <= u < 2^-13.99. Both products are exact in 128 bits, so
//   ln m = ln(1/r1) + ln(1/r2) + ln(1 + u),
// the first two from tables rounded to 2^-128 and the last from nine terms
// of its series (the six from u^4 on in 64-bit words). The whole is within
// 600 units of 2^-128 plus half a unit for each ln 2 in k ln 2; when the
// bound settles the rounding (all but about one argument in 2^50, and
// arguments within about 2^-40 of 1) that is the result, otherwise the
// fixed-point evaluation above decides.

constexpr int kTableBits = 7;
constexpr int kFirstEntries = 1 << kTableBits;         // j = 0 .. 127
constexpr int kSecondEntries = (1 << kTableBits) + 1;  // i = 0 .. 128

struct LogTables {
  std::uint32_t r1[kFirstEntries];   // R1 = ceil(2^23 / (128 + j)), r1 = R1 / 2^16
  Uint128 lnInverse1[kFirstEntries]; // ln(2^16 / R1) * 2^128, rounded
  std::uint32_t r2[kSecondEntries];  // R2 = ceil(2^44 / (2^14 + i)), r2 = R2 / 2^30
  Uint128 lnInverse2[kSecondEntries];
  Uint128 inverse[4];                // floor(2^128 / n) for n = 2, 3
  std::uint64_t inverse64[10];       // floor(2^64 / n) for n = 4 .. 9
  Uint128 ln2;                       // ln 2 * 2^128, rounded
};

// A Fixed<4> value below 1 rounded to 128 fraction bits.
Uint128 RoundTo128(const Fixed<4>& a) {
  const Uint128 v = (static_cast<Uint128>(a.w[1]) << 64) | a.w[2];
  return v + ((a.w[3] >> 63) != 0 ? 1 : 0);
}

// ln(q / p) for q > p > 0 (q / p <= 2, q + p < 2^66): 2 atanh((q - p) / (q + p)).
Uint128 LnRatio(std::uint64_t q, std::uint64_t p) {
  int terms = 0;
  return RoundTo128(TwoAtanh(Ratio<4>(q - p, static_cast<Uint128>(q) + p), terms));
}

LogTables MakeLogTables() {
  LogTables t{};
  for (int j = 0; j < kFirstEntries; ++j) {
    const std::uint64_t d = kFirstEntries + j;
    t.r1[j] = static_cast<std::uint32_t>(((std::uint64_t{1} << 23) + d - 1) / d);
    t.lnInverse1[j] = t.r1[j] == (1u << 16) ? 0 : LnRatio(std::uint64_t{1} << 16, t.r1[j]);
  }
  for (int i = 0; i < kSecondEntries; ++i) {
    const std::uint64_t d = (std::uint64_t{1} << 14) + i;
    t.r2[i] = static_cast<std::uint32_t>(((std::uint64_t{1} << 44) + d - 1) / d);
    t.lnInverse2[i] = t.r2[i] == (1u << 30) ? 0 : LnRatio(std::uint64_t{1} << 30, t.r2[i]);
  }
  for (int n = 2; n <= 3; ++n) t.inverse[n] = ~Uint128{0} / static_cast<unsigned>(n);
  for (int n = 4; n <= 9; ++n) t.inverse64[n] = ~std::uint64_t{0} / static_cast<unsigned>(n);
  t.ln2 = RoundTo128(kLn2<4>);
  return t;
}

const LogTables& Tables() {
  static const LogTables tables = MakeLogTables();
  return tables;
}

// a * b / 2^128, less by under 3 units: the product of the low words and the
// fractions of the cross products are dropped.
Uint128 MultiplyHigh(Uint128 a, Uint128 b) {
  const auto ah = static_cast<std::uint64_t>(a >> 64), al = static_cast<std::uint64_t>(a);
  const auto bh = static_cast<std::uint64_t>(b >> 64), bl = static_cast<std::uint64_t>(b);
  return Multiply64(ah, bh) + (Multiply64(ah, bl) >> 64) + (Multiply64(al, bh) >> 64);
}

// The magnitude a (units of 2^-128 in its last word) rounded to the extended
// format into result, when every value within bound units of it rounds the
// same: no midpoint between two extended numbers lies that close. False
// otherwise, and for magnitudes below 2^-64 (ln x of x within about 2^-64
// of 1), which the exact evaluation takes.
bool RoundSettled(bool negative, const Fixed<3>& a, std::uint64_t bound, SoftExtended& result) {
  // The leading bit of the 192-bit a is bit length - 1.
  int length;
  if (a.w[0] != 0) {
    length = 192 - std::countl_zero(a.w[0]);
  } else if (a.w[1] != 0) {
    length = 128 - std::countl_zero(a.w[1]);
  } else {
    return false;
  }
  // a moved left until its leading bit is the top of word 0; the bound with
  // it (by at most 127 bits: below 2^128 for a bound below 2^64).
  const int k = 192 - length;
  // A bound that the shift would carry beyond 128 bits is too wide to
  // settle anything.
  if (k > 64 && (bound >> (128 - k)) != 0) return false;
  std::uint64_t w0 = a.w[0], w1 = a.w[1], w2 = a.w[2];
  if (k >= 64) {
    w0 = w1;
    w1 = w2;
    w2 = 0;
  }
  const int bits = k % 64;
  if (bits != 0) {
    w0 = (w0 << bits) | (w1 >> (64 - bits));
    w1 = (w1 << bits) | (w2 >> (64 - bits));
    w2 <<= bits;
  }
  const Uint128 scaledBound = soft_extended_detail::ShiftLeft(Uint128{bound}, k);
  // The bits below the kept 64 against their middle 2^127.
  const Uint128 rest = (static_cast<Uint128>(w1) << 64) | w2;
  const Uint128 half = Uint128{1} << 127;
  const Uint128 distance = rest >= half ? rest - half : half - rest;
  if (distance <= scaledBound) return false;
  std::uint64_t kept = w0;
  int biased = length - 129 + SoftExtended::kBias;
  if (rest > half && ++kept == 0) {
    kept = SoftExtended::kIntegerBit;
    ++biased;
  }
  result = SoftExtended::FromBits(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased),
                                  kept);
  return true;
}

// The logarithm of m / 2^63 * 2^k for m in [2^63, 2^64), or false when the
// error bound does not settle its rounding.
bool FastLog(std::uint64_t m, int k, SoftExtended& result) {
  const LogTables& tables = Tables();
  const unsigned j = static_cast<unsigned>(m >> (63 - kTableBits)) & (kFirstEntries - 1);
  // t * 2^79 and u * 2^109, exact.
  const Uint128 one79 = Uint128{1} << 79;
  const Uint128 t = Multiply64(m, tables.r1[j]) - one79;
  const auto i = static_cast<unsigned>(t >> (79 - 2 * kTableBits));
  // (1 + t) 2^79 < 2^80 times r2 2^30 <= 2^30, in two pieces.
  const Uint128 onePlusT = one79 + t;
  const Uint128 u109 = Multiply64(static_cast<std::uint64_t>(onePlusT), tables.r2[i]) +
                       (static_cast<Uint128>(static_cast<std::uint64_t>(onePlusT >> 64) *
                                             tables.r2[i]) << 64) -
                       (Uint128{1} << 109);
  const Uint128 u = u109 << 19;  // at 2^-128

  // ln(1 + u) = u - u (u (1/2 - u (1/3 - u (1/4 - ... u / 9)))), u^10 / 10
  // < 2^-139 left off. The brackets from 1/4 on are 64-bit fractions, with u
  // truncated to one: each is positive and within 2.21 2^-64 (a truncated
  // 1/n and product, and at most 1/5 of u's truncation), and the error of
  // the one of 1/4 reaches the result times u^4 < 2^-55.96: under 580
  // units. The two 128-bit brackets and the last products add 4.
  const auto u64 = static_cast<std::uint64_t>(u >> 64);
  std::uint64_t g = tables.inverse64[9];
  for (int n = 8; n >= 4; --n) {
    g = tables.inverse64[n] - static_cast<std::uint64_t>(Multiply64(u64, g) >> 64);
  }
  // u g: the 128-bit u times the 64-bit fraction g, truncated.
  const Uint128 ug = Multiply64(static_cast<std::uint64_t>(u >> 64), g) +
                     (Multiply64(static_cast<std::uint64_t>(u), g) >> 64);
  const Uint128 h3 = tables.inverse[3] - ug;
  const Uint128 h2 = tables.inverse[2] - MultiplyHigh(u, h3);
  const Uint128 ln1p = u - MultiplyHigh(u, MultiplyHigh(u, h2));
  // ln m < ln 2 + 2^-7: no carry out of the 128 bits.
  const Uint128 lnM = tables.lnInverse1[j] + tables.lnInverse2[i] + ln1p;

  Fixed<3> mPart, kPart;
  mPart.w[1] = static_cast<std::uint64_t>(lnM >> 64);
  mPart.w[2] = static_cast<std::uint64_t>(lnM);
  Fixed<3> ln2;
  ln2.w[1] = static_cast<std::uint64_t>(tables.ln2 >> 64);
  ln2.w[2] = static_cast<std::uint64_t>(tables.ln2);
  const bool kNegative = k < 0;
  const auto kMagnitude = static_cast<std::uint64_t>(kNegative ? -k : k);
  // ln 2 |k| in three words, from two 64 x 64-bit products.
  const Uint128 lowProduct = Multiply64(ln2.w[2], kMagnitude);
  const Uint128 highProduct = Multiply64(ln2.w[1], kMagnitude);
  kPart.w[2] = static_cast<std::uint64_t>(lowProduct);
  const auto middle = static_cast<std::uint64_t>(highProduct);
  kPart.w[1] = middle + static_cast<std::uint64_t>(lowProduct >> 64);
  kPart.w[0] = static_cast<std::uint64_t>(highProduct >> 64) + (kPart.w[1] < middle ? 1 : 0);

  Fixed<3> magnitude;
  bool negative = false;
  if (!kNegative) {
    magnitude = Add(kPart, mPart);
  } else if (Less(mPart, kPart)) {
    magnitude = Subtract(kPart, mPart);
    negative = true;
  } else {
    magnitude = Subtract(mPart, kPart);
  }
  // 584 units for ln m (two table entries and the series), half a unit of
  // ln 2 per unit of k, taken generously.
  const std::uint64_t bound = 1024 + kMagnitude;
  return RoundSettled(negative, magnitude, bound, result);
}

}  // namespace

SoftExtended Log(SoftExtended a) {
  if (a.IsNaN()) return Quiet(a);
  if (a.IsZero()) return SoftExtended::Infinity(true);
  // A negative argument (-inf included) gives the positive default NaN, as
  // the C library's logl does.
  if (a.IsNegative()) return Abs(SoftExtended::Indefinite());
  if (a.IsInf()) return a;
  const Unpacked u = Unpack(a);
  const int k = u.exponent + 63;
  SoftExtended result;
  if (u.significand == SoftExtended::kIntegerBit && k == 0) return SoftExtended::Zero(false);
  if (FastLog(u.significand, k, result)) return result;
  return LogExact(a);
}

SoftExtended LogExact(SoftExtended a) {
  if (a.IsNaN()) return Quiet(a);
  if (a.IsZero()) return SoftExtended::Infinity(true);
  if (a.IsNegative()) return Abs(SoftExtended::Indefinite());
  if (a.IsInf()) return a;
  const Unpacked u = Unpack(a);
  const int k = u.exponent + 63;
  SoftExtended result;
  // 192 fraction bits settle nearly every argument; the rare ones closer to
  // a rounding boundary (some just above 1 among them) take 576, and 960
  // are a last resort that no argument is known to need.
  if (TryLog<4>(u.significand, k, false, result)) return result;
  if (TryLog<10>(u.significand, k, false, result)) return result;
  TryLog<16>(u.significand, k, true, result);
  return result;
}

}  // namespace pelorix
