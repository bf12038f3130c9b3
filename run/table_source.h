// The table formats the import reads, in one list: each extension with the
// reader that hands its sheets and rows to the row converter. The list of
// extensions (TableExtensions), the choice of a path's reader (ReadTable),
// the test of a path (IsTablePath), the help texts, the window's open
// filters and the page's accept list all follow from it.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "run/notice.h"
#include "run/table_input.h"

namespace pelorix {

namespace tables {
class RowConverter;
}

struct TableFormat {
  // Reads the table at path: each sheet started on rows, then its header and
  // rows handed to it; errors name the file and the row or cell.
  using Reader = void (*)(const std::string& path, const TableOptions& options,
                          tables::RowConverter& rows, const NoticeReceiver& notices,
                          const std::atomic<bool>* cancel);
  std::string_view extension;  // without its dot, in lower case
  Reader read;
  std::string_view name;       // what the format is, for a user
};

// The table formats; the first also reads a table whose extension is none
// of theirs (--format table).
std::span<const TableFormat> TableFormats();
// The format of a table by its file name's extension, in any case; null for
// none.
const TableFormat* TableFormatOf(const std::string& path);

// The extension of Pelorix's text input of analyses, without its dot: the
// inputs a front end offers are it and the tables' (TableExtensions).
inline constexpr std::string_view kTextInputExtension = "txt";
// The tables' extensions as the help texts list them: ".csv, .tsv, .xlsx".
std::string TableExtensionsText();

}  // namespace pelorix
