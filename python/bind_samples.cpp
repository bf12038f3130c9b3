// pelorix._core.samples: the results per sample of analyses given as
// columns, through the same collection and combination as the batch
// command's --samples.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "report/sample_csv.h"
#include "run/sample_table.h"

namespace pelorix::python {

namespace {

constexpr int kInputCount = kOxideCount + kMineralCount;

// columns: the fifteen inputs; sds: none, or the analyses' own sds of the
// eleven oxides (as calculate takes them: a table's sd columns); sample and
// group per analysis; garnetRows and plagioclaseRows per analysis, or empty
// when the frame has no such columns (then analyses share a garnet or
// plagioclase by their values' bits).
py::dict Samples(const std::vector<py::array_t<double, py::array::forcecast>>& columns,
                 const SdColumnList& sds,
                 const std::vector<std::string>& sample, const std::vector<std::string>& group,
                 const std::vector<std::string>& garnetRows,
                 const std::vector<std::string>& plagioclaseRows,
                 const Calibration& calibration, const MonteCarloOptions& monteCarlo) {
  if (columns.size() != kInputCount) {
    throw py::value_error("samples needs " + std::to_string(kInputCount) + " input columns");
  }
  const py::ssize_t n = columns[0].ndim() == 1 ? columns[0].shape(0) : -1;
  for (const auto& c : columns) {
    if (c.ndim() != 1 || c.shape(0) != n) {
      throw py::value_error("input columns must be one-dimensional and of one length");
    }
  }
  const auto size = static_cast<std::size_t>(n);
  const bool rows = !garnetRows.empty();
  if (sample.size() != size || group.size() != size ||
      (rows && (garnetRows.size() != size || plagioclaseRows.size() != size))) {
    throw py::value_error("the sample, group and rows columns must be as long as the inputs");
  }
  const OxideSdColumns measured(sds, n);
  std::vector<const double*> base(kInputCount);
  std::vector<py::ssize_t> stride(kInputCount);
  for (int j = 0; j < kInputCount; ++j) {
    base[j] = columns[j].data();
    stride[j] = columns[j].strides(0) / static_cast<py::ssize_t>(sizeof(double));
  }

  const bool withMonteCarlo = monteCarlo.samples > 0;
  SampleCollector collector(nullptr, withMonteCarlo);
  std::vector<SampleRow> out;
  {
    py::gil_scoped_release release;
    AnalysisInput input;
    Workspace workspace;
    auto result = std::make_unique<AnalysisResult>();
    TableOrigin origin;
    for (std::size_t i = 0; i < size; ++i) {
      const auto at = [&](int j) { return base[j][static_cast<py::ssize_t>(i) * stride[j]]; };
      for (int k = 1; k <= kOxideCount; ++k) input.oxides[k] = at(k - 1);
      for (int m = 1; m <= kMineralCount; ++m) input.minerals[m] = at(kOxideCount + m - 1);
      measured.Read(static_cast<py::ssize_t>(i), input.measuredSd);
      EvaluateAnalysis(input, calibration, workspace, *result);
      origin.sample = sample[i];
      origin.group = group[i];
      origin.garnetRows = rows ? garnetRows[i] : std::string();
      origin.plagioclaseRows = rows ? plagioclaseRows[i] : std::string();
      collector.Add("", 0, *result, &origin);
    }
  }
  for (std::size_t k = 0; k < collector.SampleCount(); ++k) {
    {
      py::gil_scoped_release release;
      out.push_back(collector.Combine(k, withMonteCarlo ? &monteCarlo : nullptr));
    }
    // Ctrl+C stops between samples.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  const auto count = static_cast<py::ssize_t>(out.size());
  py::array_t<double> numbers = ColumnBlock(kSampleCsvNumberCount, count);
  py::array_t<std::int64_t> counts({static_cast<py::ssize_t>(2), count});
  py::array_t<double> mc = ColumnBlock(withMonteCarlo ? kSampleCsvMonteCarloCount : 0, count);
  double* v = numbers.mutable_data();
  std::int64_t* c = counts.mutable_data();
  double* m = mc.mutable_data();
  py::list names, groups;
  double values[kSampleCsvNumberCount];
  for (py::ssize_t k = 0; k < count; ++k) {
    const SampleRow& row = out[static_cast<std::size_t>(k)];
    names.append(py::str(row.sample));
    groups.append(py::str(row.group));
    c[k] = row.result.analyses;
    c[count + k] = row.result.leftOut;
    SampleCsvNumbers(row.result, values);
    for (int j = 0; j < kSampleCsvNumberCount; ++j) v[j * count + k] = values[j];
    if (withMonteCarlo) {
      m[k] = row.monteCarlo->t.sd;
      m[count + k] = row.monteCarlo->p.sd;
      m[2 * count + k] = row.result.analyses > 0 && row.monteCarlo->linearOk ? 1 : 0;
    }
  }
  py::dict d;
  d["sample"] = names;
  d["group"] = groups;
  d["counts"] = counts;
  d["numbers"] = numbers;
  if (withMonteCarlo) d["monte_carlo"] = mc;
  return d;
}

}  // namespace

void BindSamples(py::module_& m) {
  m.attr("sample_number_columns") = std::vector<std::string>(SampleCsvNumberNames().begin(),
                                                             SampleCsvNumberNames().end());
  m.attr("sample_monte_carlo_columns") = std::vector<std::string>(
      SampleCsvMonteCarloNames().begin(), SampleCsvMonteCarloNames().end());
  m.def(
      "samples",
      [](const std::vector<py::array_t<double, py::array::forcecast>>& columns,
         const std::vector<std::string>& sample, const std::vector<std::string>& group,
         const std::vector<std::string>& garnetRows,
         const std::vector<std::string>& plagioclaseRows, const Calibration& calibration,
         long samples, std::uint64_t seed, int threads, const SdColumnList& sds) {
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return Samples(columns, sds, sample, group, garnetRows, plagioclaseRows, calibration,
                       options);
      },
      py::arg("columns"), py::arg("sample"), py::arg("group"), py::arg("garnet_rows"),
      py::arg("plagioclase_rows"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      py::arg("sds") = SdColumnList(),
      "The sample table's rows of analyses given as fifteen input columns (and none or eleven "
      "columns of oxide sds, NaN where none is given) with their sample, group and "
      "(optionally) garnet and plagioclase rows.");
}

}  // namespace pelorix::python
