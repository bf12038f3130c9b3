#include "report/csv.h"

#include <charconv>
#include <cmath>

#include "report/decimal.h"
#include "report/results_columns.h"

namespace pelorix {

namespace {

// Each column's name after a comma.
template <class Source>
void AppendNames(std::string& out, const ColumnTable<Source>& columns) {
  for (const Column<Source>& c : columns) {
    out.push_back(',');
    out += c.name;
  }
}

// Each column's cell of one source after a comma, as its format writes it.
template <class Source>
void AppendCells(std::string& out, const ColumnTable<Source>& columns, const Source& source) {
  for (const Column<Source>& c : columns) {
    out.push_back(',');
    switch (c.format) {
      case CellFormat::kNumber:
        AppendCsvNumber(out, c.value(source, c.at));
        break;
      case CellFormat::kCount:
        out += std::to_string(static_cast<long>(c.value(source, c.at)));
        break;
      case CellFormat::kFlag:
        out += c.value(source, c.at) != 0 ? "true" : "false";
        break;
      case CellFormat::kText:
      case CellFormat::kRow:
        AppendCsvField(out, c.text(source, c.at));
        break;
    }
  }
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendCsvNumber(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
  } else {
    char text[32];
    auto result = ToChars(text, text + sizeof text, x, std::chars_format::general, 17);
    out.append(text, result.ptr);
  }
}

std::string_view CsvWarnings(const AnalysisSummary& r) {
  std::string_view warnings = r.warningList;
  while (!warnings.empty() && warnings.front() == ' ') warnings.remove_prefix(1);
  return warnings;
}

std::string CsvHeader(bool monteCarlo, bool ferricBracket) {
  std::string h(kInputFileColumn);
  AppendNames(h, ResultTextColumns());
  AppendNames(h, ResultNumberColumns());
  AppendNames(h, OriginColumns());
  if (monteCarlo) AppendNames(h, MonteCarloColumns());
  AppendNames(h, DetailColumns());
  if (ferricBracket) AppendNames(h, BracketColumns());
  h += "\r\n";
  return h;
}

void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin, const MonteCarloResult* mc,
                  const FerricBracket* bracket) {
  AppendCsvField(out, inputFile);
  AppendCells(out, ResultTextColumns(), r);
  AppendCells(out, ResultNumberColumns(), r);
  if (origin == nullptr) {
    out.append(OriginColumns().size(), ',');
  } else {
    AppendCells(out, OriginColumns(), *origin);
  }
  if (mc != nullptr) AppendCells(out, MonteCarloColumns(), *mc);
  AppendCells(out, DetailColumns(), r);
  if (bracket != nullptr) AppendCells(out, BracketColumns(), *bracket);
  out += "\r\n";
}

}  // namespace pelorix
