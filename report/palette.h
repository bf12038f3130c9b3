// The colours and line styles of the P-T diagram's lines, for the window and
// the page alike: the colour-blind-safe set of eight colours of Color
// Universal Design (2008) without its yellow, too faint on white. The thermometer, the
// average and the intersection have colours of their own; the barometers take
// the rest in the order of kEquilibria, and where they run out the next
// barometers take them again with another line style. The intersection's
// point is the set's orange darkened to 3.4:1 against white (the orange
// itself gives 2.25:1), so that a marker stands out from the background.
#pragma once

#include <cstdint>
#include <string>

#include "calc/crosscheck.h"
#include "calc/equilibria.h"

namespace pelorix::palette {

struct Rgb {
  std::uint8_t r, g, b;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

enum class Dash : std::uint8_t { kSolid, kDashed, kDotted };

struct LineStyle {
  Rgb colour;
  Dash dash;
  friend constexpr bool operator==(LineStyle, LineStyle) = default;
};

inline constexpr Rgb kThermometer{213, 94, 0};    // vermillion
inline constexpr Rgb kAverage{0, 0, 0};           // black
inline constexpr Rgb kIntersection{187, 129, 0};  // dark orange
// The samples' colours, in the window and on the page: blue, orange, bluish
// green, vermillion, sky blue, reddish purple (a colour-blind-safe set
// without its yellow, too faint on white; orange, sky blue and purple
// darkened to 3.3:1 or more against white), and black, which also serves
// for "other samples" once they run out.
inline constexpr Rgb kSamples[] = {{0, 114, 178},  {187, 129, 0},   {0, 158, 115}, {213, 94, 0},
                                   {28, 147, 215}, {200, 110, 160}, {0, 0, 0}};
// Blue, bluish green, reddish purple, sky blue.
inline constexpr Rgb kBarometers[] = {
    {0, 114, 178}, {0, 158, 115}, {204, 121, 167}, {86, 180, 233}};
constexpr int kBarometerColours = static_cast<int>(sizeof kBarometers / sizeof kBarometers[0]);
constexpr int kDashes = 3;

// Barometer b, from 1: the colours in turn, solid, then dashed, then dotted;
// beyond kBarometerColours * kDashes barometers the styles repeat.
constexpr LineStyle BarometerStyle(int b) {
  const int i = (b - 1) % (kBarometerColours * kDashes);
  return {kBarometers[i % kBarometerColours], static_cast<Dash>(i / kBarometerColours)};
}

// Equilibrium k of kEquilibria, from 1.
constexpr LineStyle EquilibriumStyle(int k) {
  if (EquilibriumAt(k).kind == EquilibriumKind::kThermometer) {
    return {kThermometer, Dash::kSolid};
  }
  return BarometerStyle(k);
}

// The cross-check calibrations (calc/crosscheck.h) on the diagram, in
// CrossCheckKey order: indigo, wine, olive (the garnet-hornblende
// thermometers), brown, rose (the hornblende-plagioclase thermometers) and
// dark green (the barometer), a muted set apart from the default
// calibration's lines, the intersection and the samples' colours, each
// 3.6:1 or more against white. A line is solid inside its calibrated range
// and kCrossCheckOutOfRange outside it, whichever it is; its ±1 calibration
// sd band is its colour at kCrossCheckBandAlpha (0-255). The garnet-free
// intersection's mark is dark grey.
inline constexpr Rgb kCrossChecks[] = {{51, 34, 136},  {136, 34, 85},   {136, 136, 34},
                                       {140, 81, 10},  {190, 85, 105},  {17, 119, 51}};
inline constexpr Rgb kCrossCheckGarnetFree{85, 85, 85};
inline constexpr Dash kCrossCheckOutOfRange = Dash::kDashed;
inline constexpr int kCrossCheckBandAlpha = 40;
static_assert(sizeof kCrossChecks / sizeof kCrossChecks[0] == kCrossCheckCount);
constexpr Rgb CrossCheckColour(CrossCheckKey key) { return kCrossChecks[static_cast<int>(key)]; }

// The dash pattern of a style in line widths, as (on, off) pairs; empty for a
// solid line.
struct DashPattern {
  int count;  // 0, 2
  double lengths[2];
};
constexpr DashPattern PatternOf(Dash d) {
  switch (d) {
    case Dash::kDashed: return {2, {4, 2}};
    case Dash::kDotted: return {2, {1, 1.5}};
    case Dash::kSolid: break;
  }
  return {0, {0, 0}};
}

// "#rrggbb".
inline std::string Hex(Rgb c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {c.r, c.g, c.b}) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

}  // namespace pelorix::palette
