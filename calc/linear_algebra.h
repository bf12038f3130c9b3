// The linear algebra of the calculation, each routine once: Gauss-Jordan
// inversion, the sums that weight the average pressure, a semi-definite
// Cholesky factor, the eigenvalues of a symmetric matrix and the inverse of
// a symmetric 2 x 2 matrix. Every routine keeps its operations in a fixed
// order: the printed numbers depend on their last bits.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "calc/vector20.h"

namespace pelorix {

// A 20 x 20 working matrix that is not cleared: only the leading block that
// the inversion reads and writes is ever filled.
struct WorkMatrix20 {
  double v[20][20];
  double& operator()(int r, int c) { return v[r - 1][c - 1]; }
  double operator()(int r, int c) const { return v[r - 1][c - 1]; }
};

// Gauss-Jordan inversion with partial pivoting of A's leading block into B;
// sets singular when a pivot's magnitude falls below 1e-6.
void InvertMatrix(const Matrix20& a, Matrix20& b, int steps, int rows, int cols,
                  bool& singular);
void InvertMatrix(const Matrix20& a, WorkMatrix20& b, int steps, int rows, int cols,
                  bool& singular);

// Which way the weights of the average sum the inverse M of the covariance:
// along its rows, w_i = sum_j M(i, j), or its columns, w_i = sum_j M(j, i).
// The computed inverse is symmetric only to rounding, so the two orders
// differ in the last bits; each user keeps the order its numbers have.
enum class SumOrder { kRows, kColumns };

// The weights of the generalised least-squares average of n values whose
// covariance has the inverse m (its leading n x n block): w[0..n) the sums of
// m in the given order, s2 the sum of all its elements, added row by row.
// The average is sum w_i y_i / s2, its sd 1 / sqrt(s2).
void AverageWeightSums(const Matrix20& m, int n, SumOrder order, double* w, double& s2);

// Cholesky factor L (lower) of a positive semi-definite n x n matrix, in
// place: a row-major array whose rows lie `stride` values apart, of which
// only the diagonal and the lower triangle are read. A pivot that is not
// positive (a variable with sd 0) leaves its column zero, so that L L^T is
// the matrix wherever it is definite; the upper triangle is set to zero.
void SemiDefiniteCholesky(double* a, int n, int stride);
inline void SemiDefiniteCholesky(std::vector<double>& a, int n) {
  SemiDefiniteCholesky(a.data(), n, n);
}

// The eigenvalues of the symmetric n x n matrix a (row-major), by cyclic
// Jacobi rotations (Golub and Van Loan, Matrix Computations, section 8.5)
// until the squares of the off-diagonal part sum to 1e-30 or less, at most
// 100 sweeps; in the order of the diagonal they end on.
std::vector<double> SymmetricEigenvalues(std::vector<double> a, int n);

// A symmetric 2 x 2 matrix [[a, b], [b, c]].
struct Sym2 {
  double a = 0, b = 0, c = 0;
};

// Its inverse, from the determinant a c - b^2 (not checked).
inline Sym2 Inverse(const Sym2& m) {
  const double det = m.a * m.c - m.b * m.b;
  return {m.c / det, -m.b / det, m.a / det};
}

// The product m n of two symmetric matrices, row-major (in general not
// symmetric): the weight C D_i^-1 of a spot in the spots' estimate.
inline std::array<double, 4> Product(const Sym2& m, const Sym2& n) {
  return {m.a * n.a + m.b * n.b, m.a * n.b + m.b * n.c, m.b * n.a + m.c * n.b,
          m.b * n.b + m.c * n.c};
}

// Positive definite with a finite determinant.
inline bool PositiveDefinite(const Sym2& m) {
  const double det = m.a * m.c - m.b * m.b;
  return m.a > 0 && m.c > 0 && det > 0 && std::isfinite(det);
}

}  // namespace pelorix
