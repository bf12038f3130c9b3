// Writes small .xlsx workbooks for tests and examples with libxlsxwriter:
// a cell that reads wholly as a number is written as a number, any other as
// a string, an empty one not at all. And, for the reader's limits, zip
// containers written by hand with parts as a test wants them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelorix::test {

using Sheet = std::pair<std::string, std::vector<std::vector<std::string>>>;

// False when the workbook could not be written.
bool WriteXlsx(const std::string& path, const std::vector<Sheet>& sheets);

// Comma-separated lines (no quoting) as rows.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text);

}  // namespace pelorix::test

namespace pelorix::test {

// A member of a zip container written by hand (deflated, no zip64): its
// content is head, then body repeated, then tail. The repeats are deflated
// once and their bytes repeated, so that a file of a few megabytes holds a
// part that decompresses to gigabytes. declaredSize, when not 0, is the size
// the headers give instead of the true one.
struct ZipMember {
  std::string name;
  std::string head;
  std::string body;
  std::uint64_t repeats = 0;
  std::string tail;
  std::uint64_t declaredSize = 0;
  bool stored = false;  // stored as it is rather than deflated
};

// False when the file could not be written.
bool WriteZip(const std::string& path, const std::vector<ZipMember>& members);

// A sheet's XML: a number as a number, other text as an inline string, an
// empty cell not at all; rows numbered from 1.
// With shared given, text goes into it as shared strings instead.
std::string SheetXml(const std::vector<std::vector<std::string>>& rows,
                     std::vector<std::string>* shared = nullptr);

// The shared-strings part of these strings.
std::string SharedStringsXml(const std::vector<std::string>& strings);

struct RawSheet {
  std::string name;
  std::string xml;  // the worksheet part, as SheetXml gives it or made by hand
  bool hidden = false;
};

// The parts of a workbook with these sheets; with sharedStrings (the part's
// XML) when not empty, as the part sharedName, and no shared strings
// otherwise.
std::vector<ZipMember> WorkbookParts(const std::vector<RawSheet>& sheets,
                                     const std::string& sharedStrings = "",
                                     const std::string& sharedName = "sharedStrings.xml");

}  // namespace pelorix::test
