// The run loop: every analysis of a source through the calculation into the
// report, with one record per analysis for whoever receives them (the
// results table, the P-T diagram, the Python module).
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "calc/analysis.h"
#include "report/origin.h"
#include "run/cancel.h"
#include "run/input.h"
#include "run/io_error.h"
#include "run/notice.h"
#include "run/source.h"
#include "run/state.h"
#include "run/textfile.h"

namespace pelorix {

// One analysis of a run, after its block was written to the report: the
// analysis as its source gave it (input, line or row, table origin), its
// result (with its warnings) and its position in the run.
struct AnalysisRecord {
  const std::string& inputName;
  const SourceAnalysis& analysis;
  const AnalysisResult& result;
  long index = 0;  // from 0

  const AnalysisInput& Input() const { return analysis.input; }
  long Line() const { return analysis.line; }
  // The table origin; null for an analysis of a text input or in memory.
  const TableOrigin* Origin() const { return analysis.fromTable ? &analysis.origin : nullptr; }
};
using RecordReceiver = std::function<void(const AnalysisRecord& record)>;

// The one run loop. Writes the banner, starts the source (a text input's
// header), then per analysis: a notice for implausible garnet or plagioclase
// values, the calculation, the warning text (to options.warningOutput), an
// empty line and the analysis' block in the report, a site-warning notice for
// a warned analysis, the record to `records`, and the progress for
// options.control. The report and the source are closed on return. An IoError
// ends the run with the report holding every block completed before it and a
// last line "Run stopped: " with the error and its place; the error passes on
// naming the source. A cancel ends it with RunCancelled and the report
// abandoned.
void RunCalculation(AnalysisSource& source, TextOutput& report, const RunOptions& options,
                    const RecordReceiver& records = {}, const NoticeReceiver& notices = {});

// Writes the report of source as a replacement of reportPath (never over the
// source's own file) and runs it.
void RunSource(AnalysisSource& source, const std::string& reportPath, const RunOptions& options,
               const RecordReceiver& records = {}, const NoticeReceiver& notices = {});

// Opens the input at inputPath (OpenInput: a table is read whole first, and
// its notices come first), then RunSource.
void RunInput(const std::string& inputPath, const std::string& reportPath,
              const InputOptions& input, const RunOptions& options,
              const RecordReceiver& records = {}, const NoticeReceiver& notices = {});

// Reads every analysis of source without calculating (Python's read_input
// and read_table): the source's notices and those of implausible garnet or
// plagioclase values as a run gives them, each analysis to `each`. The
// source is closed on return; an IoError passes on naming it.
void ReadSource(AnalysisSource& source, const std::function<void(const SourceAnalysis&)>& each,
                const NoticeReceiver& notices = {});

// The line that ends a stopped report (without its line end).
std::string RunStoppedLine(const IoError& error);

// Garnet xMg, xCa, xFe outside 0..1 or summing to more than 1.02 (three
// fractions rounded to two decimals may sum to 1.015), or xAb outside 0..1:
// what is wrong, for a notice; empty when the values can be mole fractions.
std::string ImplausibleMinerals(const AnalysisInput& analysis);

// Oxides below 0, named with their values ("negative oxide MgO = -0.2"), for
// a notice; empty when there are none.
std::string NegativeOxides(const AnalysisInput& analysis);

// The report's path for an input path: the file-name part loses its last "."
// and what follows, then "_o.txt" is appended; the directory stays.
std::string DeriveReportFileName(const std::string& inputPath);


}  // namespace pelorix
