// The reader of the input file of analyses: a header of eleven oxide names,
// then per analysis a label line and fifteen numbers, and an end line that
// begins with "*".
#pragma once

#include <string>
#include <string_view>

#include "calc/oxides.h"
#include "run/state.h"
#include "run/textfile.h"

namespace pelorix {

// One header name: at most 5 characters; the separator behind it is consumed.
std::string ReadHeaderName(TextInput& in);

// Puts blanks in front until the name has 5 characters, right-aligned.
void RightJustifyName(std::string& name);

// 1..11 for an oxide name (exact, case-sensitive), 20 for anything else.
int MatchOxideName(std::string& name, const OxideTableType& table);

// Reads exactly eleven names into ColumnMap[1..11] (and HeaderNames), after
// a UTF-8 byte-order mark if the file starts with one.
void ReadHeader(CalcState& state);

// What is wrong with the header just read, as one sentence: names that match
// no oxide, oxides named twice, oxides left out (which read as 0). Empty for
// a header that names each oxide once.
std::string HeaderProblems(const CalcState& state);

// Text with control characters written as \xNN, for messages.
std::string Printable(std::string_view text);
// The same in double quotes.
std::string Quoted(std::string_view text);

// Reads a label line and, unless it ends the input, the fifteen numbers into
// state.Analysis; the label's line goes to state.AnalysisLine.
void ReadAnalysis(CalcState& state);

// One number: white space (line ends included) skipped, then a field of at
// most 255 characters. Raises "Invalid input" (106) when the field is not a
// number or when nothing at all is left to read.
double ReadNumber(TextInput& in);

// Converts a number field; false when the text is not a decimal number or
// one of the words Inf and Nan (any case, optional sign).
bool ParseNumber(std::string_view text, double& value);

}  // namespace pelorix
