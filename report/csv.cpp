/*
 * Builds the results table's text, header and rows, by walking the same column tables in the same
 * order. The input file comes first without a comma, and each later cell brings its own comma in
 * front. The caller keeps the two in step: a header flag is set exactly when the rows pass the
 * matching pointer.
 */
#include "report/csv.h"

#include <charconv>
#include <cmath>

#include "report/decimal.h"
#include "report/results_columns.h"

namespace pelorix {

// A quote inside a quoted field is doubled: a"b is written as "a""b".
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
    // The longest result has 24 characters, such as -1.2345678901234567e-308, so the buffer
    // suffices.
    char text[32];
    auto result = ToChars(text, text + sizeof text, x, std::chars_format::general, 17);
    out.append(text, result.ptr);
  }
}

// The result is a view, valid only as long as the text behind r.warningList.
std::string_view CsvWarnings(const AnalysisSummary& r) {
  std::string_view warnings = r.warningList;
  while (!warnings.empty() && warnings.front() == ' ') warnings.remove_prefix(1);
  return warnings;
}

std::string CsvHeaderStart() {
  std::string h(kInputFileColumn);
  AppendColumnNames(h, ResultTextColumns());
  AppendColumnNames(h, ResultNumberColumns());
  return h;
}

std::string CsvHeader(bool monteCarlo, bool ferricBracket, bool crossCheck) {
  std::string h = CsvHeaderStart();
  AppendColumnNames(h, OriginColumns());
  if (crossCheck) AppendColumnNames(h, CrossCheckOriginColumns());
  if (monteCarlo) AppendColumnNames(h, MonteCarloColumns());
  AppendColumnNames(h, DetailColumns());
  if (ferricBracket) AppendColumnNames(h, BracketColumns());
  if (crossCheck) AppendColumnNames(h, PrefixedCrossCheckColumns());
  h += "\r\n";
  return h;
}

void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisSummary& r,
                  const TableOrigin* origin, const MonteCarloResult* mc,
                  const FerricBracket* bracket, const CrossCheckResult* crossCheck) {
  AppendCsvField(out, inputFile);
  AppendColumnCells(out, ResultTextColumns(), r);
  AppendColumnCells(out, ResultNumberColumns(), r);
  if (origin == nullptr) {
    // One comma per column leaves the fields empty but keeps the later columns in place: three
    // columns give ",,,".
    out.append(OriginColumns().size(), ',');
    if (crossCheck != nullptr) out.append(CrossCheckOriginColumns().size(), ',');
  } else {
    AppendColumnCells(out, OriginColumns(), *origin);
    if (crossCheck != nullptr) AppendColumnCells(out, CrossCheckOriginColumns(), *origin);
  }
  // Unlike a missing origin, a null mc, bracket or crossCheck writes no fields at all, which
  // shortens the row.
  if (mc != nullptr) AppendColumnCells(out, MonteCarloColumns(), *mc);
  AppendColumnCells(out, DetailColumns(), r);
  if (bracket != nullptr) AppendColumnCells(out, BracketColumns(), *bracket);
  if (crossCheck != nullptr) AppendColumnCells(out, PrefixedCrossCheckColumns(), *crossCheck);
  out += "\r\n";
}

}  // namespace pelorix
