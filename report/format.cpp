#include "report/format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "calc/bit_cast.h"
#include "report/decimal.h"

namespace pelorix {

namespace {

constexpr int kSignificant = 17;

// |x| (finite, not zero) rounded to 17 significant digits, ties to even:
// digits d1..d17 with d1 at the decimal place 10^exponent.
void SeventeenDigits(double ax, char digits[kSignificant], int& exponent) {
  char sci[40];
  auto result =
      ToChars(sci, sci + sizeof sci, ax, std::chars_format::scientific, kSignificant - 1);
  // "d.dddddddddddddddde+XX"
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, kSignificant - 1);
  const char* e = sci + 2 + (kSignificant - 1) + 1;
  std::from_chars(*e == '+' ? e + 1 : e, result.ptr, exponent);
}

// True when the dropped digits from index first (1-based) read 4, then one or
// more 9s, then an 8 or a 9, then the 17th digit: a decimal tie that binary
// storage moved a few units of the 17th digit below it.
bool IsNearTie(const char digits[kSignificant], int first) {
  if (first > kSignificant - 3 || digits[first - 1] != '4') return false;
  for (int k = first + 1; k <= kSignificant - 2; ++k) {
    if (digits[k - 1] != '9') return false;
  }
  const char last = digits[kSignificant - 2];
  return last == '8' || last == '9';
}

}  // namespace

void AppendField(std::string& out, std::string_view text, int w) {
  const std::size_t pad = static_cast<int>(text.size()) < w ? w - text.size() : 0;
  // A short field is padded on the stack and appended once.
  char field[64];
  if (pad + text.size() <= sizeof field) {
    std::memset(field, ' ', pad);
    std::memcpy(field + pad, text.data(), text.size());
    out.append(field, pad + text.size());
    return;
  }
  out.append(pad, ' ');
  out.append(text);
}

namespace {

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};

