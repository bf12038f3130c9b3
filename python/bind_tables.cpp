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
#include "run/input.h"
#include "run/run.h"

namespace pelorix::python {

namespace {

constexpr int kInputCount = kOxideCount + kMineralCount;

// The analyses with their lines (a table's amphibole rows) and, for a
// table, their origins. Nothing raises: an error comes back as a record, and
// no analysis with it.
// The columns of the analyses read, kept compactly while the GIL is released.
struct ReadColumns {
  std::vector<double> values;  // kInputCount per analysis
  std::vector<double> sds;     // kOxideCount per analysis: a table's sd columns, NaN where none
  bool anySd = false;
  std::vector<double> minor;   // xMnGt, xAn, xOr per analysis
  std::vector<std::int64_t> lines;
  std::vector<std::string> labels, samples, groups, garnetRows, plagioclaseRows;

  void Add(const SourceAnalysis& a) {
    for (int k = 1; k <= kOxideCount; ++k) values.push_back(a.input.oxides[k]);
    for (int m = 1; m <= kMineralCount; ++m) values.push_back(a.input.minerals[m]);
    minor.insert(minor.end(), {a.origin.xMnGt, a.origin.xAn, a.origin.xOr});
    for (int k = 1; k <= kOxideCount; ++k) {
      const bool given = a.input.measuredSd.given[k];
      sds.push_back(given ? a.input.measuredSd.sd[k] : std::nan(""));
      anySd = anySd || given;
    }
    lines.push_back(a.line);
    labels.push_back(a.input.label);
    if (!a.fromTable) return;
    samples.push_back(a.origin.sample);
    groups.push_back(a.origin.group);
    garnetRows.push_back(a.origin.garnetRows);
    plagioclaseRows.push_back(a.origin.plagioclaseRows);
  }
};

py::list TextList(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& t : texts) list.append(Text(t));
  return list;
}

py::dict Read(const std::string& path, const InputOptions& options) {
  NoticeList notices;
  ReadColumns c;
  std::unique_ptr<IoError> error;
  const bool table = IsTableInput(path, options.format);
  {
    py::gil_scoped_release release;
    try {
      const std::unique_ptr<AnalysisSource> source =
          OpenInput(path, options, notices.Receiver());
      ReadSource(
          *source, [&c](const SourceAnalysis& a) { c.Add(a); }, notices.Receiver());
    } catch (IoError& e) {
      e.SetFile(path);
      error = std::make_unique<IoError>(e);
      c = ReadColumns();
    }
  }
  const auto n = static_cast<py::ssize_t>(c.labels.size());
  py::array_t<double> values({n, static_cast<py::ssize_t>(kInputCount)});
  std::copy(c.values.begin(), c.values.end(), values.mutable_data());
  py::array_t<double> minor({n, static_cast<py::ssize_t>(3)});
  std::copy(c.minor.begin(), c.minor.end(), minor.mutable_data());
  // The sd columns only when the table has any.
  py::array_t<double> sds({c.anySd ? n : py::ssize_t{0}, static_cast<py::ssize_t>(kOxideCount)});
  if (c.anySd) std::copy(c.sds.begin(), c.sds.end(), sds.mutable_data());
  py::array_t<std::int64_t> lines(n);
  std::copy(c.lines.begin(), c.lines.end(), lines.mutable_data());
  py::dict d;
  d["table"] = table;
  d["values"] = values;
  d["minor"] = minor;
  d["sds"] = sds;
  d["line"] = lines;
  d["labels"] = TextList(c.labels);
  d["sample"] = TextList(c.samples);
  d["group"] = TextList(c.groups);
  d["garnet_rows"] = TextList(c.garnetRows);
  d["plagioclase_rows"] = TextList(c.plagioclaseRows);
  d["notices"] = notices.ToList();
  d["error"] = error ? py::object(ErrorRecord(*error, path)) : py::object(py::none());
  return d;
}

}  // namespace

void BindTables(py::module_& m) {
  m.def(
      "read",
      [](const py::bytes& path, const std::string& format, const std::string& sheet,
         const std::string& sampleColumn, const std::string& phaseColumn,
         const std::string& pairing, const std::string& garnetFerric,
         const std::string& garnetMn) {
        return Read(path, MakeInputOptions(format, sheet, sampleColumn, phaseColumn, pairing,
                                           garnetFerric, garnetMn));
      },
      py::arg("path"), py::arg("format") = "", py::arg("sheet") = "",
      py::arg("sample_column") = "", py::arg("phase_column") = "", py::arg("pairing") = "",
      py::arg("garnet_ferric") = "none", py::arg("garnet_mn") = "exclude");
  m.def(
      "is_table_input",
      [](const py::bytes& path, const std::string& format) {
        return IsTableInput(path, MakeInputOptions(format, "", "", "", "", "none").format);
      },
      py::arg("path"), py::arg("format") = "");
}

}  // namespace pelorix::python
