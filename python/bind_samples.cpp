// pelorix._core.samples: the results per sample of analyses given as
// columns, through the same collection and combination as the batch
// command's --samples.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calc/analysis.h"
#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "python/result_columns.h"
#include "report/sample_csv.h"
#include "run/model_ranges.h"
#include "run/sample_table.h"
#include "run/table_words.h"

namespace pelorix::python {

namespace {

// Fixes the order of the columns too: the oxides come first, then the mineral fractions. The loop
// that fills AnalysisInput relies on it.
constexpr int kInputCount = kOxideCount + kMineralCount;

py::dict RowsDict(const std::vector<SampleRow>& out, bool withMonteCarlo, bool withCrossCheck);
std::vector<SampleRow> Estimate(const SampleCollector& collector, const MonteCarloOptions& mc);

// The garnet and plagioclase spots of a table as read gives them (its
// "spots"), handed to the collector by unit as the batch command hands them.
void HandReadSpots(const py::dict& spots, SampleCollector& collector) {
  const auto samples = spots["sample"].cast<std::vector<std::string>>();
  const auto groups = spots["group"].cast<std::vector<std::string>>();
  using Ints = py::array_t<std::int64_t, py::array::forcecast | py::array::c_style>;
  using Doubles = py::array_t<double, py::array::forcecast | py::array::c_style>;
  const auto nG = spots["n_garnet"].cast<Ints>(), nP = spots["n_plagioclase"].cast<Ints>();
  const auto garnets = spots["garnet"].cast<Doubles>();
  const auto plagioclases = spots["plagioclase"].cast<Doubles>();
  const auto gOx = spots["garnet_oxides"].cast<Doubles>();
  const auto pOx = spots["plagioclase_oxides"].cast<Doubles>();
  const std::size_t units = samples.size();
  std::size_t garnetTotal = 0, plagioclaseTotal = 0;
  for (std::size_t u = 0; u < units && u < static_cast<std::size_t>(nG.size()) &&
                          u < static_cast<std::size_t>(nP.size());
       ++u) {
    garnetTotal += static_cast<std::size_t>(std::max<std::int64_t>(0, nG.data()[u]));
    plagioclaseTotal += static_cast<std::size_t>(std::max<std::int64_t>(0, nP.data()[u]));
  }
  if (groups.size() != units || static_cast<std::size_t>(nG.size()) != units ||
      static_cast<std::size_t>(nP.size()) != units ||
      static_cast<std::size_t>(garnets.size()) != 3 * garnetTotal ||
      static_cast<std::size_t>(plagioclases.size()) != plagioclaseTotal ||
      static_cast<std::size_t>(gOx.size()) != kOxideCount * units ||
      static_cast<std::size_t>(pOx.size()) != kOxideCount * units) {
    throw py::value_error("the frame's attrs['spots'] are not those read_table gives");
  }
  TableAnalyses::UnitSpots base;
  if (!FromWord(kGarnetFerricWords, spots["garnet_ferric"].cast<std::string>(),
                base.garnetFerric) ||
      !FromWord(kGarnetMnWords, spots["garnet_mn"].cast<std::string>(), base.garnetMn)) {
    if (units > 0) throw py::value_error("the frame's attrs['spots'] name no garnet recalculation");
  }
  std::size_t g = 0, p = 0;
  for (std::size_t u = 0; u < units; ++u) {
    TableAnalyses::UnitSpots unit = base;
    for (std::int64_t k = 0; k < nG.data()[u]; ++k, ++g) {
      unit.garnets.push_back(
          {garnets.data()[3 * g], garnets.data()[3 * g + 1], garnets.data()[3 * g + 2]});
    }
    for (std::int64_t k = 0; k < nP.data()[u]; ++k, ++p) {
      unit.plagioclases.push_back(plagioclases.data()[p]);
    }
    for (int k = 0; k < kOxideCount; ++k) {
      unit.garnetOxides.sum[k] = gOx.data()[kOxideCount * u + k];
      unit.plagioclaseOxides.sum[k] = pOx.data()[kOxideCount * u + k];
    }
    unit.garnetOxides.count = static_cast<int>(nG.data()[u]);
    unit.plagioclaseOxides.count = static_cast<int>(nP.data()[u]);
    collector.AddMineralSpots(0, samples[u], groups[u], std::move(unit));
  }
}

// columns: the fifteen inputs; sds: none, or the analyses' own sds of the
// eleven oxides (as calculate takes them: a table's sd columns); sample and
// group per analysis; garnetRows and plagioclaseRows per analysis, or empty
// when the frame has no such columns. The garnet and plagioclase spots:
// tableSpots (a dict) the table's as read gives them; otherwise garnetIds
// and plagioclaseIds per analysis, each distinct id of a sample one spot
// with the values of its first analysis; otherwise (both empty) the
// analyses' distinct values (equal within a relative 1e-9: one spot).
// amphiboleRows per analysis (or empty): the hornblende spots by their row,
// as a table's; by their oxides without.
py::dict Samples(const std::vector<py::array_t<double, py::array::forcecast>>& columns,
                 const SdColumnList& sds,
                 const std::vector<std::string>& sample, const std::vector<std::string>& group,
                 const std::vector<std::string>& garnetRows,
                 const std::vector<std::string>& plagioclaseRows,
                 const py::object& tableSpots, const std::vector<std::string>& garnetIds,
                 const std::vector<std::string>& plagioclaseIds,
                 const std::vector<std::string>& amphiboleRows,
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
  const bool ids = !garnetIds.empty() || !plagioclaseIds.empty();
  if (sample.size() != size || group.size() != size ||
      (rows && (garnetRows.size() != size || plagioclaseRows.size() != size)) ||
      (ids && (garnetIds.size() != size || plagioclaseIds.size() != size)) ||
      (!amphiboleRows.empty() && amphiboleRows.size() != size)) {
    throw py::value_error(
        "the sample, group, rows and id columns must be as long as the inputs");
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
  if (!tableSpots.is_none()) {
    HandReadSpots(tableSpots.cast<py::dict>(), collector);
  } else if (ids) {
    // Each sample's distinct ids, in order of first appearance, with the
    // values of the first analysis that names them.
    std::vector<std::string> order;
    std::unordered_map<std::string, TableAnalyses::UnitSpots> units;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < size; ++i) {
      const auto at = [&](int j) { return base[j][static_cast<py::ssize_t>(i) * stride[j]]; };
      const std::string key = sample[i] + '\0' + group[i];
      auto [unit, added] = units.try_emplace(key);
      if (added) order.push_back(key);
      if (seen.insert(key + '\0' + 'g' + garnetIds[i]).second) {
        unit->second.garnets.push_back(
            {at(kOxideCount), at(kOxideCount + 1), at(kOxideCount + 2)});
      }
      if (seen.insert(key + '\0' + 'p' + plagioclaseIds[i]).second) {
        unit->second.plagioclases.push_back(at(kOxideCount + 3));
      }
    }
    for (const std::string& key : order) {
      const std::size_t cut = key.find('\0');
      collector.AddMineralSpots(0, key.substr(0, cut), key.substr(cut + 1),
                                std::move(units[key]));
    }
  }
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
      origin.amphiboleRow = amphiboleRows.empty() ? std::string() : amphiboleRows[i];
      collector.Add(0, input, *result, &origin);
    }
  }
  return RowsDict(Estimate(collector, monteCarlo), withMonteCarlo, sampleOptions.crossCheck);
}

