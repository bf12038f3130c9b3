// CSV and TSV tables (RFC 4180 quoting) as rows of cells, read as a stream:
// the file is never held whole in memory.
#include <string>
#include <vector>

#include "run/table_input.h"

namespace pelorix {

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

namespace {

// The header line read ahead (to find the separator), then the rest of the
// file.
class CsvStream {
 public:
  CsvStream(const std::string& head, TextInput& in) : head_(head), in_(in) {}
  int Peek() {
    if (pos_ < head_.size()) return static_cast<unsigned char>(head_[pos_]);
    return in_.Peek();
  }
  int Get() {
    if (pos_ < head_.size()) return static_cast<unsigned char>(head_[pos_++]);
    return in_.Get();
  }

 private:
  const std::string& head_;
  std::size_t pos_ = 0;
  TextInput& in_;
};

char ReadRows(CsvStream& s, char sep, RowSink& sink) {
  std::vector<std::string> cells;
  long line = 1;  // the line the next row starts on
  while (s.Peek() >= 0) {
    const long rowLine = line;
    std::size_t count = 0;
    bool rowEnd = false;
    while (!rowEnd) {
      if (count == cells.size()) cells.emplace_back();
      std::string& cell = cells[count++];
      cell.clear();
      if (s.Peek() == '"') {
        s.Get();
        int c;
        while ((c = s.Get()) >= 0) {
          if (c == '"') {
            if (s.Peek() != '"') break;
            s.Get();
          } else if (c == '\n' || (c == '\r' && s.Peek() != '\n')) {
            ++line;
          }
          cell.push_back(static_cast<char>(c));
        }
      }
      // Unquoted text, or what follows a closing quote up to the separator.
      int c;
      while ((c = s.Peek()) >= 0 && c != sep && c != '\n' && c != '\r') {
        cell.push_back(static_cast<char>(c));
        s.Get();
      }
      if (c < 0) {
        rowEnd = true;
      } else if (c == sep) {
        s.Get();
      } else {
        s.Get();
        if (c == '\r' && s.Peek() == '\n') s.Get();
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

}  // namespace

char ReadCsv(TextInput& in, RowSink& sink) {
  in.SkipByteOrderMark();
  // The header line, up to its first line end outside quotes.
  std::string head;
  bool quoted = false;
  int c;
  while ((c = in.Peek()) >= 0) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    head.push_back(static_cast<char>(in.Get()));
  }
  const char sep = CsvSeparator(head);
  sink.Separator(sep);
  CsvStream s(head, in);
  return ReadRows(s, sep, sink);
}

}  // namespace pelorix
