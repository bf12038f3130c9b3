// pelorix._core: the calculation and the run layer for Python. The pure-Python
// package pelorix (python/pelorix) maps DataFrame columns onto these
// functions and turns their error records into exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/grids.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "report/csv.h"
#include "report/report.h"
#include "report/warning_text.h"
#include "run/io_error.h"
#include "run/reader.h"
#include "run/output_check.h"
#include "run/run.h"
#include "run/state.h"
#include "run/table_input.h"
#include "run/textfile.h"

namespace py = pybind11;

namespace pelorix {
namespace {

// The eleven oxides in table order, then garnet xMg, xCa, xFe and
// plagioclase xAb: the fifteen numbers of one analysis.
constexpr int kInputCount = kOxideCount + 4;

// Labels and messages hold the input's bytes: text as UTF-8 when they are
// valid UTF-8, otherwise byte by byte as Latin-1 (as the window shows them).
py::str Text(const std::string& bytes) {
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), size, "strict");
  if (s == nullptr) {
    PyErr_Clear();
    s = PyUnicode_DecodeLatin1(bytes.data(), size, "strict");
    if (s == nullptr) throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(s);
}

// An IoError as a record for the Python side, which raises InputError.
py::dict ErrorRecord(const IoError& e, const std::string& input) {
  py::dict d;
  d["code"] = e.code();
  d["message"] = Text(e.what());
  d["file"] = Text(e.file().empty() ? input : e.file());
  d["line"] = e.line() > 0 ? py::object(py::int_(e.line())) : py::object(py::none());
  d["column"] = e.column() > 0 ? py::object(py::int_(e.column())) : py::object(py::none());
  d["analysis"] = e.hasAnalysis() ? py::object(Text(e.analysis())) : py::object(py::none());
  d["column_name"] =
      e.columnName().empty() ? py::object(py::none()) : py::object(Text(e.columnName()));
  d["detail"] = Text(e.detail());
  d["text"] = Text(LocatedMessage(e, input));
  return d;
}

// Per-analysis warning texts, kept as indices into the few distinct texts so
// that a million analyses store a million small integers.
class WarningTexts {
 public:
  void Add(std::string_view text) {
    if (text.empty()) {
      index_.push_back(0);
      return;
    }
    auto [it, inserted] = ids_.try_emplace(std::string(text), distinct_.size());
    if (inserted) distinct_.emplace_back(text);
    index_.push_back(it->second);
  }
  // A numpy array of str objects, one shared object per distinct text.
  py::array ToArray() const {
    std::vector<py::str> objects;
    for (const std::string& t : distinct_) objects.push_back(Text(t));
    py::array out(py::dtype("O"),
                  std::vector<py::ssize_t>{static_cast<py::ssize_t>(index_.size())});
    auto** slots = static_cast<PyObject**>(out.mutable_data());
    for (std::size_t i = 0; i < index_.size(); ++i) {
      PyObject* o = objects[index_[i]].ptr();
      Py_INCREF(o);
      Py_XDECREF(slots[i]);
      slots[i] = o;
    }
    return out;
  }

