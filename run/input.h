// Opening an input by its path: a text input of analyses or a microprobe
// table, by the format asked for or by the file name's extension. The batch
// command, the window and the Python module all open their inputs here.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "run/notice.h"
#include "run/source.h"
#include "run/table_input.h"

namespace pelorix {

enum class InputFormat { kAuto, kText, kTable };

struct InputOptions {
  InputFormat format = InputFormat::kAuto;  // kAuto: a table by its extension (IsTablePath)
  TableOptions table;                       // how a table is read and paired
};

// True when path is read as a table under format.
bool IsTableInput(const std::string& path, InputFormat format);

// The source of the analyses at path. A text input is opened (a regular file
// or a pipe; anything else is refused) and read as the run asks; a table is
// read and converted whole here, its notices going to notices. Errors raise
// IoError naming path. cancel, when given, stops the reading of a table (and
// later the waits of a pipe) with RunCancelled.
std::unique_ptr<AnalysisSource> OpenInput(const std::string& path, const InputOptions& options,
                                          const NoticeReceiver& notices = {},
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace pelorix
