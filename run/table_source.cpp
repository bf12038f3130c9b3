#include "run/table_source.h"

#include <string>
#include <vector>

#include "run/table_columns.h"
#include "run/table_rows.h"
#include "run/textfile.h"
#include "run/xlsx.h"

namespace pelorix {

namespace {

using tables::kNoPhase;
using tables::SheetPhase;

// A CSV or TSV file, read as a stream: the separator is the one its header
// line shows, and decimal commas are read where it is not a comma.
void ReadDelimitedTable(const std::string& path, const TableOptions& /*options*/,
                        tables::RowConverter& rows, const NoticeReceiver& /*notices*/,
                        const std::atomic<bool>* cancel) {
  TextInput in;
  in.Open(path);
  in.SetCancel(cancel);  // a table through a pipe may wait for its writer
  rows.StartSheet(std::string(), kNoPhase, ',');
  ReadCsv(in, rows);
  in.Close();
}

// An .xlsx workbook: the sheets named for minerals when there are such,
// otherwise options.sheet or the first sheet a user sees; one notice names
// each sheet not read and why.
void ReadWorkbookTable(const std::string& path, const TableOptions& options,
                       tables::RowConverter& rows, const NoticeReceiver& notices,
                       const std::atomic<bool>* /*cancel*/) {
  XlsxWorkbook book(path);
  const std::vector<XlsxSheet>& sheets = book.Sheets();
  // The sheets read, and why each other one is not.
  std::vector<std::string> chosen;
  std::string notRead;
  const auto skip = [&notRead](const XlsxSheet& s, const std::string& why) {
    notRead += (notRead.empty() ? "" : ", ") + s.name + " (" + why + ")";
  };
  if (!options.sheet.empty()) {
    chosen.push_back(options.sheet);
    bool known = false;
    for (const XlsxSheet& s : sheets) known = known || s.name == options.sheet;
    for (const XlsxSheet& s : sheets) {
      if (known && s.name != options.sheet) skip(s, "--sheet chose " + options.sheet);
    }
  } else {
    for (const XlsxSheet& s : sheets) {
      if (SheetPhase(s.name) != kNoPhase) chosen.push_back(s.name);
    }
    if (!chosen.empty()) {
      for (const XlsxSheet& s : sheets) {
        if (SheetPhase(s.name) == kNoPhase) skip(s, "not named for amphibole, garnet or plagioclase");
      }
    } else {
      // The first sheet a user sees: a hidden one only when all are.
      const XlsxSheet* first = nullptr;
      for (const XlsxSheet& s : sheets) {
        if (first == nullptr && !s.hidden) first = &s;
      }
      if (first == nullptr && !sheets.empty()) first = &sheets[0];
      if (first != nullptr) chosen.push_back(first->name);
      for (const XlsxSheet& s : sheets) {
        if (&s == first) continue;
        skip(s, s.hidden && !first->hidden
                    ? "hidden"
                    : "no sheet is named for a mineral, so the first is read; --sheet chooses "
                      "another");
      }
    }
  }
  if (chosen.empty()) {
    throw MakeIoError(kInvalidInput).SetFile(path).SetDetail("the workbook has no sheets");
  }
  if (!notRead.empty() && notices) {
    Notice n;
    n.text = Printable("sheets not read: " + notRead);
    n.kind = NoticeKind::kInfo;
    notices(n);
  }
  for (const std::string& s : chosen) {
    const int phase = SheetPhase(s);
    rows.StartSheet(phase != kNoPhase || chosen.size() > 1 ? s : std::string(), phase, '\0');
    book.ReadSheet(s, rows);
  }
}

constexpr TableFormat kTableFormats[] = {
    {"csv", ReadDelimitedTable, "comma-separated values"},
    {"tsv", ReadDelimitedTable, "tab-separated values"},
    {"xlsx", ReadWorkbookTable, "workbook"},
};

}  // namespace

std::span<const TableFormat> TableFormats() { return kTableFormats; }

const TableFormat* TableFormatOf(const std::string& path) {
  const std::string name = tables::Lower(FileNamePart(path));
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return nullptr;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  for (const TableFormat& format : kTableFormats) {
    if (format.extension == extension) return &format;
  }
  return nullptr;
}

std::vector<std::string> TableExtensions() {
  std::vector<std::string> extensions;
  for (const TableFormat& format : kTableFormats) extensions.emplace_back(format.extension);
  return extensions;
}

std::string TableExtensionsText() {
  std::string text;
  for (const TableFormat& format : kTableFormats) {
    if (!text.empty()) text += ", ";
    text += '.';
    text += format.extension;
  }
  return text;
}

bool IsTablePath(const std::string& path) { return TableFormatOf(path) != nullptr; }

void ReadTable(const std::string& path, const TableOptions& options, TableAnalyses& out,
               const NoticeReceiver& notices, const std::atomic<bool>* cancel) {
  out = TableAnalyses();
  tables::RowConverter rows(path, options, notices, out);
  rows.SetCancel(cancel);
  const TableFormat* format = TableFormatOf(path);
  if (format == nullptr) format = &kTableFormats[0];
  format->read(path, options, rows, notices, cancel);
  rows.Finish();
}

TableSource::TableSource(const std::string& path, const TableOptions& options,
                         const NoticeReceiver& notices, const std::atomic<bool>* cancel)
    : name_(path) {
  ReadTable(path, options, table_, notices, cancel);
}

bool TableSource::Next(SourceAnalysis& next) {
  if (next_ >= table_.size()) return false;
  table_.Get(next_++, next.input, next.origin, next.line);
  next.fromTable = true;
  return true;
}

}  // namespace pelorix
