// The temperature and pressure grids of the equilibria, and their named points.
#pragma once

namespace pelorix {

constexpr int kGridPoints = 9;

// Kelvin to °C: the offset is 273, not 273.15, and the printed grid and
// intersection values depend on it.
constexpr double kKelvinOffset = 273;

// TGrid point i: 623 + 50 i kelvin, i = 1..9 (673 ... 1073 K).
inline double TGrid(int i) { return 623 + 50 * i; }
// The same temperature in °C as the report labels it (400 ... 800).
inline int TGridCelsius(int i) { return static_cast<int>(TGrid(i) - kKelvinOffset); }

// PGrid point i: 2.5 i - 2.5 kbar, i = 1..9 (0 ... 20 kbar), exact doubles.
inline double PGrid(int i) { return 2.5 * i - 2.5; }
// The report's heading of PGrid point i, formed in single precision as the
// report prints it.
inline float PGridHeading(int i) { return static_cast<float>(2.5f * i - 2.5f); }

// Named grid points.
constexpr int kT400C = 1;   // 673 K
constexpr int kT600C = 5;   // 873 K: the barometers' outputs
constexpr int kT800C = 9;   // 1073 K
constexpr int kP5kbar = 3;  // the thermometer's output
constexpr int kP15kbar = 7;

}  // namespace pelorix
