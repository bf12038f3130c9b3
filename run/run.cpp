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

void NoticeImplausible(const CalcState& s, const NoticeReceiver& notices) {
  if (!notices) return;
  const std::string implausible = ImplausibleMinerals(s.Analysis);
  if (!implausible.empty()) {
    std::string text = "analysis ";
    text += Quoted(s.Analysis.label);
    text += ": ";
    text += implausible;
    notices(Notice{s.AnalysisLine, text});
  }
}

// The report after a failure: what was written stays, with the reason last.
void StopReport(CalcState& s, IoError& e) {
  e.SetFile(s.InputFileName);
  if (s.ReportFile.IsOpen()) {
    try {
      s.ReportFile.Write("\n");
      s.ReportFile.Write(RunStoppedLine(e));
      s.ReportFile.Write("\n");
    } catch (...) {
      // The report itself failed: the error already names it.
    }
  }
  s.ReportFile.CloseQuietly();
  s.InputFile.CloseQuietly();
}

void CheckNotInput(const std::string& inputPath, const std::string& reportPath) {
  // Creating the report empties its file: never when it is the input itself
  // (the same name, or a link to it), which would destroy the analyses.
  struct stat input, report;
  if (::stat(inputPath.c_str(), &input) == 0 && ::stat(reportPath.c_str(), &report) == 0 &&
      input.st_dev == report.st_dev && input.st_ino == report.st_ino) {
    throw MakeIoError(kAccessDenied)
        .SetFile(reportPath)
        .SetDetail("the report would replace the input " + inputPath);
  }
}

}  // namespace

void RunAnalyses(CalcState& s, const AnalysisSource& source, const AnalysisReceiver& receiver,
                 const NoticeReceiver& notices) {
  try {
    WriteBanner(s.ReportFile);
    s.EndOfInput = false;
    // Analyses in memory: progress counts analyses only.
    if (s.Control != nullptr) s.Control->inputSize = -1;
    while (source(s.Analysis, s.AnalysisLine)) {
      NoticeImplausible(s, notices);
      ProcessAnalysis(s, receiver);
      if (s.Control != nullptr) {
        s.Control->analyses.fetch_add(1, std::memory_order_relaxed);
        if (s.Control->cancel.load(std::memory_order_relaxed)) throw RunCancelled();
      }
    }
    s.EndOfInput = true;
    s.ReportFile.Close();
  } catch (IoError& e) {
    StopReport(s, e);
    throw;
  } catch (const RunCancelled&) {
    s.ReportFile.Abandon();
    throw;
  } catch (...) {
    s.ReportFile.CloseQuietly();
    throw;
  }
}

void RunAnalysesToFile(CalcState& s, const std::string& inputPath, const std::string& reportPath,
                       const AnalysisSource& source, const AnalysisReceiver& receiver,
                       const NoticeReceiver& notices) {
  s.InputFileName = inputPath;
  s.ReportFileName = reportPath;
  CheckNotInput(inputPath, reportPath);
  s.ReportFile.Replace(reportPath);
  RunAnalyses(s, source, receiver, notices);
}

void RunCalculation(CalcState& s, const AnalysisReceiver& receiver,
                    const NoticeReceiver& notices) {
  try {
    WriteBanner(s.ReportFile);
    s.EndOfInput = false;
    s.HeaderPending = true;
    if (s.Control != nullptr) s.Control->inputSize = s.InputFile.Size();

    while (!s.EndOfInput) {
      if (s.HeaderPending) {
        ReadHeader(s);
        s.HeaderPending = false;
        if (notices) {
          const std::string problems = HeaderProblems(s);
          if (!problems.empty()) notices(Notice{1, problems});
        }
      }
      ReadAnalysis(s);
      if (s.EndOfInput) break;
      NoticeImplausible(s, notices);
      ProcessAnalysis(s, receiver);
      if (s.Control != nullptr) {
        s.Control->analyses.fetch_add(1, std::memory_order_relaxed);
        s.Control->bytesRead.store(s.InputFile.Offset(), std::memory_order_relaxed);
        if (s.Control->cancel.load(std::memory_order_relaxed)) throw RunCancelled();
      }
    }
    s.ReportFile.Close();
    s.InputFile.Close();
  } catch (IoError& e) {
    // The report says that it stopped and why, after its last complete block;
    // what was written before the failure stays on disk.
    StopReport(s, e);
    throw;
  } catch (const RunCancelled&) {
    // Stopped by the user: like an interrupt, nothing of this run is kept.
    s.ReportFile.Abandon();
    s.InputFile.CloseQuietly();
    throw;
  } catch (...) {
    s.ReportFile.CloseQuietly();
    s.InputFile.CloseQuietly();
    throw;
  }
}

std::string RunStoppedLine(const IoError& error) { return "Run stopped: " + error.Describe(); }

std::string ImplausibleMinerals(const AnalysisInput& a) {
  auto outside = [](double x) { return !(x >= 0 && x <= 1); };
  auto number = [](double x) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.6g", x);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  const char* names[4] = {"xMgGt", "xCaGt", "xFeGt", "xAb"};
  std::string wrong;
  for (int j = 1; j <= 4; ++j) {
    if (outside(a.minerals[j])) {
      wrong += (wrong.empty() ? "" : ", ") + std::string(names[j - 1]) + " = " +
               number(a.minerals[j]) + " lies outside 0..1";
    }
  }
  const double sum = a.minerals[1] + a.minerals[2] + a.minerals[3];
  if (sum > 1.001) {
    wrong += (wrong.empty() ? "" : ", ") + std::string("xMgGt + xCaGt + xFeGt = ") + number(sum) +
             " exceeds 1";
  }
  if (wrong.empty()) return wrong;
  return wrong + " (a column too many, such as a Total, or too few?)";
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
              const AnalysisReceiver& receiver, const NoticeReceiver& notices) {
  s.InputFileName = inputPath;
  s.ReportFileName = reportPath;
  s.InputFile.Open(inputPath);
  try {
    CheckNotInput(inputPath, reportPath);
    s.ReportFile.Replace(reportPath);
  } catch (...) {
    s.InputFile.CloseQuietly();
    throw;
  }
  RunCalculation(s, receiver, notices);
}

}  // namespace pelorix
