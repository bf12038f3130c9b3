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
#include "run/model_ranges.h"
#include "run/sample_table.h"

namespace pelorix::python {

namespace {

constexpr int kInputCount = kOxideCount + kMineralCount;

py::dict RowsDict(const std::vector<SampleRow>& out, bool withMonteCarlo);
std::vector<SampleRow> Estimate(const SampleCollector& collector, const MonteCarloOptions& mc);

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
                 const Calibration& calibration, const SampleOptions& sampleOptions,
                 const MonteCarloOptions& monteCarlo) {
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
  SampleCollector collector(nullptr, withMonteCarlo, calibration, sampleOptions);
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
      collector.Add(0, input, *result, &origin);
    }
  }
  return RowsDict(Estimate(collector, monteCarlo), withMonteCarlo);
}

// The sample table's columns of rows: sample and group, the counts, the
// numbers, the method and spot counts, the detail numbers, the two flags,
// the reason, and with the Monte Carlo its columns.
py::dict RowsDict(const std::vector<SampleRow>& out, bool withMonteCarlo) {
  const auto count = static_cast<py::ssize_t>(out.size());
  py::array_t<double> numbers = ColumnBlock(kSampleCsvNumberCount, count);
  py::array_t<std::int64_t> counts({static_cast<py::ssize_t>(2), count});
  py::array_t<std::int64_t> spotCounts({static_cast<py::ssize_t>(6), count});
  py::array_t<double> details = ColumnBlock(kSampleCsvDetailNumberCount, count);
  py::array_t<bool> flags({static_cast<py::ssize_t>(2), count});
  py::array_t<double> mc = ColumnBlock(withMonteCarlo ? kSampleCsvMonteCarloCount : 0, count);
  double* v = numbers.mutable_data();
  std::int64_t* c = counts.mutable_data();
  std::int64_t* sc = spotCounts.mutable_data();
  double* dv = details.mutable_data();
  bool* fl = flags.mutable_data();
  double* m = mc.mutable_data();
  py::list names, groups, methods, reasons;
  double values[kSampleCsvNumberCount];
  double detailValues[kSampleCsvDetailNumberCount];
  for (py::ssize_t k = 0; k < count; ++k) {
    const SampleRow& row = out[static_cast<std::size_t>(k)];
    const SampleResult& r = row.result;
    names.append(py::str(row.sample));
    groups.append(py::str(row.group));
    methods.append(py::str(SampleMethodName(r.method)));
    reasons.append(py::str(r.noResultReason));
    c[k] = r.analyses;
    c[count + k] = r.leftOut;
    const int spots[6] = {r.hornblende, r.garnet, r.plagioclase, r.warned, r.extrapolatedSpots,
                          r.notFinite};
    for (int j = 0; j < 6; ++j) sc[j * count + k] = spots[j];
    SampleCsvNumbers(r, values);
    for (int j = 0; j < kSampleCsvNumberCount; ++j) v[j * count + k] = values[j];
    SampleCsvDetailNumbers(r, detailValues);
    for (int j = 0; j < kSampleCsvDetailNumberCount; ++j) dv[j * count + k] = detailValues[j];
    const bool value = r.noResultReason.empty();
    fl[k] = value && r.outsideAnalyses;
    fl[count + k] = value && r.extrapolated;
    if (withMonteCarlo) {
      double drawn[kSampleCsvMonteCarloCount - 1];
      SampleCsvMonteCarloNumbers(*row.monteCarlo, drawn);
      for (int j = 0; j + 1 < kSampleCsvMonteCarloCount; ++j) m[j * count + k] = drawn[j];
      m[(kSampleCsvMonteCarloCount - 1) * count + k] =
          value && row.monteCarlo->linearOk ? 1 : 0;
    }
  }
  py::dict d;
  d["sample"] = names;
  d["group"] = groups;
  d["counts"] = counts;
  d["numbers"] = numbers;
  d["method"] = methods;
  d["spot_counts"] = spotCounts;
  d["details"] = details;
  d["flags"] = flags;
  d["reason"] = reasons;
  if (withMonteCarlo) d["monte_carlo"] = mc;
  return d;
}

