#include "report/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/bit_cast.h"

namespace pelorix {

namespace {

// A nonnegative integer of any size, 32-bit words, least significant first.
class BigInt {
 public:
  explicit BigInt(std::uint64_t v = 0) {
    while (v != 0) {
      w_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  bool IsZero() const { return w_.empty(); }

  void MultiplyAdd(std::uint64_t factor, std::uint32_t addend = 0) {
    unsigned __int128 carry = addend;
    for (std::uint32_t& word : w_) {
      const unsigned __int128 t = static_cast<unsigned __int128>(word) * factor + carry;
      word = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    for (; carry != 0; carry >>= 32) w_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void MultiplyPow5(int n) {
    constexpr std::uint32_t kPow5_13 = 1220703125;  // 5^13, the largest below 2^32
    for (; n >= 13; n -= 13) MultiplyAdd(kPow5_13);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    if (rest != 1) MultiplyAdd(rest);
  }

  void ShiftLeft(int bits) {
    if (IsZero() || bits == 0) return;
    const int words = bits / 32, shift = bits % 32;
    if (shift != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& word : w_) {
        const std::uint32_t next = word >> (32 - shift);
        word = (word << shift) | carry;
        carry = next;
      }
      if (carry != 0) w_.push_back(carry);
    }
    w_.insert(w_.begin(), words, 0);
  }

  // Divides by d and returns the remainder.
  std::uint32_t DivideSmall(std::uint32_t d) {
    std::uint64_t remainder = 0;
    for (auto it = w_.rbegin(); it != w_.rend(); ++it) {
      const std::uint64_t t = (remainder << 32) | *it;
      *it = static_cast<std::uint32_t>(t / d);
      remainder = t % d;
    }
    Trim();
    return static_cast<std::uint32_t>(remainder);
  }

  friend int Compare(const BigInt& a, const BigInt& b) {
    if (a.w_.size() != b.w_.size()) return a.w_.size() < b.w_.size() ? -1 : 1;
    for (std::size_t i = a.w_.size(); i-- > 0;) {
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    }
    return 0;
  }

  // The decimal digits, most significant first ("" for zero).
  std::string Digits() const {
    BigInt t = *this;
    std::string reversed;
    while (!t.IsZero()) {
      std::uint32_t chunk = t.DivideSmall(1000000000);
      for (int i = 0; i < 9; ++i) {
        reversed.push_back(static_cast<char>('0' + chunk % 10));
        chunk /= 10;
      }
    }
    while (!reversed.empty() && reversed.back() == '0') reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
  }

 private:
  void Trim() {
    while (!w_.empty() && w_.back() == 0) w_.pop_back();
  }
  std::vector<std::uint32_t> w_;
};

// A positive decimal: digits d1 d2 ... (no leading zero) worth
// d1.d2... * 10^exponent; the view of one for the writers below.
struct DecimalView {
  std::string_view digits;
  int exponent = 0;
};

struct Decimal {
  std::string digits;
  int exponent = 0;

  operator DecimalView() const { return {digits, exponent}; }
};

// The exact decimal expansion of a finite positive double: x = m * 2^e is
// m * 2^e for e >= 0 and m * 5^-e / 10^-e otherwise.
Decimal ExactDecimal(double x) {
  const auto bits = BitCast<std::uint64_t>(x);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  BigInt n(m);
  int pointShift = 0;  // x = n / 10^pointShift
  if (e >= 0) {
    n.ShiftLeft(e);
  } else {
    n.MultiplyPow5(-e);
    pointShift = -e;
  }
  Decimal d;
  d.digits = n.Digits();
  d.exponent = static_cast<int>(d.digits.size()) - 1 - pointShift;
  // Trailing zeros carry nothing.
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// d rounded to count significant digits: ties to even (the exact expansion
// decides), or down or up for the shortest form's candidates.
enum class Rounding { kNearestEven, kDown, kUp };

Decimal RoundDigits(const Decimal& d, int count, Rounding rounding) {
  Decimal r = d;
  if (static_cast<int>(d.digits.size()) <= count) return r;
  r.digits.resize(count);
  bool up = false;
  if (rounding == Rounding::kUp) {
    up = true;  // some dropped digit is nonzero (trailing zeros were removed)
  } else if (rounding == Rounding::kNearestEven) {
    const char first = d.digits[count];
    const bool restNonzero = d.digits.size() > static_cast<std::size_t>(count) + 1;
    up = first > '5' || (first == '5' && (restNonzero || (r.digits.back() - '0') % 2 == 1));
  }
  if (up) {
    int i = count - 1;
    while (i >= 0 && r.digits[i] == '9') r.digits[i--] = '0';
    if (i >= 0) {
      ++r.digits[i];
    } else {
      r.digits.insert(r.digits.begin(), '1');  // 9.99 up to 10.0
      r.digits.pop_back();
      ++r.exponent;
    }
  }
  while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

using Uint128 = unsigned __int128;

// a * b exactly. WebAssembly has no 64 x 64 -> 128-bit multiplication, and
// its library routine multiplies 128 by 128 bits: four 32-bit products there.
Uint128 MultiplyWide(std::uint64_t a, std::uint64_t b) {
#ifdef __wasm__
  const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const std::uint64_t low = aLow * bLow;
  const std::uint64_t middle1 = aHigh * bLow, middle2 = aLow * bHigh;
  const std::uint64_t column = (low >> 32) + (middle1 & 0xFFFFFFFF) + (middle2 & 0xFFFFFFFF);
  const std::uint64_t top = aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32) + (column >> 32);
  return (static_cast<Uint128>(top) << 64) | ((column << 32) | (low & 0xFFFFFFFF));
#else
  return static_cast<Uint128>(a) * b;
#endif
}

// x >> n and 2^n for 0 < n < 128 on the two 64-bit halves (WebAssembly has
// no 128-bit shifts; its library routines cost more).
Uint128 ShiftRight(Uint128 x, int n) {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  if (n >= 64) return high >> (n - 64);
  return (static_cast<Uint128>(high >> n) << 64) | ((low >> n) | (high << (64 - n)));
}

Uint128 PowerOfTwo(int n) {
  if (n >= 64) return static_cast<Uint128>(std::uint64_t{1} << (n - 64)) << 64;
  return std::uint64_t{1} << n;
}

constexpr int kMaxScale = 22;  // 10^22 m < 2^127

constexpr auto kPowersOfTen = [] {
  std::array<Uint128, kMaxScale + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMaxScale; ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// RoundDigits(ExactDecimal(x), count, kNearestEven) for positive normal x
// of the magnitudes a report prints, in 128-bit integers, into digits
// (room for 18) and out: with x = m 2^e (e < 0) and x in [10^e10,
// 10^(e10 + 1)), x 10^s = m 10^s / 2^-e for s = count - 1 - e10 is the
// digits' integer, exact below 2^127 for s up to 22, and its remainder
// decides the rounding. False for other x (the exact expansion then
// decides).
bool RoundDigitsFast(double x, int count, char* digits, DecimalView& out) {
  if (count < 1 || count > 18) return false;
  const auto bits = BitCast<std::uint64_t>(x);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;  // x = m / 2^shift
  if (shift <= 0 || shift >= 128) return false;
  const auto low = static_cast<std::uint64_t>(kPowersOfTen[count - 1]);
  const std::uint64_t high = low * 10;
  // A guess of the decimal exponent from the binary one, floor(e2 log10 2)
  // (1262611 / 2^22 is log10 2 within 8e-8): x in [2^e2, 2^(e2 + 1)) puts
  // floor(log10 x) there or one above, corrected below.
  int e10 = ((biased - 1023) * 1262611) >> 22;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int s = count - 1 - e10;
    if (s < 0 || s > kMaxScale) return false;
    const Uint128 power = kPowersOfTen[s];
    // m 10^s: the high word of 10^s is below 2^10, so m times it is too.
    const Uint128 scaled = MultiplyWide(m, static_cast<std::uint64_t>(power)) +
                           (static_cast<Uint128>(m * static_cast<std::uint64_t>(power >> 64)) << 64);
    const Uint128 q = ShiftRight(scaled, shift);
    if (q >= high) {
      ++e10;
      continue;
    }
    if (q < low) {
      --e10;
      continue;
    }
    const Uint128 half = PowerOfTwo(shift - 1);
    const Uint128 rest = scaled & (half + (half - 1));  // the bits below 2^shift
    auto n = static_cast<std::uint64_t>(q);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    int exponent = e10;
    if (n == high) {  // 9.99 up to 10.0
      n = low;
      ++exponent;
    }
    // The digits in two groups of nine (n < 10^18), each in 32-bit
    // arithmetic.
    auto nine = [digits](int end, std::uint32_t group) {
      for (int i = end - 1; i >= 0 && i >= end - 9; --i) {
        digits[i] = static_cast<char>('0' + group % 10);
        group /= 10;
      }
    };
    nine(count, static_cast<std::uint32_t>(n % 1000000000));
    if (count > 9) nine(count - 9, static_cast<std::uint32_t>(n / 1000000000));
    int length = count;
    while (length > 1 && digits[length - 1] == '0') --length;
    out.digits = std::string_view(digits, static_cast<std::size_t>(length));
    out.exponent = exponent;
    return true;
  }
  return false;
}

// write(x rounded to count significant digits, ties to even): the fast
// path's digits on the stack, else those of the exact expansion.
template <class Write>
char* WithRoundedDecimal(double x, int count, Write write) {
  char digits[18];
  DecimalView fast;
  if (RoundDigitsFast(x, count, digits, fast)) return write(fast);
  return write(DecimalView(RoundDigits(ExactDecimal(x), count, Rounding::kNearestEven)));
}

// --- Reading ---------------------------------------------------------------

// Digits beyond this many cannot change the nearest double (a midpoint between
// two doubles has at most 767 significant digits) except through being
// nonzero: they are replaced by one nonzero digit.
constexpr std::size_t kMaxDigits = 800;

constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;

// The double between ordinal k and k + 1 (nonnegative doubles numbered in the
// order of their bits) as odd * 2^power2.
void Midpoint(std::uint64_t k, std::uint64_t& odd, int& power2) {
  const int biased = static_cast<int>(k >> 52);
  std::uint64_t m = k & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  odd = 2 * m + 1;
  power2 = e - 1;
}

// The integer digits * 10^exponent10 rounded to the nearest double, ties to
// even: a first guess in double arithmetic, then exact comparisons with the
// midpoints between neighbouring doubles move it to the right one.
double NearestDouble(const std::string& digits, int exponent10) {
  // The value lies in [10^(magnitude - 1), 10^magnitude).
  const int magnitude = static_cast<int>(digits.size()) + exponent10;
  if (magnitude > 310) return HUGE_VAL;  // at least 10^310
  if (magnitude < -324) return 0;        // below 10^-325, under half the least subnormal

  // Up to 15 digits are an exact double and so is 10^k up to 10^22: one
  // correctly rounded product or quotient is then the nearest double
  // (W. D. Clinger, How to read floating point numbers accurately, 1990).
  if (digits.size() <= 15 && exponent10 >= -22 && exponent10 <= 22) {
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t exact = 0;
    for (const char c : digits) exact = exact * 10 + static_cast<std::uint64_t>(c - '0');
    const auto value = static_cast<double>(exact);
    return exponent10 < 0 ? value / kExactPowers[-exponent10] : value * kExactPowers[exponent10];
  }

  // The first guess, a few units off at most: the leading 19 digits scaled by
  // exact powers of ten.
  std::uint64_t lead = 0;
  const std::size_t leadDigits = std::min<std::size_t>(digits.size(), 19);
  for (std::size_t i = 0; i < leadDigits; ++i) lead = lead * 10 + (digits[i] - '0');
  double guess = static_cast<double>(lead);
  int scale = exponent10 + static_cast<int>(digits.size() - leadDigits);
  while (scale != 0) {
    const int step = std::clamp(scale, -22, 22);
    const double power = std::pow(10.0, step < 0 ? -step : step);
    guess = step < 0 ? guess / power : guess * power;
    scale -= step;
  }
  std::uint64_t k = BitCast<std::uint64_t>(guess);

  // value = digits * 5^exponent10 * 2^exponent10 and midpoint = odd * 2^power2:
  // the power of 5 goes to the side where it is whole, and both sides are
  // multiplied by the power of 2 that makes the smaller exponent zero.
  BigInt value(0);
  for (char c : digits) value.MultiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
  BigInt pow5(1);
  if (exponent10 >= 0) {
    value.MultiplyPow5(exponent10);
  } else {
    pow5.MultiplyPow5(-exponent10);
  }
  auto compareWithMidpoint = [&](std::uint64_t ordinal) {
    std::uint64_t odd = 0;
    int power2 = 0;
    Midpoint(ordinal, odd, power2);
    BigInt left = value;
    BigInt right = pow5;
    right.MultiplyAdd(odd);
    const int low = std::min(exponent10, power2);
    left.ShiftLeft(exponent10 - low);
    right.ShiftLeft(power2 - low);
    return Compare(left, right);
  };
  for (;;) {
    if (k < kInfinityBits) {
      const int c = compareWithMidpoint(k);
      if (c > 0 || (c == 0 && (k & 1) != 0)) {
        ++k;
        continue;
      }
    }
    if (k > 0) {
      const int c = compareWithMidpoint(k - 1);
      if (c < 0 || (c == 0 && (k & 1) != 0)) {
        --k;
        continue;
      }
    }
    return BitCast<double>(k);
  }
}

// --- Writing -----------------------------------------------------------------

char* Append(char* out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

// "e+XX": the sign and at least two digits.
char* AppendExponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
  *out++ = static_cast<char>('0' + e / 10 % 10);
  *out++ = static_cast<char>('0' + e % 10);
  return out;
}

// d.ddd with the given number of digits after the point (zeros appended), or
// only as many as d has when places is negative; then the exponent.
char* AppendScientific(char* out, DecimalView d, int places) {
  const int count = places < 0 ? static_cast<int>(d.digits.size()) - 1 : places;
  *out++ = d.digits[0];
  if (count > 0) *out++ = '.';
  for (int i = 1; i <= count; ++i) {
    *out++ = i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
  }
  return AppendExponent(out, d.exponent);
}

// The digits of d in fixed notation, without trailing zeros after the point.
char* AppendFixed(char* out, DecimalView d) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out = Append(out, "0.");
    for (int i = 0; i < -d.exponent - 1; ++i) *out++ = '0';
    return Append(out, d.digits);
  }
  for (int i = 0; i <= d.exponent; ++i) *out++ = i < n ? d.digits[i] : '0';
  if (n > d.exponent + 1) {
    *out++ = '.';
    out = Append(out, d.digits.substr(d.exponent + 1));
  }
  return out;
}

// Infinities and not-a-number values as std::to_chars writes them; null for
// a finite x. The sign of a finite x is written here too.
char* AppendSpecialOrSign(char* out, double x) {
  if (std::signbit(x)) *out++ = '-';
  if (std::isnan(x)) return Append(out, "nan");
  if (std::isinf(x)) return Append(out, "inf");
  return nullptr;
}

}  // namespace

char* FormatScientific(char* out, double x, int precision) {
  if (char* end = AppendSpecialOrSign(out, x)) return end;
  if (std::signbit(x)) ++out;
  if (x == 0) return AppendScientific(out, DecimalView{"0", 0}, precision);
  return WithRoundedDecimal(std::fabs(x), precision + 1, [out, precision](DecimalView d) {
    return AppendScientific(out, d, precision);
  });
}

char* FormatGeneral(char* out, double x, int precision) {
  if (char* end = AppendSpecialOrSign(out, x)) return end;
  if (std::signbit(x)) ++out;
  if (x == 0) return Append(out, "0");
  const int p = precision == 0 ? 1 : precision;
  return WithRoundedDecimal(std::fabs(x), p, [out, p](DecimalView d) {
    // printf's rule: fixed when -4 <= exponent < precision.
    if (d.exponent >= -4 && d.exponent < p) return AppendFixed(out, d);
    return AppendScientific(out, d, -1);
  });
}

char* FormatShortest(char* out, double x) {
  if (char* end = AppendSpecialOrSign(out, x)) return end;
  if (std::signbit(x)) ++out;
  if (x == 0) return Append(out, "0");
  const double ax = std::fabs(x);
  const Decimal exact = ExactDecimal(ax);
  auto readsBack = [ax](const Decimal& d) {
    return NearestDouble(d.digits, d.exponent - static_cast<int>(d.digits.size()) + 1) == ax;
  };
  // The fewest digits that read back; of the two candidates with that many
  // (rounded down and up), the nearer, ties to even. If a candidate with n
  // digits reads back, one with n + 1 digits does too (it lies between that
  // one and x), so the fewest are found by bisection; 17 always suffice.
  auto candidate = [&](int count, Decimal& d) {
    const Decimal down = RoundDigits(exact, count, Rounding::kDown);
    const Decimal up = RoundDigits(exact, count, Rounding::kUp);
    const bool downOk = readsBack(down), upOk = readsBack(up);
    if (downOk && upOk) {
      d = RoundDigits(exact, count, Rounding::kNearestEven);
    } else if (downOk || upOk) {
      d = downOk ? down : up;
    }
    return downOk || upOk;
  };
  Decimal d = exact;
  int low = 0;  // no candidate with this many digits reads back
  int high = std::min(17, static_cast<int>(exact.digits.size()));
  if (high == 17) candidate(17, d);
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    Decimal found;
    if (candidate(middle, found)) {
      high = middle;
      d = found;
    } else {
      low = middle;
    }
  }
  // Fixed or scientific, whichever is shorter; fixed on a tie.
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  const int scientificLength = n + (n > 1 ? 1 : 0) + (e <= -100 || e >= 100 ? 5 : 4);
  const int fixedLength = e < 0 ? 1 - e + n : (n <= e + 1 ? e + 1 : n + 1);
  if (fixedLength > scientificLength) return AppendScientific(out, d, -1);
  // An integer whose shortest digits would be padded with zeros is written
  // with its exact digits instead, as the standard library does.
  return AppendFixed(out, n <= e ? exact : d);
}

bool ParseDecimal(std::string_view text, double& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string digits;  // significant digits, at most kMaxDigits and a sticky one
  bool dropped = false;
  int exponent10 = 0;   // of the last digit kept
  bool anyDigit = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    if (digits.empty() && c == '0') {
      if (point) --exponent10;
      continue;
    }
    if (digits.size() < kMaxDigits) {
      digits.push_back(c);
      if (point) --exponent10;
    } else {
      dropped = dropped || c != '0';
      if (!point) ++exponent10;
    }
  }
  if (!anyDigit) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return false;
    long e = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (e < 100000000) e = e * 10 + (text[i] - '0');  // far beyond any double
    }
    exponent10 += static_cast<int>(negativeExponent ? -e : e);
  }
  if (i != text.size()) return false;
  if (dropped) {
    digits.push_back('1');
    --exponent10;
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent10;
  }
  const double magnitude = digits.empty() ? 0.0 : NearestDouble(digits, exponent10);
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace pelorix