// The cross-check columns of the rows (PrefixedCrossCheckColumns, each
// sample's mean assemblage), a list of str or a float64 array each; a
// sample without a value has them as the sample table's empty fields: NaN,
// "" for the range notes.
py::list CrossCheckLists(const std::vector<SampleRow>& out) {
  const auto n = static_cast<py::ssize_t>(out.size());
  py::list list;
  for (const Column<CrossCheckResult>& c : PrefixedCrossCheckColumns()) {
    if (c.format == CellFormat::kText) {
      py::list texts;
      for (const SampleRow& row : out) {
        const auto& checked = row.result.crossCheck;
        texts.append(Text(checked ? std::string(c.text(*checked, c.at)) : std::string()));
      }
      list.append(texts);
    } else {
      py::array_t<double> values(n);
      double* v = values.mutable_data();
      for (const SampleRow& row : out) {
        const auto& checked = row.result.crossCheck;
        *v++ = checked ? c.value(*checked, c.at) : std::numeric_limits<double>::quiet_NaN();
      }
      list.append(values);
    }
  }
  return list;
}

// The sample table's columns of rows (SampleColumns, then
// SampleDetailColumns), with the Monte Carlo its columns, with the
// cross-checks theirs, each a list of str or a float64 array.
py::dict RowsDict(const std::vector<SampleRow>& out, bool withMonteCarlo, bool withCrossCheck) {
  ColumnTable<SampleCsvRow> columns = SampleColumns();
  columns.insert(columns.end(), SampleDetailColumns().begin(), SampleDetailColumns().end());
  ColumnCollector<SampleCsvRow> values(columns);
  ColumnCollector<SampleCsvRow> mc(SampleMonteCarloColumns());
  for (const SampleRow& row : out) {
    const SampleCsvRow csvRow{row.sample, row.group, &row.result,
                              row.monteCarlo ? &*row.monteCarlo : nullptr};
    values.Add(csvRow);
    if (withMonteCarlo) mc.Add(csvRow);
  }
  py::dict d;
  d["columns"] = values.ToList();
  if (withMonteCarlo) d["monte_carlo"] = mc.ToList();
  if (withCrossCheck) d["cross_check"] = CrossCheckLists(out);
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

}  // namespace

