/*
 * Inverts, factors and diagonalises small dense matrices in double precision, and sums an inverse
 * into averaging weights. Both public inversions run one template, so either result type gets the
 * same operations in the same order. An inverse feeds AverageWeightSums, whose sums mean nothing
 * if the inversion reported singular. The matrix classes index from 1, while the Cholesky and
 * eigenvalue routines work on plain row-major arrays from 0.
 */
#include "calc/linear_algebra.h"

#include <cmath>
#include <utility>

#include "calc/extended.h"

namespace pelorix {

namespace {

template <typename B>
void InvertInto(const Matrix20& a, B& b, int steps, int rows, int cols, bool& singular) {
  // All of a is copied before b is first written, so a and b may be the same matrix.
  WorkMatrix20 L;
  // Pivots are sought in columns up to steps even when cols is smaller, so those columns must be
  // filled too.
  const int width = cols > steps ? cols : steps;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= width; ++j) L(i, j) = a(i, j);
  }
  singular = false;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= rows; ++j) b(i, j) = i == j ? 1 : 0;
  }
  for (int k = 1; k <= steps; ++k) {
    int p = k;
    for (int q = k + 1; q <= rows; ++q) {
      if (std::fabs(L(q, k)) > std::fabs(L(p, k))) p = q;  // ties: upper row
    }
    // Extended 1e-6: a double pivot is compared with the decimal value itself.
    if (static_cast<Extended>(std::fabs(L(p, k))) < EXT(1e-6)) singular = true;
    // The flag stays set, so every later step is skipped too and b is left partly reduced.
    if (singular) continue;
    if (p != k) {
      for (int j = 1; j <= cols; ++j) {
        std::swap(L(k, j), L(p, j));
        std::swap(b(k, j), b(p, j));
      }
    }
    // Copied first, because the loop overwrites L(k, k) with 1 while later columns still need the
    // divisor.
    const double pivot = L(k, k);
    for (int j = 1; j <= cols; ++j) {
      L(k, j) = L(k, j) / pivot;
      b(k, j) = b(k, j) / pivot;
    }
    for (int q = 1; q <= rows; ++q) {
      if (q == k) continue;
      // Saved for the same reason: the pass at j = k clears L(q, k).
      const double f = L(q, k);
      for (int j = 1; j <= cols; ++j) {
        L(q, j) = L(q, j) - f * L(k, j);
        b(q, j) = b(q, j) - f * b(k, j);
      }
    }
  }
}

}  // namespace

void InvertMatrix(const Matrix20& a, Matrix20& b, int steps, int rows, int cols,
                  bool& singular) {
  InvertInto(a, b, steps, rows, cols, singular);
}

void InvertMatrix(const Matrix20& a, WorkMatrix20& b, int steps, int rows, int cols,
                  bool& singular) {
  InvertInto(a, b, steps, rows, cols, singular);
}

// For m = [[2, -1], [-1, 3]], w is {1, 2} and s2 is 3, giving weights 1/3 and 2/3.
void AverageWeightSums(const Matrix20& m, int n, SumOrder order, double* w, double& s2) {
  for (int i = 0; i < n; ++i) w[i] = 0;
  s2 = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      w[i - 1] += order == SumOrder::kRows ? m(i, j) : m(j, i);
      s2 += m(i, j);
    }
  }
}

void SemiDefiniteCholesky(double* a, int n, int stride) {
  for (int j = 0; j < n; ++j) {
    double d = a[j * stride + j];
    for (int k = 0; k < j; ++k) d -= a[j * stride + k] * a[j * stride + k];
    // Written as a negation so that a NaN pivot also takes this branch. For [[4, 2], [2, 1]] the
    // second pivot is 1 - 1 * 1 = 0, and the columns (2, 1) and (0, 0) still reproduce the matrix.
    if (!(d > 0)) {
      for (int i = j; i < n; ++i) a[i * stride + j] = 0;
      continue;
    }
    const double ljj = std::sqrt(d);
    a[j * stride + j] = ljj;
    for (int i = j + 1; i < n; ++i) {
      double t = a[i * stride + j];
      for (int k = 0; k < j; ++k) t -= a[i * stride + k] * a[j * stride + k];
      a[i * stride + j] = t / ljj;
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) a[i * stride + j] = 0;
  }
}

std::vector<double> SymmetricEigenvalues(std::vector<double> a, int n) {
  const auto at = [&a, n](int i, int j) -> double& { return a[i * n + j]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) off += at(i, j) * at(i, j);
    }
    // Also ends the sweeps when the sum is NaN.
    if (!(off > 1e-30)) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (at(p, q) == 0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
        // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the rotation within 45 degrees.
        // For [[2, 1], [1, 2]], theta = 0 and t = 1, and the diagonal becomes 1 and 3.
        const double t =
            (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows: both passes are needed to keep the matrix symmetric and its
        // eigenvalues unchanged.
        for (int k = 0; k < n; ++k) {
          const double akp = at(k, p), akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = at(p, k), aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
      }
    }
  }
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values[i] = at(i, i);
  return values;
}

}  // namespace pelorix
