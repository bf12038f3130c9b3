#include "run/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <memory>
#include <string>

#include "calc/equilibria.h"
#include "calc/oxides.h"
#include "report/report.h"
#include "report/text.h"
#include "report/warning_text.h"

namespace pelorix {

namespace {

void NoticeImplausible(const SourceAnalysis& a, const NoticeReceiver& notices) {
  if (!notices) return;
  // A table's rows were checked as they were read, garnet and plagioclase
  // included.
  const std::string negative = a.fromTable ? std::string() : NegativeOxides(a.input);
  if (!negative.empty()) {
    notices(Notice{a.line, "analysis " + Quoted(a.input.label) + ": " + negative});
  }
  const std::string implausible = ImplausibleMinerals(a.input);
  if (!implausible.empty()) {
    notices(Notice{a.line, "analysis " + Quoted(a.input.label) + ": " + implausible});
  }
}

// One analysis as read: the calculation, its warning text, then its block in
// the report, its notices and its record.
void ProcessAnalysis(const AnalysisSource& source, CalcState& s, TextOutput& report,
                     const RunOptions& options, const RecordReceiver& records,
                     const NoticeReceiver& notices, long index) {
  EvaluateAnalysis(s.Analysis.input, *options.calibration, s.Scratch, s.Result);
  if (options.warningOutput != nullptr) {
    // The base evaluation's warnings, then those of the perturbed ones (which
    // may warn where the base evaluation did not).
    s.Text.clear();
    AppendAnalysisWarningText(s.Text, s.Result);
    if (!s.Text.empty()) std::fwrite(s.Text.data(), 1, s.Text.size(), options.warningOutput);
  }
  s.Text.assign(1, '\n');
  AppendReportBlock(s.Text, s.Result);
  report.Write(s.Text);
  if (notices && s.Result.Warned()) {
    notices(Notice{s.Analysis.line, SiteWarningNotice(s.Result), NoticeKind::kSiteWarning});
  }
  if (records) records(AnalysisRecord{source.Name(), s.Analysis, s.Result, index});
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

void RunCalculation(AnalysisSource& source, TextOutput& report, const RunOptions& options,
                    const RecordReceiver& records, const NoticeReceiver& notices) {
  RunControl* control = options.control;
  try {
    std::string banner;
    AppendBanner(banner);
    report.Write(banner);
    if (control != nullptr) source.SetCancel(&control->cancel);
    source.Start(notices);
    if (control != nullptr) control->inputSize = source.Size();

    // The scratch is large (covariances, the Jacobian): on the heap, once
    // per run.
    auto state = std::make_unique<CalcState>();
    for (long index = 0; source.Next(state->Analysis); ++index) {
      NoticeImplausible(state->Analysis, notices);
      ProcessAnalysis(source, *state, report, options, records, notices, index);
      if (control != nullptr) {
        control->analyses.fetch_add(1, std::memory_order_relaxed);
        control->bytesRead.store(source.BytesRead(), std::memory_order_relaxed);
        if (control->cancel.load(std::memory_order_relaxed)) throw RunCancelled();
      }
    }
    report.Close();
    source.Finish();
  } catch (IoError& e) {
    // The report says that it stopped and why, after its last complete block;
    // what was written before the failure stays on disk.
    e.SetFile(source.Name());
    if (report.IsOpen()) {
      try {
        report.Write("\n");
        report.Write(RunStoppedLine(e));
        report.Write("\n");
      } catch (...) {
        // The report itself failed: the error already names it.
      }
    }
    report.CloseQuietly();
    source.Abandon();
    throw;
  } catch (const RunCancelled&) {
    // Stopped by the user: like an interrupt, nothing of this run is kept.
    report.Abandon();
    source.Abandon();
    throw;
  } catch (const std::bad_alloc&) {
    // Out of memory: an error of this run, and nothing of it is kept.
    const std::string kept = report.KeptText();
    report.Abandon();
    source.Abandon();
    throw ErrnoError(ENOMEM).SetFile(source.Name()).SetDetail("out of memory; " + kept);
  } catch (...) {
    report.CloseQuietly();
    source.Abandon();
    throw;
  }
}

void RunSource(AnalysisSource& source, const std::string& reportPath, const RunOptions& options,
               const RecordReceiver& records, const NoticeReceiver& notices) {
  TextOutput report;
  try {
    CheckNotInput(source.Name(), reportPath);
    report.Replace(reportPath);
  } catch (...) {
    source.Abandon();
    throw;
  }
  RunCalculation(source, report, options, records, notices);
}

void RunInput(const std::string& inputPath, const std::string& reportPath,
              const InputOptions& input, const RunOptions& options,
              const RecordReceiver& records, const NoticeReceiver& notices) {
  const std::unique_ptr<AnalysisSource> source =
      OpenInput(inputPath, input, notices,
                options.control != nullptr ? &options.control->cancel : nullptr);
  RunSource(*source, reportPath, options, records, notices);
}

void ReadSource(AnalysisSource& source, const std::function<void(const SourceAnalysis&)>& each,
                const NoticeReceiver& notices) {
  try {
    source.Start(notices);
    SourceAnalysis analysis;
    while (source.Next(analysis)) {
      NoticeImplausible(analysis, notices);
      if (each) each(analysis);
    }
    source.Finish();
  } catch (IoError& e) {
    e.SetFile(source.Name());
    source.Abandon();
    throw;
  } catch (...) {
    source.Abandon();
    throw;
  }
}

std::string RunStoppedLine(const IoError& error) { return "Run stopped: " + error.Describe(); }

namespace {

std::string Number(double x) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.6g", x);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::string NegativeOxides(const AnalysisInput& a) {
  std::string named;
  int count = 0;
  for (int i = 1; i <= kOxideCount; ++i) {
    if (a.oxides[i] < 0) {
      named += (named.empty() ? "" : ", ") + OxideName(i) + " = " + Number(a.oxides[i]);
      ++count;
    }
  }
  if (count == 0) return named;
  return (count == 1 ? "negative oxide " : "negative oxides ") + named;
}

std::string ImplausibleMinerals(const AnalysisInput& a) {
  auto outside = [](double x) { return !(x >= 0 && x <= 1); };
  auto number = Number;
  std::string wrong;
  for (int j = 1; j <= kMineralCount; ++j) {
    if (outside(a.minerals[j])) {
      wrong += (wrong.empty() ? "" : ", ") + std::string(MineralName(j)) + " = " +
               number(a.minerals[j]) + " lies outside 0..1";
    }
  }
  // Three fractions rounded to two decimals may sum to 1.015: only a sum
  // above 1.02 says that the columns are shifted.
  const double sum = a.minerals[1] + a.minerals[2] + a.minerals[3];
  if (sum > 1.02) {
    wrong += (wrong.empty() ? "" : ", ") + std::string("xMgGt + xCaGt + xFeGt = ") + number(sum) +
             " exceeds 1";
  }
  if (wrong.empty()) return wrong;
  return wrong + " (a column too many, such as a Total, or too few?)";
}

std::string DeriveReportFileName(const std::string& inputPath) {
  const std::size_t slash = inputPath.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = inputPath.find_last_of('.');
  std::string base = inputPath;
  if (dot != std::string::npos && dot >= nameStart) base.erase(dot);
  return base + "_o.txt";
}

}  // namespace pelorix
