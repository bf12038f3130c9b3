// What the table fuzz targets share: the input written to a file of the
// extension the reader goes by (the readers take a path), and the whole
// conversion run on it. An IoError is an expected outcome of bad input; any
// other exception escapes and aborts, which libFuzzer reports as a crash.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/io_error.h"
#include "run/table_input.h"

namespace pelorix::fuzz {

// A file of this process for the input, removed at exit.
inline const std::string& InputPath(const char* extension) {
  static const std::string path = [extension] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                    "/pelorix-fuzz-" + std::to_string(::getpid()) + extension;
    std::atexit([] { std::remove(InputPath("").c_str()); });
    return p;
  }();
  return path;
}

// Reads and converts the table, then makes every analysis and writes the
// converted input, as the batch command does.
inline void ConvertTable(const std::string& path, const TableOptions& options) {
  TableAnalyses table;
  try {
    ReadTable(path, options, table, [](const Notice& n) {
      // Notices are formatted whatever becomes of them.
      static std::string last;
      last = n.text;
    });
  } catch (const IoError&) {
    return;
  }
  AnalysisInput a;
  TableOrigin origin;
  long row = 0;
  for (std::size_t i = 0; i < table.size(); ++i) table.Get(i, a, origin, row);
  TextOutput out;
  out.Create("/dev/null");
  WriteTextInput(table, out);
  out.Close();
}

}  // namespace pelorix::fuzz
