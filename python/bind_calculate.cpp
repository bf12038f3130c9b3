// pelorix._core.calculate: the calculation of analyses given as columns, with
// the names of the inputs and results and the grids.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/grids.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "python/result_columns.h"
#include "report/csv.h"
#include "report/results_columns.h"
#include "run/memory.h"
#include "run/option_description.h"

namespace pelorix::python {

namespace {

// The eleven oxides in table order, then garnet xMg, xCa, xFe and
// plagioclase xAb: the fifteen numbers of one analysis.
constexpr int kInputCount = kOxideCount + kMineralCount;

// columns: the fifteen inputs as 1-D arrays of one length (any stride; other
// dtypes are converted once by the binding); sds: none, or the analyses'
// own sds of the eleven oxides (weight per cent, NaN where none is given).
// The tuple holds the results table's numbers (ResultNumberColumns x n), the
// warnings and the details (DetailColumns x n). With monteCarlo.samples > 0
// each analysis also gets its Monte Carlo, its random streams chosen by its
// position in the columns as the batch command chooses them by its row in
// the table, and a fourth element holds the Monte Carlo columns
// (MonteCarloColumns x n).
py::tuple Calculate(const std::vector<py::array_t<double, py::array::forcecast>>& columns,
                    const SdColumnList& sds,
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
  const OxideSdColumns measured(sds, n);
  std::vector<const char*> base(kInputCount);
  std::vector<py::ssize_t> stride(kInputCount);
  for (int j = 0; j < kInputCount; ++j) {
    base[j] = reinterpret_cast<const char*>(columns[j].data());
    stride[j] = columns[j].strides(0);
  }
  const ColumnTable<AnalysisSummary>& numberColumns = ResultNumberColumns();
  const ColumnTable<AnalysisSummary>& detailColumns = DetailColumns();
  const ColumnTable<MonteCarloResult>& mcColumns = MonteCarloColumns();
  py::array_t<double> numbers = ColumnBlock(numberColumns.size(), n);
  double* out = numbers.mutable_data();
  WarningTexts warnings;
  AnalysisInput input;
  Workspace workspace;
  auto result = std::make_unique<AnalysisResult>();
  py::array_t<double> detailNumbers = ColumnBlock(detailColumns.size(), n);
  double* detailOut = detailNumbers.mutable_data();
  const bool withMonteCarlo = monteCarlo.samples > 0;
  py::array_t<double> mcNumbers = ColumnBlock(withMonteCarlo ? mcColumns.size() : 0, n);
  double* mcOut = mcNumbers.mutable_data();
  // In chunks without the GIL; between them Ctrl+C in the interpreter stops
  // the calculation with KeyboardInterrupt. A chunk is about 8192 analyses or
  // 20,000 Monte Carlo samples, a small fraction of a second; a Monte Carlo
  // of many more samples runs on a thread of its own while this one looks
  // for Ctrl+C every tenth of a second, and stops its sampling when it comes.
  const py::ssize_t chunk =
      withMonteCarlo ? std::max<py::ssize_t>(1, 20000 / monteCarlo.samples) : 8192;
  std::atomic<bool> cancel{false};
  MonteCarloOptions sampling = monteCarlo;
  sampling.cancel = &cancel;
  for (py::ssize_t start = 0; start < n; start += chunk) {
    const py::ssize_t end = std::min(n, start + chunk);
    std::exception_ptr failure;
    auto work = [&] {
      try {
        for (py::ssize_t i = start; i < end; ++i) {
          auto at = [&](int j) {
            return *reinterpret_cast<const double*>(base[j] + i * stride[j]);
          };
          for (int k = 1; k <= kOxideCount; ++k) input.oxides[k] = at(k - 1);
          for (int m = 1; m <= kMineralCount; ++m) input.minerals[m] = at(kOxideCount + m - 1);
          measured.Read(i, input.measuredSd);
          EvaluateAnalysis(input, calibration, workspace, *result);
          const AnalysisSummary summary = Summarize(*result);
          PutColumnValues(numberColumns, summary, out, n, i);
          PutColumnValues(detailColumns, summary, detailOut, n, i);
          warnings.Add(CsvWarnings(summary));
          if (withMonteCarlo) {
            const MonteCarloResult mc =
                RunMonteCarlo(*result, sampling, static_cast<std::uint64_t>(i));
            PutColumnValues(mcColumns, mc, mcOut, n, i);
          }
        }
      } catch (...) {
        failure = std::current_exception();
      }
    };
    if (!withMonteCarlo) {
      py::gil_scoped_release release;
      work();
    } else {
      std::mutex lock;
      std::condition_variable ended;
      bool done = false;
      std::thread worker([&] {
        work();
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        ended.notify_one();
      });
      for (;;) {
        {
          py::gil_scoped_release release;
          std::unique_lock<std::mutex> hold(lock);
          ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; });
          if (done) break;
        }
        if (PyErr_CheckSignals() != 0) {
          cancel = true;
          {
            py::gil_scoped_release release;
            worker.join();
          }
          throw py::error_already_set();
        }
      }
      worker.join();
    }
    if (failure) std::rethrow_exception(failure);
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  if (withMonteCarlo) {
    return py::make_tuple(numbers, warnings.ToArray(), detailNumbers, mcNumbers);
  }
  return py::make_tuple(numbers, warnings.ToArray(), detailNumbers);
}

}  // namespace