 private:
  std::vector<std::string> distinct_{std::string()};
  std::map<std::string, std::uint32_t, std::less<>> ids_;
  std::vector<std::uint32_t> index_;
};

// The results table's numbers of n analyses: a C-ordered kCsvNumberCount x n
// array, one row per column, so that its transpose is a DataFrame's block
// without a copy.
py::array_t<double> NumberBlock(py::ssize_t n) {
  return py::array_t<double>({static_cast<py::ssize_t>(kCsvNumberCount), n});
}

// calculate: columns are the fifteen inputs as 1-D arrays of one length (any
// stride; other dtypes are converted once by the binding). With
// monteCarlo.samples > 0 each analysis also gets its Monte Carlo, its random
// streams chosen by its position in the columns as the batch command chooses
// them by its position in the run, and a third element of the tuple holds the
// Monte Carlo columns of the results table (kCsvMonteCarloCount x n).
py::tuple Calculate(const std::vector<py::array_t<double, py::array::forcecast>>& columns,
                    const Calibration& calibration, const MonteCarloOptions& monteCarlo) {
  if (columns.size() != kInputCount) {
    throw py::value_error("calculate needs " + std::to_string(kInputCount) + " input columns");
  }
  const py::ssize_t n = columns[0].ndim() == 1 ? columns[0].shape(0) : -1;
  for (const auto& c : columns) {
    if (c.ndim() != 1 || c.shape(0) != n) {
      throw py::value_error("input columns must be one-dimensional and of one length");
    }
  }
  std::vector<const char*> base(kInputCount);
  std::vector<py::ssize_t> stride(kInputCount);
  for (int j = 0; j < kInputCount; ++j) {
    base[j] = reinterpret_cast<const char*>(columns[j].data());
    stride[j] = columns[j].strides(0);
  }
  py::array_t<double> numbers = NumberBlock(n);
  double* out = numbers.mutable_data();
  WarningTexts warnings;
  AnalysisInput input;
  Workspace workspace;
  auto result = std::make_unique<AnalysisResult>();
  double values[kCsvNumberCount];
  const bool withMonteCarlo = monteCarlo.samples > 0;
  py::array_t<double> mcNumbers(
      {static_cast<py::ssize_t>(withMonteCarlo ? kCsvMonteCarloCount : 0), n});
  double* mcOut = mcNumbers.mutable_data();
  double mcValues[kCsvMonteCarloCount];
  // In chunks without the GIL; between them Ctrl+C in the interpreter stops
  // the calculation with KeyboardInterrupt. A chunk is about 8192 analyses or
  // 20,000 Monte Carlo samples, a small fraction of a second.
  const py::ssize_t chunk =
      withMonteCarlo ? std::max<py::ssize_t>(1, 20000 / monteCarlo.samples) : 8192;
  for (py::ssize_t start = 0; start < n; start += chunk) {
    const py::ssize_t end = std::min(n, start + chunk);
    {
      py::gil_scoped_release release;
      for (py::ssize_t i = start; i < end; ++i) {
        auto at = [&](int j) {
          return *reinterpret_cast<const double*>(base[j] + i * stride[j]);
        };
        for (int k = 1; k <= kOxideCount; ++k) input.oxides[k] = at(k - 1);
        for (int m = 1; m <= 4; ++m) input.minerals[m] = at(kOxideCount + m - 1);
        EvaluateAnalysis(input, calibration, workspace, *result);
        const AnalysisSummary summary = Summarize(*result);
        CsvNumbers(summary, values);
        for (int k = 0; k < kCsvNumberCount; ++k) out[k * n + i] = values[k];
        warnings.Add(CsvWarnings(summary));
        if (withMonteCarlo) {
          const MonteCarloResult mc =
              RunMonteCarlo(*result, monteCarlo, static_cast<std::uint64_t>(i));
          CsvMonteCarloNumbers(mc, mcValues);
          for (int k = 0; k < kCsvMonteCarloCount; ++k) mcOut[k * n + i] = mcValues[k];
        }
      }
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  if (withMonteCarlo) return py::make_tuple(numbers, warnings.ToArray(), mcNumbers);
  return py::make_tuple(numbers, warnings.ToArray());
}

// read_table: the paired analyses of a microprobe table, with their origin.
// pairing: "" (the table's default), "mean", "all" or "row"; garnetFerric:
// "none" or "charge-balance", as the batch command's options take them.
py::dict ReadTableAnalyses(const std::string& path, const std::string& sheet,
                           const std::string& sampleColumn, const std::string& phaseColumn,
                           const std::string& pairing, const std::string& garnetFerric) {
  TableOptions options;
  options.sheet = sheet;
  options.sampleColumn = sampleColumn;
  options.phaseColumn = phaseColumn;
  if (pairing == "mean") options.pairing = Pairing::kMean;
  else if (pairing == "all") options.pairing = Pairing::kAll;
  else if (pairing == "row") options.pairing = Pairing::kRow;
  else if (!pairing.empty()) throw py::value_error("pairing takes 'mean', 'all' or 'row'");
  if (garnetFerric == "charge-balance") options.garnetFerric = GarnetFerric::kChargeBalance;
  else if (garnetFerric != "none") {
    throw py::value_error("garnet_ferric takes 'none' or 'charge-balance'");
  }
  TableAnalyses table;
  struct Noted {
    long line;
    std::string text;
    bool info;
  };
  std::vector<Noted> notices;
  std::unique_ptr<IoError> error;
  std::size_t n = 0;
  {
    py::gil_scoped_release release;
    try {
      ReadTable(path, options, table,
                [&notices](const Notice& x) { notices.push_back({x.line, x.text, x.info}); });
      n = table.size();
    } catch (IoError& e) {
      e.SetFile(path);
      error = std::make_unique<IoError>(e);
    }
  }
  const auto rows = static_cast<py::ssize_t>(n);
  py::array_t<double> values({rows, static_cast<py::ssize_t>(kInputCount)});
  py::array_t<double> minor({rows, static_cast<py::ssize_t>(3)});  // xMnGt, xAn, xOr
  py::array_t<std::int64_t> amphiboleRows(rows);
  double* v = values.mutable_data();
  double* w = minor.mutable_data();
  std::int64_t* r = amphiboleRows.mutable_data();
  py::list labels, samples, groups, garnetRows, plagioclaseRows;
  AnalysisInput a;
  TableOrigin origin;
  for (std::size_t i = 0; i < n; ++i) {
    long row = 0;
    table.Get(i, a, origin, row);
    for (int k = 1; k <= kOxideCount; ++k) *v++ = a.oxides[k];
    for (int m = 1; m <= 4; ++m) *v++ = a.minerals[m];
    *w++ = origin.xMnGt;
    *w++ = origin.xAn;
    *w++ = origin.xOr;
    *r++ = row;
    labels.append(Text(a.label));
    samples.append(Text(origin.sample));
    groups.append(Text(origin.group));
    garnetRows.append(Text(origin.garnetRows));
    plagioclaseRows.append(Text(origin.plagioclaseRows));
    // As the run notices them, at the amphibole's row.
    const std::string implausible = ImplausibleMinerals(a);
    if (!implausible.empty()) {
      notices.push_back({row, "analysis " + Quoted(a.label) + ": " + implausible, false});
    }
  }
  py::list noticeList;
  for (const Noted& x : notices) noticeList.append(py::make_tuple(x.line, Text(x.text), x.info));
  py::dict d;
  d["values"] = values;
  d["minor"] = minor;
  d["amphibole_row"] = amphiboleRows;
  d["labels"] = labels;
  d["sample"] = samples;
  d["group"] = groups;
  d["garnet_rows"] = garnetRows;
  d["plagioclase_rows"] = plagioclaseRows;
  d["notices"] = noticeList;
  d["error"] = error ? py::object(ErrorRecord(*error, path)) : py::object(py::none());
  return d;
}

// read_input: the analyses of a text input as the program reads them.
py::dict ReadInput(const std::string& path) {
  auto state = std::make_unique<CalcState>();
  state->WarningOutput = nullptr;
  std::vector<std::string> labels;
  std::vector<double> values;
  std::vector<std::pair<long, std::string>> notices;
  py::object error = py::none();
  try {
    state->InputFileName = path;
    state->InputFile.Open(path);
    ReadHeader(*state);
    const std::string problems = HeaderProblems(*state);
    if (!problems.empty()) notices.emplace_back(1, problems);
    for (;;) {
      ReadAnalysis(*state);
      if (state->EndOfInput) break;
      const AnalysisInput& a = state->Analysis;
      const std::string implausible = ImplausibleMinerals(a);
      if (!implausible.empty()) {
        notices.emplace_back(state->AnalysisLine,
                             "analysis " + Quoted(a.label) + ": " + implausible);
      }
      labels.push_back(a.label);
      for (int k = 1; k <= kOxideCount; ++k) values.push_back(a.oxides[k]);
      for (int m = 1; m <= 4; ++m) values.push_back(a.minerals[m]);
    }
    state->InputFile.Close();
  } catch (IoError& e) {
    e.SetFile(path);
    state->InputFile.CloseQuietly();
    error = ErrorRecord(e, path);
  }
  const auto n = static_cast<py::ssize_t>(labels.size());
  py::array_t<double> table({n, static_cast<py::ssize_t>(kInputCount)});
  std::copy(values.begin(), values.end(), table.mutable_data());
  py::list labelList, noticeList;
  for (const std::string& l : labels) labelList.append(Text(l));
  for (const auto& [line, text] : notices) noticeList.append(py::make_tuple(line, Text(text)));
  py::dict d;
  d["values"] = table;
  d["labels"] = labelList;
  d["notices"] = noticeList;
  d["error"] = error;
  return d;
}

// run: the report as pelorix-batch writes it, and the results table when a
// path is given. Nothing raises: the errors of the run and of the table come
// back as records beside the results of the analyses completed before them.
py::dict Run(const std::string& input, const std::string& report, const std::string& table) {
  auto state = std::make_unique<CalcState>();
  state->WarningOutput = nullptr;
  // Per analysis its table numbers (kCsvNumberCount each), label and warnings.
  std::vector<double> rows;
  std::vector<std::string> labels;
  WarningTexts warnings;
  std::vector<std::pair<long, std::string>> notices;
  TextOutput tableFile;
  std::unique_ptr<IoError> runError, tableError;
  {
    py::gil_scoped_release release;
    if (!table.empty()) {
      try {
        tableFile.Replace(table);
        tableFile.Write(CsvHeader());
      } catch (const IoError& e) {
        tableError = std::make_unique<IoError>(e);
        tableFile.Abandon();
      }
    }
    if (tableError == nullptr) {
      std::string row;
      const AnalysisReceiver receiver = [&](const AnalysisResult& r, long line) {
        if (r.Warned()) notices.emplace_back(line, SiteWarningNotice(r));
        const AnalysisSummary summary = Summarize(r);
        rows.resize(rows.size() + kCsvNumberCount);
        CsvNumbers(summary, rows.data() + rows.size() - kCsvNumberCount);
        labels.push_back(summary.label);
        warnings.Add(CsvWarnings(summary));
        if (tableFile.IsOpen() && tableError == nullptr) {
          row.clear();
          AppendCsvRow(row, input, summary);
          try {
            tableFile.Write(row);
          } catch (const IoError& e) {
            tableError = std::make_unique<IoError>(e);  // the table failed, not the run
          }
        }
      };
      const NoticeReceiver noticeReceiver = [&](const Notice& n) {
        notices.emplace_back(n.line, n.text);
      };
      try {
        RunFiles(*state, input, report, receiver, noticeReceiver);
      } catch (const IoError& e) {
        runError = std::make_unique<IoError>(e);
      }
      if (tableFile.IsOpen()) {
        try {
          tableFile.Close();
        } catch (const IoError& e) {
          if (tableError == nullptr) tableError = std::make_unique<IoError>(e);
        }
      }
    }
  }
  const auto n = static_cast<py::ssize_t>(labels.size());
  py::array_t<double> numbers = NumberBlock(n);
  double* out = numbers.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    for (int k = 0; k < kCsvNumberCount; ++k) out[k * n + i] = rows[i * kCsvNumberCount + k];
  }
  py::list labelList, noticeList;
  for (const std::string& l : labels) labelList.append(Text(l));
  for (const auto& [line, text] : notices) noticeList.append(py::make_tuple(line, Text(text)));
  py::dict d;
  d["numbers"] = numbers;
  d["warnings"] = warnings.ToArray();
  d["labels"] = labelList;
  d["notices"] = noticeList;
  d["error"] = runError ? py::object(ErrorRecord(*runError, input)) : py::object(py::none());
  d["table_error"] =
      tableError ? py::object(ErrorRecord(*tableError, table)) : py::object(py::none());
  return d;
}

std::vector<double> Slots(const Vector20& v) {
  std::vector<double> out;
  for (int i = 1; i <= kConstantCount; ++i) out.push_back(v[i]);
  return out;
}

void SetSlots(Vector20& v, const std::vector<double>& values, const char* what) {
  if (values.size() != kConstantCount) {
    throw py::value_error(std::string(what) + " takes " + std::to_string(kConstantCount) +
                          " values");
  }
  for (int i = 1; i <= kConstantCount; ++i) v[i] = values[i - 1];
}

}  // namespace
}  // namespace pelorix

