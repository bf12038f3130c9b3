/*
 * Writes a table through a replacing output. Opening and closing raise with the path attached,
 * while a failed row is stored and makes later rows do nothing and the close quiet.
 */
#include "run/table_file.h"

namespace pelorix {

void TableFile::Open(const std::string& path, const std::string& header) {
  path_ = path;
  failure_.reset();
  try {
    out_.Replace(path);
    out_.Write(header);
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path);
    throw;
  }
}

bool TableFile::WriteRow(const std::string& row) {
  if (failure_ != nullptr || !out_.IsOpen()) return false;
  try {
    out_.Write(row);
  } catch (IoError& e) {
    e.SetFile(path_);
    // Copied, because e ends with this handler.
    failure_ = std::make_unique<IoError>(e);
    return false;
  }
  return true;
}

void TableFile::Close() {
  if (!out_.IsOpen()) return;
  if (failure_ != nullptr) {
    out_.CloseQuietly();
    return;
  }
  try {
    out_.Close();
  } catch (IoError& e) {
    e.SetFile(path_);
    throw;
  }
}

}  // namespace pelorix
