// The formulas table (--formulas): per analysis the mineral formulas behind
// its numbers, as a paper's supplement gives them. CSV (RFC 4180), one row
// per analysis, the unit of each column in its header, numbers with four
// decimals.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "report/columns.h"
#include "report/origin.h"

namespace pelorix {

// One row of the table: an analysis of an input file and, for a table's
// analysis, its origin.
struct FormulasRow {
  std::string_view inputFile;
  const AnalysisResult* result;
  const TableOrigin* origin = nullptr;
};

// The columns (report/columns.h): input file, label and sample (empty for a
// text input); the amphibole's cations on 23 oxygens (Fe3+ and Fe2+ as
// estimated or given), their sum and Fe3+ / Fe, its site fractions as the
// equilibria use them.
const ColumnTable<FormulasRow>& FormulasColumns();
// Then, of a table's analysis (empty for a text input's), the garnet's
// cations on 12 oxygens with its end-members and the plagioclase's on 8
// oxygens with An, Ab and Or.
const ColumnTable<FormulasRow>& FormulasOriginColumns();

// How the header begins (CR LF not included): a formulas table is recognised
// by it.
std::string FormulasHeaderStart();

// The header row; ends with CR LF.
std::string FormulasHeader();

// One analysis' row; ends with CR LF.
void AppendFormulasRow(std::string& out, std::string_view inputFile, const AnalysisResult& r,
                       const TableOrigin* origin);

}  // namespace pelorix
