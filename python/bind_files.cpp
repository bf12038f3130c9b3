// pelorix._core.run: a report (and a results table) as the batch command
// writes them, after the same check of outputs; and that check's pieces.
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "python/convert.h"
#include "python/result_columns.h"
#include "report/csv.h"
#include "run/input.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/run_job.h"
#include "run/wording.h"

namespace pelorix::python {

namespace {

// The refusals of the output plan as (reason, text): reason "input", "same"
// or "exists".
py::list RefusalList(const std::vector<OutputRefusal>& refusals) {
  // Builds Python objects, so it must run with the GIL held. A reason other than kIsInput and
  // kSameFile comes out as "exists", so a new kind of refusal needs its own branch here.
  py::list list;
  for (const OutputRefusal& r : refusals) {
    const char* reason = r.reason == OutputRefusal::kIsInput    ? "input"
                         : r.reason == OutputRefusal::kSameFile ? "same"
                                                                : "exists";
    list.append(py::make_tuple(reason, Text(r.text)));
  }
  return list;
}

// Nothing raises: refused outputs, the errors of the run and of the table
// come back as records beside the results of the analyses completed before
// them.
py::dict Run(const std::string& input, const std::string& report, const std::string& table,
             bool force, const InputOptions& options, const Calibration& calibration,
             const std::string& methods) {
  OutputPlan plan;
  plan.inputs = {input};
  plan.outputs.push_back({report, "the report", OutputKind::kReport});
  if (!table.empty()) plan.outputs.push_back({table, "the table", OutputKind::kResultsTable});
  if (!methods.empty()) {
    plan.outputs.push_back({methods, "the methods text", OutputKind::kMethodsText});
  }
  plan.force = force;
  plan.forceHint = "force=True replaces it";
  const std::vector<OutputRefusal> refusals = OutputRefusals(plan);
  py::dict d;
  d["refusals"] = RefusalList(refusals);
  if (!refusals.empty()) return d;

  // Per analysis its table numbers and details (a row of each table's
  // columns), label, warnings and, for a table, its origin.
  const ColumnTable<AnalysisSummary>& numberColumns = ResultNumberColumns();
  const ColumnTable<AnalysisSummary>& detailColumns = DetailColumns();
  const std::size_t numberCount = numberColumns.size(), detailCount = detailColumns.size();
  std::vector<double> rows, details;
  std::vector<std::string> labels;
  OriginColumnValues origins;
  ColumnCollector<TableOrigin> crossCheckOrigins(CrossCheckOriginColumns());
  bool fromTable = false;
  WarningTexts warnings;
  NoticeList notices;
  std::unique_ptr<IoError> runError, tableError;
  {
    py::gil_scoped_release release;
    // The batch command's run job: the report and the table committed
    // together, the table not written when the input stops with an error.
    RunPlan job;
    job.inputs = {input};
    job.reportPath = report;
    if (!table.empty()) job.csvPath = table;
    if (!methods.empty()) job.methodsPath = methods;
    job.force = force;
    job.format = options.format;
    job.table = options.table;
    job.calibration = calibration;
    JobHooks hooks;
    hooks.forceHint = plan.forceHint;
    hooks.frontEnd = "pelorix (Python)";
    hooks.records = [&](const AnalysisRecord& r) {
      const AnalysisSummary summary = Summarize(r.result);
      rows.resize(rows.size() + numberCount);
      ColumnValues(numberColumns, summary, rows.data() + rows.size() - numberCount);
      details.resize(details.size() + detailCount);
      ColumnValues(detailColumns, summary, details.data() + details.size() - detailCount);
      labels.push_back(summary.label);
      warnings.Add(CsvWarnings(summary));
      if (const TableOrigin* origin = r.Origin()) {
        fromTable = true;
        origins.Add(*origin);
        crossCheckOrigins.Add(*origin);
      }
    };
    const JobMessageReceiver say = [&](const JobMessage& m) {
      if (m.notice != nullptr) {
        notices.Add(*m.notice);
      } else if (m.error != nullptr) {
        // The input's own error first; any other is one of an output.
        std::unique_ptr<IoError>& slot = m.input == input ? runError : tableError;
        if (slot == nullptr) {
          slot = std::make_unique<IoError>(*m.error);
          if (m.input == input) slot->SetFile(input);
        }
      } else {
        // What became of the outputs: a warning beside the error.
        notices.Add(Notice{0, m.text, NoticeKind::kWarning});
      }
    };
    RunJob(job, say, hooks);
  }
  const auto n = static_cast<py::ssize_t>(labels.size());
  py::array_t<double> numbers = ColumnBlock(numberCount, n);
  double* out = numbers.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < numberCount; ++k) out[k * n + i] = rows[i * numberCount + k];
  }
  py::array_t<double> detailNumbers = ColumnBlock(detailCount, n);
  double* detailOut = detailNumbers.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < detailCount; ++k) {
      detailOut[k * n + i] = details[i * detailCount + k];
    }
  }
  py::list labelList;
  for (const std::string& l : labels) labelList.append(Text(l));
  d["numbers"] = numbers;
  d["details"] = detailNumbers;
  d["warnings"] = warnings.ToArray();
  d["labels"] = labelList;
  d["table"] = fromTable;
  d["origin"] = origins.ToList();
  d["cross_check_origin"] = crossCheckOrigins.ToList();
  d["notices"] = notices.ToList();
  d["error"] = runError ? py::object(ErrorRecord(*runError, input)) : py::object(py::none());
  d["table_error"] =
      tableError ? py::object(ErrorRecord(*tableError, table)) : py::object(py::none());
  return d;
}

}  // namespace

void BindFiles(py::module_& m) {
  m.def(
      "run",
      [](const py::bytes& input, const py::bytes& report, const py::bytes& table, bool force,
         const Calibration& calibration, const py::dict& keywords, const py::bytes& methods) {
        BatchOptions start;
        start.calibration = calibration;
        const BatchOptions options = KeywordOptions(keywords, start);
        return Run(input, report, table, force, InputOptions{options.format, options.table},
                   options.calibration, methods);
      },
      py::arg("input"), py::arg("report"), py::arg("table"), py::arg("force") = false,
      py::arg("calibration") = DefaultCalibration(), py::arg("options") = py::dict(),
      py::arg("methods") = py::bytes(),
      "Runs input with the batch command's options as keyword arguments (KeywordOptions).");
  // An input holding a Pelorix report is not run, and why, in the window's
  // words.
  m.def("is_report", [](const py::bytes& path) { return SkippedAsReport(path); });
  m.def("skipped_text", [](const py::bytes& path) { return Text(WindowSkippedText(path)); });
  m.def(
      "report_path", [](const py::bytes& input) { return py::bytes(DeriveReportFileName(input)); },
      py::arg("input"));
}

}  // namespace pelorix::python
