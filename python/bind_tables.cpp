// pelorix._core.read: the analyses of an input (a text input or a
// microprobe table) as the batch command reads them, without calculating.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calc/equilibria.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "python/result_columns.h"
#include "run/input.h"
#include "run/iron_rule.h"
#include "run/run.h"
#include "run/table_input.h"
#include "run/table_words.h"

namespace pelorix::python {

namespace {

// The width of one row of values. ReadColumns::Add must push this many numbers per analysis,
// oxides before minerals, or the copy into the n x kInputCount array would no longer line up.
constexpr int kInputCount = kOxideCount + kMineralCount;

// The analyses and, for a table, their origins (the amphibole's row among
// them). Nothing raises: an error comes back as a record, and
// no analysis with it.
// The columns of the analyses read, kept compactly while the GIL is released.
struct ReadColumns {
  std::vector<double> values;  // kInputCount per analysis
  std::vector<double> sds;     // kOxideCount per analysis: a table's sd columns, NaN where none
  bool anySd = false;
  std::vector<std::string> labels;
  OriginColumnValues origins;  // a table's analyses
  // What the cross-checks read of a table's garnet and plagioclase.
  ColumnCollector<TableOrigin> crossCheckOrigins{CrossCheckOriginColumns()};

  void Add(const SourceAnalysis& a) {
    for (int k = 1; k <= kOxideCount; ++k) values.push_back(a.input.oxides[k]);
    for (int m = 1; m <= kMineralCount; ++m) values.push_back(a.input.minerals[m]);
    for (int k = 1; k <= kOxideCount; ++k) {
      const bool given = a.input.measuredSd.given[k];
      sds.push_back(given ? a.input.measuredSd.sd[k] : std::nan(""));
      anySd = anySd || given;
    }
    labels.push_back(a.input.label);
    if (a.fromTable) origins.Add(a.origin);
    if (a.fromTable) crossCheckOrigins.Add(a.origin);
  }
};

// The garnet and plagioclase spots of each unit (sample and group) that
// pairs any, as the table hands them to the sample collector: the units'
// names, their spot counts, the spots' fractions one after the other, the
// sums of their oxides per unit, and the garnet's recalculation.
struct ReadSpots {
  std::vector<std::string> samples, groups;
  std::vector<std::int64_t> garnetCounts, plagioclaseCounts;
  std::vector<double> garnets, plagioclases, garnetOxides, plagioclaseOxides;
  std::string garnetFerric, garnetMn;

