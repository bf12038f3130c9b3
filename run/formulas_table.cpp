/*
 * Formats each record into a reused buffer and hands it to the table file; Add drops rows until
 * Open has succeeded.
 */
#include "run/formulas_table.h"

#include "report/formulas.h"

namespace pelorix {

void FormulasTableWriter::Open(const std::string& path) { file_.Open(path, FormulasHeader()); }

bool FormulasTableWriter::Add(const AnalysisRecord& record) {
  if (file_.Failed() || !file_.IsOpen()) return false;
  row_.clear();
  AppendFormulasRow(row_, record.inputName, record.result, record.Origin());
  return file_.WriteRow(row_);
}

}  // namespace pelorix
