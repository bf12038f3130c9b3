// A table of CSV columns, each described once: its name as the header writes
// it (the unit's suffix included), its unit, how its value comes from one
// row's source and how a cell writes it. The results table
// (report/results_columns.h), the sample table (report/sample_csv.h) and the
// formulas table (report/formulas.h) are such tables; their header and rows,
// and Python's frames, follow from them.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/csv.h"
#include "report/format.h"

namespace pelorix {

// How a cell is written, and the kind of column Python makes of it.
enum class CellFormat : unsigned char {
  kNumber,    // 17 significant digits, nan, inf or -inf (AppendCsvNumber); float
  kOptional,  // the same, an empty field where there is none (NaN); float
  kFixed4,    // four decimals (AppendFixed), as the formulas table gives them
  kCount,     // a whole number; an integer column
  kFlag,      // true or false from a value of 1 or 0, empty for NaN; a bool column
  kText,      // a field, quoted when it needs to be (AppendCsvField); str
  kRow,       // a table's row number: written as its text, its value the number
};

// The word a format goes by outside C++.
constexpr const char* CellFormatName(CellFormat format) {
  switch (format) {
    case CellFormat::kNumber: return "number";
    case CellFormat::kOptional: return "optional";
    case CellFormat::kFixed4: return "fixed4";
    case CellFormat::kCount: return "count";
    case CellFormat::kFlag: return "flag";
    case CellFormat::kText: return "text";
    case CellFormat::kRow: return "row";
  }
  return "";
}

// One column of a table of Source rows. value gives the number of every
// format but kText, text the field of kText and kRow; both take at, the
// position the column reads (a barometer, a grid point, a cation).
template <class Source>
struct Column {
  std::string name;
  const char* unit;  // "°C", "kbar", "apfu", or "" (a fit, a fraction, a count, a flag)
  CellFormat format;
  double (*value)(const Source&, int at);
  std::string_view (*text)(const Source&, int at);
  int at;
};

template <class Source>
using ColumnTable = std::vector<Column<Source>>;

// Columns of the common shapes.
template <class Source>
Column<Source> NumberColumn(std::string name, const char* unit,
                            double (*value)(const Source&, int), int at = 0,
                            CellFormat format = CellFormat::kNumber) {
  return {std::move(name), unit, format, value, nullptr, at};
}
template <class Source>
Column<Source> CountColumn(std::string name, double (*value)(const Source&, int)) {
  return {std::move(name), "", CellFormat::kCount, value, nullptr, 0};
}
template <class Source>
Column<Source> FlagColumn(std::string name, double (*value)(const Source&, int)) {
  return {std::move(name), "", CellFormat::kFlag, value, nullptr, 0};
}
template <class Source>
Column<Source> TextColumn(std::string name, std::string_view (*text)(const Source&, int)) {
  return {std::move(name), "", CellFormat::kText, nullptr, text, 0};
}

// The values of a table's columns for one source in column order, as doubles
// before formatting: a table without kText columns.
template <class Source>
void ColumnValues(const ColumnTable<Source>& columns, const Source& source, double* values) {
  for (const Column<Source>& c : columns) *values++ = c.value(source, c.at);
}

// Each column's name after a comma.
template <class Source>
void AppendColumnNames(std::string& out, const ColumnTable<Source>& columns) {
  for (const Column<Source>& c : columns) {
    out.push_back(',');
    out += c.name;
  }
}

// One cell of a source, as its column's format writes it.
template <class Source>
void AppendCell(std::string& out, const Column<Source>& c, const Source& source) {
  switch (c.format) {
    case CellFormat::kNumber:
      AppendCsvNumber(out, c.value(source, c.at));
      break;
    case CellFormat::kOptional: {
      const double x = c.value(source, c.at);
      if (!std::isnan(x)) AppendCsvNumber(out, x);
      break;
    }
    case CellFormat::kFixed4:
      AppendFixed(out, c.value(source, c.at), 0, 4);
      break;
    case CellFormat::kCount:
      out += std::to_string(static_cast<long>(c.value(source, c.at)));
      break;
    case CellFormat::kFlag: {
      const double x = c.value(source, c.at);
      if (!std::isnan(x)) out += x != 0 ? "true" : "false";
      break;
    }
    case CellFormat::kText:
    case CellFormat::kRow:
      AppendCsvField(out, c.text(source, c.at));
      break;
  }
}

// Each column's cell of one source after a comma.
template <class Source>
void AppendColumnCells(std::string& out, const ColumnTable<Source>& columns,
                       const Source& source) {
  for (const Column<Source>& c : columns) {
    out.push_back(',');
    AppendCell(out, c, source);
  }
}

}  // namespace pelorix