void BindCalculate(py::module_& m) {
  std::vector<std::string> oxides;
  for (int i = 1; i <= kOxideCount; ++i) oxides.push_back(OxideName(i));
  m.attr("oxide_names") = oxides;
  std::vector<std::string> minerals;
  for (int k = 1; k <= kMineralCount; ++k) minerals.push_back(MineralName(k));
  m.attr("mineral_names") = minerals;
  std::vector<std::string> equilibria;
  for (const Equilibrium& e : kEquilibria) equilibria.push_back(e.name);
  m.attr("equilibrium_names") = equilibria;
  // The results table's columns, each as (name, unit, format).
  m.attr("text_columns") = ColumnList(ResultTextColumns());
  m.attr("number_columns") = ColumnList(ResultNumberColumns());
  m.attr("origin_columns") = ColumnList(OriginColumns());
  m.attr("monte_carlo_columns") = ColumnList(MonteCarloColumns());
  m.attr("detail_columns") = ColumnList(DetailColumns());
  m.attr("default_seed") = kDefaultMonteCarloSeed;
  m.attr("max_samples") = kMaxMonteCarloSamples;
  m.attr("monte_carlo_bytes_per_sample") = kMonteCarloBytesPerSample;
  m.def(
      "check_options", [](const py::dict& options) { KeywordOptions(options); },
      py::arg("options"),
      "Checks the batch command's options as keyword arguments (KeywordOptions).");
  m.def(
      "option_description",
      [] { return py::module_::import("json").attr("loads")(OptionDescriptionJson()); },
      "The batch command's options as the options' description gives them: a list of dicts "
      "with name, kind, value, choices, range, default, unit, label, help, group, docs and "
      "inputs.");
  m.def("first_bad_sd", &FirstBadSd, py::arg("sds"),
        "(column, row, what is wrong) of the first sd of eleven columns that the table reader "
        "would refuse in a cell (outside 0 to 100 wt%, infinite; NaN is no sd), or None.");
  m.def(
      "memory_shortfall",
      [](std::uint64_t bytes, const std::string& what) { return MemoryShortfall(bytes, what); },
      py::arg("bytes"), py::arg("what"),
      "'' when bytes can be allocated now, else a sentence saying how much is available.");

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

  m.def(
      "calculate",
      [](const std::vector<py::array_t<double, py::array::forcecast>>& columns,
         const Calibration& calibration, long samples, std::uint64_t seed, int threads,
         const SdColumnList& sds, const py::object& amphiboleFerric) {
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return Calculate(columns, sds, WithFerric(calibration, amphiboleFerric), options);
      },
      py::arg("columns"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      py::arg("sds") = SdColumnList(),
      py::arg("amphibole_ferric") = py::none(),
      "(numbers, warnings, details[, monte_carlo]) for fifteen input columns (and none or "
      "eleven columns of oxide sds, NaN where none is given); numbers is the results table's "
      "numbers, one row per column, details its detail columns (flags as 1 or 0), "
      "monte_carlo its Monte Carlo columns when samples > 0. amphibole_ferric, when not "
      "empty, replaces the calibration's.");
}

}  // namespace pelorix::python
