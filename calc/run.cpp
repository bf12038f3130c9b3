#include "calc/run.h"

#include <sys/stat.h>

#include "calc/average_pressure.h"
#include "calc/equilibria.h"
#include "calc/oxides.h"
#include "calc/reader.h"
#include "calc/uncertainty.h"
#include "report/report.h"

namespace pelorix {

namespace {

// One analysis as read: conversion, base evaluation, uncertainties, average
// pressures and its block in the report.
void ProcessAnalysis(CalcState& s) {
  CationsToWtPercent(s.OxideTable, s.VarVector, kOxideCount);
  for (int p = 12; p <= 15; ++p) s.VarVector[p] = s.MineralValues[p - 11];
  for (int p = 16; p <= 19; ++p) s.VarVector[p] = s.ReactionConstants[p - 15];

  EvaluateEquilibria(s.OxideTable, s.VarVector, s.OutVector, s, s.WarningOutput);

  BuildInputCovariance(s);
  NumericJacobian(s, s.VarVector, s.OutVector, s.InputActive, s.OutputActive,
                  kVariableCount, kOutputCount, s.Jacobian);
  PropagateCov(s.InputCov, s.Jacobian, s.OutputCov, kVariableCount, kOutputCount);
  ComputeOutputSd(s);

  AveragePressureGrid(s);

  s.ReportFile.Write("\n");
  WriteReportBlock(s, s.VarVector, s.Cations, kOxideCount, s.ReportFile);
  if (s.ResultReceiver) s.ResultReceiver(s);
}

}  // namespace

void RunCalculation(CalcState& s) {
  try {
    WriteBanner(s.ReportFile);
    InitOxideTable(s.OxideTable);
    InitConstantErrors(s);
    s.EndOfInput = false;
    s.HeaderPending = true;
    const double constants[4] = {-12.25, -6.41, 26.17, 117.78};  // kJ
    for (int i = 1; i <= 4; ++i) s.ReactionConstants[i] = constants[i - 1];

    while (!s.EndOfInput) {
      if (s.HeaderPending) {
        ReadHeader(s);
        s.HeaderPending = false;
      }
      ReadAnalysis(s);
      if (s.EndOfInput) break;
      ProcessAnalysis(s);
    }
    s.ReportFile.Close();
    s.InputFile.Close();
  } catch (...) {
    // Close both files so that everything written before the failure is on
    // disk; the first error is the one reported.
    s.ReportFile.CloseQuietly();
    s.InputFile.CloseQuietly();
    throw;
  }
}

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DeriveReportFileName(const std::string& inputPath) {
  const std::size_t slash = inputPath.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = inputPath.find_last_of('.');
  std::string base = inputPath;
  if (dot != std::string::npos && dot >= nameStart) base.erase(dot);
  return base + "_o.txt";
}

void RunFiles(CalcState& s, const std::string& inputPath, const std::string& reportPath) {
  s.InputFileName = inputPath;
  s.ReportFileName = reportPath;
  s.InputFile.Open(inputPath);
  // Creating the report empties its file: never when it is the input itself
  // (the same name, or a link to it), which would destroy the analyses.
  struct stat input, report;
  if (::stat(inputPath.c_str(), &input) == 0 && ::stat(reportPath.c_str(), &report) == 0 &&
      input.st_dev == report.st_dev && input.st_ino == report.st_ino) {
    s.InputFile.CloseQuietly();
    throw IoError(kAccessDenied, "Access denied: the report would replace the input");
  }
  try {
    s.ReportFile.Create(reportPath);
  } catch (...) {
    s.InputFile.CloseQuietly();
    throw;
  }
  RunCalculation(s);
}

}  // namespace pelorix
