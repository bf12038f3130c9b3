// CSV and TSV tables (RFC 4180 quoting) as rows of cells, read as a stream:
// the file is never held whole in memory. UTF-8 (with or without its
// byte-order mark) or UTF-16, as a spreadsheet's "Unicode text" export
// writes it; UTF-16 is converted to UTF-8 as it is read (TextInput).
#include <string>
#include <vector>

#include "report/text.h"
#include "run/io_error.h"
#include "run/reader.h"
#include "run/table_input.h"
#include "run/table_limits.h"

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

IoError RowError(const std::string& path, long row, const std::string& detail) {
  IoError e = MakeIoError(kInvalidInput);
  e.SetFile(path).SetTablePlace(row, "row " + std::to_string(row)).SetDetail(detail);
  return e;
}

// The bytes of the file as UTF-8, after the UTF-8 byte-order mark if there
// is one. A UTF-16 file (its byte-order mark FF FE or FE FF, or without one
// the zero byte beside each of its first characters, which in a header line
// are ASCII) is converted by TextInput as it is read.
class CsvBytes {
 public:
  explicit CsvBytes(TextInput& in) : in_(in) { in_.SkipByteOrderMark(); }
  int Peek() { return in_.Peek(); }
  int Get() { return in_.Get(); }

 private:
  TextInput& in_;
};

// The header line read ahead (to find the separator), then the rest of the
// file.
class CsvStream {
 public:
  CsvStream(const std::string& head, CsvBytes& in) : head_(head), in_(in) {}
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
  CsvBytes& in_;
};

bool AllEmpty(const std::vector<std::string>& cells, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    if (!cells[k].empty()) return false;
  }
  return true;
}

bool Digits(const std::string& text, bool sign) {
  std::size_t k = sign && !text.empty() && text[0] == '-' ? 1 : 0;
  if (k == text.size()) return false;
  for (; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

// Rows whose cells do not line up with the header: values would be read
// from their neighbours' columns. width: the header's cells up to its last
// named one.
void CheckWidth(const std::string& path, char sep, const std::vector<std::string>& header,
                std::size_t width, long row, long lastLine,
                const std::vector<std::string>& cells) {
  const std::size_t count = cells.size();
  if (count >= width && AllEmpty(cells, width, count)) return;
  const std::string counts = "the row has " +
                             Counted(static_cast<long long>(count), "cell", "cells") + ", the header " +
                             std::to_string(width);
  if (count > width && sep == ',') {
    // "43,5" in a comma-separated file: the integer part in the cell, the
    // decimals in the next one.
    for (std::size_t k = 0; k + 1 < count && k < width; ++k) {
      if (!Digits(cells[k], true) || !Digits(cells[k + 1], false)) continue;
      IoError e = MakeIoError(kInvalidInput);
      const std::string name(header[k]);
      e.SetFile(path)
          .SetTablePlace(row, "row " + std::to_string(row) + ", column " + name)
          .SetTableColumn(static_cast<long>(k) + 1, name)
          .SetDetail(cells[k] + "," + cells[k + 1] +
                     " has a decimal comma, which a comma-separated file cannot hold (" + counts +
                     "; use a semicolon or tab separated file, or decimal points)");
      throw e;
    }
  }
  std::string detail = counts;
  if (lastLine > row) {
    detail += " (it runs on to line " + std::to_string(lastLine) +
              ": a quote opened in it closes only there)";
  } else if (count > width) {
    detail += " (a doubled separator?)";
  } else {
    detail += " (a row cut short?)";
  }
  throw RowError(path, row, detail);
}

char ReadRows(const std::string& path, CsvStream& s, char sep, RowSink& sink) {
  std::vector<std::string> cells, header;
  std::size_t width = 0;
  bool headerSeen = false;
  long line = 1;  // the line the next row starts on
  const auto cellTooLong = [&path](long row) {
    return RowError(path, row, "a cell holds more than " + std::to_string(kTableCellCharacters) +
                                   " characters, the most a spreadsheet cell holds");
  };
  while (s.Peek() >= 0) {
    const long rowLine = line;
    std::size_t count = 0;
    bool rowEnd = false, fileEnd = false;
    while (!rowEnd) {
      if (count == kTableRowCells) {
        throw RowError(path, rowLine, "the row has more than " + std::to_string(kTableRowCells) +
                                          " cells, the most a spreadsheet row holds");
      }
      if (count == cells.size()) cells.emplace_back();
      std::string& cell = cells[count++];
      cell.clear();
      std::size_t characters = 0;
      if (s.Peek() == '"') {
        s.Get();
        int c;
        bool closed = false;
        while ((c = s.Get()) >= 0) {
          if (c == '"') {
            if (s.Peek() != '"') {
              closed = true;
              break;
            }
            s.Get();
          } else if (c == '\n' || (c == '\r' && s.Peek() != '\n')) {
            ++line;
          }
          if ((c & 0xC0) != 0x80 && ++characters > kTableCellCharacters) throw cellTooLong(rowLine);
          cell.push_back(static_cast<char>(c));
        }
        if (!closed) {
          throw RowError(path, rowLine,
                         "a quote opened in this row is never closed: every later row would be "
                         "part of its cell");
        }
      }
      // Unquoted text, or what follows a closing quote up to the separator.
      int c;
      while ((c = s.Peek()) >= 0 && c != sep && c != '\n' && c != '\r') {
        if ((c & 0xC0) != 0x80 && ++characters > kTableCellCharacters) throw cellTooLong(rowLine);
        cell.push_back(static_cast<char>(c));
        s.Get();
      }
      if (c < 0) {
        rowEnd = fileEnd = true;
      } else if (c == sep) {
        s.Get();
      } else {
        s.Get();
        if (c == '\r' && s.Peek() == '\n') s.Get();
        ++line;
        rowEnd = true;
      }
    }
    // A line with nothing on it is no row; nor is one of separators only,
    // as a spreadsheet writes below its data.
    if (AllEmpty(cells, 0, count)) continue;
    cells.resize(count);
    if (!headerSeen) {
      headerSeen = true;
      header = cells;
      width = count;
      while (width > 0 && header[width - 1].empty()) --width;
    } else {
      CheckWidth(path, sep, header, width, rowLine, fileEnd ? line : line - 1, cells);
    }
    sink.Row(rowLine, cells);
  }
  return sep;
}

}  // namespace

char ReadCsv(TextInput& in, RowSink& sink) {
  CsvBytes bytes(in);
  // The header line, up to its first line end outside quotes.
  std::string head;
  bool quoted = false;
  int c;
  while ((c = bytes.Peek()) >= 0) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    if (head.size() == kCsvHeaderBytes) {
      throw RowError(in.Path(), 1,
                     quoted ? std::string("a quote opened in the header line is never closed")
                            : "the header line is longer than " +
                                  std::to_string(kCsvHeaderBytes >> 20) + " MiB");
    }
    head.push_back(static_cast<char>(bytes.Get()));
  }
  const char sep = CsvSeparator(head);
  sink.Separator(sep);
  CsvStream s(head, bytes);
  return ReadRows(in.Path(), s, sep, sink);
}

}  // namespace pelorix
