// Extended: the 80-bit extended precision of the equilibria's sums, R ln K
// and the comparisons with decimal thresholds. On x86-64 it is long double,
// the x87 format itself; with PELORIX_SOFT_EXTENDED (a target without that
// format, such as WebAssembly) it is SoftExtended, the same format in integer
// arithmetic with the same results.
//
// A decimal constant is written EXT(0.1225): the decimal text rounded once to
// the extended format, as an L literal is (0.1225L). Writing it as a double
// (0.1225) would round it twice, to double first.
#pragma once

#ifdef PELORIX_SOFT_EXTENDED

#include "calc/soft_extended.h"

namespace pelorix {
using Extended = SoftExtended;
}  // namespace pelorix

#define EXT(decimal) (::pelorix::SoftExtended::Decimal(#decimal))

#else

#include <cmath>

namespace pelorix {
using Extended = long double;

// The natural logarithm in extended precision (the C library's logl).
inline long double Log(long double x) { return std::log(x); }
}  // namespace pelorix

#define EXT(decimal) (decimal##L)

#endif