// The common case without the 17-digit decimal form: |x| * 10^d is split
// exactly into an integer q and a binary fraction f (|x| = m * 2^-shift with a
// 53-bit m, so m * 10^d fits 128 bits). When at most 9 places are kept, the
// 17-digit form lies within 10^-8 of a unit of the last kept place from the
// exact value, and its near-tie pattern within 10^-6 below one half; so
// outside 10^-5 of one half, rounding f half up decides as the 17-digit form
// does (the margin used is 2^-17, about 7.6 * 10^-6). False (nothing written) when the value needs the general path.
bool AppendFixedFast(std::string& out, double x, int w, int d) {
  if (d < 0 || d > 6) return false;
  const double ax = std::fabs(x);
  if (!(ax < 1e9 / static_cast<double>(kPow10[d] * 10)) || !(ax >= 0x1p-40)) return false;
  // ax is normal here: ax = m * 2^-shift with the 53-bit significand m.
  const auto bits = BitCast<std::uint64_t>(ax);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - static_cast<int>(bits >> 52);  // 26 .. 92 within the bounds above
  // m 10^d < 2^73 in two words, from two products of 64-bit integers (no
  // 128-bit multiplication or variable shift, which WebAssembly makes
  // library calls): m's halves times 10^d < 2^20.
  using Uint128 = unsigned __int128;
  const std::uint64_t upper = (m >> 32) * kPow10[d], lower = (m & 0xFFFFFFFF) * kPow10[d];
  const std::uint64_t low = (upper << 32) + lower;
  const std::uint64_t high = (upper >> 32) + (low < lower ? 1 : 0);
  // q = m 10^d / 2^shift and the remainder below 2^shift, against its half.
  std::uint64_t q;
  Uint128 rem, half;
  if (shift < 64) {
    q = (high << (64 - shift)) | (low >> shift);
    rem = low & ((std::uint64_t{1} << shift) - 1);
    half = std::uint64_t{1} << (shift - 1);
  } else {
    q = high >> (shift - 64);
    rem = (static_cast<Uint128>(high & ((std::uint64_t{1} << (shift - 64)) - 1)) << 64) | low;
    half = shift == 64 ? Uint128{std::uint64_t{1} << 63}
                       : static_cast<Uint128>(std::uint64_t{1} << (shift - 65)) << 64;
  }
  const Uint128 margin = half >> 16;  // 2^-17 of a unit, above 10^-5 / 2
  const Uint128 distance = rem > half ? rem - half : half - rem;
  if (distance <= margin) return false;
  const std::uint64_t v = q + (rem > half ? 1 : 0);

  char text[40];
  char* end = text + sizeof text;
  char* p = end;
  std::uint64_t rest = v;
  for (int i = 0; i < d; ++i) {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  if (d > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (std::signbit(x)) *--p = '-';
  // The padding in front, in the same buffer when it fits.
  if (w > static_cast<int>(sizeof text)) {
    AppendField(out, std::string_view(p, end - p), w);
  } else {
    while (end - p < w) *--p = ' ';
    out.append(p, end - p);
  }
  return true;
}

}  // namespace

void AppendFixed(std::string& out, double x, int w, int d) {
  if (AppendFixedFast(out, x, w, d)) return;
  AppendFixedGeneral(out, x, w, d);
}

void AppendFixedGeneral(std::string& out, double x, int w, int d) {
  if (std::isnan(x)) return AppendField(out, "Nan", w);
  if (std::isinf(x)) return AppendField(out, x < 0 ? "-Inf" : "+Inf", w);

  const bool negative = std::signbit(x);
  const double ax = std::fabs(x);
  char digits[kSignificant];
  int exponent = 0;
  const bool zero = ax == 0;
  if (!zero) SeventeenDigits(ax, digits, exponent);

  // The kept places run from 10^top down to 10^-d.
  const int top = (!zero && exponent > 0) ? exponent : 0;
  const int places = top + d + 1;
  char small[128];
  std::vector<char> large;
  char* kept = small + 1;  // one spare place in front for a carry
  if (places + 1 > static_cast<int>(sizeof small)) {
    large.resize(places + 1);
    kept = large.data() + 1;
  }
  for (int p = 0; p < places; ++p) {
    const int k = zero ? 0 : exponent - (top - p) + 1;  // index into digits
    kept[p] = (k >= 1 && k <= kSignificant) ? digits[k - 1] : '0';
  }

  bool carriedOut = false;
  if (!zero) {
    const int first = exponent + d + 2;  // index of the first dropped digit
    bool up = false;
    if (first >= 1 && first <= kSignificant) {
      const char c = digits[first - 1];
      up = c >= '5' || (c == '4' && IsNearTie(digits, first));
    }
    if (up) {
      int p = places - 1;
      while (p >= 0 && kept[p] == '9') kept[p--] = '0';
      if (p >= 0) {
        ++kept[p];
      } else {
        *--kept = '1';  // 9.96 to one decimal: 10.0
        carriedOut = true;
      }
    }
  }
  const int integerDigits = top + 1 + (carriedOut ? 1 : 0);

  char text[128];
  std::string longText;
  const int length = (negative ? 1 : 0) + integerDigits + (d > 0 ? d + 1 : 0);
  char* t = text;
  if (length > static_cast<int>(sizeof text)) {
    longText.resize(length);
    t = longText.data();
  }
  char* q = t;
  if (negative) *q++ = '-';
  std::memcpy(q, kept, integerDigits);
  q += integerDigits;
  if (d > 0) {
    *q++ = '.';
    std::memcpy(q, kept + integerDigits, d);
    q += d;
  }
  AppendField(out, std::string_view(t, q - t), w);
}

void AppendInteger(std::string& out, std::int64_t i, int w) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, i);
  AppendField(out, std::string_view(text, result.ptr - text), w);
}

std::string FormatFixed(double x, int w, int d) {
  std::string out;
  AppendFixed(out, x, w, d);
  return out;
}

std::string FormatInteger(std::int64_t i, int w) {
  std::string out;
  AppendInteger(out, i, w);
  return out;
}

std::int64_t RoundHalfEven(double x) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(x >= -kLimit && x < kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(x));  // default mode: ties to even
}

}  // namespace pelorix
