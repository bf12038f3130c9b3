// Decimal text of doubles and doubles from decimal text, exact, in integer
// arithmetic: the forms std::to_chars and std::from_chars give, for standard
// libraries that lack their floating-point overloads (WebAssembly builds).
// ToChars below, and the reader's conversion, choose between the standard
// library and these with PELORIX_OWN_NUMBER_CONVERSION; the functions
// themselves are always built, and tested against the standard library.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace pelorix {

// Room that any of the texts below needs.
constexpr int kDecimalTextRoom = 32;

// x with precision digits after the point, "d.ddde+XX", as
// std::to_chars(..., std::chars_format::scientific, precision).
char* FormatScientific(char* out, double x, int precision);
// x with precision significant digits, as std::chars_format::general (printf's
// %.*g): fixed or scientific by the exponent, trailing zeros removed.
char* FormatGeneral(char* out, double x, int precision);
// The shortest text that reads back as x, fixed or scientific whichever is
// shorter (fixed on a tie), as std::to_chars(first, last, x).
char* FormatShortest(char* out, double x);
// All three write "inf", "-inf", "nan" and "-nan" for the special values, as
// std::to_chars does. Precision up to 17 (the longest text is then 24
// characters).

// Decimal text (an optional "-", digits with an optional ".", an optional
// exponent "e" or "E" with an optional sign) to the nearest double, ties to
// even, overflow to infinity, underflow to a subnormal or zero; any number of
// digits. False, with value untouched, when text is not of that form.
bool ParseDecimal(std::string_view text, double& value);

// std::to_chars for a double, shortest or with a format and precision
// (scientific or general; fixed is not needed), from the standard library or
// from the functions above.
inline std::to_chars_result ToChars(char* first, char* last, double x) {
#ifdef PELORIX_OWN_NUMBER_CONVERSION
  if (last - first >= kDecimalTextRoom) return {FormatShortest(first, x), std::errc()};
  char text[kDecimalTextRoom];
  const char* end = FormatShortest(text, x);
  if (last - first < end - text) return {last, std::errc::value_too_large};
  for (const char* p = text; p != end; ++p) *first++ = *p;
  return {first, std::errc()};
#else
  return std::to_chars(first, last, x);
#endif
}

inline std::to_chars_result ToChars(char* first, char* last, double x, std::chars_format style,
                                    int precision) {
#ifdef PELORIX_OWN_NUMBER_CONVERSION
  auto format = [&](char* out) {
    return style == std::chars_format::scientific ? FormatScientific(out, x, precision)
                                                  : FormatGeneral(out, x, precision);
  };
  if (last - first >= kDecimalTextRoom) return {format(first), std::errc()};
  char text[kDecimalTextRoom];
  const char* end = format(text);
  if (last - first < end - text) return {last, std::errc::value_too_large};
  for (const char* p = text; p != end; ++p) *first++ = *p;
  return {first, std::errc()};
#else
  return std::to_chars(first, last, x, style, precision);
#endif
}

}  // namespace pelorix
