#include "report/report.h"

#include "calc/equilibria.h"
#include "report/format.h"

#include <cmath>

namespace pelorix {

namespace {

void WriteLine(TextOutput& out, std::string& line) {
  line.push_back('\n');
  out.Write(line);
  line.clear();
}

// A grid value, or "*" in its field when the formula raised a warning.
void AppendMasked(std::string& line, bool masked, double value, int d) {
  if (masked) {
    AppendField(line, "*", 6);
  } else {
    AppendFixed(line, value, 6, d);
  }
}

void AppendBarometerRow(std::string& line, const char* name, const Vector20& grid,
                        bool masked, double sd) {
  AppendField(line, name, 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendMasked(line, masked, grid[i], 1);
  line += "   kbar";
  AppendFixed(line, sd, 6, 1);
}

// The thermometer line through (T at 5 kbar, 5) and (T at 15 kbar, 15), the
// average-pressure line through (400 °C, avP) and (800 °C, avP), and where
// they meet; slopes in kbar per °C.
void ComputeIntersection(CalcState& s) {
  s.ThermoSlope = 10 / (s.TgthbGrid[7] - s.TgthbGrid[3]);
  s.ThermoIntercept = 15 - s.ThermoSlope * s.TgthbGrid[7];
  s.AvPSlope = (s.AvP[9] - s.AvP[1]) / 400;
  s.AvPIntercept = s.AvP[9] - s.AvPSlope * 800;
  s.CrossT = (s.AvPIntercept - s.ThermoIntercept) / (s.ThermoSlope - s.AvPSlope);
  s.CrossP = s.AvPSlope * s.CrossT + s.AvPIntercept;
}

}  // namespace

void WriteBanner(TextOutput& out) {
  out.Write("This program calculates Garnet-Hornblende-plagioclase pressures\n");
  out.Write("Calibration: amphibole-plagioclase-garnet barometers, garnet-hornblende thermometer\n");
  out.Write("Pelorix " PELORIX_VERSION "\n");
}

void WriteReportBlock(CalcState& s, const Vector20& oxides, const Vector20& cations,
                      int n, TextOutput& out) {
  std::string line;
  line.reserve(256);
  WriteLine(out, line);
  WriteLine(out, line);
  WriteLine(out, line);
  line.assign(74, '-');
  WriteLine(out, line);
  line = s.AnalysisLabel;
  WriteLine(out, line);
  WriteLine(out, line);

  line = "oxide   ";
  for (int i = 1; i <= n; ++i) AppendField(line, s.OxideTable[i].name, 6);
  WriteLine(out, line);
  line = "wt %    ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, oxides[i], 6, 2);
  WriteLine(out, line);
  line = "cat     ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, cations[i], 6, 3);
  WriteLine(out, line);
  line = "sd      ";
  for (int i = 1; i <= n; ++i) AppendFixed(line, std::sqrt(s.InputCov(i, i)), 6, 3);
  WriteLine(out, line);
  WriteLine(out, line);

  line.assign(6, ' ');
  for (const char* name : {"xMgGt", "xCaGt", "xFeGt", "xAb"}) AppendField(line, name, 8);
  WriteLine(out, line);
  line.assign(6, ' ');
  for (int i = 1; i <= 4; ++i) AppendFixed(line, s.MineralValues[i], 8, 3);
  WriteLine(out, line);
  line = "sd    ";
  for (int i = 12; i <= 15; ++i) AppendFixed(line, std::sqrt(s.InputCov(i, i)), 8, 3);
  WriteLine(out, line);
  WriteLine(out, line);

  if (!s.WarningList.empty()) {
    line = "warnings:   ";
    line += s.WarningList;
    WriteLine(out, line);
  }
  WriteLine(out, line);

  const bool masked = s.WarningFlag;
  line = "thermometer:";
  WriteLine(out, line);
  line.assign(12, ' ');
  for (int i = 1; i <= kGridPoints; ++i) {
    AppendFixed(line, static_cast<float>(2.5f * i - 2.5f), 6, 1);
  }
  line += "   kbar    sd";
  WriteLine(out, line);
  AppendField(line, "T (gt-hb)", 12);
  for (int i = 1; i <= kGridPoints; ++i) {
    if (masked) {
      AppendField(line, "*", 6);
    } else {
      AppendInteger(line, RoundHalfEven(s.TgthbGrid[i]), 6);
    }
  }
  line += "   degC";
  AppendInteger(line, RoundHalfEven(s.OutputSd[4]), 6);
  WriteLine(out, line);
  WriteLine(out, line);

  line = "barometers:";
  WriteLine(out, line);
  line.assign(12, ' ');
  for (int i = 1; i <= kGridPoints; ++i) AppendInteger(line, 50 * i + 350, 6);
  line += "   degC    sd";
  WriteLine(out, line);
  AppendBarometerRow(line, "P (tr-ts)", s.PtrtsGrid, masked, s.OutputSd[1]);
  WriteLine(out, line);
  AppendBarometerRow(line, "P (tr-pa)", s.PtrpaGrid, masked, s.OutputSd[2]);
  WriteLine(out, line);
  AppendBarometerRow(line, "P (tr-gl)", s.PtrglGrid, masked, s.OutputSd[3]);
  WriteLine(out, line);
  WriteLine(out, line);

  AppendField(line, "avP", 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, s.AvP[i], 6, 1);
  line += "   kbar";
  WriteLine(out, line);
  AppendField(line, "+/-", 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, 2 * s.AvPSd[i], 6, 1);
  line += "   kbar  (2sd)";
  WriteLine(out, line);
  AppendField(line, "f", 12);
  for (int i = 1; i <= kGridPoints; ++i) AppendFixed(line, s.AvPFit[i], 6, 2);
  line += "  (limit 1.73)";
  WriteLine(out, line);
  WriteLine(out, line);

  ComputeIntersection(s);
  line = "         Intersection of T and avP:";
  AppendFixed(line, s.CrossP, 5, 1);
  line += " kbar,";
  AppendFixed(line, s.CrossT, 5, 0);
  line += " deg C";
  WriteLine(out, line);
}

}  // namespace pelorix
