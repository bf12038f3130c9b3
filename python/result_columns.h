// The columns of the program's tables (report/columns.h) as the bindings
// hand them to Python: each table as (name, unit, format) tuples, a table's
// values into a column block, and the columns of many rows.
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

// The columns of a table for many sources, added one by one (no GIL
// needed): the text of a text column, the value of every other.
template <class Source>
class ColumnCollector {
 public:
  explicit ColumnCollector(const ColumnTable<Source>& columns)
      : columns_(&columns), texts_(columns.size()), values_(columns.size()) {}

  void Add(const Source& source) {
    for (std::size_t k = 0; k < columns_->size(); ++k) {
      const Column<Source>& c = (*columns_)[k];
      if (c.format == CellFormat::kText) {
        texts_[k].emplace_back(c.text(source, c.at));
      } else {
        values_[k].push_back(c.value(source, c.at));
      }
    }
  }

  // One entry per column, in table order: a list of str, or a float64 array.
  py::list ToList() const {
    py::list list;
    for (std::size_t k = 0; k < columns_->size(); ++k) {
      if ((*columns_)[k].format == CellFormat::kText) {
        py::list texts;
        for (const std::string& t : texts_[k]) texts.append(Text(t));
        list.append(texts);
      } else {
        const std::vector<double>& v = values_[k];
        py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
        std::copy(v.begin(), v.end(), a.mutable_data());
        list.append(a);
      }
    }
    return list;
  }

 private:
  const ColumnTable<Source>* columns_;
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<double>> values_;
};

// The origin columns of a table's analyses.
struct OriginColumnValues : ColumnCollector<TableOrigin> {
  OriginColumnValues() : ColumnCollector<TableOrigin>(OriginColumns()) {}
};

}  // namespace pelorix::python
