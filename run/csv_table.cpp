// CSV and TSV tables (RFC 4180 quoting) as rows of cells.
#include <string>
#include <vector>

#include "run/table_input.h"

namespace pelorix {

// The separator of the header line: the one of comma, semicolon and tab that
// occurs most often outside quotes (a tab, then a semicolon, wins a tie).
char CsvSeparator(const std::string& bytes) {
  long comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++comma;
    if (c == ';') ++semicolon;
    if (c == '\t') ++tab;
  }
  if (tab > 0 && tab >= semicolon && tab >= comma) return '\t';
  if (semicolon > 0 && semicolon >= comma) return ';';
  return ',';
}

char ReadCsv(const std::string& bytes, RowSink& sink) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  if (n >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  const char sep = CsvSeparator(bytes);
  std::vector<std::string> cells;
  std::size_t count = 0;  // cells of the row being read
  long line = 1;          // the line the next row starts on
  while (i < n) {
    const long rowLine = line;
    count = 0;
    bool rowEnd = false;
    while (!rowEnd) {
      if (count == cells.size()) cells.emplace_back();
      std::string& cell = cells[count++];
      cell.clear();
      if (i < n && bytes[i] == '"') {
        ++i;
        while (i < n) {
          const char c = bytes[i++];
          if (c == '"') {
            if (i < n && bytes[i] == '"') {
              cell.push_back('"');
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n' || (c == '\r' && !(i < n && bytes[i] == '\n'))) ++line;
            cell.push_back(c);
          }
        }
      }
      // Unquoted text, or what follows a closing quote up to the separator.
      const std::size_t start = i;
      while (i < n && bytes[i] != sep && bytes[i] != '\n' && bytes[i] != '\r') ++i;
      cell.append(bytes, start, i - start);
      if (i >= n) {
        rowEnd = true;
      } else if (bytes[i] == sep) {
        ++i;
      } else {
        if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
        ++i;
        ++line;
        rowEnd = true;
      }
    }
    // A line with nothing on it is no row.
    if (count == 1 && cells[0].empty()) continue;
    cells.resize(count);
    sink.Row(rowLine, cells);
  }
  return sep;
}

}  // namespace pelorix
