#include "run/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "run/reader.h"
#include "report/report.h"
#include "report/warning_text.h"

namespace pelorix {

namespace {

// One analysis as read: the calculation, its warning text, then its block in
// the report.
void ProcessAnalysis(CalcState& s, const AnalysisReceiver& receiver) {
  EvaluateAnalysis(s.Analysis, *s.Calib, s.Scratch, s.Result);
  if (s.WarningOutput != nullptr) {
    // The base evaluation's warnings, then those of the perturbed ones (which
    // may warn where the base evaluation did not).
    s.WarningText.clear();
    AppendAnalysisWarningText(s.WarningText, s.Result);
    if (!s.WarningText.empty()) {
      std::fwrite(s.WarningText.data(), 1, s.WarningText.size(), s.WarningOutput);
    }
  }
  s.ReportFile.Write("\n");
  WriteReportBlock(s.Result, s.ReportFile);
  if (receiver) receiver(s.Result, s.AnalysisLine);
}

}  // namespace

void RunCalculation(CalcState& s, const AnalysisReceiver& receiver) {
  try {
    WriteBanner(s.ReportFile);
    s.EndOfInput = false;
    s.HeaderPending = true;

    while (!s.EndOfInput) {
      if (s.HeaderPending) {
        ReadHeader(s);
        s.HeaderPending = false;
      }
      ReadAnalysis(s);
      if (s.EndOfInput) break;
      ProcessAnalysis(s, receiver);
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

void RunFiles(CalcState& s, const std::string& inputPath, const std::string& reportPath,
              const AnalysisReceiver& receiver) {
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
  RunCalculation(s, receiver);
}

}  // namespace pelorix
