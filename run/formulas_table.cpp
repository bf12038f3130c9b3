#include "run/formulas_table.h"

#include "report/formulas.h"

namespace pelorix {

void FormulasTableWriter::Open(const std::string& path) {
  path_ = path;
  failure_.reset();
  try {
    out_.Replace(path);
    out_.Write(FormulasHeader());
  } catch (IoError& e) {
    out_.Abandon();
    e.SetFile(path);
    throw;
  }
}

bool FormulasTableWriter::Add(const AnalysisRecord& record) {
  if (failure_ != nullptr || !out_.IsOpen()) return false;
  row_.clear();
  AppendFormulasRow(row_, record.inputName, record.result, record.Origin());
  try {
    out_.Write(row_);
  } catch (IoError& e) {
    e.SetFile(path_);
    failure_ = std::make_unique<IoError>(e);
    return false;
  }
  return true;
}

void FormulasTableWriter::Close() {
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
