// pelorix._core.run: a report (and a results table) as the batch command
// writes them, after the same check of outputs; and that check's pieces.
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "python/convert.h"
#include "report/csv.h"
#include "run/input.h"
#include "run/output_check.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/run_job.h"

namespace pelorix::python {

namespace {

// The refusals of the output plan as (reason, text): reason "input", "same"
// or "exists".
py::list RefusalList(const std::vector<OutputRefusal>& refusals) {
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
             bool force, const InputOptions& options, const Calibration& calibration) {
  OutputPlan plan;
  plan.inputs = {input};
  plan.outputs.push_back({report, "the report", OutputKind::kReport});
  if (!table.empty()) plan.outputs.push_back({table, "the table", OutputKind::kResultsTable});
  plan.force = force;
  plan.forceHint = "force=True replaces it";
  const std::vector<OutputRefusal> refusals = OutputRefusals(plan);
  py::dict d;
  d["refusals"] = RefusalList(refusals);
  if (!refusals.empty()) return d;

  // Per analysis its table numbers (kCsvNumberCount each), label, line,
  // warnings and, for a table, its origin.
  std::vector<double> rows, details;
  std::vector<std::string> labels, samples, groups, garnetRows, plagioclaseRows;
  std::vector<double> minor;
  std::vector<long> lines;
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
    job.force = force;
    job.format = options.format;
    job.table = options.table;
    job.calibration = calibration;
    JobHooks hooks;
    hooks.forceHint = plan.forceHint;
    hooks.records = [&](const AnalysisRecord& r) {
      const AnalysisSummary summary = Summarize(r.result);
      rows.resize(rows.size() + kCsvNumberCount);
      CsvNumbers(summary, rows.data() + rows.size() - kCsvNumberCount);
      details.resize(details.size() + kCsvDetailCount);
      CsvDetailNumbers(summary, details.data() + details.size() - kCsvDetailCount);
      labels.push_back(summary.label);
      lines.push_back(r.Line());
      warnings.Add(CsvWarnings(summary));
      if (const TableOrigin* origin = r.Origin()) {
        fromTable = true;
        samples.push_back(origin->sample);
        groups.push_back(origin->group);
        garnetRows.push_back(origin->garnetRows);
        plagioclaseRows.push_back(origin->plagioclaseRows);
        minor.insert(minor.end(), {origin->xMnGt, origin->xAn, origin->xOr});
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
  py::array_t<double> numbers = ColumnBlock(kCsvNumberCount, n);
  double* out = numbers.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (int k = 0; k < kCsvNumberCount; ++k) out[k * n + i] = rows[i * kCsvNumberCount + k];
  }
  py::array_t<double> detailNumbers = ColumnBlock(kCsvDetailCount, n);
  double* detailOut = detailNumbers.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (int k = 0; k < kCsvDetailCount; ++k) {
      detailOut[k * n + i] = details[i * kCsvDetailCount + k];
    }
  }
  py::list labelList, sampleList, groupList, garnetList, plagioclaseList;
  for (const std::string& l : labels) labelList.append(Text(l));
  for (const std::string& t : samples) sampleList.append(Text(t));
  for (const std::string& t : groups) groupList.append(Text(t));
  for (const std::string& t : garnetRows) garnetList.append(Text(t));
  for (const std::string& t : plagioclaseRows) plagioclaseList.append(Text(t));
  py::array_t<double> minorArray({static_cast<py::ssize_t>(minor.size() / 3), py::ssize_t{3}});
  std::copy(minor.begin(), minor.end(), minorArray.mutable_data());
  d["numbers"] = numbers;
  d["details"] = detailNumbers;
  d["warnings"] = warnings.ToArray();
  d["labels"] = labelList;
  d["line"] = lines;
  d["table"] = fromTable;
  d["sample"] = sampleList;
  d["group"] = groupList;
  d["garnet_rows"] = garnetList;
  d["plagioclase_rows"] = plagioclaseList;
  d["minor"] = minorArray;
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
         const Calibration& calibration, const py::dict& keywords) {
        BatchOptions start;
        start.calibration = calibration;
        const BatchOptions options = KeywordOptions(keywords, start);
        return Run(input, report, table, force, InputOptions{options.format, options.table},
                   options.calibration);
      },
      py::arg("input"), py::arg("report"), py::arg("table"), py::arg("force") = false,
      py::arg("calibration") = DefaultCalibration(), py::arg("options") = py::dict(),
      "Runs input with the batch command's options as keyword arguments (KeywordOptions).");
  m.def("is_report", [](const py::bytes& path) { return IsPelorixReport(path); });
  m.def(
      "report_path", [](const py::bytes& input) { return py::bytes(DeriveReportFileName(input)); },
      py::arg("input"));
}

}  // namespace pelorix::python
