/*
 * Picks the kind of source by the format asked for, or by the path under kAuto, and sees that an
 * IoError from opening names the file.
 */
#include "run/input.h"

#include "run/io_error.h"
#include "run/reader.h"

namespace pelorix {

bool IsTableInput(const std::string& path, InputFormat format) {
  return format == InputFormat::kTable || (format == InputFormat::kAuto && IsTablePath(path));
}

std::unique_ptr<AnalysisSource> OpenInput(const std::string& path, const InputOptions& options,
                                          const NoticeReceiver& notices,
                                          const std::atomic<bool>* cancel) {
  try {
    if (IsTableInput(path, options.format)) {
      return std::make_unique<TableSource>(path, options.table, notices, cancel);
    }
    auto text = std::make_unique<TextSource>(path);
    text->SetCancel(cancel);
    return text;
  } catch (IoError& e) {
    if (e.file().empty()) e.SetFile(path);
    // Rethrows the object caught by reference, so the file name just set travels with it.
    throw;
  }
}

}  // namespace pelorix
