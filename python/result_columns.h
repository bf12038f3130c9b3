// The results table's columns as the bindings hand them to Python: each
// table as (name, unit, format) tuples, a table's values into a column block,
// and the origin columns of many analyses.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "python/convert.h"
#include "report/results_columns.h"

namespace pelorix::python {

// (name, unit, format) per column, format as CellFormatName gives it.
template <class Source>
py::list ColumnList(const ColumnTable<Source>& columns) {
  py::list list;
  for (const Column<Source>& c : columns) {
    list.append(py::make_tuple(c.name, c.unit, CellFormatName(c.format)));
  }
  return list;
}

// The values of row i of n in a column block (columns.size() x n, C order):
// a table without text columns.
template <class Source>
void PutColumnValues(const ColumnTable<Source>& columns, const Source& source, double* block,
                     py::ssize_t n, py::ssize_t i) {
  for (const Column<Source>& c : columns) {
    block[i] = c.value(source, c.at);
    block += n;
  }
}

// The origin columns of the analyses added, in OriginColumns order: the
// text of a text column, the value of every other. Add needs no GIL.
class OriginColumnValues {
 public:
  void Add(const TableOrigin& origin) {
    const ColumnTable<TableOrigin>& columns = OriginColumns();
    texts_.resize(columns.size());
    values_.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Column<TableOrigin>& c = columns[k];
      if (c.format == CellFormat::kText) {
        texts_[k].emplace_back(c.text(origin, c.at));
      } else {
        values_[k].push_back(c.value(origin, c.at));
      }
    }
  }

  // One entry per column: a list of str, or a float64 array.
  py::list ToList() const {
    const ColumnTable<TableOrigin>& columns = OriginColumns();
    py::list list;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (columns[k].format == CellFormat::kText) {
        py::list texts;
        if (k < texts_.size()) {
          for (const std::string& t : texts_[k]) texts.append(Text(t));
        }
        list.append(texts);
      } else {
        const std::vector<double> none;
        const std::vector<double>& v = k < values_.size() ? values_[k] : none;
        py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
        std::copy(v.begin(), v.end(), a.mutable_data());
        list.append(a);
      }
    }
    return list;
  }

 private:
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<double>> values_;
};

}  // namespace pelorix::python
