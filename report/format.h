// How numbers become text in the report and in the warning output.
#pragma once

#include <cstdint>
#include <string>

namespace pelorix {

// x with d decimals, right-aligned in w characters (a longer text is written
// whole): ties away from zero on the 17-significant-digit decimal form of x,
// "Nan", "+Inf" and "-Inf" for the special values, "-" on negative zero.
std::string FormatFixed(double x, int w, int d);

// The decimal digits of i right-aligned in w characters.
std::string FormatInteger(std::int64_t i, int w);

// The nearest integer, ties to even; not-a-number, infinities and values
// outside the 64-bit range give INT64_MIN.
std::int64_t RoundHalfEven(double x);

// The same texts appended to out, without a temporary string.
void AppendFixed(std::string& out, double x, int w, int d);
void AppendInteger(std::string& out, std::int64_t i, int w);
// AppendFixed's general path alone, for tests comparing the two.
void AppendFixedGeneral(std::string& out, double x, int w, int d);
void AppendField(std::string& out, std::string_view text, int w);

}  // namespace pelorix
