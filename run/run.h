// The run driver: every analysis of the input file through the calculation
// into the report and to any receiver.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "calc/analysis.h"
#include "run/io_error.h"
#include "run/state.h"

namespace pelorix {

// Called for each analysis after its block has been written, with the line
// of its label in the input.
using AnalysisReceiver = std::function<void(const AnalysisResult& result, long labelLine)>;

// A notice about the input that does not stop the run: a header that names
// no oxide or one oxide twice, garnet or plagioclase values that cannot be
// mole fractions. line: where it was found (the header's first line, an
// analysis' label line).
struct Notice {
  long line = 0;
  std::string text;
  bool info = false;  // information rather than a warning (a table's columns)
};
using NoticeReceiver = std::function<void(const Notice& notice)>;

// Raised by the driver when RunControl::cancel was set: the run was stopped
// by its user after a complete analysis. The report's temporary file is
// removed, so the previous report stays as it was.
class RunCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Run cancelled"; }
};

// Processes InputFile (open for reading at its start) into ReportFile (open
// for writing, empty). Both files are closed on return, also when an IoError
// ends the run: the report then holds every block completed before the
// failure and a last line "Run stopped: " with the error and its place. The
// error passes on with the input's name and, for a format error, the line,
// column and analysis.
void RunCalculation(CalcState& state, const AnalysisReceiver& receiver = {},
                    const NoticeReceiver& notices = {});

// Gives the next analysis and the line (or table row) that names it; false
// when there are no more.
using AnalysisSource = std::function<bool(AnalysisInput& analysis, long& line)>;

// The same run for analyses given in memory (a converted table): the banner,
// then per analysis the same block as RunCalculation writes, so that the same
// analyses give the same report byte for byte. ReportFile must be open and
// empty; it is closed on return, as above.
void RunAnalyses(CalcState& state, const AnalysisSource& source,
                 const AnalysisReceiver& receiver = {}, const NoticeReceiver& notices = {});

// Writes the report as a replacement of reportPath (never over the file
// inputPath names) and runs the analyses of source; inputPath names the
// input in errors.
void RunAnalysesToFile(CalcState& state, const std::string& inputPath,
                       const std::string& reportPath, const AnalysisSource& source,
                       const AnalysisReceiver& receiver = {}, const NoticeReceiver& notices = {});

// The line that ends a stopped report (without its line end).
std::string RunStoppedLine(const IoError& error);

// Garnet xMg, xCa, xFe outside 0..1 or summing to more than 1.001, or xAb
// outside 0..1: what is wrong, for a notice; empty when the values can be
// mole fractions.
std::string ImplausibleMinerals(const AnalysisInput& analysis);

// The report's path for an input path: the file-name part loses its last "."
// and what follows, then "_o.txt" is appended; the directory stays.
std::string DeriveReportFileName(const std::string& inputPath);

// The file-name part of a path: what follows its last "/" or "\".
std::string FileNamePart(const std::string& path);

// Opens the input (a regular file or a pipe; anything else is refused before
// the report is touched), then writes the report as a replacement of
// reportPath (see TextOutput::Replace) and runs.
void RunFiles(CalcState& state, const std::string& inputPath, const std::string& reportPath,
              const AnalysisReceiver& receiver = {}, const NoticeReceiver& notices = {});

}  // namespace pelorix
