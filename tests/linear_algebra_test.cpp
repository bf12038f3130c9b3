// The linear algebra on small matrices with known answers.
#include "calc/linear_algebra.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorix {
namespace {

TEST(InvertMatrix, InverseAndPivotThreshold) {
  Matrix20 a, b;
  a(1, 1) = 0;  a(1, 2) = 2;  a(1, 3) = 1;
  a(2, 1) = 1;  a(2, 2) = 1;  a(2, 3) = 0;
  a(3, 1) = -1; a(3, 2) = 0;  a(3, 3) = 3;
  bool singular = true;
  InvertMatrix(a, b, 3, 3, 3, singular);
  EXPECT_FALSE(singular);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double p = 0;
      for (int k = 1; k <= 3; ++k) p += a(i, k) * b(k, j);
      EXPECT_NEAR(p, i == j ? 1 : 0, 1e-12) << i << "," << j;
    }
  }
  Matrix20 tiny;
  tiny(1, 1) = 1e-6;  // the double nearest 1e-6 lies below the decimal 1e-6
  InvertMatrix(tiny, b, 1, 1, 1, singular);
  EXPECT_TRUE(singular);
  tiny(1, 1) = 1.0000000000000002e-6;
  InvertMatrix(tiny, b, 1, 1, 1, singular);
  EXPECT_FALSE(singular);
}

}  // namespace
}  // namespace pelorix
