/*
 * Carries data between the program and Python in both directions. Outward, errors, notices and
 * warning texts become Python objects, their strings passing through Text. Inward, sd columns are
 * checked and reduced to raw pointers for reading row by row, and keyword arguments become
 * BatchOptions. The input options and the amphibole's ferric convention are also set through
 * KeywordOptions, so they share its checks and messages.
 */
#include "python/convert.h"

#include <algorithm>
#include <cmath>

#include "calc/oxides.h"
#include "run/model_ranges.h"
#include "run/option_description.h"

namespace pelorix::python {

// Latin-1 has a character for every byte, so the second attempt cannot fail over the content: a
// lone byte E9 becomes é. The first attempt's Python error is cleared before that, or it would
// stay pending behind a good result.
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

py::list NoticeList::ToList() const {
  py::list list;
  for (const Notice& n : notices_) {
    const char* kind = n.kind == NoticeKind::kInfo          ? "info"
                       : n.kind == NoticeKind::kSiteWarning ? "site"
                                                            : "warning";
    list.append(py::make_tuple(n.line, Text(n.text), kind));
  }
  return list;
}

// Index 0 is the empty text that distinct_ starts with. A new text gets the size of distinct_
// before it is appended, which is its position there: adding "a", "", "a", "b" stores 1, 0, 1, 2.
void WarningTexts::Add(std::string_view text) {
  if (text.empty()) {
    index_.push_back(0);
    return;
  }
  auto [it, inserted] = ids_.try_emplace(std::string(text), distinct_.size());
  if (inserted) distinct_.emplace_back(text);
  index_.push_back(it->second);
}

py::array WarningTexts::ToArray() const {
  std::vector<py::str> objects;
  for (const std::string& t : distinct_) objects.push_back(Text(t));
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(index_.size())});
  auto** slots = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < index_.size(); ++i) {
    PyObject* o = objects[index_[i]].ptr();
    // Each slot owns a reference of its own, which the array gives up when it is destroyed; those
    // held by objects end with this function. Whatever the new slot held, possibly null, is
    // released in exchange.
    Py_INCREF(o);
    Py_XDECREF(slots[i]);
    slots[i] = o;
  }
  return out;
}

py::array_t<double> ColumnBlock(std::size_t count, py::ssize_t n) {
  return py::array_t<double>({static_cast<py::ssize_t>(count), n});
}

// The search finishes one column before the next, so a bad sd in column 0, row 9 is reported ahead
// of one in column 1, row 0.
py::object FirstBadSd(const SdColumnList& sds) {
  for (std::size_t k = 0; k < sds.size(); ++k) {
    const auto column = sds[k].unchecked<1>();
    for (py::ssize_t i = 0; i < column.shape(0); ++i) {
      const double sd = column(i);
      // NaN: no sd given, the error model's.
      if (std::isnan(sd)) continue;
      const std::string wrong = OxideSdProblem(sd);
      if (!wrong.empty()) return py::make_tuple(k, i, wrong);
    }
  }
  return py::none();
}

OxideSdColumns::OxideSdColumns(const SdColumnList& sds, py::ssize_t n) {
  if (!sds.empty() && sds.size() != kOxideCount) {
    throw py::value_error("the sds need no columns or " + std::to_string(kOxideCount));
  }
  for (const auto& c : sds) {
    if (c.ndim() != 1 || c.shape(0) != n) {
      throw py::value_error("sd columns must be one-dimensional and as long as the inputs");
    }
    // Only addresses are kept, so the caller's arrays must outlive this object. A stride need not
    // be 8: in a view of every second double, row 3 lies 3 * 16 = 48 bytes on.
    base_.push_back(reinterpret_cast<const char*>(c.data()));
    stride_.push_back(c.strides(0));
  }
  const py::object bad = FirstBadSd(sds);
  if (!bad.is_none()) {
    const auto [k, i, wrong] = bad.cast<std::tuple<int, py::ssize_t, std::string>>();
    throw py::value_error("the sd of " + std::string(OxideName(k + 1)) + " in row " +
                          std::to_string(i) + ": " + wrong);
  }
}

// Columns count from 0 and oxides from 1, so column 0 fills slot 1. With no columns, sd is left as
// it was.
void OxideSdColumns::Read(py::ssize_t i, OxideSds& sd) const {
  for (std::size_t j = 0; j < base_.size(); ++j) {
    const double v = *reinterpret_cast<const double*>(base_[j] + i * stride_[j]);
    const int k = static_cast<int>(j) + 1;
    sd.given[k] = !std::isnan(v);
    sd.sd[k] = std::isnan(v) ? 0 : v;
  }
}

BatchOptions KeywordOptions(const py::dict& keywords, BatchOptions options) {
  for (const auto& [key, value] : keywords) {
    const std::string keyword = key.cast<std::string>();
    std::string name = "--" + keyword;
    std::replace(name.begin(), name.end(), '_', '-');
    const OptionDescription* option = FindOption(name);
    // The name is checked before the value, so an unknown keyword raises even when its value is
    // None.
    if (option == nullptr || !option->take || option->kind == OptionKind::kAnswer) {
      throw py::type_error("no option " + name + " for the keyword " + keyword);
    }
    if (value.is_none()) continue;
    const std::string type = py::str(py::type::of(value).attr("__name__")).cast<std::string>();
    std::string text;
    if (option->kind == OptionKind::kFlag) {
      if (!py::isinstance<py::bool_>(value)) {
        throw py::type_error(keyword + " must be True or False, not " + type);
      }
      if (!value.cast<bool>()) continue;
    } else if (py::isinstance<py::str>(value)) {
      text = value.cast<std::string>();
    } else if (option->kind == OptionKind::kCount && py::isinstance<py::int_>(value) &&
               !py::isinstance<py::bool_>(value)) {
      // Python's bool is a kind of int, so the condition excludes it by name; True would otherwise
      // arrive as the text "True".
      text = py::str(value).cast<std::string>();
    } else if (option->kind == OptionKind::kSdModel && option->value == "rel:R" &&
               (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) &&
               !py::isinstance<py::bool_>(value)) {
      // The share as Python writes it, which reads back to the same double.
      const py::float_ share(py::reinterpret_borrow<py::object>(value));
      text = "rel:" + py::repr(share).cast<std::string>();
    } else {
      throw py::type_error(keyword + " must be a str or None, not " + type);
    }
    if (const auto wrong = option->take(options, &text)) {
      throw py::value_error(keyword + " (" + name + ") " + *wrong);
    }
  }
  return options;
}

InputOptions KeywordInputOptions(const py::dict& keywords) {
  const BatchOptions options = KeywordOptions(keywords);
  return {options.format, options.table};
}

AmphiboleFerric AmphiboleFerricOption(const std::string& name) {
  py::dict keywords;
  keywords["amphibole_ferric"] = name;
  return KeywordOptions(keywords).calibration.Ferric;
}

// The given calibration is the starting point, and KeywordOptions skips a ferric of None, so it
// then comes back unchanged.
Calibration WithFerric(const Calibration& calibration, const py::object& ferric) {
  BatchOptions options;
  options.calibration = calibration;
  py::dict keywords;
  keywords["amphibole_ferric"] = ferric;
  return KeywordOptions(keywords, options).calibration;
}

}  // namespace pelorix::python
