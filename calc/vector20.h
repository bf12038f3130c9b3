// Fixed-size vectors and matrices indexed from 1, as the formulas are written.
#pragma once

#include <array>

namespace pelorix {

// Twenty values indexed 1..20; the leading ones are used (19 variables,
// 11 oxides, 9 grid points, 4 outputs).
template <typename T>
struct Array20 {
  std::array<T, 20> v{};
  T& operator[](int i) { return v[i - 1]; }
  T operator[](int i) const { return v[i - 1]; }
};

using Vector20 = Array20<double>;
using Flags20 = Array20<bool>;

// A 20 x 20 matrix of doubles, rows and columns indexed 1..20; covariances,
// the Jacobian and the barometer copy use its leading block.
struct Matrix20 {
  std::array<double, 400> a{};
  double& operator()(int r, int c) { return a[(r - 1) * 20 + (c - 1)]; }
  double operator()(int r, int c) const { return a[(r - 1) * 20 + (c - 1)]; }
};

}  // namespace pelorix