void BindSamples(py::module_& m) {
  // The sample table's columns, each as (name, unit, format).
  ColumnTable<SampleCsvRow> columns = SampleColumns();
  columns.insert(columns.end(), SampleDetailColumns().begin(), SampleDetailColumns().end());
  m.attr("sample_columns") = ColumnList(columns);
  m.attr("sample_monte_carlo_columns") = ColumnList(SampleMonteCarloColumns());
  m.attr("sample_cross_check_columns") = ColumnList(PrefixedCrossCheckColumns());
  m.def(
      "samples",
      [](const std::vector<py::array_t<double, py::array::forcecast>>& columns,
         const std::vector<std::string>& sample, const std::vector<std::string>& group,
         const std::vector<std::string>& garnetRows,
         const std::vector<std::string>& plagioclaseRows, const Calibration& calibration,
         long samples, std::uint64_t seed, int threads, const SdColumnList& sds,
         const py::dict& keywords, const py::object& tableSpots,
         const std::vector<std::string>& garnetIds,
         const std::vector<std::string>& plagioclaseIds,
         const std::vector<std::string>& amphiboleRows) {
        // --sample-method, --systematic-sd and --cross-check, as the run job
        // hands them to its collector.
        const BatchOptions batch = KeywordOptions(keywords);
        SampleOptions sampleOptions = batch.sampleOptions;
        sampleOptions.crossCheck = batch.crossCheck;
        MonteCarloOptions options;
        options.samples = samples;
        options.seed = seed;
        options.threads = threads;
        return Samples(columns, sds, sample, group, garnetRows, plagioclaseRows, tableSpots,
                       garnetIds, plagioclaseIds, amphiboleRows, calibration, sampleOptions,
                       options);
      },
      py::arg("columns"), py::arg("sample"), py::arg("group"), py::arg("garnet_rows"),
      py::arg("plagioclase_rows"), py::arg("calibration"), py::arg("samples") = 0,
      py::arg("seed") = kDefaultMonteCarloSeed, py::arg("threads") = 0,
      py::arg("sds") = SdColumnList(), py::arg("options") = py::dict(),
      py::arg("table_spots") = py::none(),
      py::arg("garnet_ids") = std::vector<std::string>(),
      py::arg("plagioclase_ids") = std::vector<std::string>(),
      py::arg("amphibole_rows") = std::vector<std::string>(),
      "The sample table's rows of analyses given as fifteen input columns (and none or eleven "
      "columns of oxide sds, NaN where none is given) with their sample, group and "
      "(optionally) garnet and plagioclase rows; the garnet and plagioclase spots from "
      "table_spots (read's 'spots' of a table), else from the garnet and plagioclase ids, "
      "else by their values; the hornblende spots by their amphibole rows where given. "
      "options: the keywords sample_method, systematic_sd and cross_check (the batch "
      "command's options).");
}

}  // namespace pelorix::python