PYBIND11_MODULE(_core, m) {
  using namespace pelorix;
  m.doc() = "The Pelorix calculation and run layer; use the package pelorix.";
  m.attr("version") = PELORIX_VERSION;

  std::vector<std::string> oxides;
  for (int i = 1; i <= kOxideCount; ++i) oxides.push_back(OxideName(i));
  m.attr("oxide_names") = oxides;
  m.attr("mineral_names") = std::vector<std::string>{"xMgGt", "xCaGt", "xFeGt", "xAb"};
  m.attr("number_columns") =
      std::vector<std::string>(CsvNumberNames().begin(), CsvNumberNames().end());
  m.attr("monte_carlo_columns") =
      std::vector<std::string>(CsvMonteCarloNames().begin(), CsvMonteCarloNames().end());
  m.attr("monte_carlo_nonfinite") = kCsvMonteCarloNonfinite;
  m.attr("monte_carlo_linear_ok") = kCsvMonteCarloLinearOk;
  m.attr("default_seed") = kDefaultMonteCarloSeed;
  m.attr("max_samples") = kMaxMonteCarloSamples;

  std::vector<int> tc;
  std::vector<double> tk, pk;
  for (int i = 1; i <= kGridPoints; ++i) {
    tc.push_back(TGridCelsius(i));
    tk.push_back(TGrid(i));
    pk.push_back(PGrid(i));
  }
  m.attr("grid_T_C") = tc;
  m.attr("grid_T_K") = tk;
  m.attr("grid_P_kbar") = pk;

  py::class_<Calibration>(m, "Calibration", R"(The calibration of the equilibria and the analytical error model.

Calibration() is the program's own. The reaction constants (kJ) and their
standard deviations are given in the order P (tr-ts), P (tr-pa), P (tr-gl),
T (gt-hb); constant_correlations is their symmetric 4 x 4 correlation matrix
(only the upper triangle is used). An oxide's sd is
oxide_rel_sd * c + oxide_abs_sd with c its cations per 23 oxygens; Fe2O3 and
FeO both take ferric_rel_sd * Fe3; a garnet or plagioclase fraction x has
mineral_rel_sd * x + mineral_abs_sd.)")
      .def(py::init([] { return DefaultCalibration(); }))
      .def_property(
          "reaction_constants", [](const Calibration& c) { return Slots(c.ReactionConstants); },
          [](Calibration& c, const std::vector<double>& v) {
            SetSlots(c.ReactionConstants, v, "reaction_constants");
          })
      .def_property(
          "constant_sds", [](const Calibration& c) { return Slots(c.ConstSd); },
          [](Calibration& c, const std::vector<double>& v) {
            SetSlots(c.ConstSd, v, "constant_sds");
          })
      .def_property(
          "constant_correlations",
          [](const Calibration& c) {
            std::vector<std::vector<double>> r(kConstantCount,
                                               std::vector<double>(kConstantCount, 1.0));
            for (int i = 1; i <= kConstantCount; ++i) {
              for (int j = i + 1; j <= kConstantCount; ++j) {
                r[i - 1][j - 1] = r[j - 1][i - 1] = c.ConstCorr(i, j);
              }
            }
            return r;
          },
          [](Calibration& c, const std::vector<std::vector<double>>& r) {
            if (r.size() != kConstantCount) {
              throw py::value_error("constant_correlations must be 4 x 4");
            }
            for (const auto& row : r) {
              if (row.size() != kConstantCount) {
                throw py::value_error("constant_correlations must be 4 x 4");
              }
            }
            c.ConstCorr = Matrix20{};
            for (int i = 1; i <= kConstantCount; ++i) {
              for (int j = i + 1; j <= kConstantCount; ++j) c.ConstCorr(i, j) = r[i - 1][j - 1];
            }
          })
      .def_readwrite("oxide_rel_sd", &Calibration::OxideRelSd)
      .def_readwrite("oxide_abs_sd", &Calibration::OxideAbsSd)
      .def_readwrite("ferric_rel_sd", &Calibration::FerricRelSd)
      .def_readwrite("mineral_rel_sd", &Calibration::MineralRelSd)
      .def_readwrite("mineral_abs_sd", &Calibration::MineralAbsSd);

  m.def(
      "calculate",
      [](const std::vector<py::array_t<double, py::array::forcecast>>& columns,
         const Calibration& calibration, long samples, std::uint64_t seed, int threads) {
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return Calculate(columns, calibration, options);
      },
      py::arg("columns"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      "(numbers, warnings[, monte_carlo]) for fifteen input columns; numbers is the results "
      "table's numbers, one row per column, monte_carlo its Monte Carlo columns when "
      "samples > 0.");
  m.def(
      "read_table",
      [](const py::bytes& path, const std::string& sheet, const std::string& sampleColumn,
         const std::string& phaseColumn, const std::string& pairing,
         const std::string& garnetFerric) {
        return ReadTableAnalyses(path, sheet, sampleColumn, phaseColumn, pairing, garnetFerric);
      },
      py::arg("path"), py::arg("sheet"), py::arg("sample_column"), py::arg("phase_column"),
      py::arg("pairing"), py::arg("garnet_ferric"));
  m.def(
      "is_table_path", [](const py::bytes& path) { return IsTablePath(path); }, py::arg("path"));
  m.def(
      "read_input", [](const py::bytes& path) { return ReadInput(path); }, py::arg("path"));
  m.def(
      "run",
      [](const py::bytes& input, const py::bytes& report, const py::bytes& table) {
        return Run(input, report, table);
      },
      py::arg("input"), py::arg("report"), py::arg("table"));
  // The batch command's checks of its outputs, shared by run().
  m.def("is_report", [](const py::bytes& path) { return IsPelorixReport(path); });
  m.def("may_replace", [](const py::bytes& path) { return MayReplace(path); });
  m.def("same_file",
        [](const py::bytes& a, const py::bytes& b) { return SameFile(a, b); });
  m.def(
      "report_path", [](const py::bytes& input) { return py::bytes(DeriveReportFileName(input)); },
      py::arg("input"));
}