// Every sample of collector, estimated; Ctrl+C stops between samples.
std::vector<SampleRow> Estimate(const SampleCollector& collector, const MonteCarloOptions& mc) {
  std::vector<SampleRow> out;
  const bool withMonteCarlo = mc.samples > 0;
  for (std::size_t k = 0; k < collector.SampleCount(); ++k) {
    {
      py::gil_scoped_release release;
      out.push_back(collector.Combine(k, withMonteCarlo ? &mc : nullptr));
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return out;
}

// The samples of the table at path as pelorix-batch --samples makes them of
// it (the table read with its default options).
py::dict TableSamples(const std::string& path, const Calibration& calibration,
                      const SampleOptions& sampleOptions, const MonteCarloOptions& monteCarlo) {
  const bool withMonteCarlo = monteCarlo.samples > 0;
  SampleCollector collector(nullptr, withMonteCarlo, calibration, sampleOptions);
  {
    py::gil_scoped_release release;
    CollectTableSamples(path, TableOptions{}, calibration, collector);
  }
  return RowsDict(Estimate(collector, monteCarlo), withMonteCarlo);
}

// sample_method and systematic_sd as the batch command's --sample-method
// and --systematic-sd take them.
SampleOptions ReadSampleOptions(const std::string& method, double systematicSd) {
  SampleMethod chosen;
  if (method == SampleMethodName(SampleMethod::kMean)) {
    chosen = SampleMethod::kMean;
  } else if (method == SampleMethodName(SampleMethod::kSpots)) {
    chosen = SampleMethod::kSpots;
  } else {
    throw py::value_error("sample_method takes 'mean' or 'spots', not " +
                          py::repr(py::str(method)).cast<std::string>());
  }
  if (!kRelativeSdRange.Contains(systematicSd)) {
    throw py::value_error("systematic_sd needs a share " + RangeText(kRelativeSdRange));
  }
  SampleOptions options;
  options.method = chosen;
  options.systematicRel = systematicSd;
  return options;
}

}  // namespace

void BindSamples(py::module_& m) {
  m.attr("sample_number_columns") = std::vector<std::string>(SampleCsvNumberNames().begin(),
                                                             SampleCsvNumberNames().end());
  m.attr("sample_detail_columns") = std::vector<std::string>(SampleCsvDetailNames().begin(),
                                                             SampleCsvDetailNames().end());
  m.attr("sample_monte_carlo_columns") = std::vector<std::string>(
      SampleCsvMonteCarloNames().begin(), SampleCsvMonteCarloNames().end());
  m.def(
      "samples",
      [](const std::vector<py::array_t<double, py::array::forcecast>>& columns,
         const std::vector<std::string>& sample, const std::vector<std::string>& group,
         const std::vector<std::string>& garnetRows,
         const std::vector<std::string>& plagioclaseRows, const Calibration& calibration,
         long samples, std::uint64_t seed, int threads, const SdColumnList& sds,
         const std::string& method, double systematicSd) {
        const SampleOptions sampleOptions = ReadSampleOptions(method, systematicSd);
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return Samples(columns, sds, sample, group, garnetRows, plagioclaseRows, calibration,
                       sampleOptions, options);
      },
      py::arg("columns"), py::arg("sample"), py::arg("group"), py::arg("garnet_rows"),
      py::arg("plagioclase_rows"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      py::arg("sds") = SdColumnList(), py::arg("sample_method") = "mean",
      py::arg("systematic_sd") = 0.01,
      "The sample table's rows of analyses given as fifteen input columns (and none or eleven "
      "columns of oxide sds, NaN where none is given) with their sample, group and "
      "(optionally) garnet and plagioclase rows.");
  m.def(
      "table_samples",
      [](const py::bytes& path, const Calibration& calibration, long samples, std::uint64_t seed,
         int threads, const std::string& method, double systematicSd) {
        const SampleOptions sampleOptions = ReadSampleOptions(method, systematicSd);
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return TableSamples(std::string(path), calibration, sampleOptions, options);
      },
      py::arg("path"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      py::arg("sample_method") = "mean", py::arg("systematic_sd") = 0.01,
      "The sample table's rows of the table at path (its file name's bytes), read with its "
      "default options, as pelorix-batch --samples makes them.");
}

}  // namespace pelorix::python
