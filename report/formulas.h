// The formulas table (--formulas): per analysis the mineral formulas behind
// its numbers, as a paper's supplement gives them. CSV (RFC 4180), one row
// per analysis, the unit of each column in its header, numbers with four
// decimals.
#pragma once

#include <string>
#include <string_view>

#include "calc/analysis.h"
#include "report/origin.h"

namespace pelorix {

// How the header begins: a formulas table is recognised by it.
extern const char* const kFormulasHeaderStart;

// The header row: input file, label and sample; the amphibole's cations on
// 23 oxygens (Fe3+ and Fe2+ as estimated or given), their sum and Fe3+ / Fe,
// its site fractions as the equilibria use them; the garnet's cations on 12
// oxygens with its end-members and the plagioclase's on 8 oxygens with An, Ab
// and Or (for a table's analyses; empty for a text input). Ends with CR LF.
std::string FormulasHeader();

// One analysis' row; ends with CR LF.
void AppendFormulasRow(std::string& out, std::string_view inputFile, const AnalysisResult& r,
                       const TableOrigin* origin);

}  // namespace pelorix
