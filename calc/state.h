// The calculation state shared by every step of a run: files, reader state,
// the analysis' variables, the amphibole formula, the equilibrium grids, the
// uncertainties, the average pressures and the intersection of the report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "calc/textfile.h"

namespace pelorix {

// Twenty values indexed 1..20, as the formulas write them.
template <typename T>
struct Array20 {
  std::array<T, 20> v{};
  T& operator[](int i) { return v[i - 1]; }
  T operator[](int i) const { return v[i - 1]; }
};

using Vector20 = Array20<double>;
using Flags20 = Array20<bool>;

// A 20 x 20 matrix of doubles, rows and columns indexed 1..20.
struct Matrix20 {
  std::array<double, 400> a{};
  double& operator()(int r, int c) { return a[(r - 1) * 20 + (c - 1)]; }
  double operator()(int r, int c) const { return a[(r - 1) * 20 + (c - 1)]; }
};

// Indices of the eleven oxides (rows of the oxide table, VarVector 1..11).
enum OxideIndex : int {
  SiO2 = 1, TiO2, Al2O3, Cr2O3, Fe2O3, FeO, MnO, MgO, CaO, Na2O, K2O
};

// Indices of the cations of the amphibole formula (the Cations vector).
enum CationIndex : int { Si = 1, Ti, Al, Cr, Fe3, Fe2, Mn, Mg, Ca, Na, K };

constexpr int kOxideCount = 11;
constexpr int kVariableCount = 19;  // oxides, garnet and plagioclase, constants
constexpr int kOutputCount = 4;     // three barometers and the thermometer
constexpr int kGridPoints = 9;
constexpr int kUnmatchedColumn = 20;  // VarVector slot for columns naming no oxide

struct OxideRow {
  char name[6] = {};  // the formula right-justified in 5 characters
  double molWeight = 0;  // g/mol
  int oxygensPerOxide = 0;
  int cationsPerOxide = 0;
};

struct OxideTableType {
  std::array<OxideRow, 11> rows{};
  OxideRow& operator[](int i) { return rows[i - 1]; }
  const OxideRow& operator[](int i) const { return rows[i - 1]; }
};

// Everything one evaluation of an analysis writes: the amphibole formula with
// its site fractions, warnings and proportions, and the equilibrium grids.
// The base evaluation writes the CalcState's copy; the perturbed evaluations of
// the Jacobian write a scratch copy, so the base results stay untouched.
struct EvaluationResults {
  Vector20 Cations;  // cations per 23 oxygens, CationIndex order

  // ferric-iron estimate: ceiling, floor, all-ferric factor and the chosen
  // normalisation factor (zero when Fe2O3 was given)
  double fCeil = 0, fFloor = 0, fAllFerric = 0, fChosen = 0;

  // site fractions (those tested are raised to 0.01 when below it)
  double xvac = 0, xNaA = 0, xNaM4 = 0, xAlM2 = 0, xMgM2 = 0;
  double xFe3M2 = 0, xCaM4 = 0, XFe = 0, xAlT1 = 0, xFeM2 = 0;
  double nFeMgM4 = 0, AlIV = 0, AlVI = 0;

  // end-member proportions
  double pNaA = 0, pRest = 0, pAlM2 = 0, pNaM4 = 0, pFeMgM4 = 0;
  double pFe2 = 0, pKA = 0, pFe3M2 = 0, pTiM2 = 0, pMnM4 = 0;

  bool WarningFlag = false;
  std::string WarningList;

  // garnet and plagioclase terms (kJ) and ideal-activity terms R ln K
  // (kJ/K) of the four equilibria
  double tCaGt = 0, tMgGt = 0, tFeGt = 0, xAn = 0;
  double RlnK_trts = 0, RlnK_trpa = 0, RlnK_trgl = 0, RlnK_gthb = 0;

  Vector20 TgthbGrid;  // °C at the nine PGrid pressures
  Vector20 PtrtsGrid;  // kbar at the nine TGrid temperatures
  Vector20 PtrpaGrid;
  Vector20 PtrglGrid;
  Matrix20 BaroCopy;   // rows 1..3: the three barometer grids
};

struct CalcState : EvaluationResults {
  // files and names
  TextInput InputFile;
  TextOutput ReportFile;
  std::string InputFileName;
  std::string ReportFileName;

  // where the amphibole warnings are written (standard output)
  std::FILE* WarningOutput = stdout;

  // reader state
  bool EndOfInput = false;
  bool HeaderPending = false;
  std::string HeaderName;           // at most 5 characters
  Array20<std::int32_t> ColumnMap;  // VarVector position of input column 1..11
  std::string AnalysisLabel;        // at most 70 characters

  // analysis values
  Vector20 VarVector;
  Vector20 MineralValues;
  Vector20 ReactionConstants;

  OxideTableType OxideTable;

  Vector20 OutVector;

  // uncertainty
  Flags20 InputActive;
  Flags20 OutputActive;
  Matrix20 InputCov;
  Matrix20 ConstCorr;
  Matrix20 Jacobian;
  Matrix20 OutputCov;
  Vector20 ConstSd;
  Vector20 OutputSd;
  // results of the Jacobian's perturbed evaluations, kept apart from the base
  // evaluation's and reused so that evaluations allocate nothing
  EvaluationResults JacobianScratch;

  // average pressure
  Vector20 AvP;
  Vector20 AvPSd;
  Vector20 AvPFit;
  double AvPLatest = 0, AvPSdLatest = 0, AvPFitLatest = 0;
  bool SingularFlag = false;

  // intersection of the thermometer line with the line of average pressures
  double ThermoSlope = 0, ThermoIntercept = 0;
  double AvPSlope = 0, AvPIntercept = 0;
  double CrossT = 0, CrossP = 0;

  // Called with the state after each analysis' block has been written, when
  // set (the results table, the P-T diagram); an empty receiver costs nothing.
  std::function<void(const CalcState&)> ResultReceiver;
};

}  // namespace pelorix
