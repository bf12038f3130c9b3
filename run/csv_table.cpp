// CSV and TSV tables (RFC 4180 quoting) as rows of cells, read as a stream:
// the file is never held whole in memory. UTF-8 (with or without its
// byte-order mark) or UTF-16, as a spreadsheet's "Unicode text" export
// writes it; UTF-16 is converted to UTF-8 as it is read.
#include <string>
#include <vector>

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

// The bytes of the file as UTF-8. A UTF-16 file is recognised by its
// byte-order mark (FF FE little-endian, FE FF big-endian) or, without one,
// by the NUL byte beside its first character, which in a header line is
// always ASCII.
class CsvBytes {
 public:
  explicit CsvBytes(TextInput& in) : in_(in) {
    in_.SkipByteOrderMark();
    if (in_.Offset() != 0) return;  // UTF-8 with its mark
    const int b0 = in_.Get();
    if (b0 < 0) return;
    const int b1 = in_.Get();
    if (b0 == 0xFF && b1 == 0xFE) {
      coding_ = kLittleEndian;
    } else if (b0 == 0xFE && b1 == 0xFF) {
      coding_ = kBigEndian;
    } else if (b0 != 0 && b1 == 0) {
      coding_ = kLittleEndian;
      Encode(static_cast<unsigned>(b0));
    } else if (b0 == 0 && b1 > 0) {
      coding_ = kBigEndian;
      Encode(static_cast<unsigned>(b1));
    } else {
      pending_[len_++] = static_cast<char>(b0);
      if (b1 >= 0) pending_[len_++] = static_cast<char>(b1);
    }
  }

  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(pending_[pos_]);
  }
  int Get() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(pending_[pos_++]);
  }

 private:
  enum Coding { kUtf8, kLittleEndian, kBigEndian };

  // The next byte of a UTF-8 file, or the next character of a UTF-16 one as
  // UTF-8; false at the end.
  bool Fill() {
    pos_ = len_ = 0;
    if (coding_ == kUtf8) {
      const int c = in_.Get();
      if (c < 0) return false;
      pending_[len_++] = static_cast<char>(c);
      return true;
    }
    const long unit = Unit();
    if (unit < 0) return false;
    unsigned code = static_cast<unsigned>(unit);
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A surrogate pair; a high surrogate without its low one is replaced.
      const long low = in_.Peek() < 0 ? -1 : Unit();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
      } else {
        code = 0xFFFD;
        if (low >= 0) Encode(0xFFFD), code = static_cast<unsigned>(low);
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    Encode(code);
    return true;
  }

  // One UTF-16 code unit; a lone last byte is a replacement character.
  long Unit() {
    const int a = in_.Get();
    if (a < 0) return -1;
    const int b = in_.Get();
    if (b < 0) return 0xFFFD;
    return coding_ == kLittleEndian ? a | (b << 8) : (a << 8) | b;
  }

  void Encode(unsigned code) {
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
      pending_[len_++] = static_cast<char>(code);
    } else if (code < 0x800) {
      pending_[len_++] = static_cast<char>(0xC0 | (code >> 6));
      pending_[len_++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      pending_[len_++] = static_cast<char>(0xE0 | (code >> 12));
      pending_[len_++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      pending_[len_++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      pending_[len_++] = static_cast<char>(0xF0 | (code >> 18));
      pending_[len_++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      pending_[len_++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      pending_[len_++] = static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  TextInput& in_;
  Coding coding_ = kUtf8;
  char pending_[12];
  int len_ = 0, pos_ = 0;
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
  const std::string counts = "the row has " + std::to_string(count) + " cells, the header " +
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
