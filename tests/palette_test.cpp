// The lines' colours and styles shared by the window and the page.
#include "report/palette.h"

#include <gtest/gtest.h>

namespace pelorix::palette {
namespace {

// Five barometers (one more than the colours) still draw as five distinct
// (colour, style) pairs, none in the colour of the thermometer, the average
// or the intersection.
TEST(Palette, BarometersStayDistinctPastTheColours) {
  constexpr int kLines = kBarometerColours + 1;
  for (int a = 1; a <= kLines; ++a) {
    const LineStyle s = BarometerStyle(a);
    EXPECT_NE(s.colour, kThermometer) << a;
    EXPECT_NE(s.colour, kAverage) << a;
    EXPECT_NE(s.colour, kIntersection) << a;
    for (int b = a + 1; b <= kLines; ++b) EXPECT_NE(s, BarometerStyle(b)) << a << ", " << b;
  }
  EXPECT_EQ(BarometerStyle(kLines).dash, Dash::kDashed);
  EXPECT_EQ(BarometerStyle(kLines).colour, BarometerStyle(1).colour);
}

TEST(Palette, EquilibriaByKind) {
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    const LineStyle s = EquilibriumStyle(k);
    if (EquilibriumAt(k).kind == EquilibriumKind::kThermometer) {
      EXPECT_EQ(s, (LineStyle{kThermometer, Dash::kSolid})) << k;
    } else {
      EXPECT_EQ(s, BarometerStyle(k)) << k;
    }
  }
}

TEST(Palette, Hex) {
  EXPECT_EQ(Hex(kThermometer), "#d55e00");
  EXPECT_EQ(Hex(kAverage), "#000000");
  EXPECT_EQ(Hex({255, 16, 1}), "#ff1001");
}

}  // namespace
}  // namespace pelorix::palette