  void Take(const TableAnalyses& t) {
    for (std::size_t u = 0; u < t.unitSpots_.size() && u < t.units_.size(); ++u) {
      const TableAnalyses::UnitSpots& spots = t.unitSpots_[u];
      if (spots.garnets.empty() && spots.plagioclases.empty()) continue;
      samples.push_back(t.units_[u].sample);
      groups.push_back(t.units_[u].group);
      garnetCounts.push_back(static_cast<std::int64_t>(spots.garnets.size()));
      plagioclaseCounts.push_back(static_cast<std::int64_t>(spots.plagioclases.size()));
      for (const auto& g : spots.garnets) garnets.insert(garnets.end(), g.begin(), g.end());
      plagioclases.insert(plagioclases.end(), spots.plagioclases.begin(),
                          spots.plagioclases.end());
      garnetOxides.insert(garnetOxides.end(), spots.garnetOxides.sum.begin(),
                          spots.garnetOxides.sum.end());
      plagioclaseOxides.insert(plagioclaseOxides.end(), spots.plagioclaseOxides.sum.begin(),
                               spots.plagioclaseOxides.sum.end());
      for (const auto& w : kGarnetFerricWords) {
        if (w.value == spots.garnetFerric) garnetFerric = w.word;
      }
      for (const auto& w : kGarnetMnWords) {
        if (w.value == spots.garnetMn) garnetMn = w.word;
      }
    }
  }
};

template <class T>
py::array_t<T> Array(const std::vector<T>& values, py::ssize_t columns = 0) {
  const auto n = static_cast<py::ssize_t>(values.size());
  py::array_t<T> a = columns > 0 ? py::array_t<T>({n / columns, columns}) : py::array_t<T>(n);
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// Creates Python strings, so it may be called only with the GIL held; Read uses it after its
// released block has ended.
py::list TextList(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& t : texts) list.append(Text(t));
  return list;
}

py::dict Read(const std::string& path, const InputOptions& options) {
  NoticeList notices;
  ReadColumns c;
  ReadSpots spots;
  std::unique_ptr<IoError> error;
  const bool table = IsTableInput(path, options.format);
  {
    py::gil_scoped_release release;
    try {
      const std::unique_ptr<AnalysisSource> source =
          OpenInput(path, options, notices.Receiver());
      ReadSource(
          *source, [&c](const SourceAnalysis& a) { c.Add(a); }, notices.Receiver());
      if (const auto* t = dynamic_cast<const TableSource*>(source.get())) {
        spots.Take(t->Analyses());
      }
    } catch (IoError& e) {
      e.SetFile(path);
      error = std::make_unique<IoError>(e);
      c = ReadColumns();
      spots = ReadSpots();
    }
  }
  const auto n = static_cast<py::ssize_t>(c.labels.size());
  py::array_t<double> values({n, static_cast<py::ssize_t>(kInputCount)});
  std::copy(c.values.begin(), c.values.end(), values.mutable_data());
  // The sd columns only when the table has any.
  py::array_t<double> sds({c.anySd ? n : py::ssize_t{0}, static_cast<py::ssize_t>(kOxideCount)});
  if (c.anySd) std::copy(c.sds.begin(), c.sds.end(), sds.mutable_data());
  py::dict d;
  d["table"] = table;
  d["values"] = values;
  d["sds"] = sds;
  d["labels"] = TextList(c.labels);
  d["origin"] = c.origins.ToList();
  d["cross_check_origin"] = c.crossCheckOrigins.ToList();
  if (table) {
    py::dict u;
    u["sample"] = TextList(spots.samples);
    u["group"] = TextList(spots.groups);
    u["n_garnet"] = Array(spots.garnetCounts);
    u["n_plagioclase"] = Array(spots.plagioclaseCounts);
    u["garnet"] = Array(spots.garnets, 3);
    u["plagioclase"] = Array(spots.plagioclases);
    u["garnet_oxides"] = Array(spots.garnetOxides, kOxideCount);
    u["plagioclase_oxides"] = Array(spots.plagioclaseOxides, kOxideCount);
    u["garnet_ferric"] = spots.garnetFerric;
    u["garnet_mn"] = spots.garnetMn;
    d["spots"] = u;
  }
  d["notices"] = notices.ToList();
  d["error"] = error ? py::object(ErrorRecord(*error, path)) : py::object(py::none());
  return d;
}


// The iron rule of the table import for a frame's columns: the rule's name
// and FeO (wt%) per row from the FeO, Fe2O3 and total-iron columns given.
py::tuple IronColumns(bool hasFeO, bool hasFe2O3, bool hasTotal,
                      const py::array_t<double, py::array::forcecast>& feo,
                      const py::array_t<double, py::array::forcecast>& fe2o3,
                      const py::array_t<double, py::array::forcecast>& total) {
  // The rule follows from which columns exist and is chosen once, so every row of the frame is
  // treated alike, even where single cells are empty.
  const IronRule rule = ChooseIronRule(hasFeO, hasFe2O3, hasTotal);
  // All three arrays have to be passed with the same length, also for a column whose flag says it
  // is absent. The FeO array sets the length of the result.
  const py::ssize_t n = feo.shape(0);
  if (fe2o3.shape(0) != n || total.shape(0) != n) {
    throw py::value_error("the iron columns must be of one length");
  }
  py::array_t<double> out(n);
  // unchecked<1> refuses an array that is not one-dimensional but then skips the bounds check at
  // each access, which is why the lengths are compared beforehand.
  auto a = feo.unchecked<1>();
  auto b = fe2o3.unchecked<1>();
  auto c = total.unchecked<1>();
  auto o = out.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) o(i) = FerrousIron(rule, a(i), b(i), c(i));
  // The last text is the fallback for every rule not tested here, so a new IronRule value needs
  // its own branch.
  const char* name = rule == IronRule::kAsGiven          ? "as given"
                     : rule == IronRule::kTotalIgnored  ? "total ignored"
                     : rule == IronRule::kTotalAsFeO    ? "total as FeO"
                                                        : "total less ferric";
  return py::make_tuple(name, out);
}

}  // namespace

void BindTables(py::module_& m) {
  m.def(
      "recognise_column",
      [](const std::string& header) -> py::tuple {
        const HeaderMeaning h = RecogniseHeader(header);
        static const char* const kKinds[] = {"other", "oxide",    "total iron",
                                             "sample", "group",   "phase",
                                             "position", "oxide sd", "total iron sd"};
        static const char* const kPhases[] = {"amphibole", "garnet", "plagioclase"};
        const bool named = h.kind == HeaderMeaning::kOxide || h.kind == HeaderMeaning::kTotalIron ||
                           h.kind == HeaderMeaning::kOxideSd ||
                           h.kind == HeaderMeaning::kTotalIronSd;
        py::object oxide = named ? py::object(py::str(OxideName(h.oxide))) : py::object(py::none());
        py::object phase = h.phase >= 0 && h.phase < 3 ? py::object(py::str(kPhases[h.phase]))
                                                       : py::object(py::none());
        return py::make_tuple(kKinds[h.kind], oxide, phase);
      },
      py::arg("header"),
      "(kind, oxide, phase) of a column header as the table import reads it.");
  // The FeO (wt%) that holds the iron of 1 wt% Fe2O3: 2 M(FeO) / M(Fe2O3).
  m.attr("ferric_as_ferrous") = FerricAsFerrous(OxideTable());
  m.def("iron_columns", &IronColumns, py::arg("has_feo"), py::arg("has_fe2o3"),
        py::arg("has_total"), py::arg("feo"), py::arg("fe2o3"), py::arg("total"));
  m.def(
      "read",
      [](const py::bytes& path, const py::dict& options) {
        return Read(path, KeywordInputOptions(options));
      },
      py::arg("path"), py::arg("options") = py::dict(),
      "The analyses of path read with the batch command's input options as keyword "
      "arguments (KeywordOptions).");
  m.def(
      "is_table_input",
      [](const py::bytes& path, const py::object& format) {
        py::dict options;
        options["format"] = format;
        return IsTableInput(path, KeywordInputOptions(options).format);
      },
      py::arg("path"), py::arg("format") = py::none());
}

}  // namespace pelorix::python
