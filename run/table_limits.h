// Limits of the table readers, set by what spreadsheets and probe programs
// write, so that a damaged or crafted file gives an error instead of filling
// the memory or running for minutes. docs/import.md states them.
#pragma once

#include <cstddef>

namespace pelorix {

// A cell or a shared string: a spreadsheet cell holds at most 32,767
// characters (counted here as UTF-8 characters).
constexpr std::size_t kTableCellCharacters = 32767;
// Cells of a row: columns A to XFD.
constexpr std::size_t kTableRowCells = 16384;
// The last row number of a sheet.
constexpr long kTableLastRow = 1048576;
// The header line of a CSV file, in bytes.
constexpr std::size_t kCsvHeaderBytes = 1 << 20;

// .xlsx: the shared strings of a workbook, their count and their text in
// bytes; and the size of each part of the container once decompressed (a
// sheet of 100,000 rows of 13 numbers is about 46 MiB), which beyond its
// first MiB is at most kXlsxPartRatio times its compressed size (the sheets
// of spreadsheets compress 4 to 12 times; a crafted part a thousand times).
constexpr std::size_t kXlsxSharedStrings = 1000000;
constexpr std::size_t kXlsxSharedStringBytes = 64u << 20;
constexpr std::size_t kXlsxPartBytes = 256u << 20;
constexpr std::size_t kXlsxPartRatio = 50;
// XML elements of a part: at most kXlsxElementsPerByte per compressed byte
// beyond the first million (the sheets of spreadsheets hold 0.3 to 0.6; the
// parser's time goes with the elements).
constexpr std::size_t kXlsxElements = 1000000;
constexpr std::size_t kXlsxElementsPerByte = 3;

}  // namespace pelorix
